#pragma once

// A stand-in for the office application in tests of the print: every call
// is written as one readable line into a journal, for example
//
//   Visible = false
//   Workbooks.Add /tmp/app/送货单竖打.xlsx
//   Cells(3,3) = 2024-03-05 08:30:12
//   Sheet1.Range(11,2,17,3)
//   Sheet1.Pictures.Insert /tmp/app/Log/pic/a.jpg
//   Picture1.Width = 197
//   ActiveSheet.PrintOut
//
// and a test can make any call fail: the first call whose line starts with
// `failAt` throws SpreadsheetError (after it was journalled). The workbook
// behaves like the office's: its sheets come from `templateSheets`, deleting
// moves later sheets down, names are found without regard to case, and a
// template file that does not exist on disk cannot be added.
//
// Threads: one. Ownership: the journal outlives the launcher and everything
// it made.

#include "delivery/SpreadsheetAutomation.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gs::test {

struct SpreadsheetJournal {
    std::vector<std::string> calls;
    std::string failAt;                                 // empty: nothing fails
    bool officeMissing = false;                         // CreateApplication throws
    std::vector<std::string> templateSheets{"sheet1"};  // sheets of every added workbook
    // Range results by "row1,column1,row2,column2"; others are 200 x 100 at (10, 20).
    std::map<std::string, SheetRect> ranges;
    // Natural picture sizes by file name; others are 400 x 100.
    std::map<std::string, std::pair<double, double>> pictureSizes;

    // Every call so far, one a line.
    std::string Text() const;
    // Journals a call and throws when it was told to fail there.
    void Record(const std::string& line);
};

class RecordingLauncher : public OfficeLauncher {
  public:
    explicit RecordingLauncher(SpreadsheetJournal& journal) : journal_(journal) {}
    std::unique_ptr<SpreadsheetApplication> CreateApplication() override;

  private:
    SpreadsheetJournal& journal_;
};

}  // namespace gs::test
