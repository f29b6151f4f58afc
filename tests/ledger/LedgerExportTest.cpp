/*
 * Tests the ledger export: ExportEntries writes LedgerEntry rows to a CSV or XLSX file, choosing
 * the format by the path's extension, and ExportLedger feeds a LedgerStore's filtered rows into
 * the same writer. Each test builds entries with the helpers below and exports into its own
 * TempAppDir. CSV output is compared byte for byte; XLSX output is read back through python's
 * zipfile and searched. The tests also check the ExportResult fields (ok, rows, cancelled, error),
 * the (done, total) calls to the progress callback, and that no ".part" file remains beside the
 * target.
 */
#include "CsvRows.h"
#include "TempAppDir.h"
#include "ledger/LedgerExport.h"
#include "ledger/LedgerText.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace gs {
namespace {

namespace fs = std::filesystem;

// Every expected CSV starts with these bytes, before the header line.
const std::string kBom = "\xEF\xBB\xBF";
// The header row has 22 columns, and each CSV line ends in "\r\n". Column 1 is the id, 7 is the
// grid number and 20 is the time to the barrier; in the XLSX test these become cells A, G and T.
const std::string kHeaderLine =
    "编号,时间,车道,摄像机地址,车号,车牌颜色,序号,明细ID,送货单号,结果,结果代码,结果说明,操作员,排放检查,"
    "排放信息,货主,打印,上报,道闸,抬杆用时(毫秒),图片,校验\r\n";

// LocalTime takes whole seconds only, so the milliseconds are added after converting to
// milliseconds since the epoch. For example, (8, 5, 9, 123) gives the epoch millisecond that
// FormatLocalTime prints as 08:05:09.123 on the same machine.
std::int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int millis) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               LocalTime(year, month, day, hour, minute, second).time_since_epoch())
               .count() +
           millis;
}

// A truck let in at entry 1 with everything filled in.
LedgerEntry TruckEntered() {
    LedgerEntry entry;
    entry.id = 1;
    entry.timeMs = LocalMs(2026, 3, 1, 8, 5, 9, 123);
    entry.camera = "entry1";
    entry.cameraAddress = "192.168.1.64";
    entry.plate = "苏A12345";
    entry.colour = "蓝";
    entry.gridNumber = 7;
    entry.detailId = "D-1";
    entry.deliverNo = "SH20260301001";
    entry.outcome = LedgerOutcome::kEntered;
    // The comma and the double quotes force the CSV writer to quote this cell and double the inner
    // quotes.
    entry.outcomeText = "苏A12345 登记成功, \"国五\"";
    entry.emission = EmissionCheck::kPassed;
    entry.emissionMessage = "国五";
    entry.consignor = "张三";
    entry.print = PrintResult::kPrinted;
    entry.report = ReportResult::kReported;
    // The barriers are 412 and 415 ms after the event, so the export prints 08:05:09.535 and
    // 08:05:09.538 for an event at 08:05:09.123.
    entry.barriers = {{"entry1", entry.timeMs + 412}, {"entry2", entry.timeMs + 415}};
    // The export prints this value as 412.5 in the CSV and stores it as a numeric cell (T2) in the
    // XLSX.
    entry.eventToBarrierMs = 412.5;
    entry.pictures = {"Log/192.168.1.64/2026/03/01/a.jpg", "Log/192.168.1.64/2026/03/01/b.jpg"};
    entry.hash = "9f86d081";
    return entry;
}

// The operator's entry button, with texts a spreadsheet would misread.
LedgerEntry ManualEntry() {
    LedgerEntry entry;
    entry.id = 2;
    // No camera is set, so the lane column shows the caption that LaneCaption gives an empty
    // camera.
    entry.timeMs = LocalMs(2026, 3, 1, 23, 59, 59, 999);
    // The leading '=' gets an apostrophe in the CSV, and the quotes also force the cell into
    // double quotes with the inner quotes doubled.
    entry.plate = "=HYPERLINK(\"x\")";
    entry.outcome = LedgerOutcome::kManualEntry;
    // The embedded newline is kept, and it forces the cell to be quoted.
    entry.outcomeText = "第一行\n第二行";
    // A leading '-' also gets the apostrophe guard.
    entry.account = "-admin";
    entry.hash = "e3b0c442";
    return entry;
}

