// The station killed at random moments (SIGKILL) while trucks come to the
// entry lane, and started again each time: across the restarts no note prints
// twice, every printed note is reported once, no truck gets its barriers
// opened twice, and the ledger's chain still verifies.
//
// The station runs as its own process (killed_station) against the backend
// simulator and four camera simulators that this test runs. The kill moments
// come from a seed printed at the start; GS_KILL_SEED=<seed> replays a run.

#include "BackendSim.h"
#include "CameraSim.h"
#include "SettingsFile.h"
#include "TempAppDir.h"
#include "app/core/LanePorts.h"
#include "delivery/DeliveryNotePrint.h"
#include "ledger/LedgerCommand.h"
#include "ledger/LedgerStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gs {
namespace {

using test::ReadFile;
using test::TempAppDir;
using test::WriteFile;

constexpr int kEntries = 40;
constexpr unsigned kDefaultSeed = 20261213;
// Generous: the machine may be loaded; nothing is asserted on time.
constexpr int kWaitLimitMs = 60000;
constexpr int kLatestKillMs = 400;
constexpr std::array<const char*, kLaneCount> kNames{"entry1", "entry2", "exit1", "exit2"};
constexpr std::array<const char*, kLaneCount> kHosts{"127.0.0.231", "127.0.0.232", "127.0.0.241",
                                                     "127.0.0.242"};

// The test's own trucks, unknown to the seed day, with their detail ids.
std::string PlateOf(int entry) {
    char plate[32];
    std::snprintf(plate, sizeof plate, "皖K7%04d", entry + 1);
    return plate;
}
std::string DetailOf(int entry) {
    return std::to_string(880001 + entry);
}

// Runs the event loop until the condition holds or the wait limit passed.
bool WaitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < kWaitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Runs the event loop for a while (the moment of a kill).
void RunFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One station process as the test sees it: started, its lines read, killed.
// Spawned (posix_spawn), not forked: the test runs the simulators' threads.
class StationProcess {
  public:
    StationProcess(std::string folder, std::string printJournal)
        : folder_(std::move(folder)), printJournal_(std::move(printJournal)) {}
    ~StationProcess() {
        if (Running())
            Kill();
        CloseStreams();
    }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    // False when the program could not be started.
    bool Start(const std::string& office) {
        CloseStreams();  // the last run's lines were read as it ended
        ready_ = false;
        officeStopped_ = false;
        ++starts_;
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return false;
        }
        posix_spawn_file_actions_t streams;
        ::posix_spawn_file_actions_init(&streams);
        ::posix_spawn_file_actions_adddup2(&streams, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&streams, output[1], STDOUT_FILENO);
        std::string program = KILLED_STATION_EXE;
        std::string folder = folder_;
        std::string journal = printJournal_;
        std::string officeMode = office;
        char* const argv[] = {program.data(), folder.data(), journal.data(), officeMode.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &streams, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&streams);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
        if (spawned != 0)
            pid_ = -1;
        return spawned == 0;
    }
    bool Running() {
        if (pid_ <= 0)
            return false;
        ReadLines();
        if (::waitpid(pid_, &waitStatus_, WNOHANG) != pid_)
            return true;
        Ended();
        return false;
    }
    bool WaitReady() {
        return WaitUntil([this] { return !Running() || ready_; }) && ready_;
    }
    // False when it had ended already.
    bool Kill() {
        if (!Running())
            return false;  // and kill(-1) would reach every process
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &waitStatus_, 0);
        Ended();
        return true;
    }
    // A clean stop: its standard input closes; true when it ended well.
    bool Stop() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
        return WaitUntil([this] { return !Running(); }) && WIFEXITED(waitStatus_) &&
               WEXITSTATUS(waitStatus_) == 0;
    }
    int Done(const std::string& plate) {
        ReadLines();
        const auto it = done_.find(plate);
        return it == done_.end() ? 0 : it->second;
    }
    // What the station showed after each read of the plate, in every run.
    struct Outcome {
        bool polling = false;
        std::string status;
    };
    std::vector<Outcome> Outcomes(const std::string& plate) const {
        const auto it = outcomes_.find(plate);
        return it == outcomes_.end() ? std::vector<Outcome>{} : it->second;
    }
    bool OfficeStopped() {
        ReadLines();
        return officeStopped_;
    }
    int Starts() const { return starts_; }

  private:
    void Ended() {
        pid_ = -1;
        ReadLines();  // what it said before it ended
    }
    void CloseStreams() {
        for (int* fd : {&input_, &output_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        unread_.clear();
    }
    void ReadLines() {
        char buffer[4096];
        ssize_t n = 0;
        while (output_ >= 0 && (n = ::read(output_, buffer, sizeof buffer)) > 0)
            unread_.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = unread_.find('\n')) != std::string::npos;) {
            Heard(unread_.substr(0, end));
            unread_.erase(0, end + 1);
        }
    }
    void Heard(const std::string& line) {
        if (line == "ready")
            ready_ = true;
        else if (line == "office stopped")
            officeStopped_ = true;
        else if (line.rfind("done ", 0) == 0)
            Handled(line.substr(5));
    }
    // "<plate>\t<polling|idle>\t<status line>"
    void Handled(const std::string& fields) {
        const size_t plateEnd = fields.find('\t');
        const size_t pollingEnd = fields.find('\t', plateEnd + 1);
        const std::string plate = fields.substr(0, plateEnd);
        ++done_[plate];
        outcomes_[plate].push_back({fields.substr(plateEnd + 1, pollingEnd - plateEnd - 1) == "polling",
                                    fields.substr(pollingEnd + 1)});
    }

    const std::string folder_;
    const std::string printJournal_;
    pid_t pid_ = -1;
    int waitStatus_ = 0;
    int input_ = -1;
    int output_ = -1;
    std::string unread_;
    bool ready_ = false;
    bool officeStopped_ = false;
    int starts_ = 0;
    std::map<std::string, int> done_;
    std::map<std::string, std::vector<Outcome>> outcomes_;
};

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        backend_ = std::make_unique<sim::BackendSim>(options);
        std::string error;
        ASSERT_TRUE(backend_->Start(error)) << error;
        for (int entry = 0; entry < kEntries; ++entry) {
            sim::Json record = sim::VehicleDelivery(PlateOf(entry), "0");
            record["id"] = DetailOf(entry);
            record["detailId"] = DetailOf(entry);
            record["deliverNo"] = "SH" + DetailOf(entry);
            record["deliverFlag"] = "0";
            ASSERT_TRUE(backend_->Store().Insert("details", record, error)) << error;
        }
        for (int lane = 0; lane < kLaneCount; ++lane) {
            SimCamera::Options camera;
            camera.name = kNames[lane];
            camera.endpoint.host = kHosts[lane];
            camera.endpoint.port = 0;
            ASSERT_TRUE(cameras_.AddCamera(camera, error)) << error;
        }
        for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) WriteFile(dir_.File(name), "xlsx");
        WriteFile(dir_.File(test::SettingsFile::kRelativePath),
                  test::SettingsFile::Site(backend_->BaseUrl())
                      .Set("INPUTIP", Camera(kEntry1)->Address())
                      .Set("INPUTIP2", Camera(kEntry2)->Address())
                      .Set("OUTPUTIP", Camera(kExit1)->Address())
                      .Set("OUTPUTIP2", Camera(kExit2)->Address())
                      .Text());
    }
    void TearDown() override { cameras_.Stop(); }

    SimCamera* Camera(int lane) { return cameras_.Find(kNames[lane]); }
    size_t Barriers(int lane) { return cameras_.Journal().Find("barrier opened", kNames[lane]).size(); }
    // Once no station is connected, every command a killed one sent has been journalled.
    bool CamerasLetGo() {
        return WaitUntil([this] {
            for (int lane = 0; lane < kLaneCount; ++lane)
                if (Camera(lane)->Connections() != 0)
                    return false;
            return true;
        });
    }
    static bool IsPrintReport(const sim::RecordedRequest& request) {
        const std::string endpoint = "api/deliver/print";
        return request.path.size() >= endpoint.size() &&
               request.path.compare(request.path.size() - endpoint.size(), endpoint.size(), endpoint) == 0;
    }
    // The backend refuses the next print report, once; false while an earlier refusal still waits.
    bool RefuseNextReport() {
        const std::vector<sim::RecordedRequest> requests = backend_->Requests();
        if (!refusalsFrom_.empty() && !FirstReportFrom(requests, refusalsFrom_.back(), requests.size()))
            return false;
        refusalsFrom_.push_back(requests.size());
        sim::Fault refusal;
        refusal.hasCode = true;
        refusal.code = 1;
        refusal.msg = "服务器忙";
        refusal.times = 1;
        backend_->SetFault("api/deliver/print", refusal);
        return true;
    }
    // No refusal any more: the reports still owed may go out.
    void TakeReportsAgain() {
        backend_->ClearFaults();
        refusalsUntil_ = backend_->Requests().size();
    }
    // Index of the first print report in [from, until).
    static std::optional<size_t> FirstReportFrom(const std::vector<sim::RecordedRequest>& requests,
                                                 size_t from, size_t until) {
        for (size_t i = from; i < until; ++i)
            if (IsPrintReport(requests[i]))
                return i;
        return std::nullopt;
    }
    // Print reports the backend took (refused ones left out), per detail id.
    std::map<std::string, int> TakenReports(int& refused) {
        const std::vector<sim::RecordedRequest> requests = backend_->Requests();
        std::set<size_t> refusedAt;
        for (const size_t from : refusalsFrom_)
            if (const std::optional<size_t> at = FirstReportFrom(requests, from, refusalsUntil_))
                refusedAt.insert(*at);
        refused = static_cast<int>(refusedAt.size());
        std::map<std::string, int> reports;
        for (size_t i = 0; i < requests.size(); ++i) {
            if (IsPrintReport(requests[i]) && !refusedAt.count(i))
                ++reports[nlohmann::json::parse(requests[i].body).at("id").get<std::string>()];
        }
        return reports;
    }
    // Notes the printer took, per car number.
    std::map<std::string, int> Prints() {
        std::map<std::string, int> prints;
        std::istringstream lines(ReadFile(printJournal_));
        for (std::string line; std::getline(lines, line);) ++prints[line];
        return prints;
    }
    bool BackendCountsPrinted(int entry) {
        const sim::Json found = backend_->Store().ListDetails({{"carNumberLike", PlateOf(entry)}});
        return found["list"].size() == 1 && sim::ArgText(found["list"][0], "flag") == "1";
    }

    TempAppDir dir_;
    const std::string printJournal_ = dir_.File("office-prints.txt");
    std::unique_ptr<sim::BackendSim> backend_;
    CameraSim cameras_;
    // Where the requests stood as each refusal of a print report was set up:
    // the first print report after it is the one refused.
    std::vector<size_t> refusalsFrom_;
    size_t refusalsUntil_ = 0;
};

