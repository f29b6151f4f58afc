/*
 * Adapts the station's four lane cameras and its backend context to the lane workflows' device and
 * backend interfaces. Each camera call first maps the lane to its camera through LaneCamera. A
 * null camera makes every query answer false and every display or speech call do nothing. Only
 * gate openings the camera reports as done reach the ledger. Backend calls forward to the delivery
 * operations with the server address read from the settings reference on each call, so a newly
 * applied address serves the next call.
 */
#include "StationLanePorts.h"

#include "backend/DeliveryOps.h"
#include "backend/JsonDoc.h"
#include "camera/LedFrame.h"
#include "camera/TCarnoCamera.h"

#include <stdexcept>

namespace gs {

TCarnoCamera* LaneCamera(LaneIndex lane) {
    switch (lane) {
        case kEntry1:
            return EntryCamera1();
        case kEntry2:
            return EntryCamera2();
        case kExit1:
            return ExitCamera1();
        case kExit2:
            return ExitCamera2();
        // Any value outside the four known lanes gives no camera, which the callers below treat
        // like a camera not started.
        default:
            return nullptr;
    }
}

// Connected only checks for a non-zero connection handle and does not ask the camera; Online calls
// RefreshStatus on each query.
bool CameraLaneDevices::Connected(LaneIndex lane) {
    TCarnoCamera* camera = LaneCamera(lane);
    return camera && camera->ConnectionHandle() != 0;
}

bool CameraLaneDevices::Online(LaneIndex lane) {
    TCarnoCamera* camera = LaneCamera(lane);
    return camera && camera->RefreshStatus();
}

std::string LaneCameraAddress(const StationSettings& s, LaneIndex lane) {
    switch (lane) {
        case kEntry1:
            return s.inputIp;
        case kEntry2:
            return s.inputIp2;
        case kExit1:
            return s.outputIp;
        case kExit2:
            return s.outputIp2;
        default:
            return std::string();
    }
}

// A missing camera counts as not opened, so the ledger hears nothing for it.
bool CameraLaneDevices::OpenGate(LaneIndex lane) {
    TCarnoCamera* camera = LaneCamera(lane);
    const bool opened = camera && camera->OpenGate();
    if (opened)
        ledger_.BarrierOpened(lane);
    return opened;
}

// Same rule as OpenGate, but through the camera's waiting open: the ledger is told only after it
// returns true.
bool CameraLaneDevices::OpenGateAndWait(LaneIndex lane) {
    TCarnoCamera* camera = LaneCamera(lane);
    const bool opened = camera && camera->OpenGateAndWait();
    if (opened)
        ledger_.BarrierOpened(lane);
    return opened;
}

void CameraLaneDevices::ShowAtEntry(const QString& text) {
    Show(kEntry1, kEntry2, text);
}

void CameraLaneDevices::ShowAtExit(const QString& text) {
    Show(kExit1, kExit2, text);
}

// Sends the same text to both cameras of one side as a text frame; a lane without a camera is
// skipped, so the other camera still shows it.
void CameraLaneDevices::Show(LaneIndex first, LaneIndex second, const QString& text) {
    for (const LaneIndex lane : {first, second}) {
        if (TCarnoCamera* camera = LaneCamera(lane))
            camera->PostLedFrame(text.toStdString(), TextFrame, 1);
    }
}

// Only the two entry lanes speak; there is no spoken message at the exit.
void CameraLaneDevices::SpeakAtEntry(const QString& text) {
    for (const LaneIndex lane : {kEntry1, kEntry2}) {
        if (TCarnoCamera* camera = LaneCamera(lane))
            camera->Speak(text.toStdString());
    }
}

std::string BackendLaneOperations::GetSysTime() {
    return gs::GetSysTime(backend_, settings_.serverIp);
}

std::string BackendLaneOperations::GetConsignorName(const std::string& supplierId, const BackendDay& day) {
    return gs::GetConsignorName(backend_, settings_.serverIp, supplierId, day.date, day.year, day.month,
                                day.day);
}

bool BackendLaneOperations::CheckEmissionStandards(const std::string& plate, const std::string& colour,
                                                   std::string& message) {
    return gs::CheckEmissionStandards(backend_, settings_.serverIp, plate, colour, message);
}

DeliverListLook BackendLaneOperations::LookForDelivers(const std::string& carNumber) {
    DeliverListLook look;
    JsonDoc doc;
    std::string error;
    const std::string reply = GetDeliverList(backend_, settings_.serverIp, "0", "", "0", "1", carNumber);
    if (!doc.Parse(reply, error)) {
        look.text = error;
        return look;
    }
    // The text holds the whole reply in compact JSON so the caller can show or log it.
    look.text = CompactJson(doc.Root());
    look.codeZero = doc.CodeIsZero();
    if (look.codeZero) {
        try {
            look.count = JsonDoc::ArrayAt(JsonDoc::ObjectAt(doc.Root(), "result"), "list").size();
        } catch (const std::runtime_error& e) {
            look.text = e.what();
            return look;
        }
    }
    look.readable = true;
    return look;
}

bool BackendLaneOperations::EditDeliverFlag(const std::string& detailId) {
    return gs::EditDeliverFlag(backend_, settings_.serverIp, detailId);
}

}  // namespace gs
