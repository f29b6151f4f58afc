#include "ExitSignals.h"
#include "SingleInstance.h"
#include "app/core/StationCore.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "delivery/SpreadsheetAutomation.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

const char* const kStationName = "车辆进场打印";

// Stands in until the station has its office bridge: every print then says
// that the spreadsheet application cannot be started.
class NoOfficeLauncher : public gs::OfficeLauncher {
  public:
    std::unique_ptr<gs::SpreadsheetApplication> CreateApplication() override {
        throw gs::SpreadsheetError("no office application on this station");
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    gs::SetUpStationApplication();

    // Installed first: a stop request during start-up is handled once the loop runs.
    gs::ExitSignals exitSignals;

    gs::SingleInstance instance(QString::fromUtf8(kStationName));
    if (!instance.Acquire())
        return 0;

    NoOfficeLauncher office;
    gs::StationCore core(office);
    std::unique_ptr<gs::TFrmMain_Tollix> window;
    try {
        window = std::make_unique<gs::TFrmMain_Tollix>(core);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gate-station: cannot create the main window: %s\n", e.what());
        return 1;
    }
    QObject::connect(&instance, &gs::SingleInstance::activationRequested, window.get(),
                     &gs::TFrmMain_Tollix::BringToFront);

    QObject::connect(&exitSignals, &gs::ExitSignals::exitRequested, window.get(), [&window] {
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
