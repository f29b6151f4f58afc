#include "RecordingSpreadsheet.h"

#include "util/IniFile.h"

#include <sstream>

namespace gs::test {
namespace {

// Default stream formatting with six significant digits: 197.0 gives "197", 12.5 gives "12.5", and
// 1234567 gives "1.23457e+06".
std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

class FakePicture : public SheetPicture {
  public:
    // The number comes from the shared picture counter, so lines read like "Picture#2.SetTop(40)".
    FakePicture(RecordingSpreadsheet& office, int number, double width, double height)
        : office_(office), name_("Picture#" + std::to_string(number) + "."), width_(width), height_(height) {}
    // Only records: width and height change solely through their own setters, never in proportion.
    void SetLockAspectRatio(bool locked) override {
        office_.Record(name_ + "SetLockAspectRatio(" + (locked ? "true" : "false") + ")");
    }
    void SetLeft(double points) override { office_.Record(name_ + "SetLeft(" + Number(points) + ")"); }
    void SetTop(double points) override { office_.Record(name_ + "SetTop(" + Number(points) + ")"); }
    // Reads are not recorded; they give the natural size until a setter changes it.
    double Width() const override { return width_; }
    double Height() const override { return height_; }
    void SetWidth(double points) override {
        office_.Record(name_ + "SetWidth(" + Number(points) + ")");
        width_ = points;
    }
    void SetHeight(double points) override {
        office_.Record(name_ + "SetHeight(" + Number(points) + ")");
        height_ = points;
    }

  private:
    RecordingSpreadsheet& office_;
    std::string name_;
    double width_;
    double height_;
};

class FakeSheet : public Worksheet {
  public:
    // Holds a copy of the name, so deleting the sheet from sheets_ leaves this object answering as
    // before.
    FakeSheet(RecordingSpreadsheet& office, std::string name) : office_(office), name_(std::move(name)) {}
    void Activate() override { office_.Record("Sheet(" + name_ + ").Activate"); }
    std::string Name() const override { return name_; }
    // Maps 1-based cells onto the fixed grid. For example, Range(2,3,4,3) gives left (3-1)*50=100,
    // top (2-1)*20=20, width 1*50=50 and height 3*20=60.
    SheetRect Range(int row1, int column1, int row2, int column2) const override {
        office_.Record("Sheet(" + name_ + ").Range(" + std::to_string(row1) + "," + std::to_string(column1) +
                       "," + std::to_string(row2) + "," + std::to_string(column2) + ")");
        using R = RecordingSpreadsheet;
        return SheetRect{(column1 - 1) * R::kColumnWidth, (row1 - 1) * R::kRowHeight,
                         (column2 - column1 + 1) * R::kColumnWidth, (row2 - row1 + 1) * R::kRowHeight};
    }
    std::unique_ptr<SheetPicture> InsertPicture(const std::string& file) override {
        office_.Record("Sheet(" + name_ + ").InsertPicture(" + file + ")");
        // A file never given to SetPictureSize gets 100 x 100.
        const auto size = office_.pictureSizes_.find(file);
        const auto [width, height] =
            size == office_.pictureSizes_.end() ? std::make_pair(100.0, 100.0) : size->second;
        // The pre-increment numbers pictures from 1, counting across every sheet of this office.
        return std::make_unique<FakePicture>(office_, ++office_.pictures_, width, height);
    }

