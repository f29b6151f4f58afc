// A station run that the kill test (KillTest.cpp) kills and starts again: the
// station core on a station folder whose settings point at the test's
// simulators, with the recording office in place of the spreadsheet
// application. It runs until its standard input closes (a clean stop) or it
// is killed.
//
// Usage: killed_station <station folder> <print journal> <office>
//   office "works": every note prints;
//          "hangs": the printer takes the run's first note, then the office
//                   never answers again (a stopped office);
//          "dies":  the station's process ends as the office is asked to
//                   print the run's first note, before the printer has it.
//
// Each note the printer takes is appended to the print journal as its car
// number on a line of its own, synced to disk before the office returns, so
// the test counts every print even of a run killed right after it.
//
// Standard output, a line each: "ready" once the lanes are reset (owed print
// reports sent) and the four cameras answer; "done <plate>\t<polling|idle>\t<status
// line>" once a plate event's step ended and both entry cameras took every
// command sent before; "office stopped" as the office hangs.
//
// Threads: the main thread runs the station; the cameras' links their own.
// Failure: a journal that cannot be written ends the run (exit code 2), since
// a print the test cannot count would make its counts lie.

#include "RecordingSpreadsheet.h"
#include "app/core/StationCore.h"
#include "camera/IceIpcSdk.h"
#include "camera/PlateEvent.h"
#include "camera/TCarnoCamera.h"
#include "util/AppDir.h"
#include "util/GbkText.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kJournalFailed = 2;
constexpr int kOfficeDied = 3;
// The note cell that holds a vehicle's car number.
constexpr int kCarNumberRow = 6;
constexpr int kCarNumberColumn = 3;

void AppendDurably(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string text = line + "\n";
    const bool written = fd >= 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        std::perror("print journal");
        ::_exit(kJournalFailed);
    }
}

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

bool AllCamerasAnswer() {
    for (int lane = 0; lane < gs::kLaneCount; ++lane) {
        const gs::TCarnoCamera* camera = gs::StationCore::Camera(lane);
        if (!camera || gs::ICE_IPCSDK_GetStatus(camera->ConnectionHandle()) == 0)
            return false;
    }
    return true;
}

// A capture waits for the camera's answer, so every command sent to that
// camera before it has been taken when it returns.
void SyncWithTheEntryCameras() {
    for (const gs::LaneIndex lane : {gs::kEntry1, gs::kEntry2}) {
        if (gs::TCarnoCamera* camera = gs::StationCore::Camera(lane))
            camera->Capture();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: killed_station <station folder> <print journal> works|hangs|dies\n";
        return 1;
    }
    gs::SetAppDirForTesting(argv[1]);
    const std::string journal = argv[2];
    const std::string office = argv[3];

    gs::test::RecordingSpreadsheet spreadsheet;
    bool firstPrint = true;
    spreadsheet.onCall = [&](const std::string& line) {
        if (line != "PrintOutActiveSheet")
            return;
        const bool fault = firstPrint && office != "works";
        firstPrint = false;
        if (fault && office == "dies")
            ::_exit(kOfficeDied);
        AppendDurably(journal, spreadsheet.Cell(kCarNumberRow, kCarNumberColumn));
        if (fault && office == "hangs") {
            Say("office stopped");
            for (;;) ::pause();
        }
    };

    gs::StationCore core(spreadsheet);
    QObject::connect(&core, &gs::StationCore::lanePlate, &core, [&core](int, const gs::PlateEvent& event) {
        const std::string plate = gs::GbkToUtf8(event.plateText);
        // Kept until the plate's own step ended.
        core.Steps().Run(&core, [&core, plate] {
            SyncWithTheEntryCameras();
            Say("done " + plate + "\t" + (core.PrintTimerActive() ? "polling" : "idle") + "\t" +
                core.StatusLine().toStdString());
        });
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });

    core.FormCreate();
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, &app, [&readiness] {
        if (!AllCamerasAnswer())
            return;
        readiness.stop();
        Say("ready");
    });
    readiness.start(20);

    const int code = app.exec();
    core.FormDestroy();
    return code;
}
