#pragma once

// The lane ports of the running station: the four lane cameras as the lane
// devices, and the backend context as the lane workflows' operations.
//
// Threads: the window thread only. Ownership: owned by the station core; the
// cameras are lent by the camera layer (null while not started: such a camera
// is not connected and sends nothing), the backend context and the settings by
// the core. Failure: as TCarnoCamera and the backend operations; nothing throws.

#include "LanePorts.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"

namespace gs {

class TCarnoCamera;

// The camera of a lane position, null before the cameras were started.
TCarnoCamera* LaneCamera(LaneIndex lane);
// The address of a lane's camera as the settings hold it.
std::string LaneCameraAddress(const StationSettings& settings, LaneIndex lane);

// Every barrier that opens is told to the ledger.
class CameraLaneDevices : public LaneDevices {
  public:
    explicit CameraLaneDevices(LaneLedger& ledger) : ledger_(ledger) {}

    bool Connected(LaneIndex lane) override;
    bool Online(LaneIndex lane) override;
    bool OpenGate(LaneIndex lane) override;
    bool OpenGateAndWait(LaneIndex lane) override;
    void ShowAtEntry(const QString& text) override;
    void ShowAtExit(const QString& text) override;
    void SpeakAtEntry(const QString& text) override;

  private:
    void Show(LaneIndex first, LaneIndex second, const QString& text);

    LaneLedger& ledger_;
};

class BackendLaneOperations : public LaneBackend {
  public:
    BackendLaneOperations(BackendContext& backend, const StationSettings& settings)
        : backend_(backend), settings_(settings) {}

    std::string GetSysTime() override;
    std::string GetConsignorName(const std::string& supplierId, const BackendDay& day) override;
    bool CheckEmissionStandards(const std::string& plate, const std::string& colour,
                                std::string& message) override;
    DeliverListLook LookForDelivers(const std::string& carNumber) override;
    bool EditDeliverFlag(const std::string& detailId) override;

  private:
    BackendContext& backend_;
    const StationSettings& settings_;  // the server address as last applied
};

}  // namespace gs