// Makes count copies of TruckEntered with ids 1..count. It is used where only the number of rows
// matters.
std::vector<LedgerEntry> Entries(std::size_t count) {
    std::vector<LedgerEntry> entries(count, TruckEntered());
    for (std::size_t i = 0; i < count; ++i) entries[i].id = static_cast<std::int64_t>(i) + 1;
    return entries;
}

// The xml parts of an xlsx file as python's zipfile reads them.
std::string XlsxParts(const std::string& path) {
    // The script prints "== " and each part's name in sorted order, then that part's text. The
    // path is passed as argv[1] in single quotes. Stderr is merged in, so a python failure shows
    // up in the assertion message.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n in sorted(z.namelist()):\n"
        "    print(\"== \" + n)\n"
        "    print(z.read(n).decode(\"utf-8\"))' '" +
        path + "' 2>&1";
    std::string output;
    // If popen fails, the output stays empty and the later find checks fail.
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// Each test gets a fresh TempAppDir; File turns a bare name into a path inside it.
class LedgerExportTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name) const { return dir_.File(name); }
    bool Exists(const std::string& name) const { return fs::exists(File(name)); }

    test::TempAppDir dir_;
};

TEST_F(LedgerExportTest, CsvHoldsEveryColumnQuotedAndGuarded) {
    // The ".csv" extension selects CSV. The second entry exercises every guard and quoting rule.
    const ExportResult result = ExportEntries({TruckEntered(), ManualEntry()}, File("ledger.csv"));

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rows, 2);
    // In the first row, the empty field after the quoted outcome text is the account. In the
    // second row, nine commas after '-admin leave eight empty columns (emission through pictures)
    // before the hash, because a default entry has no checks, results, barriers or pictures.
    const std::string expected =
        kBom + kHeaderLine + "1,2026-03-01 08:05:09.123,入口1,192.168.1.64,苏A12345,蓝,7,D-1,SH20260301001," +
        OutcomeCaption(LedgerOutcome::kEntered) + "," + OutcomeName(LedgerOutcome::kEntered) +
        ",\"苏A12345 登记成功, \"\"国五\"\"\",,达标,国五,张三,已打印,已上报,"
        "入口1 2026-03-01 08:05:09.535; 入口2 2026-03-01 08:05:09.538,412.5,"
        "Log/192.168.1.64/2026/03/01/a.jpg; Log/192.168.1.64/2026/03/01/b.jpg,9f86d081\r\n"
        "2,2026-03-01 23:59:59.999,手动,,\"'=HYPERLINK(\"\"x\"\")\",,,,," +
        OutcomeCaption(LedgerOutcome::kManualEntry) + "," + OutcomeName(LedgerOutcome::kManualEntry) +
        ",\"第一行\n第二行\",'-admin,,,,,,,,,e3b0c442\r\n";
    EXPECT_EQ(test::ReadFile(File("ledger.csv")), expected);
    // A successful export must not leave its ".part" file beside the target.
    EXPECT_FALSE(Exists("ledger.csv.part"));
}