unsigned Seed() {
    const QByteArray given = qgetenv("GS_KILL_SEED");
    return given.isEmpty() ? kDefaultSeed : static_cast<unsigned>(given.toULong());
}

TEST_F(KillTest, KilledAtRandomMomentsTheStationPrintsOnceReportsOnceAndOpensOnce) {
    const unsigned seed = Seed();
    std::cout << "kill test seed " << seed << " (GS_KILL_SEED=" << seed << " replays it)" << std::endl;
    std::mt19937 random(seed);
    const auto chance = [&random](unsigned outOf) { return random() % outOf == 0; };

    QElapsedTimer took;
    took.start();
    StationProcess station(dir_.Path(), printJournal_);
    int kills = 0;
    int officeFaults = 0;
    int reads = 0;
    int refusals = 0;
    // A start, killed now and then before it is ready (while it reports what it owes).
    const auto startStation = [&] {
        for (;;) {
            const std::string office = chance(6) ? "hangs" : chance(5) ? "dies" : "works";
            ASSERT_TRUE(station.Start(office)) << KILLED_STATION_EXE;
            if (!chance(6))
                break;
            RunFor(static_cast<int>(random() % (kLatestKillMs + 1)));
            kills += station.Kill();
            ASSERT_TRUE(CamerasLetGo());
        }
        ASSERT_TRUE(station.WaitReady()) << "start " << station.Starts();
    };

    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string plate = PlateOf(entry);
        const std::array<size_t, 2> barriersBefore{Barriers(kEntry1), Barriers(kEntry2)};
        const int times = 1 + static_cast<int>(random() % 3);
        const int killAt = chance(3) ? static_cast<int>(random() % times) : -1;
        for (int read = 0; read < times; ++read) {
            if (!station.Running())
                startStation();
            if (HasFatalFailure())
                return;
            const int lane = chance(2) ? kEntry1 : kEntry2;
            if (chance(5) && RefuseNextReport())
                ++refusals;
            const int doneBefore = station.Done(plate);
            SimPlate sent;
            sent.plate = plate;
            ASSERT_GE(Camera(lane)->SendPlate(sent), 1) << plate;
            ++reads;
            if (read == killAt) {
                RunFor(static_cast<int>(random() % (kLatestKillMs + 1)));
                kills += station.Kill();
            } else {
                ASSERT_TRUE(WaitUntil([&] {
                    return station.Done(plate) > doneBefore || station.OfficeStopped() || !station.Running();
                })) << plate;
                if (station.OfficeStopped() || !station.Running()) {
                    ++officeFaults;
                    station.Kill();
                }
            }
            if (!station.Running()) {
                ASSERT_TRUE(CamerasLetGo());
            }
        }
        // Each entry camera opened its barrier for this truck at most once.
        EXPECT_LE(Barriers(kEntry1) - barriersBefore[0], 1u) << plate;
        EXPECT_LE(Barriers(kEntry2) - barriersBefore[1], 1u) << plate;
    }
    // One last start, not killed, with the backend taking reports: the ones still owed go out.
    TakeReportsAgain();
    if (station.Running()) {
        ASSERT_TRUE(station.Stop());
    }
    startStation();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(station.Stop());
    EXPECT_EQ(Barriers(kExit1) + Barriers(kExit2), 0u);

    std::string error;
    auto ledger = LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadOnly, error);
    ASSERT_TRUE(ledger) << error;
    const LedgerVerification verification = ledger->Verify();
    EXPECT_TRUE(verification.intact) << verification.reason << " at row " << verification.firstBadId;

    const std::map<std::string, int> prints = Prints();
    int refused = 0;
    const std::map<std::string, int> reports = TakenReports(refused);
    EXPECT_LE(refused, refusals);
    int printed = 0;
    int reported = 0;
    int maybePrinted = 0;
    int maybePrintedAndPrinted = 0;
    for (int entry = 0; entry < kEntries; ++entry) {
        const std::string plate = PlateOf(entry);
        const std::string detail = DetailOf(entry);
        const int printsOf = prints.count(plate) ? prints.at(plate) : 0;
        const int reportsOf = reports.count(detail) ? reports.at(detail) : 0;
        const std::optional<PrintRecord> record = ledger->FindPrint({detail, plate});
        EXPECT_LE(printsOf, 1) << plate;
        // A truck is never left to the polling: its note printed, or the operator looks at the printer.
        for (const StationProcess::Outcome& outcome : station.Outcomes(plate))
            EXPECT_FALSE(outcome.polling) << plate << ": " << outcome.status;
        printed += printsOf;
        reported += reportsOf;
        if (!record) {
            // Never begun: never printed, never reported.
            EXPECT_EQ(printsOf, 0) << plate;
            EXPECT_EQ(reportsOf, 0) << plate;
            EXPECT_FALSE(BackendCountsPrinted(entry)) << plate;
            continue;
        }
        switch (record->state) {
            case PrintState::kReported:
                EXPECT_EQ(printsOf, 1) << plate;
                EXPECT_EQ(reportsOf, 1) << plate;
                EXPECT_TRUE(BackendCountsPrinted(entry)) << plate;
                break;
            case PrintState::kBegan:
                // Cut off while printing: left to the operator, not printed again, not reported.
                ++maybePrinted;
                maybePrintedAndPrinted += printsOf;
                EXPECT_EQ(reportsOf, 0) << plate;
                EXPECT_FALSE(BackendCountsPrinted(entry)) << plate;
                // No run that began the print saw its end, so every read handled said so.
                for (const StationProcess::Outcome& outcome : station.Outcomes(plate))
                    EXPECT_NE(outcome.status.find("可能已打印"), std::string::npos) << plate;
                break;
            case PrintState::kPrinted:
                ADD_FAILURE() << plate << " printed and still not reported after the last start";
                break;
        }
    }
    for (const auto& [plate, count] : prints)
        EXPECT_EQ(plate.rfind("皖K7", 0), 0u)
            << "a note of no test truck printed: " << plate << " x" << count;

    std::cout << "entries " << kEntries << ", reads " << reads << ", starts " << station.Starts()
              << ", kills " << kills << " (and " << officeFaults << " office faults), notes printed "
              << printed << ", reports " << reported << " (and " << refused << " refused), maybe printed "
              << maybePrinted << " (of which printed " << maybePrintedAndPrinted << "), "
              << took.elapsed() / 1000.0 << " s" << std::endl;
}

}  // namespace
}  // namespace gs
