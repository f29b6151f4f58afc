#pragma once

#include "BackendSim.h"
#include "CameraSim.h"
#include "RecordingSpreadsheet.h"
#include "TempAppDir.h"
#include "app/core/StationCore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gs::test {

// The station's texts in the tests, written as UTF-8 literals.
inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The operator's answers as the lane tests see them: messages are kept, nothing blocks.
class RecordingPrompts : public StationPrompts {
  public:
    void ShowMessage(const QString& text) override { messages.append(text); }
    void SetBusy(bool) override {}
    QStringList messages;
};

// Where the four simulated cameras listen (entry1, entry2, exit1, exit2). Each
// suite takes its own loopback addresses so that suites run side by side.
struct SiteCameras {
    std::array<const char*, kLaneCount> hosts{"127.0.0.31", "127.0.0.32", "127.0.0.41", "127.0.0.42"};
    double previewFps = 0;  // live frames a second; 0: none
};

// The station core's collaborators when a suite brings its own.
struct SiteStation {
    OfficeLauncher* office = nullptr;   // null: the recording office
    StepQueue* steps = nullptr;         // null: the core's own
    int waitLimitMs = 10000;            // how long WaitUntil and Plate wait
    PrintJobLook* printJobs = nullptr;  // null: the fake print server the recording office prints to
};

// What the station's settings file says besides the simulated site's addresses.
struct SiteSettings {
    std::string extraLines;     // further "KEY=value\r\n" lines
    std::string backendUrl;     // empty: the backend simulator itself (a proxy may stand between)
    std::string entry1Address;  // empty: the entry1 camera simulator
};

// The station core on a simulated site, for tests on the window thread: the
// backend simulator seeded with the day over HTTP on 127.0.0.1, four camera
// simulators over TCP on their own loopback addresses, the recording office
// in place of the spreadsheet application (or the office the suite gives),
// printing to a fake print server, a temporary station folder. The
// simulators run their own threads; everything else is used on the test's
// thread. TearDown releases the cameras before the simulators stop.
class SimulatedSite : public ::testing::Test {
  protected:
    explicit SimulatedSite(SiteCameras cameras = {}, SiteStation station = {});

    void SetUp() override;
    void TearDown() override;

    // Writes bin/FormLayout.ini for the simulated site.
    void WriteSettings(const SiteSettings& settings);
    // Writes the settings, starts the station core and waits until the four cameras answer.
    void Start(const std::string& extraSettings = {}) { Start(SiteSettings{extraSettings, {}, {}}); }
    void Start(const SiteSettings& settings);
    // "host:port" of a lane's camera simulator.
    std::string Address(int lane);

    // Runs the event loop until the condition holds (at most the wait limit).
    bool WaitUntil(const std::function<bool()>& condition);
    // The camera reads the plate; returns once the station has handled the event.
    void Plate(int lane, const char* plate, const char* colour = "黄色");

    // Texts a camera's board showed or said (workflow frames and the camera's own plain text).
    std::vector<std::string> Texts(const char* event, int lane);
    // Waits until the board of the lane's camera showed (or said) the text count times.
    bool Journalled(const char* event, int lane, const std::string& text, size_t count = 1);
    // Barriers the lane's camera opened so far.
    size_t Barriers(int lane);
    // Bodies of the requests the backend simulator received for an endpoint ("api/deliver/print").
    std::vector<std::string> Bodies(const std::string& endpoint);
    // Grid row of a car number, -1 when none.
    int RowOf(const char* plate);
    // The day's "emissionStandards" debug log (UTF-8).
    std::string EntryLog();
    // A delivery registered at the backend while the station runs; flag "1":
    // its note printed already.
    void Register(const char* carNumber, const char* flag = "0");

    static constexpr const char* kNames[] = {"entry1", "entry2", "exit1", "exit2"};

    SiteCameras cameraLayout_;
    int waitLimitMs_;
    TempAppDir dir_;
    std::unique_ptr<sim::BackendSim> backend_;
    CameraSim cameras_;
    RecordingSpreadsheet office_;
    FakePrintServer printServer_;
    RecordingPrompts prompts_;
    StationCore core_;
    QSignalSpy handled_{&core_, &StationCore::lanePlate};
    QSignalSpy status_{&core_, &StationCore::statusLineChanged};
};

}  // namespace gs::test
