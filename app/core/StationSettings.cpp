/*
 * Reads and writes the station settings through one key table per section. Each entry names the
 * ini key, a pointer to the member, a kind that says how text becomes the member, and a default in
 * text form. The constructor applies every default through the same Assign used on reading, so
 * defaults and stored values pass one set of rules. Reading visits each key and assigns only when
 * IniAccess returns true. Writing collects the main section and then the four camera sections into
 * one list written by one call. The other methods derive the views the workflows ask for from the
 * loaded members.
 */
#include "StationSettings.h"

#include "camera/CameraProtocol.h"
#include "camera/Socket.h"
#include "util/IniAccess.h"
#include "util/IniFile.h"

#include <QString>

#include <variant>
#include <vector>

namespace gs {
namespace {

// How a key's stored text becomes its member on reading.
enum class KeyKind {
    kTrimmed,     // text, blanks trimmed once more after the store's trimming
    kAsRead,      // text as the store gives it
    kPointer,     // text trimmed; a blank one gives the default
    kFlag,        // exactly "1" on, anything else off
    kPanelWidth,  // decimal, never below kDefaultLeftPanelWidth
    kCount,       // decimal from 1 up; anything else gives the default
    kPort,        // decimal 0 to 65535; anything else gives the default
    kCameraKind,  // "bridged" (any letter case) or native
};

// One pointer-to-member alternative per member type. A key's kind must match the alternative its
// table entry holds, or std::get throws std::bad_variant_access.
template <class Owner>
using MemberOf = std::variant<std::string Owner::*, StoredFlag Owner::*, int Owner::*, CameraKind Owner::*>;

template <class Owner>
struct KeyOf {
    const char* key;
    MemberOf<Owner> member;
    KeyKind kind;
    const char* defaultText;  // the member's value before any read, in its text form
};

using MainKey = KeyOf<StationSettings>;
using CameraKey = KeyOf<CameraBridgeSettings>;

// The main window's settings, in the order the file has always had them. A
// new option goes after the last key, a camera's option into the camera
// keys below, so the stored bytes of existing keys never move.
const MainKey kMainKeys[] = {
    {"serverIp", &StationSettings::serverIp, KeyKind::kTrimmed, ""},
    {"imageUrl", &StationSettings::imageUrl, KeyKind::kTrimmed, ""},
    {"userNo", &StationSettings::userNo, KeyKind::kTrimmed, ""},
    {"password", &StationSettings::password, KeyKind::kTrimmed, ""},
    {"printExcelOut", &StationSettings::printExcelOut, KeyKind::kFlag, ""},
    {"printModel", &StationSettings::printModel, KeyKind::kFlag, ""},
    {"printFlag", &StationSettings::printFlag, KeyKind::kFlag, ""},
    {"printImage", &StationSettings::printImage, KeyKind::kFlag, ""},
    {"inputIp", &StationSettings::inputIp, KeyKind::kAsRead, ""},
    {"inputIp2", &StationSettings::inputIp2, KeyKind::kAsRead, ""},
    {"outputIp", &StationSettings::outputIp, KeyKind::kAsRead, ""},
    {"outputIp2", &StationSettings::outputIp2, KeyKind::kAsRead, ""},
    {"emissionStandards", &StationSettings::emissionStandards, KeyKind::kAsRead, ""},
    {"rzpnl_left", &StationSettings::leftPanelWidth, KeyKind::kPanelWidth, "600"},
    {"LEDGERMONTHS", &StationSettings::ledgerMonths, KeyKind::kCount, "24"},
    {"PICTUREMONTHS", &StationSettings::pictureMonths, KeyKind::kCount, "24"},
    {"LOGDAYS", &StationSettings::logDays, KeyKind::kCount, "90"},
    {"PUSHPORT", &StationSettings::pushPort, KeyKind::kPort, "9480"},
    {"PUSHBIND", &StationSettings::pushBind, KeyKind::kTrimmed, "0.0.0.0"},
    {"STATUSPORT", &StationSettings::statusPort, KeyKind::kPort, "9460"},
    {"STATUSBIND", &StationSettings::statusBind, KeyKind::kTrimmed, "127.0.0.1"},
    {"STATUSTOKEN", &StationSettings::statusToken, KeyKind::kTrimmed, ""},
    {"MATCHTOLERANCE", &StationSettings::matchTolerance, KeyKind::kFlag, "0"},
    {"DUPSECONDS", &StationSettings::dupSeconds, KeyKind::kCount, "0"},
};

// Each camera's section, written after the main one, entry1 to exit2.
const CameraKey kCameraKeys[] = {
    {"KIND", &CameraBridgeSettings::kind, KeyKind::kCameraKind, "native"},
    {"PUSHFROM", &CameraBridgeSettings::pushFrom, KeyKind::kTrimmed, ""},
    {"MAPPLATE", &CameraBridgeSettings::mapPlate, KeyKind::kPointer, "/plate"},
    {"MAPCOLOUR", &CameraBridgeSettings::mapColour, KeyKind::kPointer, "/colour"},
    {"MAPTIME", &CameraBridgeSettings::mapTime, KeyKind::kPointer, "/time"},
    {"MAPPICTURE", &CameraBridgeSettings::mapPicture, KeyKind::kPointer, "/picture"},
    {"MAPPLATEPICTURE", &CameraBridgeSettings::mapPlatePicture, KeyKind::kPointer, "/platePicture"},
    {"RTSP", &CameraBridgeSettings::rtsp, KeyKind::kTrimmed, ""},
    {"RELAY", &CameraBridgeSettings::relay, KeyKind::kTrimmed, ""},
    {"PULSEMS", &CameraBridgeSettings::pulseMs, KeyKind::kCount, "500"},
    {"BOARD", &CameraBridgeSettings::board, KeyKind::kTrimmed, ""},
    {"ONLINESECONDS", &CameraBridgeSettings::onlineSeconds, KeyKind::kCount, "60"},
};

// Indexed by LaneIndex, so the order must follow the lanes entry1, entry2, exit1, exit2.
constexpr const char* kCameraSections[kLaneCount] = {"CAMERA_ENTRY1", "CAMERA_ENTRY2", "CAMERA_EXIT1",
                                                     "CAMERA_EXIT2"};

// The member's text form, as written.
template <class Owner>
std::string TextOf(const Owner& o, const KeyOf<Owner>& k) {
    // The three text kinds write the string unchanged, flags write their own Text, and the camera
    // kind writes its word. The integer kinds fall out of the switch to std::to_string; for
    // example pushPort 9480 is written as "9480".
    switch (k.kind) {
        case KeyKind::kTrimmed:
        case KeyKind::kAsRead:
        case KeyKind::kPointer:
            return o.*std::get<std::string Owner::*>(k.member);
        case KeyKind::kFlag:
            return (o.*std::get<StoredFlag Owner::*>(k.member)).Text();
        case KeyKind::kCameraKind:
            return o.*std::get<CameraKind Owner::*>(k.member) == CameraKind::kBridged ? "bridged" : "native";
        case KeyKind::kPanelWidth:
        case KeyKind::kCount:
        case KeyKind::kPort:
            break;
    }
    return std::to_string(o.*std::get<int Owner::*>(k.member));
}

// Sets the member from a text: the stored text of an existing key by the
// key's kind, or (stored false) the table's default in its text form.
template <class Owner>
void Assign(Owner& o, const KeyOf<Owner>& k, const std::string& text, bool stored) {
    // The stored argument only matters for kTrimmed and kFlag. A default is taken as written,
    // while stored text is trimmed or passed through StoredFlag::FromStored.
    switch (k.kind) {
        case KeyKind::kTrimmed:
            o.*std::get<std::string Owner::*>(k.member) = stored ? Trim(text) : text;
            return;
        case KeyKind::kAsRead:
            o.*std::get<std::string Owner::*>(k.member) = text;
            return;
        case KeyKind::kPointer: {
            const std::string pointer = Trim(text);
            // A blank pointer falls back to its default. Example: MAPPLATE stored as "  " trims to
            // empty and becomes "/plate".
            o.*std::get<std::string Owner::*>(k.member) = pointer.empty() ? k.defaultText : pointer;
            return;
        }
        case KeyKind::kFlag:
            o.*std::get<StoredFlag Owner::*>(k.member) =
                stored ? StoredFlag::FromStored(text) : StoredFlag(text);
            return;
        case KeyKind::kPanelWidth:
            o.*std::get<int Owner::*>(k.member) = NormalisePanelWidth(text);
            return;
        case KeyKind::kCount: {
            // Both non-numbers and values below 1 give the default. Example: LOGDAYS "0" or "abc"
            // gives 90, "30" gives 30. For DUPSECONDS the default is 0, so only a stored value of
            // 1 or more changes it.
            const int fallback = ToInt(k.defaultText, 0);
            const int count = ToInt(text, fallback);
            o.*std::get<int Owner::*>(k.member) = count >= 1 ? count : fallback;
            return;
        }
        case KeyKind::kPort: {
            // Example: PUSHPORT "70000" or "-1" gives 9480, while "0" is kept.
            const int fallback = ToInt(k.defaultText, 0);
            const int port = ToInt(text, fallback);
            o.*std::get<int Owner::*>(k.member) = port >= 0 && port <= 65535 ? port : fallback;
            return;
        }
        case KeyKind::kCameraKind: {
            // Example: " Bridged " is trimmed and matched regardless of letter case, so it gives
            // kBridged; any other text, empty included, gives kNative.
            const bool bridged =
                QString::fromStdString(Trim(text)).compare("bridged", Qt::CaseInsensitive) == 0;
            o.*std::get<CameraKind Owner::*>(k.member) = bridged ? CameraKind::kBridged : CameraKind::kNative;
            return;
        }
    }
}

template <class Owner, std::size_t N>
void SetDefaults(Owner& o, const KeyOf<Owner> (&keys)[N]) {
    // Defaults pass through Assign with stored false, so each kind's range rules apply to the
    // table's default text too.
    for (const KeyOf<Owner>& k : keys) Assign(o, k, k.defaultText, false);
}

template <class Owner, std::size_t N>
void AddEntries(std::vector<IniEntry>& entries, const char* section, const Owner& o,
                const KeyOf<Owner> (&keys)[N]) {
    // Entries go out in table order, one per key, with the member's current text even when it
    // equals the default.
    for (const KeyOf<Owner>& k : keys) entries.push_back({section, k.key, TextOf(o, k)});
}

template <class Owner, std::size_t N>
void ReadSection(const char* section, Owner& o, const KeyOf<Owner> (&keys)[N]) {
    for (const KeyOf<Owner>& k : keys) {
        // Value starts as the member's current text before IniAccess is called with it.
        std::string value = TextOf(o, k);
        // When IniAccess returns false the member keeps what it had: the constructor's default or
        // an earlier read.
        if (IniAccess(section, k.key, value, 0))
            Assign(o, k, value, true);
    }
}

}  // namespace

StationSettings::StationSettings() {
    SetDefaults(*this, kMainKeys);
    // Every one of the four camera sections starts from the same camera defaults.
    for (CameraBridgeSettings& camera : cameras) SetDefaults(camera, kCameraKeys);
}

const char* CameraSectionName(LaneIndex lane) {
    // A lane outside 0 to kLaneCount-1 gives an empty section name instead of reading past the
    // array.
    return lane >= 0 && lane < kLaneCount ? kCameraSections[lane] : "";
}

BridgedCameraSettings StationSettings::BridgedParts(LaneIndex lane, const std::string& address) const {
    // The lane is used directly as an index, so it must lie from 0 to kLaneCount-1.
    const CameraBridgeSettings& camera = cameras[static_cast<std::size_t>(lane)];
    BridgedCameraSettings parts;
    parts.name = LaneCameraName(lane);
    CameraEndpoint endpoint;
    // PUSHFROM, when set, wins. Otherwise the host that ParseCameraAddress finds in the address is
    // used, and if it cannot parse the address, the address text as given.
    parts.pushFrom = !camera.pushFrom.empty()                                    ? camera.pushFrom
                     : ParseCameraAddress(address, kDefaultCameraPort, endpoint) ? endpoint.host
                                                                                 : address;
    parts.mapping = PushMapping{camera.mapPlate, camera.mapColour, camera.mapTime, camera.mapPicture,
                                camera.mapPlatePicture};
    parts.rtsp = camera.rtsp;
    parts.relay = camera.relay;
    parts.pulseMs = camera.pulseMs;
    parts.board = camera.board;
    parts.onlineSeconds = camera.onlineSeconds;
    return parts;
}

ExitHandlingMode StationSettings::ExitHandling() const {
    // On is checked first; a flag neither on nor off, meaning never stored, gives kReportOnly.
    if (printFlag.On())
        return ExitHandlingMode::kMarkDeparted;
    return printFlag.Off() ? ExitHandlingMode::kSwitchedOff : ExitHandlingMode::kReportOnly;
}

RetentionSettings StationSettings::Retention() const {
    return RetentionSettings{ledgerMonths, pictureMonths, logDays};
}

NotePrintSettings StationSettings::NotePrint() const {
    return NotePrintSettings{printExcelOut, printModel, printImage, imageUrl};
}

int NormalisePanelWidth(const std::string& stored) {
    // Example: "800" gives 800, while "600", "450" and "wide" each give 600.
    const int width = ToInt(stored, kDefaultLeftPanelWidth);
    return width > kDefaultLeftPanelWidth ? width : kDefaultLeftPanelWidth;
}

void ReadWriteSettings(StationSettings& s, int mode) {
    // Writing always covers every key, whether it was read from the file or not.
    if (mode == 1) {
        // One replace of the file for all keys: a station killed while saving
        // leaves the old settings or the new ones, never a mix of both.
        std::vector<IniEntry> entries;
        AddEntries(entries, kMainWindowName, s, kMainKeys);
        for (int lane = 0; lane < kLaneCount; ++lane)
            AddEntries(entries, kCameraSections[lane], s.cameras[static_cast<std::size_t>(lane)],
                       kCameraKeys);
        IniWriteEntries(entries);
        return;
    }
    // Modes other than 0 and 1 do nothing.
    if (mode != 0)
        return;
    // The main section is read first, then the camera sections in lane order.
    ReadSection(kMainWindowName, s, kMainKeys);
    for (int lane = 0; lane < kLaneCount; ++lane)
        ReadSection(kCameraSections[lane], s.cameras[static_cast<std::size_t>(lane)], kCameraKeys);
}

}  // namespace gs