// Only a leading '=', '+', '-', '@', tab or CR gets the apostrophe. A leading CR also makes the
// cell quoted. An '=' inside the text, and an empty text, stay as they are.
TEST_F(LedgerExportTest, CsvGuardsTextsASpreadsheetWouldTakeForFormulas) {
    const struct {
        const char* plate;
        const char* cell;
    } cases[] = {
        {"=1+1", "'=1+1"}, {"+86", "'+86"},       {"-5", "'-5"},  {"@SUM(A1)", "'@SUM(A1)"},
        {"\tA1", "'\tA1"}, {"\rA1", "\"'\rA1\""}, {"A=1", "A=1"}, {"苏A-1", "苏A-1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plate);
        LedgerEntry entry = ManualEntry();
        entry.plate = c.plate;
        // The same file name is reused on every pass, so each export replaces the previous one.
        ASSERT_TRUE(ExportEntries({entry}, File("guard.csv")).ok);
        const std::string expectedStart =
            kBom + kHeaderLine + "2,2026-03-01 23:59:59.999,手动,," + c.cell + ",";
        // rfind with position 0 is a prefix test. Only the start of the file, up to and including
        // the plate cell and its comma, is compared.
        EXPECT_EQ(test::ReadFile(File("guard.csv")).rfind(expectedStart, 0), 0u);
    }
}

TEST_F(LedgerExportTest, XlsxHasTheNamedSheetTheChineseTextAndNumbersAsNumbers) {
    // The extension is in upper case, yet XLSX is still chosen.
    const ExportResult result = ExportEntries({TruckEntered(), ManualEntry()}, File("ledger.XLSX"));

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rows, 2);
    EXPECT_FALSE(Exists("ledger.XLSX.part"));
    const std::string parts = XlsxParts(File("ledger.XLSX"));
    EXPECT_NE(parts.find("== xl/worksheets/sheet1.xml"), std::string::npos) << parts;
    EXPECT_NE(parts.find("name=\"通行记录\""), std::string::npos);
    for (const char* text :
         {"车号", "抬杆用时(毫秒)", "苏A12345", "登记成功", "入口1 2026-03-01 08:05:09.535", "=HYPERLINK"}) {
        EXPECT_NE(parts.find(text), std::string::npos) << text;
    }
    // The id, the grid's number and the time to the barrier are numbers, not texts.
    EXPECT_NE(parts.find("<c r=\"A2\"><v>1</v></c>"), std::string::npos);
    EXPECT_NE(parts.find("<c r=\"G2\"><v>7</v></c>"), std::string::npos);
    EXPECT_NE(parts.find("<c r=\"T2\"><v>412.5</v></c>"), std::string::npos);
    // No apostrophe: an xlsx text cell is never taken for a formula.
    EXPECT_EQ(parts.find("'=HYPERLINK"), std::string::npos);
    EXPECT_NE(parts.find("<b/>"), std::string::npos);  // the bold header
    // The presence of <col elements shows that column widths are set.
    EXPECT_NE(parts.find("<col "), std::string::npos);
}

// With 2500 rows, progress is reported after rows 1000 and 2000 and then once at the end with
// (2500, 2500).
TEST_F(LedgerExportTest, ProgressCountsEveryThousandRowsAndTheEnd) {
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const ExportResult result =
        ExportEntries(Entries(2500), File("many.csv"), [&calls](std::int64_t done, std::int64_t total) {
            calls.emplace_back(done, total);
            return true;
        });

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rows, 2500);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {1000, 2500}, {2000, 2500}, {2500, 2500}};
    EXPECT_EQ(calls, expected);
}

// The callback refuses at its first call, so for both formats the export must stop and delete both
// the target and the part.
TEST_F(LedgerExportTest, CancelLeavesNeitherTheFileNorThePart) {
    for (const char* name : {"cancelled.csv", "cancelled.xlsx"}) {
        SCOPED_TRACE(name);
        std::int64_t lastDone = 0;
        const ExportResult result =
            ExportEntries(Entries(2500), File(name), [&lastDone](std::int64_t done, std::int64_t) {
                lastDone = done;
                return false;
            });

        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.error.empty()) << result.error;
        // The callback is not called again after it returns false.
        EXPECT_EQ(lastDone, 1000);
        EXPECT_FALSE(Exists(name));
        EXPECT_FALSE(Exists(std::string(name) + ".part"));
    }
}

// Three rows give only the final (3, 3) call. Refusing there still discards the export even though
// every row was written.
TEST_F(LedgerExportTest, CancelOfAShortExportAtItsEndLeavesNoFile) {
    const ExportResult result =
        ExportEntries(Entries(3), File("short.csv"), [](std::int64_t, std::int64_t) { return false; });

    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(Exists("short.csv"));
    EXPECT_FALSE(Exists("short.csv.part"));
}

// The error names the missing folder itself, and the export must not create it.
TEST_F(LedgerExportTest, AMissingFolderIsNamedInTheError) {
    for (const char* name : {"missing/ledger.csv", "missing/ledger.xlsx"}) {
        SCOPED_TRACE(name);
        const ExportResult result = ExportEntries(Entries(3), File(name));

        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(result.error, "文件夹不存在：" + File("missing"));
        EXPECT_FALSE(Exists("missing"));
    }
}

