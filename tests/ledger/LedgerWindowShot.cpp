// Takes the picture of the ledger window for the documentation
// (scripts/screenshots.sh): a temporary station folder with a morning of
// ledger rows and their camera pictures, the window on a 1600 x 900 screen
// with a row selected, written as <output folder>/ledger-window.png.
// Usage: ledger_window_shot <output folder>

#include "TempAppDir.h"
#include "ledger/LedgerStore.h"
#include "ledger/ui/TFrmLedger.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/grid/StringGridView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>

namespace {

using gs::LedgerEntry;
using gs::LedgerOutcome;

// A camera's view of a lane: road, vehicle front and its plate.
bool WriteCameraPicture(const std::string& path, const QString& plate, QColor plateColour) {
    // Draws a 640 x 480 lane scene with a grey background, a darker road band over the bottom 180
    // rows, a red vehicle front with a light windscreen, and a plate rectangle filled with
    // plateColour with the plate centred in it. It creates the parent folders and saves the
    // picture as JPG, and it returns whether the save worked so that the caller can list the path
    // only when the file exists.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(92, 98, 104));
    QPainter painter(&picture);
    painter.fillRect(0, 300, 640, 180, QColor(60, 62, 66));
    painter.fillRect(150, 110, 340, 300, QColor(168, 40, 36));
    painter.fillRect(180, 140, 280, 110, QColor(170, 200, 220));
    painter.fillRect(235, 330, 170, 48, plateColour);
    // Text is black on a yellow plate and white on any other colour, and MorningRows passes only
    // green or blue.
    painter.setPen(plateColour == Qt::yellow ? Qt::black : Qt::white);
    QFont font;
    // The families are tried in order, so that the plate's Chinese characters can be drawn by
    // whichever of the two is installed.
    font.setFamilies({"WenQuanYi Zen Hei", "Noto Sans CJK SC"});
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QRect(235, 330, 170, 48), Qt::AlignCenter, plate);
    painter.end();
    // The folders are made first because QImage::save does not create missing directories and
    // would return false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return picture.save(QString::fromStdString(path), "JPG");
}

