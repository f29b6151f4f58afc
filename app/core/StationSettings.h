#pragma once

// The station's configuration: the keys of the main window's section of
// bin/FormLayout.ini, held as typed values that keep every state the file can
// give them, and the questions the workflows, the print and the settings
// dialog ask of them. Every key is described once, in the key table of
// StationSettings.cpp (key, member, kind, default); reading and writing walk
// that table in its order.
//
// Threads: a plain value, used on the window thread. Failure: a refused write
// raises IniWriteError; a missing file or key leaves the defaults.

#include "app/core/LaneIndex.h"
#include "camera/IceIpcSdk.h"
#include "delivery/DeliveryNotePrint.h"
#include "ledger/Retention.h"
#include "util/StoredFlag.h"

#include <array>
#include <string>

namespace gs {

// The main window's component name: the settings section and the first part
// of the grid layout key.
inline constexpr const char* kMainWindowName = "FrmMain_Tollix";
inline constexpr int kDefaultLeftPanelWidth = 600;

// What the exit workflow does with a vehicle leaving ("printFlag").
enum class ExitHandlingMode {
    kSwitchedOff,   // "0": exit events are not handled at all
    kReportOnly,    // never stored: the departure is reported, nothing is marked
    kMarkDeparted,  // "1": a printed delivery is marked departed at the backend
};

// What a lane camera is made of ("KIND" of its section).
enum class CameraKind {
    kNative,   // "native": a camera of the camera protocol, by its address
    kBridged,  // "bridged": standard parts (push, RTSP, Modbus relay, serial device server)
};

// One camera's section ([CAMERA_ENTRY1] ...): how a bridged camera is reached.
struct CameraBridgeSettings {
    CameraKind kind;
    std::string pushFrom;  // empty: the camera's address
    // Where the pushed JSON holds each field (JSON pointers); a blank one in
    // the file gives the default.
    std::string mapPlate;
    std::string mapColour;
    std::string mapTime;
    std::string mapPicture;
    std::string mapPlatePicture;
    std::string rtsp;
    std::string relay;
    int pulseMs;
    std::string board;
    int onlineSeconds;

    bool Bridged() const { return kind == CameraKind::kBridged; }
};

struct StationSettings {
    // Every member at its table default (empty texts, flags never stored, width 600).
    StationSettings();

    std::string serverIp;  // backend base address, blanks trimmed
    std::string imageUrl;  // base of picture names without "http:", trimmed
    std::string userNo;
    std::string password;  // plain text; only its MD5 is sent
    StoredFlag printExcelOut;
    StoredFlag printModel;
    StoredFlag printFlag;
    StoredFlag printImage;
    std::string inputIp;  // camera addresses, as read
    std::string inputIp2;
    std::string outputIp;
    std::string outputIp2;
    std::string emissionStandards;  // as read: only the text "1" switches the control on
    int leftPanelWidth;
    // How long the ledger, the pictures and the daily logs are kept.
    int ledgerMonths;
    int pictureMonths;
    int logDays;
    // Where bridged cameras push their plate events; port 0: nowhere.
    int pushPort;
    std::string pushBind;
    std::array<CameraBridgeSettings, kLaneCount> cameras;  // by LaneIndex
    // The status server for technicians and Prometheus; port 0: none.
    int statusPort;
    std::string statusBind;
    std::string statusToken;
    // "1": a plate misread by one confusable character still finds its row.
    StoredFlag matchTolerance;
    // A lane's repeated read of the plate it handled within this many seconds
    // is held back; 0: only the lanes' own repeat rules.
    int dupSeconds;

    ExitHandlingMode ExitHandling() const;
    // The emission standard is checked at the entry.
    bool EmissionControlOn() const { return emissionStandards == "1"; }
    void SetEmissionControl(bool on) { emissionStandards = StoredFlag::Of(on).Text(); }
    // What a delivery-note print reads of the settings.
    NotePrintSettings NotePrint() const;
    RetentionSettings Retention() const;
    PushListenerSettings PushListener() const { return PushListenerSettings{pushBind, pushPort}; }
    bool ForgivesConfusedCharacter() const { return matchTolerance.On(); }
    // The parts of a bridged camera at its address (which PUSHFROM defaults to).
    BridgedCameraSettings BridgedParts(LaneIndex lane, const std::string& address) const;
};

// The section of a camera's own settings: "CAMERA_ENTRY1" ...
const char* CameraSectionName(LaneIndex lane);

// Mode 0 reads every key of bin/FormLayout.ini into the settings (a field
// changes only when its key exists); mode 1 writes every field. Keys are
// visited in the table's order. A refused write raises IniWriteError.
void ReadWriteSettings(StationSettings& settings, int mode);

// Rule for a stored panel width: wider than 600 is kept, anything else
// (narrower, not a number) gives 600.
int NormalisePanelWidth(const std::string& stored);

}  // namespace gs
