#pragma once

// What the lane workflows need of the station around them, each as a narrow
// interface: the lane devices (cameras with their barriers, boards and
// voices), the backend operations they call, the screen (status line,
// messages, current row, grid reload, in-yard count, exit plate field) and
// the ledger row of the event under way.
//
// Threads: the window thread only. Ownership: the station core implements or
// owns every one of them and outlives the workflows that borrow them.
// Failure: as the operations they stand for; nothing here throws.

#include "DeliveryRow.h"
#include "LaneIndex.h"
#include "backend/ReferenceOps.h"
#include "ledger/LedgerEntry.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace gs {

// What a first barrier that did not open means for the other entry barrier.
enum class BarrierFailure {
    kStopsTheOther,  // a vehicle let in by its event: the other opens only after the first did
    kIgnored,        // the operator's print button: the other opens all the same
};

class LaneDevices {
  public:
    virtual ~LaneDevices() = default;
    // The camera holds a connection.
    virtual bool Connected(LaneIndex lane) = 0;
    // The camera answers (never waits).
    virtual bool Online(LaneIndex lane) = 0;
    // False when the camera holds no connection.
    virtual bool OpenGate(LaneIndex lane) = 0;
    // The same, returning only once the camera has taken the command or has
    // not answered within a short bound (at once while it is known not to
    // answer), so that a command sent next to another camera comes after it.
    virtual bool OpenGateAndWait(LaneIndex lane) = 0;
    // Text frame on the boards of entry camera 1 then 2, or exit camera 1 then 2,
    // handed on without waiting for the cameras (each camera takes it before the
    // commands sent to it after).
    virtual void ShowAtEntry(const QString& text) = 0;
    virtual void ShowAtExit(const QString& text) = 0;
    // Spoken by entry camera 1 then 2.
    virtual void SpeakAtEntry(const QString& text) = 0;

    // Entry camera 1 when it holds a connection, else entry camera 2 when it
    // does, else kNoLane: the camera of entries the operator or the polling starts.
    LaneIndex ConnectedEntryCamera();
    // The entry barriers of a vehicle let in at the camera first: its
    // barrier, then the other entry camera's, which the cameras see in this
    // order. False when first's barrier did not open (it holds no
    // connection); the other then opens only when such a failure is ignored.
    // kNoLane opens nothing.
    bool OpenEntryBarriers(LaneIndex first, BarrierFailure onFailure);
};

// One look at the backend's delivery notes for a car number.
struct DeliverListLook {
    bool readable = false;  // JSON, and with code 0 a result.list (else text holds why not)
    bool codeZero = false;
    std::size_t count = 0;  // elements of result.list
    std::string text;       // the reply as received
};

class LaneBackend {
  public:
    virtual ~LaneBackend() = default;
    // Server time text, empty on failure.
    virtual std::string GetSysTime() = 0;
    // Consignor of the supplier for the day, empty when none or on failure.
    virtual std::string GetConsignorName(const std::string& supplierId, const BackendDay& day) = 0;
    // True when the vehicle may pass; message as the backend gave it.
    virtual bool CheckEmissionStandards(const std::string& plate, const std::string& colour,
                                        std::string& message) = 0;
    // Registered or printed delivery notes (mark "0", flags "0" to "1") of a car number.
    virtual DeliverListLook LookForDelivers(const std::string& carNumber) = 0;
    // Marks the detail's note departed.
    virtual bool EditDeliverFlag(const std::string& detailId) = 0;
};

class LaneScreen {
  public:
    virtual ~LaneScreen() = default;
    virtual const QString& StatusLine() const = 0;
    virtual void SetStatusLine(const QString& text) = 0;
    // A message box (none while no window answers).
    virtual void ShowMessage(const QString& text) = 0;
    virtual void SetCurrentRow(int row) = 0;
    // Resets the refresh count and reloads the day's deliveries into the grid;
    // false when the list could not be read (the status line says so).
    virtual bool ReloadDeliveries() = 0;
    virtual void ShowInYardCount() = 0;
    // The hourglass while the station waits for the backend or a printer.
    virtual void SetBusy(bool busy) = 0;
    virtual const QString& ExitPlate() const = 0;
    virtual void SetExitPlate(const QString& plate) = 0;
};

// The start of an event's ledger row: a plate event, or an action of the
// operator or of the station itself that starts a workflow.
struct LedgerStart {
    LaneIndex camera = kNoLane;
    QString plate;
    QString colour;
    // An operator's action: the row's outcome, whatever the workflow's was.
    std::optional<LedgerOutcome> action;
    // The event's pictures as filed, once they are (filed while the lane works;
    // invalid when the event has none to file).
    std::shared_future<std::vector<std::string>> pictures;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

// The ledger row of the event under way: begun and finished by whoever starts
// the event, told by the workflows what they learned. Calls outside an event
// (no row begun) are ignored.
class LaneLedger {
  public:
    virtual ~LaneLedger() = default;
    virtual void Begin(LedgerStart start) = 0;
    // Writes the row, when the event came to an outcome.
    virtual void Finish() = 0;
    // A barrier command the camera took.
    virtual void BarrierOpened(LaneIndex lane) = 0;
    // The delivery the plate matched.
    virtual void Matched(const DeliveryRow& delivery) = 0;
    virtual void Emission(EmissionCheck result, const QString& message) = 0;
    virtual void Printed(PrintResult print, ReportResult report) = 0;
    // How the event ended; an operator's action keeps its own outcome.
    virtual void Outcome(LedgerOutcome outcome) = 0;
};

}  // namespace gs
