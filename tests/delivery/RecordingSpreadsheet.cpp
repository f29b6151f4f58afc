#include "RecordingSpreadsheet.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace gs::test {

namespace {

std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// The workbook of one application: sheet names in order and the active one.
struct Workbook {
    std::vector<std::string> sheets;
    std::string active;
};

class RecordedPicture : public SheetPicture {
  public:
    RecordedPicture(SpreadsheetJournal& journal, std::string name, double width, double height)
        : journal_(journal), name_(std::move(name)), width_(width), height_(height) {}
    void SetLockAspectRatio(bool locked) override {
        journal_.Record(name_ + ".LockAspectRatio = " + (locked ? "true" : "false"));
    }
    void SetLeft(double points) override { journal_.Record(name_ + ".Left = " + Number(points)); }
    void SetTop(double points) override { journal_.Record(name_ + ".Top = " + Number(points)); }
    double Width() const override {
        journal_.Record(name_ + ".Width");
        return width_;
    }
    double Height() const override {
        journal_.Record(name_ + ".Height");
        return height_;
    }
    void SetWidth(double points) override {
        journal_.Record(name_ + ".Width = " + Number(points));
        width_ = points;
    }
    void SetHeight(double points) override {
        journal_.Record(name_ + ".Height = " + Number(points));
        height_ = points;
    }

  private:
    SpreadsheetJournal& journal_;
    std::string name_;
    double width_;
    double height_;
};

class RecordedSheet : public Worksheet {
  public:
    RecordedSheet(SpreadsheetJournal& journal, Workbook& book, int& pictures, std::string name)
        : journal_(journal), book_(book), pictures_(pictures), name_(std::move(name)) {}
    void Activate() override {
        journal_.Record(name_ + ".Activate");
        book_.active = name_;
    }
    std::string Name() const override {
        journal_.Record(name_ + ".Name");
        return name_;
    }
    SheetRect Range(int row1, int column1, int row2, int column2) const override {
        const std::string key = std::to_string(row1) + "," + std::to_string(column1) + "," +
                                std::to_string(row2) + "," + std::to_string(column2);
        journal_.Record(name_ + ".Range(" + key + ")");
        const auto found = journal_.ranges.find(key);
        return found != journal_.ranges.end() ? found->second : SheetRect{10, 20, 200, 100};
    }
    std::unique_ptr<SheetPicture> InsertPicture(const std::string& file) override {
        journal_.Record(name_ + ".Pictures.Insert " + file);
        const auto found = journal_.pictureSizes.find(file);
        const auto size = found != journal_.pictureSizes.end() ? found->second : std::make_pair(400.0, 100.0);
        return std::make_unique<RecordedPicture>(journal_, "Picture" + std::to_string(++pictures_),
                                                 size.first, size.second);
    }

  private:
    SpreadsheetJournal& journal_;
    Workbook& book_;
    int& pictures_;
    std::string name_;
};

class RecordedApplication : public SpreadsheetApplication {
  public:
    explicit RecordedApplication(SpreadsheetJournal& journal) : journal_(journal) {}
    void SetVisible(bool visible) override {
        journal_.Record(std::string("Visible = ") + (visible ? "true" : "false"));
        visible_ = visible;
    }
    bool Visible() const override {
        journal_.Record("Visible");
        return visible_;
    }
    void AddWorkbook(const std::string& templatePath) override {
        journal_.Record("Workbooks.Add " + templatePath);
        struct stat info {};
        if (stat(templatePath.c_str(), &info) != 0) {
            throw SpreadsheetError("Workbooks.Add: 找不到模板文件 " + templatePath);
        }
        book_.sheets = journal_.templateSheets;
        book_.active = book_.sheets.empty() ? "" : book_.sheets.front();
    }
    int WorksheetCount() const override {
        journal_.Record("Worksheets.Count");
        return static_cast<int>(book_.sheets.size());
    }
    std::unique_ptr<Worksheet> WorksheetAt(int index) override {
        journal_.Record("Worksheets(" + std::to_string(index) + ")");
        if (index < 1 || index > static_cast<int>(book_.sheets.size())) {
            throw SpreadsheetError("Worksheets: no worksheet " + std::to_string(index));
        }
        return Sheet(book_.sheets[static_cast<std::size_t>(index - 1)]);
    }
    std::unique_ptr<Worksheet> WorksheetNamed(const std::string& name) override {
        journal_.Record("Worksheets(" + name + ")");
        for (const auto& sheet : book_.sheets) {
            if (Lower(sheet) == Lower(name)) {
                return Sheet(sheet);
            }
        }
        throw SpreadsheetError("Worksheets: 工作簿中没有工作表 \"" + name + "\"");
    }
    std::unique_ptr<Worksheet> ActiveSheet() override {
        journal_.Record("ActiveSheet");
        return Sheet(book_.active);
    }
    void DeleteWorksheet(int index) override {
        journal_.Record("Worksheets(" + std::to_string(index) + ").Delete");
        if (index < 1 || index > static_cast<int>(book_.sheets.size())) {
            throw SpreadsheetError("Worksheets.Delete: no worksheet " + std::to_string(index));
        }
        book_.sheets.erase(book_.sheets.begin() + (index - 1));
    }
    void SetDisplayAlerts(bool on) override {
        journal_.Record(std::string("DisplayAlerts = ") + (on ? "true" : "false"));
    }
    void SetCaption(const std::string& caption) override { journal_.Record("Caption = " + caption); }
    void SetCellValue(int row, int column, const std::string& text) override {
        journal_.Record("Cells(" + std::to_string(row) + "," + std::to_string(column) + ") = " + text);
    }
    void SetActiveWorkbookSaved(bool saved) override {
        journal_.Record(std::string("ActiveWorkbook.Saved = ") + (saved ? "true" : "false"));
    }
    void PrintOutActiveSheet() override { journal_.Record("ActiveSheet.PrintOut"); }
    void CloseWorkbooks() override { journal_.Record("Workbooks.Close"); }
    void Quit() override { journal_.Record("Quit"); }

  private:
    std::unique_ptr<Worksheet> Sheet(const std::string& name) {
        return std::make_unique<RecordedSheet>(journal_, book_, pictures_, name);
    }

    SpreadsheetJournal& journal_;
    bool visible_ = true;  // as a freshly made application reports before it is hidden
    Workbook book_;
    int pictures_ = 0;
};

}  // namespace

std::string SpreadsheetJournal::Text() const {
    std::string text;
    for (const auto& call : calls) {
        text += call + "\n";
    }
    return text;
}

void SpreadsheetJournal::Record(const std::string& line) {
    calls.push_back(line);
    if (!failAt.empty() && line.rfind(failAt, 0) == 0) {
        throw SpreadsheetError(line + ": failed as the test asked");
    }
}

std::unique_ptr<SpreadsheetApplication> RecordingLauncher::CreateApplication() {
    journal_.Record("CreateApplication");
    if (journal_.officeMissing) {
        throw SpreadsheetError("the office is not installed");
    }
    return std::make_unique<RecordedApplication>(journal_);
}

}  // namespace gs::test
