// The recording stand-in behaves as the office does where the print relies
// on it: sheet deletion, names without regard to case, missing templates,
// and failures where a test asks for them.

#include "RecordingSpreadsheet.h"
#include "TempAppDir.h"

#include <gtest/gtest.h>

namespace gs::test {
namespace {

// Sheets are deleted by position until only the one ActiveSheet named is left. From {说明, Sheet1,
// 备用}, deleting at 1 leaves {Sheet1, 备用}. Sheet1 then moves i to 2, and 备用 is deleted at 2, hence
// the two Delete lines checked below.
TEST(RecordingSpreadsheetTest, DeletingEveryOtherSheetLeavesSheet1AndJournalsEachCall) {
    TempAppDir dir;
    WriteFile(dir.File("note.xlsx"), "x");
    SpreadsheetJournal journal;
    journal.templateSheets = {"说明", "Sheet1", "备用"};
    RecordingLauncher office(journal);
    auto app = office.CreateApplication();
    app->AddWorkbook(dir.File("note.xlsx"));
    app->WorksheetNamed("sheet1")->Activate();
    const std::string kept = app->ActiveSheet()->Name();
    // The count is read again on each pass because every deletion shortens it, and i only advances
    // past the kept sheet.
    for (int i = 1; i <= app->WorksheetCount();) {
        if (app->WorksheetAt(i)->Name() == kept) {
            ++i;
        } else {
            app->DeleteWorksheet(i);
        }
    }
    EXPECT_EQ(1, app->WorksheetCount());
    EXPECT_EQ("Sheet1", app->WorksheetAt(1)->Name());
    const std::string text = journal.Text();
    EXPECT_NE(std::string::npos, text.find("Workbooks.Add " + dir.File("note.xlsx") + "\n"));
    EXPECT_NE(std::string::npos, text.find("Worksheets(sheet1)\nSheet1.Activate\n"));
    EXPECT_NE(std::string::npos, text.find("Worksheets(1).Delete\n"));
    EXPECT_NE(std::string::npos, text.find("Worksheets(2).Delete\n"));
}

TEST(RecordingSpreadsheetTest, FailsWhereToldAndWhereTheOfficeWould) {
    TempAppDir dir;
    WriteFile(dir.File("note.xlsx"), "x");
    struct Case {
        const char* failAt;
        std::vector<std::string> sheets;
        const char* templateFile;
    };
    // Only note.xlsx is written into the folder, so missing.xlsx names a file that does not exist.
    const Case cases[] = {
        {"Cells(6,3)", {"sheet1"}, "note.xlsx"},  // told to fail
        {"", {"送货单"}, "note.xlsx"},            // no sheet1
        {"", {"sheet1"}, "missing.xlsx"},         // no template
    };
    for (const Case& c : cases) {
        SpreadsheetJournal journal;
        journal.failAt = c.failAt;
        journal.templateSheets = c.sheets;
        RecordingLauncher office(journal);
        auto app = office.CreateApplication();
        // The throw may come from any of the three calls; each case passes as long as one of them
        // throws SpreadsheetError.
        EXPECT_THROW(
            {
                app->AddWorkbook(dir.File(c.templateFile));
                app->WorksheetNamed("sheet1");
                app->SetCellValue(6, 3, "苏B12345");
            },
            SpreadsheetError);
    }
    // A journal with officeMissing set must fail at the very start, in CreateApplication.
    SpreadsheetJournal journal;
    journal.officeMissing = true;
    EXPECT_THROW(RecordingLauncher(journal).CreateApplication(), SpreadsheetError);
}

}  // namespace
}  // namespace gs::test
