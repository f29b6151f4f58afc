#pragma once

#include "delivery/DeliveryNotePrint.h"
#include "delivery/SpreadsheetAutomation.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gs::test {

// A print server as the print sees it: the names of the jobs it took, whether
// it can be asked, and the names it was asked for. Window thread only.
class FakePrintServer : public PrintJobLook {
  public:
    PrintJobSearch FindJob(const std::string& title, std::chrono::system_clock::time_point since) override;

    std::vector<std::string> jobs;   // names of the jobs taken, in order
    bool reachable = true;           // false: it cannot be asked
    std::vector<std::string> asked;  // names looked for, in order
};

// An office that keeps every automation call as a readable line
// ("SetCellValue(3,3,2024-03-05 08:30:12)", "Picture#1.SetWidth(197)") and
// answers like a spreadsheet: sheets by name and position, cells, ranges of a
// fixed cell grid (columns 50 points wide, rows 20 high), pictures at the
// natural sizes set per file (100 x 100 otherwise). Each print's job name is
// kept (JobTitles) and, with a print server given, the job goes there. It can
// be told to fail a call, to go away under its print, or to refuse to start.
// Window thread only; made per test.
class RecordingSpreadsheet : public OfficeLauncher {
  public:
    static constexpr double kColumnWidth = 50;
    static constexpr double kRowHeight = 20;

    std::unique_ptr<SpreadsheetApplication> CreateApplication() override;

    // The template's sheets, in order, as the next workbook is made from it.
    std::vector<std::string> templateSheets{"sheet1"};
    // The first call whose line starts with this text throws SpreadsheetError
    // ("<line> failed", detail "office said: <line>").
    void FailAt(const std::string& linePrefix) { failAt_ = linePrefix; }
    void RefuseToStart() { refuseStart_ = true; }
    // The next print goes away under it (OfficeLostInPrint, "办公软件已退出"):
    // after its job reached the print server, or before anything did.
    enum class Lost { kAfterTheJob, kBeforeTheJob };
    void LoseOfficeInPrint(Lost when) { loseInPrint_ = when; }
    // Where the jobs of the prints go (null: nowhere).
    void SpoolTo(FakePrintServer* server) { server_ = server; }
    const std::vector<std::string>& JobTitles() const { return jobTitles_; }
    void SetPictureSize(const std::string& file, double width, double height) {
        pictureSizes_[file] = {width, height};
    }
    // Called with every line as it is recorded.
    std::function<void(const std::string&)> onCall;

    const std::vector<std::string>& Lines() const { return lines_; }
    bool Called(const std::string& line) const;
    // Lines that start with the prefix, in order.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    // Cells of the note as written: (row, column) -> text.
    const std::map<std::pair<int, int>, std::string>& Cells() const { return cells_; }
    std::string Cell(int row, int column) const;
    const std::vector<std::string>& Sheets() const { return sheets_; }
    bool Visible() const { return visible_; }
    bool Quit() const { return quit_; }

  private:
    friend class FakeApplication;
    friend class FakeSheet;
    friend class FakePicture;
    // Records the line; throws when it is the one to fail.
    void Record(const std::string& line);
    void Print(const std::string& jobTitle);

    std::vector<std::string> lines_;
    std::vector<std::string> sheets_;
    std::map<std::pair<int, int>, std::string> cells_;
    std::map<std::string, std::pair<double, double>> pictureSizes_;
    std::string failAt_;
    std::optional<Lost> loseInPrint_;
    FakePrintServer* server_ = nullptr;
    std::vector<std::string> jobTitles_;
    bool refuseStart_ = false;
    bool visible_ = true;
    bool quit_ = false;
    int pictures_ = 0;
};

}  // namespace gs::test
