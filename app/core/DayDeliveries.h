#pragma once

// The day's deliveries at the station: the delivery grid reloaded from the
// backend, the list of identified plates and the count of vehicles in the
// yard in the grid's footer. A reload logs in first when the station is not
// logged in; the first login that succeeds loads the identified plates too.
//
// Threads: the window thread only, within a station step; the backend calls
// wait through the backend context's waiter. Ownership: owns the grid and the
// identified plates; borrows the backend context, the settings and the screen,
// which outlive it. Failure: what fails is said on the status line and in the
// call logs; nothing is thrown.

#include "StationGrid.h"
#include "StationSettings.h"
#include "backend/BackendContext.h"

#include <QString>
#include <QStringList>

namespace gs {

// What the day's deliveries show on the station's screen.
class DeliveriesScreen {
  public:
    virtual ~DeliveriesScreen() = default;
    virtual void SetStatusLine(const QString& text) = 0;
    virtual void SetCurrentRow(int row) = 0;
    // The logged-in operator's name, or why there is none.
    virtual void SetOperatorText(const QString& text) = 0;
    virtual void SetBusy(bool busy) = 0;
};

// Shows the hourglass on the screen for its lifetime.
class BusyScope {
  public:
    explicit BusyScope(DeliveriesScreen& screen) : screen_(screen) { screen_.SetBusy(true); }
    ~BusyScope() { screen_.SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    DeliveriesScreen& screen_;
};

class DayDeliveries {
  public:
    DayDeliveries(BackendContext& backend, const StationSettings& settings, DeliveriesScreen& screen);

    StationGrid& Grid() { return grid_; }
    const StationGrid& Grid() const { return grid_; }
    const QStringList& IdentifiedPlates() const { return identifiedPlates_; }

    // Forgets the identified plates (the login is reset with them).
    void ForgetIdentifiedPlates() { identifiedPlates_.clear(); }
    // Refills the identified plates from the backend (fail log for a refusal,
    // error log for a reply that cannot be read; the list keeps what it got).
    void LoadIdentifyList();
    // Reloads the day's open deliveries into the grid and shows the in-yard
    // count; false when the list could not be read (then the grid is empty
    // and the status line says so; not being logged in is such a case). The
    // old rows stay until the new list is there.
    bool Reload();
    // The count of vehicles in the yard into the grid's footer (0 and a
    // status line when the backend does not tell it).
    void ShowInYardCount();

  private:
    // Logs in when not logged in; true when logged in.
    bool EnsureLoggedIn();
    std::string ServerAddress() const { return settings_.serverIp; }

    BackendContext& backend_;
    const StationSettings& settings_;
    DeliveriesScreen& screen_;
    StationGrid grid_;
    QStringList identifiedPlates_;
};

}  // namespace gs
