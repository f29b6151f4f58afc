/*
 * Checks the ledger window against a ledger written through LedgerStore in a temporary station
 * folder, with the station clock held at noon of one day. The fixture writes rows first (Write or
 * WriteDays), then Open builds the window with hooks that stand in for the export file chooser and
 * the message box and record what they were given. Tests drive the date, plate, lane and outcome
 * fields, the grid selection, the export menu and the keyboard. They read results back from the
 * grid model, the summary line, the details box and the picture views. Exported csv files are
 * checked against the ids the store gave each plate when it appended the rows.
 */
#include "TempAppDir.h"
#include "WidgetProbes.h"
#include "delivery/ui/DatePicker.h"
#include "ledger/LedgerStore.h"
#include "ledger/LedgerText.h"
#include "ledger/grid/LedgerGridModel.h"
#include "ledger/ui/PictureView.h"
#include "ledger/ui/TFrmLedger.h"
#include "ui_TFrmLedger.h"
#include "util/AppDir.h"
#include "util/Clock.h"
#include "util/GridLayoutStore.h"
#include "util/grid/StringGridView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <map>

namespace gs {
namespace {

// Unix ms of a local time.
std::int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int millis) {
    // Builds the local time point, adds the milliseconds and returns Unix milliseconds, so test
    // rows can sit exactly on a day's first or last millisecond.
    const TimePoint t = LocalTime(year, month, day, hour, minute, second) + std::chrono::milliseconds(millis);
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QString Caption(LedgerOutcome outcome) {
    return QString::fromUtf8(OutcomeCaption(outcome));
}

// Fills only time, camera, plate and outcome, so every other field keeps LedgerEntry's defaults.
LedgerEntry Row(std::int64_t timeMs, const char* camera, const char* plate, LedgerOutcome outcome) {
    LedgerEntry entry;
    entry.timeMs = timeMs;
    entry.camera = camera;
    entry.plate = plate;
    entry.outcome = outcome;
    return entry;
}

// The window over a ledger in a temporary station folder, on 2026-03-10 by the station's clock.
class LedgerWindowTest : public ::testing::Test {
  protected:
    // Relative to the station folder, as ledger rows store picture paths. WriteDays saves a real
    // JPG at this path for the first row.
    static constexpr const char* kPicture = "Log/Pictures/entry1/20260308/皖A10001.jpg";

    void SetUp() override {
        // The window's "today" is therefore the clock's day, whatever the real date.
        SetClockForTesting([] { return LocalTime(2026, 3, 10, 12); });
        std::filesystem::create_directories(station_.File("Log"));
    }
    void TearDown() override {
        // The window is destroyed while the test clock is still set, and only then is the real
        // clock restored.
        window_.reset();
        SetClockForTesting({});
    }

    std::string LedgerPath() const { return station_.File("Log/ledger.db"); }

    // Appends rows through the store, as the station's writer does; keeps each plate's id.
    void Write(std::vector<LedgerEntry> rows) {
        std::string error;
        std::unique_ptr<LedgerStore> store =
            LedgerStore::Open(LedgerPath(), LedgerStore::Access::kReadWrite, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->AppendAll(rows, error)) << error;
        for (const LedgerEntry& row : rows) idOf_[QString::fromStdString(row.plate)] = row.id;
    }

    // Three days with every lane, the operator's entry and several outcomes,
    // each day's first and last millisecond among them, and the next day.
    void WriteDays() {
        LedgerEntry pictured =
            Row(LocalMs(2026, 3, 8, 7, 59, 59, 999), "entry1", "皖A10001", LedgerOutcome::kEntered);
        pictured.pictures = {kPicture};
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        std::filesystem::create_directories(std::filesystem::path(station_.File(kPicture)).parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(station_.File(kPicture)), "JPG"));

        LedgerEntry manual =
            Row(LocalMs(2026, 3, 9, 23, 59, 59, 999), "", "皖A10004", LedgerOutcome::kManualEntry);
        manual.account = "gate01";

        LedgerEntry detailed =
            Row(LocalMs(2026, 3, 10, 8, 30, 0, 0), "entry1", "皖A10006", LedgerOutcome::kEntered);
        detailed.cameraAddress = "192.168.1.21";
        detailed.colour = "黄色";
        detailed.deliverNo = "SH20260310006";
        detailed.outcomeText = "皖A10006 登记成功";
        detailed.emission = EmissionCheck::kPassed;
        detailed.emissionMessage = "国五 合格";
        detailed.consignor = "澄岭钢铁股份有限公司";
        detailed.print = PrintResult::kPrinted;
        detailed.report = ReportResult::kReported;
        detailed.barriers = {{"entry1", LocalMs(2026, 3, 10, 8, 30, 0, 412)},
                             {"entry2", LocalMs(2026, 3, 10, 8, 30, 5, 7)}};
        detailed.eventToBarrierMs = 412.5;
        // This file is never written, so the window must handle a listed picture that is missing.
        detailed.pictures = {"Log/Pictures/entry1/20260310/gone.jpg"};

        Write({pictured,
               Row(LocalMs(2026, 3, 9, 0, 0, 0, 0), "entry2", "皖A10002", LedgerOutcome::kPrintedBefore),
               Row(LocalMs(2026, 3, 9, 12, 0, 0, 0), "exit1", "苏B20003", LedgerOutcome::kExitDeparted),
               manual, Row(LocalMs(2026, 3, 10, 0, 0, 0, 0), "exit2", "苏B20005", LedgerOutcome::kExitOther),
               detailed,
               Row(LocalMs(2026, 3, 10, 9, 0, 0, 0), "entry1", "皖A10007", LedgerOutcome::kNoSchedule),
               Row(LocalMs(2026, 3, 11, 0, 0, 0, 0), "entry1", "皖A10008", LedgerOutcome::kEntered)});
    }

    // chooseExportFile records each suggested name and answers with chosenFile_. Leaving
    // chosenFile_ empty stands for the operator giving up. tell collects messages instead of
    // showing them.
    void Open() {
        LedgerWindowHooks hooks;
        hooks.chooseExportFile = [this](QWidget*, const QString& suggested) {
            suggestedNames_ << suggested;
            return chosenFile_;
        };
        hooks.tell = [this](QWidget*, const QString& text) { messages_ << text; };
        window_ = std::make_unique<TFrmLedger>(LedgerPath(), station_.Path(), hooks);
        window_->show();
    }
    Ui::TFrmLedger& Form() { return window_->Form(); }

    void ChooseLane(const char* caption) {
        const int index = Form().cmb_lane->findText(QString::fromUtf8(caption));
        ASSERT_GE(index, 0) << caption;
        Form().cmb_lane->setCurrentIndex(index);
    }
    void ChooseOutcome(const char* caption) {
        const int index = Form().cmb_outcome->findText(QString::fromUtf8(caption));
        ASSERT_GE(index, 0) << caption;
        Form().cmb_outcome->setCurrentIndex(index);
    }

    // The plates of the rows in the order the grid shows them (the empty row left out).
    QStringList ShownPlates() {
        const QAbstractItemModel* shown = window_->Grid()->model();
        QStringList plates;
        for (int r = 0; r < shown->rowCount(); ++r) {
            if (!shown->index(r, kLedgerColId).data().toString().isEmpty())
                plates << shown->index(r, kLedgerColPlate).data().toString();
        }
        return plates;
    }
    // The view row showing a plate.
    int ViewRowOf(const char* plate) {
        const QAbstractItemModel* shown = window_->Grid()->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            if (shown->index(r, kLedgerColPlate).data().toString() == QString::fromUtf8(plate))
                return r;
        }
        ADD_FAILURE() << "not shown: " << plate;
        return -1;
    }
    void Select(const char* plate) {
        window_->Grid()->SetCurrentGridCell(window_->Grid()->GridRow(ViewRowOf(plate)), kLedgerColPlate);
    }
    QString Summary() { return Form().lbl_summary->text(); }
    QString Details() { return Form().mem_details->toPlainText(); }
    QMenu* ExportMenu() { return Form().SBtnExport->menu(); }
    void TriggerExport(const char* caption) {
        for (QAction* action : ExportMenu()->actions()) {
            if (action->text() == QString::fromUtf8(caption)) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << caption;
    }
    // The ledger ids of a csv export's rows, in the file's order.
    std::vector<std::int64_t> ExportedIds(const std::string& path) {
        const QStringList lines =
            QString::fromStdString(test::ReadFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::vector<std::int64_t> ids;
        for (qsizetype i = 1; i < lines.size(); ++i)
            ids.push_back(lines[i].section(QLatin1Char(','), 0, 0).toLongLong());
        return ids;
    }
    // at() throws for a plate that Write never stored, so a mistyped plate stops the test.
    std::vector<std::int64_t> IdsOf(const QStringList& plates) {
        std::vector<std::int64_t> ids;
        for (const QString& plate : plates) ids.push_back(idOf_.at(plate));
        return ids;
    }

    test::TempAppDir station_;
    std::map<QString, std::int64_t> idOf_;
    QString chosenFile_;
    QStringList suggestedNames_;
    QStringList messages_;
    std::unique_ptr<TFrmLedger> window_;
};

TEST_F(LedgerWindowTest, FiltersTakeBothDaysWholeAndEachFieldNarrowsTheRows) {
    WriteDays();
    // Only the clock's day is shown on opening, so tomorrow's midnight row is left out. Today's
    // midnight row is included.
    Open();
    // Opened on today's rows, newest first.
    EXPECT_EQ(ShownPlates(), QStringList({"皖A10007", "皖A10006", "苏B20005"}));
    EXPECT_EQ(Summary(), QString::fromUtf8("共 3 条记录"));

    const QDate day8(2026, 3, 8), day9(2026, 3, 9), day10(2026, 3, 10), day11(2026, 3, 11);
    struct Case {
        const char* what;
        QDate from, to;
        const char* plate;
        const char* lane;
        const char* outcome;
        QStringList plates;
    };
    // An invalid QDate leaves that end of the range open. " 苏B " checks that surrounding spaces
    // are ignored and that a part of a plate matches. In "all at once", "A1" matches every 皖
    // plate, and only the day, lane and outcome together narrow the result to 皖A10006.
    const Case cases[] = {
        {"one day, its first and last ms",
         day9,
         day9,
         "",
         "全部",
         "全部",
         {"皖A10004", "苏B20003", "皖A10002"}},
        {"two days", day8, day9, "", "全部", "全部", {"皖A10004", "苏B20003", "皖A10002", "皖A10001"}},
        {"no first day", QDate(), day8, "", "全部", "全部", {"皖A10001"}},
        {"no last day", day10, QDate(), "", "全部", "全部", {"皖A10008", "皖A10007", "皖A10006", "苏B20005"}},
        {"plate part", day8, day11, " 苏B ", "全部", "全部", {"苏B20005", "苏B20003"}},
        {"entry lane", day8, day11, "", "入口1", "全部", {"皖A10008", "皖A10007", "皖A10006", "皖A10001"}},
        {"exit lane", day8, day11, "", "出口2", "全部", {"苏B20005"}},
        {"operator's action", day8, day11, "", "手动", "全部", {"皖A10004"}},
        {"outcome", day8, day11, "", "全部", OutcomeCaption(LedgerOutcome::kExitDeparted), {"苏B20003"}},
        {"all at once", day10, day10, "A1", "入口1", OutcomeCaption(LedgerOutcome::kEntered), {"皖A10006"}},
        {"nothing matches", day8, day11, "粤", "全部", "全部", {}},
    };
    // Every case sets all five fields before searching, so no filter carries over from the
    // previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Form().DTPfrom->SetDate(c.from);
        Form().DTPto->SetDate(c.to);
        Form().edt_plate->setText(QString::fromUtf8(c.plate));
        ChooseLane(c.lane);
        ChooseOutcome(c.outcome);
        Form().SBtnSearch->click();
        EXPECT_EQ(ShownPlates(), c.plates);
        EXPECT_EQ(Summary(), c.plates.isEmpty() ? QString::fromUtf8("没有符合条件的记录")
                                                : QString::fromUtf8("共 %1 条记录").arg(c.plates.size()));
    }
}

TEST_F(LedgerWindowTest, EnterInThePlateFieldSearches) {
    WriteDays();
    Open();
    Form().DTPfrom->SetDate(QDate(2026, 3, 8));
    Form().DTPto->SetDate(QDate(2026, 3, 11));
    // The dates are widened first so that both 苏B rows fall inside the range. Return must search
    // and must leave the window open.
    test::TypeText(Form().edt_plate, QString::fromUtf8("苏B"));
    QTest::keyClick(Form().edt_plate, Qt::Key_Return);
    EXPECT_EQ(ShownPlates(), QStringList({"苏B20005", "苏B20003"}));
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(LedgerWindowTest, AtMost5000NewestRowsShowAndTheLineTellsHowManyMatched) {
    std::vector<LedgerEntry> rows;
    // Rows one second apart on the clock's day. i = 0..2 give 苏B10000..10002, the oldest rows, and
    // the rest give 皖A10003..15002.
    for (int i = 0; i < 5003; ++i) {
        const char* plate = i < 3 ? "苏B" : "皖A";
        rows.push_back(Row(LocalMs(2026, 3, 10, 1, 0, 0, 0) + i * 1000, "entry1",
                           (plate + std::to_string(10000 + i)).c_str(), LedgerOutcome::kEntered));
    }
    Write(rows);
    Open();
    // The three oldest rows, all the 苏B plates, fall outside the newest 5000, so the grid runs
    // from 皖A15002 down to 皖A10003.
    EXPECT_EQ(window_->Model().EntryCount(), TFrmLedger::kShownRowLimit);
    EXPECT_EQ(window_->Model().DataRowCount(), 5000);
    ASSERT_FALSE(ShownPlates().isEmpty());
    EXPECT_EQ(ShownPlates().front(), QString::fromUtf8("皖A15002"));
    EXPECT_EQ(ShownPlates().back(), QString::fromUtf8("皖A10003"));
    EXPECT_EQ(Summary(), QString::fromUtf8("共 5003 条记录，显示最新的 5000 条"));

    // Below the limit the line counts the rows shown.
    Form().edt_plate->setText(QString::fromUtf8("苏B"));
    Form().SBtnSearch->click();
    EXPECT_EQ(ShownPlates(), QStringList({"苏B10002", "苏B10001", "苏B10000"}));
    EXPECT_EQ(Summary(), QString::fromUtf8("共 3 条记录"));
}

TEST_F(LedgerWindowTest, TheSelectedRowShowsItsPicturesAndDetails) {
    WriteDays();
    Open();
    // Only the start date is moved. The end stays at the day the window opened on, so the range
    // covers the first three days.
    Form().DTPfrom->SetDate(QDate(2026, 3, 8));
    Form().SBtnSearch->click();

    struct Case {
        const char* plate;
        bool picture;             // the picture is drawn
        const char* pictureText;  // else the text in its place
        QStringList details;      // lines the details hold
    };
    // The first row's picture exists and is drawn. The second row lists a picture that is missing.
    // The manual row lists none. Details lines are checked by membership, not order.
    const Case cases[] = {
        {"皖A10001", true, "", {"车号：皖A10001", "车道：入口1", "时间：2026-03-08 07:59:59.999"}},
        {"皖A10006",
         false,
         "图片不存在",
         {"车号：皖A10006（黄色）", "车道：入口1（192.168.1.21）",
          "结果：" + Caption(LedgerOutcome::kEntered), "说明：皖A10006 登记成功", "送货单号：SH20260310006",
          "货主：澄岭钢铁股份有限公司",
          "排放：" + QString::fromStdString(EmissionCaption(EmissionCheck::kPassed)) + "，国五 合格",
          "打印：已打印", "上报：已上报",
          "道闸：入口1 2026-03-10 08:30:00.412; 入口2 2026-03-10 08:30:05.007", "抬杆用时：412.5 毫秒"}},
        {"皖A10004",
         false,
         "无图片",
         {"车道：手动", "结果：" + Caption(LedgerOutcome::kManualEntry), "账号：gate01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plate);
        Select(c.plate);
        const QList<PictureView*> views = window_->PictureViews();
        ASSERT_EQ(views.size(), 1);
        EXPECT_EQ(!views[0]->Picture().isNull(), c.picture);
        EXPECT_EQ(!views[0]->pixmap().isNull(), c.picture);
        if (!c.picture) {
            EXPECT_TRUE(views[0]->text().startsWith(QString::fromUtf8(c.pictureText)))
                << views[0]->text().toStdString();
        }
        const QStringList lines = Details().split(QLatin1Char('\n'));
        for (const QString& line : c.details)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << Details().toStdString();
    }

    // The arrow key moves the selection and the details with it.
    Select("皖A10006");
    // Rows are newest first, so Down from 皖A10006 reaches the next older row, 苏B20005.
    QTest::keyClick(window_->Grid(), Qt::Key_Down);
    EXPECT_TRUE(Details().startsWith(QString::fromUtf8("车号：苏B20005"))) << Details().toStdString();

    // After sorting by plate a row still shows its own entry.
    QHeaderView* header = window_->Grid()->horizontalHeader();
    // Clicks 10 px into the plate column's header section to sort by plate.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      {header->sectionViewportPosition(kLedgerColPlate) + 10, header->height() / 2});
    ASSERT_EQ(ShownPlates().front(), QString::fromUtf8("皖A10001"));
    // View row 1 after sorting holds a different entry than before, so the details must follow the
    // view's mapping and not the unsorted row.
    window_->Grid()->SetCurrentGridCell(window_->Grid()->GridRow(1), kLedgerColPlate);
    EXPECT_TRUE(Details().startsWith(QString::fromUtf8("车号：") + ShownPlates()[1]))
        << Details().toStdString();
}

TEST_F(LedgerWindowTest, ExportsWriteTheShownRowsOrTheDaysWholeThroughTheHooks) {
    WriteDays();
    Open();
    std::filesystem::create_directories(station_.File("export"));
    Form().DTPfrom->SetDate(QDate(2026, 3, 9));
    Form().DTPto->SetDate(QDate(2026, 3, 10));
    Form().edt_plate->setText(QString::fromUtf8("苏B"));
    Form().SBtnSearch->click();
    // Two days with the plate filter: the grid shows only the two 苏B rows.
    ASSERT_EQ(ShownPlates(), QStringList({"苏B20005", "苏B20003"}));

    struct Case {
        const char* entry;
        const char* file;
        QStringList plates;  // in the file's order
    };
    // By-date export ignores the plate filter and covers all six rows of both days, oldest first.
    // That run starts at the earlier day's midnight and ends with today's 9:00 row.
    const Case cases[] = {
        // The shown rows in the grid's order.
        {"导出显示的记录…", "export/shown.csv", {"苏B20005", "苏B20003"}},
        // Every row of the days, oldest first, whatever the plate filter.
        {"按日期导出…",
         "export/days.csv",
         {"皖A10002", "苏B20003", "皖A10004", "苏B20005", "皖A10006", "皖A10007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        messages_.clear();
        chosenFile_ = QString::fromStdString(station_.File(c.file));
        TriggerExport(c.entry);
        // value() returns an empty string when nothing was suggested, so a missing suggestion
        // fails the check instead of reading out of range. Both exports suggest a name built from
        // the date range.
        EXPECT_EQ(suggestedNames_.value(suggestedNames_.size() - 1),
                  QString::fromUtf8("通行记录_20260309-20260310.xlsx"));
        EXPECT_EQ(ExportedIds(station_.File(c.file)), IdsOf(c.plates));
        EXPECT_EQ(
            messages_,
            QStringList(QString::fromUtf8("已导出 %1 条记录到\n%2").arg(c.plates.size()).arg(chosenFile_)));
    }
}

TEST_F(LedgerWindowTest, AnExportThatCannotBeWrittenOrIsCancelledLeavesNoFileAndSaysSo) {
    WriteDays();
    Open();
    std::filesystem::create_directories(station_.File("export"));
    enum class Cancel { kNot, kButton, kEsc };
    Cancel cancelOnStart = Cancel::kNot;
    // cancelOnStart is captured by reference, so each case's setting applies when its export
    // starts. A failing ASSERT here returns only from the lambda.
    QObject::connect(window_.get(), &TFrmLedger::exportStarted, window_.get(),
                     [&](QProgressDialog* progress) {
                         EXPECT_TRUE(progress->isVisible());
                         auto* cancel = progress->findChild<QPushButton*>();
                         ASSERT_NE(cancel, nullptr);
                         EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
                         if (cancelOnStart == Cancel::kButton)
                             QTest::mouseClick(cancel, Qt::LeftButton);
                         else if (cancelOnStart == Cancel::kEsc)
                             QTest::keyClick(progress, Qt::Key_Escape);
                     });
    struct Case {
        const char* file;
        Cancel cancel;
        const char* message;
    };
    // Two cancels, one by button and one by Esc, then a missing folder and an extension other than
    // csv or xlsx. For each, neither the file nor its .part companion may remain, and exactly one
    // message must be given.
    const Case cases[] = {
        {"export/cancelled.csv", Cancel::kButton, "导出已取消，没有写入文件"},
        {"export/cancelled.xlsx", Cancel::kEsc, "导出已取消，没有写入文件"},
        {"missing/rows.csv", Cancel::kNot, "导出失败：文件夹不存在："},
        {"export/rows.txt", Cancel::kNot, "导出失败：只能导出为"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages_.clear();
        cancelOnStart = c.cancel;
        chosenFile_ = QString::fromStdString(station_.File(c.file));
        TriggerExport("导出显示的记录…");
        EXPECT_FALSE(std::filesystem::exists(station_.File(c.file)));
        EXPECT_FALSE(std::filesystem::exists(station_.File(c.file) + ".part"));
        ASSERT_EQ(messages_.size(), 1);
        EXPECT_TRUE(messages_[0].startsWith(QString::fromUtf8(c.message))) << messages_[0].toStdString();
    }

    // The operator gives up in the file chooser: nothing happens.
    messages_.clear();
    // An empty answer from the chooser hook acts as giving up, and no message follows.
    chosenFile_.clear();
    TriggerExport("按日期导出…");
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(LedgerWindowTest, WithoutALedgerFileTheGridIsEmptyAndTheLineSaysSo) {
    Open();
    EXPECT_EQ(Summary(), QString::fromUtf8("没有通行记录"));
    EXPECT_TRUE(ShownPlates().isEmpty());
    // Data row count is 1 because the grid keeps its single empty row.
    EXPECT_EQ(window_->Model().DataRowCount(), 1);  // the grid's one empty row
    EXPECT_TRUE(window_->PictureViews().isEmpty());
    EXPECT_TRUE(Details().isEmpty());
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(LedgerPath())) << "a read-only window created the ledger";
    TriggerExport("导出显示的记录…");
    TriggerExport("按日期导出…");
    // Neither export asks for a file when there is nothing to write. Each reports why instead.
    EXPECT_EQ(messages_, QStringList({"没有显示的记录可导出", "没有通行记录"}));
    EXPECT_TRUE(suggestedNames_.isEmpty()) << "a file was asked for";

    // The station writes its first rows: the next search finds them.
    WriteDays();
    // The ledger file is created after the window opened, and the next search still finds its
    // rows.
    Form().SBtnSearch->click();
    EXPECT_EQ(ShownPlates(), QStringList({"皖A10007", "皖A10006", "苏B20005"}));
}

TEST_F(LedgerWindowTest, EscClosesAndTheWidthsAreKeptUnderTheirOwnKey) {
    Open();
    EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("通行记录"));
    EXPECT_EQ(LedgerLayoutKey(), "FrmLedger!@#AdvGrid1");
    // The width is changed so that saving and restoring it can be told apart from the default.
    window_->Grid()->SetColumnWidth(kLedgerColPlate, 177);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    const std::string layout = test::ReadFile(GridLayoutFilePath());
    // The layout file's section name is the key in upper case.
    EXPECT_NE(layout.find("[FRMLEDGER!@#ADVGRID1]"), std::string::npos) << layout;
    // A new window reads the saved width back under the same key.
    Open();
    EXPECT_EQ(window_->Grid()->ColumnWidth(kLedgerColPlate), 177);
}

TEST_F(LedgerWindowTest, EveryControlCarriesAnAccessibleName) {
    WriteDays();
    Open();
    struct Named {
        const char* name;
        QObject* control;
    };
    const Named controls[] = {
        {"起始日期", Form().DTPfrom->Edit()}, {"选择起始日期", Form().DTPfrom->CalendarButton()},
        {"截止日期", Form().DTPto->Edit()},   {"选择截止日期", Form().DTPto->CalendarButton()},
        {"车号", Form().edt_plate},           {"查询", Form().SBtnSearch},
        {"导出", Form().SBtnExport},          {"退出", Form().SBtnExit},
        {"通行记录", window_->Grid()},        {"详细信息", Form().mem_details},
    };
    // Each name must resolve to exactly this control.
    for (const Named& c : controls)
        EXPECT_EQ(test::FindByAccessibleName(window_.get(), QString::fromUtf8(c.name)), c.control) << c.name;
    // Every accessible control in the window must have a name.
    for (const test::AccessibleNode& node : test::NamelessControls(window_.get()))
        ADD_FAILURE() << "no name: " << node.object->objectName().toStdString();

    // On Linux Qt names a combo box by its current item; its label reaches
    // the screen reader as the box's Label relation (the label's buddy).
    const std::pair<const char*, QComboBox*> choices[] = {{"车道", Form().cmb_lane},
                                                          {"结果", Form().cmb_outcome}};
    // The name reaches the combo box through its Label relation, which must point to exactly one
    // label with this text.
    for (const auto& [name, combo] : choices) {
        QStringList labels;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList(QString::fromUtf8(name)));
    }

    // The lanes and outcomes the operator picks from.
    QStringList lanes;
    for (int i = 0; i < Form().cmb_lane->count(); ++i) lanes << Form().cmb_lane->itemText(i);
    EXPECT_EQ(lanes, QStringList({"全部", "入口1", "入口2", "出口1", "出口2", "手动"}));
    // One entry per outcome, after the leading "全部" entry.
    EXPECT_EQ(Form().cmb_outcome->count(), 1 + kLedgerOutcomeCount);
    EXPECT_EQ(Form().cmb_outcome->itemText(0), QString::fromUtf8("全部"));
}

}  // namespace
}  // namespace gs
