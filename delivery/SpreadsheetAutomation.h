#pragma once

// The spreadsheet automation a delivery note is printed through: the members
// of the office application the print uses, one call each, so that the print
// procedure reads step by step and can be run against a recording fake.
//
// Threads: the window thread only; every call blocks until the office has
// answered. Failure: any member that fails throws SpreadsheetError, whose
// text is for the operator (the station's words, never the office's call
// names or its own messages) and whose detail is for the debug log; an
// office that does not answer within its time limit is killed and the call
// throws too, so a call never blocks for ever. Ownership: the application object is made per print by an
// OfficeLauncher and released at its end; sheets and pictures it hands out
// live no longer than it.
//
// Sizes and positions are in points (1/72 inch); rows and columns count from 1.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace gs {

// What the operator is told of an office error that has no words of the station's.
inline constexpr const char* kOfficeErrorText = "办公软件出错";
// The office went away (killed, crashed) while the station used it.
inline constexpr const char* kOfficeGoneText = "办公软件已退出";

class SpreadsheetError : public std::runtime_error {
  public:
    // text: what the operator is told; detail: the office call and what the
    // office or the system said about it.
    explicit SpreadsheetError(const std::string& text, std::string detail = {})
        : std::runtime_error(text), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

  private:
    std::string detail_;
};

// The office went away (killed, crashed, or killed for not answering) after
// it was asked to print: whether its job reached the print server is not
// known to it, so the caller asks the print server.
class OfficeLostInPrint : public SpreadsheetError {
  public:
    using SpreadsheetError::SpreadsheetError;
};

// The office is installed but cannot start for a reason the text names (a
// full disk under its profile folder, say): the operator is told that reason
// rather than to install the office.
class OfficeCannotStart : public SpreadsheetError {
  public:
    using SpreadsheetError::SpreadsheetError;
};

struct SheetRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// A picture inserted on a sheet, at its natural size.
class SheetPicture {
  public:
    virtual ~SheetPicture() = default;
    virtual void SetLockAspectRatio(bool locked) = 0;
    virtual void SetLeft(double points) = 0;
    virtual void SetTop(double points) = 0;
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    virtual void SetWidth(double points) = 0;
    virtual void SetHeight(double points) = 0;
};

// One worksheet of the active workbook.
class Worksheet {
  public:
    virtual ~Worksheet() = default;
    virtual void Activate() = 0;
    virtual std::string Name() const = 0;
    // The rectangle from cell (row1, column1) to cell (row2, column2).
    virtual SheetRect Range(int row1, int column1, int row2, int column2) const = 0;
    // Inserts the picture file on the sheet.
    virtual std::unique_ptr<SheetPicture> InsertPicture(const std::string& file) = 0;
};

// The office application of one print.
class SpreadsheetApplication {
  public:
    virtual ~SpreadsheetApplication() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // A new workbook made from the template file becomes the active one; the
    // template itself is not changed.
    virtual void AddWorkbook(const std::string& templatePath) = 0;
    virtual int WorksheetCount() const = 0;
    // Worksheet by position (from 1) or by name (without regard to case).
    virtual std::unique_ptr<Worksheet> WorksheetAt(int index) = 0;
    virtual std::unique_ptr<Worksheet> WorksheetNamed(const std::string& name) = 0;
    virtual std::unique_ptr<Worksheet> ActiveSheet() = 0;
    // Removes the worksheet at index; later sheets move down by one.
    virtual void DeleteWorksheet(int index) = 0;
    virtual void SetDisplayAlerts(bool on) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Writes text into the cell of the active sheet.
    virtual void SetCellValue(int row, int column, const std::string& text) = 0;
    virtual void SetActiveWorkbookSaved(bool saved) = 0;
    // Prints the active sheet once on the station's printer with the
    // template's page setup, as a job the print server names jobTitle (a
    // file name: not empty, no '/');
    // returns when the job was handed to the printer. Throws
    // OfficeLostInPrint when the office went away once the print was asked.
    virtual void PrintOutActiveSheet(const std::string& jobTitle) = 0;
    virtual void CloseWorkbooks() = 0;
    virtual void Quit() = 0;
};

// Makes the application object of one print; throws OfficeCannotStart when
// the office cannot start for a known reason, SpreadsheetError when it
// cannot be started otherwise (the print then says "创建Excel对象失败！请确认已经安装EXCEL!").
class OfficeLauncher {
  public:
    virtual ~OfficeLauncher() = default;
    virtual std::unique_ptr<SpreadsheetApplication> CreateApplication() = 0;
    // The office runs and can take a note now; never waits. One that lives
    // in the station's own process is always up.
    virtual bool Up() const { return true; }
};

}  // namespace gs