  private:
    RecordingSpreadsheet& office_;
    std::string name_;
};

class FakeApplication : public SpreadsheetApplication {
  public:
    explicit FakeApplication(RecordingSpreadsheet& office) : office_(office) {}
    void SetVisible(bool visible) override {
        office_.Record(std::string("SetVisible(") + (visible ? "true" : "false") + ")");
        office_.visible_ = visible;
    }
    // Reads are recorded too, so tests can check that the visibility was asked.
    bool Visible() const override {
        office_.Record("Visible");
        return office_.visible_;
    }
    void AddWorkbook(const std::string& templatePath) override {
        office_.Record("AddWorkbook(" + templatePath + ")");
        // The template path is not looked at. The sheets are replaced by a copy of templateSheets,
        // dropping any earlier workbook's.
        office_.sheets_ = office_.templateSheets;
    }
    int WorksheetCount() const override {
        office_.Record("WorksheetCount");
        return static_cast<int>(office_.sheets_.size());
    }
    std::unique_ptr<Worksheet> WorksheetAt(int index) override {
        office_.Record("WorksheetAt(" + std::to_string(index) + ")");
        // The index is 1-based; anything outside 1..count throws instead of indexing.
        if (index < 1 || index > static_cast<int>(office_.sheets_.size()))
            throw SpreadsheetError("no sheet " + std::to_string(index));
        return std::make_unique<FakeSheet>(office_, office_.sheets_[static_cast<size_t>(index - 1)]);
    }
    std::unique_ptr<Worksheet> WorksheetNamed(const std::string& name) override {
        office_.Record("WorksheetNamed(" + name + ")");
        for (const std::string& sheet : office_.sheets_) {
            // The first match wins, and the sheet keeps the stored spelling:
            // WorksheetNamed("sheet1") on "Sheet1" names itself "Sheet1".
            if (EqualsNoCase(sheet, name))
                return std::make_unique<FakeSheet>(office_, sheet);
        }
        throw SpreadsheetError("no sheet " + name);
    }
    // Activate is not tracked. A sheet matching "sheet1" counts as active, otherwise the first
    // one; with no sheets, at(0) throws std::out_of_range.
    std::unique_ptr<Worksheet> ActiveSheet() override {
        office_.Record("ActiveSheet");
        for (const std::string& sheet : office_.sheets_) {
            if (EqualsNoCase(sheet, "sheet1"))
                return std::make_unique<FakeSheet>(office_, sheet);
        }
        return std::make_unique<FakeSheet>(office_, office_.sheets_.at(0));
    }
    // Expects a 1-based index within 1..count; the sheets after it move down one place.
    void DeleteWorksheet(int index) override {
        office_.Record("DeleteWorksheet(" + std::to_string(index) + ")");
        office_.sheets_.erase(office_.sheets_.begin() + (index - 1));
    }
    void SetDisplayAlerts(bool on) override {
        office_.Record(std::string("SetDisplayAlerts(") + (on ? "true" : "false") + ")");
    }
    void SetCaption(const std::string& caption) override { office_.Record("SetCaption(" + caption + ")"); }
    void SetCellValue(int row, int column, const std::string& text) override {
        office_.Record("SetCellValue(" + std::to_string(row) + "," + std::to_string(column) + "," + text +
                       ")");
        // A second write to the same cell replaces the text, so Cells holds the last write only.
        office_.cells_[{row, column}] = text;
    }
    void SetActiveWorkbookSaved(bool saved) override {
        office_.Record(std::string("SetActiveWorkbookSaved(") + (saved ? "true" : "false") + ")");
    }
    void PrintOutActiveSheet(const std::string& jobTitle) override { office_.Print(jobTitle); }
    void CloseWorkbooks() override { office_.Record("CloseWorkbooks"); }
    void Quit() override {
        office_.Record("Quit");
        office_.quit_ = true;
    }

  private:
    RecordingSpreadsheet& office_;
};

// The call is recorded before the refusal, so a refused start still shows in Lines.
std::unique_ptr<SpreadsheetApplication> RecordingSpreadsheet::CreateApplication() {
    Record("CreateApplication");
    if (refuseStart_)
        throw SpreadsheetError("office cannot start");
    return std::make_unique<FakeApplication>(*this);
}

// The line is stored and passed to onCall before the failure check, so a failed call still
// appears. Clearing failAt_ makes only the first matching call fail, and an empty prefix never
// fails. rfind at position 0 tests for a prefix: FailAt("Picture#") fails the first picture call
// of any number.
void RecordingSpreadsheet::Record(const std::string& line) {
    lines_.push_back(line);
    if (onCall)
        onCall(line);
    if (!failAt_.empty() && line.rfind(failAt_, 0) == 0) {
        failAt_.clear();
        throw SpreadsheetError(line + " failed", "office said: " + line);
    }
}

void RecordingSpreadsheet::Print(const std::string& jobTitle) {
    // Recording first lets FailAt("PrintOutActiveSheet") throw before any loss or job.
    Record("PrintOutActiveSheet");
    // The exchange clears the request, so only this print loses the office.
    const std::optional<Lost> lost = std::exchange(loseInPrint_, std::nullopt);
    if (lost == Lost::kBeforeTheJob)
        throw OfficeLostInPrint(kOfficeGoneText, "office gone before the job");
    // With kAfterTheJob the title is kept and spooled before the throw, so the job exists although
    // the print failed.
    jobTitles_.push_back(jobTitle);
    if (server_ != nullptr)
        server_->jobs.push_back(jobTitle);
    if (lost == Lost::kAfterTheJob)
        throw OfficeLostInPrint(kOfficeGoneText, "office gone after the job");
}

// Every question is noted in asked, even when unreachable; the time point is ignored and titles
// must match exactly.
PrintJobSearch FakePrintServer::FindJob(const std::string& title, std::chrono::system_clock::time_point) {
    asked.push_back(title);
    if (!reachable)
        return PrintJobSearch::kServerUnreachable;
    for (const std::string& job : jobs) {
        if (job == title)
            return PrintJobSearch::kTaken;
    }
    return PrintJobSearch::kNotTaken;
}

// Whole-line equality; a prefix needs LinesStartingWith.
bool RecordingSpreadsheet::Called(const std::string& line) const {
    for (const std::string& l : lines_) {
        if (l == line)
            return true;
    }
    return false;
}

std::vector<std::string> RecordingSpreadsheet::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& l : lines_) {
        if (l.rfind(prefix, 0) == 0)
            found.push_back(l);
    }
    return found;
}

std::string RecordingSpreadsheet::Cell(int row, int column) const {
    const auto cell = cells_.find({row, column});
    // An unwritten cell reads as empty text, the same as a cell written with "".
    return cell == cells_.end() ? std::string() : cell->second;
}

}  // namespace gs::test