TEST_F(LedgerExportTest, AFolderWithoutWritePermissionIsNamedInTheError) {
    // Permission bits do not stop root, so the test would wrongly pass its write.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    fs::create_directories(File("locked"));
    ::chmod(File("locked").c_str(), 0555);
    for (const char* name : {"locked/ledger.csv", "locked/ledger.xlsx"}) {
        SCOPED_TRACE(name);
        const ExportResult result = ExportEntries(Entries(3), File(name));

        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "没有写入权限：" + File("locked"));
    }
    // Neither the target nor a part file was created inside the locked folder.
    EXPECT_TRUE(fs::is_empty(File("locked")));
}

TEST_F(LedgerExportTest, AnExportReplacesAnOlderFile) {
    // The old contents are longer than the new file, so a file that was not truncated would keep a
    // tail of them.
    test::WriteFile(File("ledger.csv"), "old contents that are longer than the new file will be at all");
    // With no entries, the export still succeeds and writes the byte-order prefix and the header.
    ASSERT_TRUE(ExportEntries({}, File("ledger.csv")).ok);
    EXPECT_EQ(test::ReadFile(File("ledger.csv")), kBom + kHeaderLine);
}

TEST_F(LedgerExportTest, TheStoreGivesTheFilteredRowsOldestFirst) {
    std::string error;
    auto store = LedgerStore::Open(File("ledger.db"), LedgerStore::Access::kReadWrite, error);
    ASSERT_TRUE(store) << error;
    const std::int64_t startMs = LocalMs(2026, 3, 1, 8, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        LedgerEntry entry = ManualEntry();
        // The rows are one second apart and get ids 1..5.
        entry.timeMs = startMs + i * 1000;
        entry.plate = "苏A" + std::to_string(i);
        ASSERT_TRUE(store->Append(entry, error)) << error;
    }
    LedgerFilter filter;
    // The filter takes [from, to). The rows at +1000, +2000 and +3000 ms (ids 2, 3, 4) are inside
    // it; the row at +4000 is not.
    filter.fromMs = startMs + 1000;
    filter.toMs = startMs + 4000;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const ExportResult result =
        ExportLedger(*store, filter, File("filtered.csv"), [&calls](std::int64_t done, std::int64_t total) {
            calls.emplace_back(done, total);
            return true;
        });

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rows, 3);
    // Three rows give only the final progress call, with the total already known.
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 3}}));
    const std::string csv = test::ReadFile(File("filtered.csv"));
    // The ids appear in the CSV in ascending order, oldest first.
    EXPECT_EQ(test::CsvRowIds(csv), (std::vector<std::string>{"2", "3", "4"}));
}

// Only the last extension counts, in any letter case. ".xls", a bare "csv", "csv.txt" and a folder
// named "e.csv" give no format.
TEST(ExportFormatTest, TheExtensionChoosesInAnyCase) {
    const struct {
        const char* path;
        std::optional<ExportFormat> format;
    } cases[] = {
        {"a.csv", ExportFormat::kCsv},   {"/x/A.CSV", ExportFormat::kCsv},
        {"b.XlSx", ExportFormat::kXlsx}, {"c.xls", std::nullopt},
        {"csv", std::nullopt},           {"d.csv.txt", std::nullopt},
        {"/e.csv/f", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportFormatOf(c.path), c.format) << c.path;
}

TEST(LedgerTextTest, CaptionsOfLanesAndTimes) {
    EXPECT_EQ(LaneCaption("entry1"), "入口1");
    EXPECT_EQ(LaneCaption("entry2"), "入口2");
    EXPECT_EQ(LaneCaption("exit1"), "出口1");
    EXPECT_EQ(LaneCaption("exit2"), "出口2");
    // An empty camera gets the manual caption; an unknown camera name passes through unchanged.
    EXPECT_EQ(LaneCaption(""), "手动");
    EXPECT_EQ(LaneCaption("gate3"), "gate3");
    // Milliseconds are zero-padded to three digits: 7 prints as .007.
    EXPECT_EQ(FormatLocalTime(LocalMs(2026, 12, 31, 23, 59, 59, 7)), "2026-12-31 23:59:59.007");
    // Trailing zeros are dropped ("412"), 0.25 keeps its two decimals, and the fourth decimal of
    // 1.0004 does not show.
    EXPECT_EQ(FormatMilliseconds(412.0), "412");
    EXPECT_EQ(FormatMilliseconds(0.25), "0.25");
    EXPECT_EQ(FormatMilliseconds(1.0004), "1");
}

}  // namespace
}  // namespace gs