// Takes the date from gs::Now(), so a test clock moves it too, then rebuilds that local date at
// the given hour, minute and second and adds the milliseconds. The result is Unix milliseconds.
// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 before calling LocalTime. For
// example, TodayAt(7, 2, 11, 157) is 07:02:11.157 today.
std::int64_t TodayAt(int hour, int minute, int second, int millis) {
    const std::time_t now = std::chrono::system_clock::to_time_t(gs::Now());
    std::tm today{};
    localtime_r(&now, &today);
    const gs::TimePoint at =
        gs::LocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, hour, minute, second) +
        std::chrono::milliseconds(millis);
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Builds one ledger row per entry in demos, in the listed order and numbered from 1. It writes a
// camera picture into the station folder for each row that has a camera. Row number drives the
// milliseconds, the address, the note numbers and the picture file name, so each row's values
// differ.
std::vector<LedgerEntry> MorningRows(const gs::test::TempAppDir& station) {
    struct Demo {
        int hour, minute, second;
        const char* camera;
        const char* plate;
        LedgerOutcome outcome;
        const char* text;
    };
    const Demo demos[] = {
        {7, 2, 11, "entry1", "皖A7K231", LedgerOutcome::kEntered, "皖A7K231 登记成功"},
        {7, 5, 40, "entry1", "苏E66C21", LedgerOutcome::kNotRegistered, "无此车辆信息请联系管理员"},
        {7, 9, 3, "entry2", "皖H55220", LedgerOutcome::kPrintedBefore, "皖H55220 已打印"},
        {7, 14, 27, "entry1", "粤B12345D", LedgerOutcome::kEntered, "粤B12345D 登记成功"},
        {7, 20, 8, "exit1", "皖A7K231", LedgerOutcome::kExitDeparted, "皖A7K231 已离场"},
        {7, 31, 52, "", "闽C22222", LedgerOutcome::kManualEntry, "手动入场 闽C22222"},
        {7, 44, 15, "entry1", "赣K80917", LedgerOutcome::kEmissionRefused, "赣K80917 排放标准不符"},
        {7, 52, 36, "exit2", "粤B12345D", LedgerOutcome::kExitDeparted, "粤B12345D 已离场"},
        {8, 3, 4, "entry1", "皖WM8821", LedgerOutcome::kEntered, "皖WM8821 登记成功"},
        {8, 3, 9, "entry1", "皖WM8821", LedgerOutcome::kDuplicate, "皖WM8821 重复识别"},
        {8, 17, 45, "", "皖H55220", LedgerOutcome::kReprint, "补打送货单 皖H55220"},
        {8, 26, 30, "entry2", "皖A10086", LedgerOutcome::kNoSchedule, "货主今日无排班"},
    };
    std::vector<LedgerEntry> rows;
    int number = 1;
    for (const Demo& demo : demos) {
        LedgerEntry entry;
        // The milliseconds run from 157 for row 1 to 564 for row 12, so they stay below a second
        // and no two rows share them.
        entry.timeMs = TodayAt(demo.hour, demo.minute, demo.second, 120 + number * 37);
        entry.camera = demo.camera;
        // Rows without a camera get no address. Otherwise the last number cycles 21, 22, 23, 20
        // with the row number: row 1 gives 21 and row 4 gives 20.
        entry.cameraAddress = entry.camera.empty() ? "" : "192.168.10." + std::to_string(20 + number % 4);
        entry.plate = demo.plate;
        // A plate of eight characters is a new-energy vehicle's green one.
        entry.colour = QString::fromStdString(entry.plate).size() == 8 ? "绿色" : "蓝色";
        entry.outcome = demo.outcome;
        entry.outcomeText = demo.text;
        // Rows that carry a delivery note get numbers built from the row number. For example, row
        // 4 gets grid number 4 and a detail id ending in 1004.
        if (demo.outcome == LedgerOutcome::kEntered || demo.outcome == LedgerOutcome::kReprint ||
            demo.outcome == LedgerOutcome::kPrintedBefore) {
            entry.gridNumber = number;
            entry.detailId = "D2026" + std::to_string(1000 + number);
            entry.deliverNo = "SH" + std::to_string(20260000 + number);
            entry.consignor = "澄岭钢铁股份有限公司";
        }
        if (demo.outcome == LedgerOutcome::kEntered) {
            entry.emission = gs::EmissionCheck::kPassed;
            entry.emissionMessage = "国五 合格";
            entry.print = gs::PrintResult::kPrinted;
            entry.report = gs::ReportResult::kReported;
            // An entered row lifts entry1 380 + number ms after the event and entry2 6.2 s after
            // it. Row 4, for example, gets entry1 at +384 ms and an event-to-barrier time of 384.5
            // ms.
            entry.barriers = {{"entry1", entry.timeMs + 380 + number}, {"entry2", entry.timeMs + 6200}};
            entry.eventToBarrierMs = 380.5 + number;
        }
        if (demo.outcome == LedgerOutcome::kEmissionRefused) {
            entry.emission = gs::EmissionCheck::kRefused;
            entry.emissionMessage = "国三 不准入场";
        }
        if (demo.outcome == LedgerOutcome::kExitDeparted) {
            // A departure lifts only its own lane's barrier, 420 ms after the event.
            entry.barriers = {{entry.camera, entry.timeMs + 420}};
            entry.eventToBarrierMs = 420;
        }
        // The account is set only on the two outcomes whose rows have no camera.
        if (demo.outcome == LedgerOutcome::kManualEntry || demo.outcome == LedgerOutcome::kReprint)
            entry.account = "gate01";
        // The picture path is relative to the station folder, one file per row number under the
        // camera's folder. It is listed only when WriteCameraPicture saved it.
        if (!entry.camera.empty()) {
            const std::string picture =
                "Log/Pictures/" + entry.camera + "/" + std::to_string(number) + ".jpg";
            const bool green = entry.colour == "绿色";
            if (WriteCameraPicture(station.File(picture), QString::fromStdString(entry.plate),
                                   green ? QColor(60, 170, 90) : QColor(30, 70, 180)))
                entry.pictures.push_back(picture);
        }
        rows.push_back(entry);
        ++number;
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ledger_window_shot <output folder>\n";
        return 2;
    }
    // The window on a screen of the documented size, drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" GS_SCREEN_1600x900);
    QApplication app(argc, argv);
    gs::test::TempAppDir station;
    // The store opens ledger.db inside Log, so the folder must exist before Open.
    std::filesystem::create_directories(station.File("Log"));
    std::vector<LedgerEntry> rows = MorningRows(station);
    std::string error;
    std::unique_ptr<gs::LedgerStore> store =
        gs::LedgerStore::Open(station.File("Log/ledger.db"), gs::LedgerStore::Access::kReadWrite, error);
    // With a null store the right side of || is skipped, so AppendAll is never called and error
    // already holds Open's message.
    if (!store || !store->AppendAll(rows, error)) {
        std::cerr << "ledger: " << error << "\n";
        return 1;
    }
    // Releases the writing store before the window opens the same ledger file.
    store.reset();

    // The window gets the station folder as well, because the rows' picture paths are relative to
    // it.
    gs::TFrmLedger window(station.File("Log/ledger.db"), station.Path());
    window.setGeometry(0, 0, 1600, 900);
    window.show();
    // The morning's fourth entry: a printed note with both barriers and its picture.
    window.Grid()->SetCurrentGridCell(window.Grid()->GridRow(3), gs::kLedgerColPlate);
    // Lets the selection, details and picture be laid out and painted before the window is
    // grabbed.
    QApplication::processEvents();
    // The argument is decoded with the local 8-bit encoding, the encoding in which argv arrives.
    const QString path = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("ledger-window.png"));
    // grab() renders the widget into a pixmap, which works on the offscreen platform without a
    // display.
    if (!window.grab().save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return 1;
    }
    std::cout << "wrote " << path.toStdString() << "\n";
    return 0;
}
