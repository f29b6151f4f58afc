#include "ExitSignals.h"
#include "SingleInstance.h"
#include "app/core/StationCore.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "delivery/LibreOfficeCalc.h"
#include "ledger/LedgerCommand.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

namespace {

const char* const kStationName = "车辆进场打印";

}  // namespace

int main(int argc, char* argv[]) {
    // The ledger commands run from a shell: no display, no window, no lock.
    if (const std::optional<int> exitCode = gs::RunLedgerCommand(argc, argv, std::cout, std::cerr))
        return *exitCode;

    QApplication app(argc, argv);
    gs::SetUpStationApplication();

    // Installed first: a stop request during start-up is handled once the loop runs.
    gs::ExitSignals exitSignals;

    gs::SingleInstance instance(QString::fromUtf8(kStationName));
    if (!instance.Acquire())
        return 0;

    // One step queue for the backend and the office: while either works, the
    // window paints and the next step waits its turn.
    gs::StepQueue steps;
    gs::LibreOfficeLauncher office(gs::StationOfficeOptions(), &steps);
    try {
        office.Warm();  // the first note then prints without the office's start-up
        if (!office.ProfileProblem().empty())
            std::fprintf(stderr, "gate-station: the office runs on a temporary profile: %s\n",
                         office.ProfileProblem().c_str());
    } catch (const gs::SpreadsheetError& e) {
        // The print says so when it is asked for; the station runs without it.
        std::fprintf(stderr, "gate-station: the office cannot be started: %s\n", e.what());
    }
    gs::StationCore core(office, &steps);
    std::unique_ptr<gs::TFrmMain_Tollix> window;
    try {
        window = std::make_unique<gs::TFrmMain_Tollix>(core);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gate-station: cannot create the main window: %s\n", e.what());
        return 1;
    }
    QObject::connect(&instance, &gs::SingleInstance::activationRequested, window.get(),
                     &gs::TFrmMain_Tollix::BringToFront);

    QObject::connect(&exitSignals, &gs::ExitSignals::exitRequested, window.get(), [&window, &core] {
        // A stop request (shutdown, service manager) may come with nobody at the
        // screen: what goes wrong while closing is logged and on the status
        // line, never in a message box that would hold the station open.
        core.SetPrompts(nullptr);
        window->close();
        QApplication::quit();
    });

    QTimer::singleShot(0, window.get(), [&window] {
        // Without a window manager "maximised" means nothing; fill the screen then too.
        window->setGeometry(window->screen()->availableGeometry());
        window->showMaximized();
    });
    return QApplication::exec();
}
