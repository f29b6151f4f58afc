/*
 * Runs the station core against simulators. SetUp starts the seeded backend simulator and the four
 * camera simulators, and creates the two template files. Start writes the settings, installs the
 * recording prompts, creates the form and waits until each lane's camera reports a connection.
 * Plate sends a read and waits on the lanePlate signal spy. The query helpers read the camera
 * journal, the backend's request log, the grid and the entry debug log. TearDown destroys the form
 * before it stops the cameras.
 */
#include "SimulatedSite.h"

#include "SettingsFile.h"

#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"
#include "util/Clock.h"
#include "util/GbkText.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace gs::test {

// Members are built in declaration order. office_ and printServer_ come before core_, so the
// reference and pointer given to core_ already point at constructed objects.
SimulatedSite::SimulatedSite(SiteCameras cameras, SiteStation station)
    : cameraLayout_(cameras),
      waitLimitMs_(station.waitLimitMs),
      core_(station.office != nullptr ? *station.office : office_, station.steps,
            station.printJobs != nullptr ? station.printJobs : &printServer_) {
    // The recording office spools to the fake print server even when the suite brings its own
    // office.
    office_.SpoolTo(&printServer_);
}

void SimulatedSite::SetUp() {
    sim::SimOptions options;
    // The seed path comes from the GS_BACKEND_SIM_SEED macro.
    options.seedPath = GS_BACKEND_SIM_SEED;
    backend_ = std::make_unique<sim::BackendSim>(options);
    std::string error;
    ASSERT_TRUE(backend_->Start(error)) << error;
    for (int i = 0; i < kLaneCount; ++i) {
        SimCamera::Options camera;
        camera.name = kNames[i];
        camera.endpoint.host = cameraLayout_.hosts[i];
        // Port 0 leaves the choice of port to the simulator. The settings file gets the real one
        // through Address.
        camera.endpoint.port = 0;
        camera.previewFps = cameraLayout_.previewFps;
        // A failed ASSERT returns from SetUp, and gtest then skips the test body.
        ASSERT_TRUE(cameras_.AddCamera(camera, error)) << error;
    }
    // Creates both template files in the station folder before any test starts the core.
    for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) WriteFile(dir_.File(name), "xlsx");
}

void SimulatedSite::TearDown() {
    core_.FormDestroy();
    cameras_.Stop();
}

void SimulatedSite::WriteSettings(const SiteSettings& settings) {
    // An empty override falls back to the simulator. For example, a proxy URL in backendUrl
    // replaces backend_->BaseUrl().
    const std::string backendUrl = settings.backendUrl.empty() ? backend_->BaseUrl() : settings.backendUrl;
    const std::string entry1 = settings.entry1Address.empty() ? Address(kEntry1) : settings.entry1Address;
    // STATUSPORT=0 is written only when extraLines does not set STATUSPORT itself. This avoids a
    // second, contradicting key.
    WriteFile(dir_.File(SettingsFile::kRelativePath),
              SettingsFile::Site(backendUrl, settings.extraLines.find("STATUSPORT=") != std::string::npos)
                  .Set("INPUTIP", entry1)
                  .Set("INPUTIP2", Address(kEntry2))
                  .Set("OUTPUTIP", Address(kExit1))
                  .Set("OUTPUTIP2", Address(kExit2))
                  .Lines(settings.extraLines)
                  .Text());
}

void SimulatedSite::Start(const SiteSettings& settings) {
    WriteSettings(settings);
    core_.SetPrompts(&prompts_);
    // Prompts are installed before FormCreate, so messages raised during start-up are recorded.
    core_.FormCreate();
    for (int lane = 0; lane < kLaneCount; ++lane) {
        // Lanes are checked in turn. A lane whose SDK status stays 0 past the wait limit fails
        // with that lane's name.
        ASSERT_TRUE(WaitUntil([lane] {
            return ICE_IPCSDK_GetStatus(StationCore::Camera(lane)->ConnectionHandle()) != 0;
        })) << kNames[lane];
    }
    // Drops the start-up requests, so Bodies returns only what the test caused.
    backend_->ClearRequests();
}

std::string SimulatedSite::Address(int lane) {
    return cameras_.Find(kNames[lane])->Address();
}

bool SimulatedSite::WaitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    // processEvents runs for at most 20 ms per pass, so the loop keeps checking the condition and
    // the elapsed time.
    while (!condition() && clock.elapsed() < waitLimitMs_)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checking once more after the loop reports the final state even when time ran out.
    return condition();
}

void SimulatedSite::Plate(int lane, const char* plate, const char* colour) {
    // handled_ counts lanePlate emissions. Recording the count first tells this read apart from
    // earlier ones.
    const qsizetype before = handled_.size();
    SimPlate p;
    p.plate = plate;
    p.colour = colour;
    ASSERT_EQ(cameras_.Find(kNames[lane])->SendPlate(p), 1);
    ASSERT_TRUE(WaitUntil([&] { return handled_.size() > before; })) << plate;
}

std::vector<std::string> SimulatedSite::Texts(const char* event, int lane) {
    std::vector<std::string> texts;
    for (const auto& entry : cameras_.Journal().Find(event, kNames[lane]))
        texts.push_back(entry.value("text", ""));
    return texts;
}

bool SimulatedSite::Journalled(const char* event, int lane, const std::string& text, size_t count) {
    return cameras_.Journal().WaitFor(
        [&](const std::vector<SimJournal::Entry>& entries) {
            size_t n = 0;
            for (const auto& e : entries)
                n += e.value("camera", "") == kNames[lane] && e.value("event", "") == event &&
                     e.value("text", "") == text;
            return n >= count;
        },
        5000);
}

size_t SimulatedSite::Barriers(int lane) {
    return cameras_.Journal().Find("barrier opened", kNames[lane]).size();
}

std::vector<std::string> SimulatedSite::Bodies(const std::string& endpoint) {
    std::vector<std::string> bodies;
    for (const auto& r : backend_->Requests()) {
        // This is a suffix match, so "api/deliver/print" also catches paths with any prefix before
        // it.
        if (r.path.size() >= endpoint.size() &&
            r.path.compare(r.path.size() - endpoint.size(), endpoint.size(), endpoint) == 0)
            bodies.push_back(r.body);
    }
    return bodies;
}

int SimulatedSite::RowOf(const char* plate) {
    StationGrid& grid = core_.Grid();
    // Only data rows are searched, from kFirstDataRow up to but not including the footer row.
    for (int r = StationGrid::kFirstDataRow; r < grid.FooterRow(); ++r) {
        if (grid.Cell(r, kColCarNumber) == QString::fromUtf8(plate))
            return r;
    }
    return -1;
}

std::string SimulatedSite::EntryLog() {
    // The file is named by the day of Now(), so the test clock picks the file. Its GBK text is
    // converted to UTF-8.
    return GbkToUtf8(ReadFile(dir_.File("Log/Debug/emissionStandards_" + FileDate(Now()) + ".txt")));
}

void SimulatedSite::Register(const char* carNumber, const char* flag) {
    std::string error;
    ASSERT_TRUE(backend_->Store().Insert("details", sim::VehicleDelivery(carNumber, flag), error)) << error;
}

}  // namespace gs::test
