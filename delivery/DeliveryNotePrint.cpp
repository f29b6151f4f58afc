/*
 * Prints one delivery note through a spreadsheet office, for either the station window or the
 * delivery list. PrintDeliverNotes checks the record first: it needs a number, a consignor (from
 * the record or the backend) and both templates. It then starts a hidden office, and
 * FillAndHandOver keeps only the template's sheet1, writes the cells and the two licence pictures,
 * then either shows the note or prints it and quits. Errors are kept first-wins and shown through
 * Stop. An office lost while printing is settled by asking the print server for the job under the
 * title NoteJobTitle gave it.
 */
#include "DeliveryNotePrint.h"

#include "backend/DeliveryOps.h"
#include "camera/PictureCache.h"
#include "util/AppDir.h"
#include "util/DebugLog.h"
#include "util/IniFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace gs {
namespace {

const char* const kKeptSheet = "sheet1";

// A cell range given by its first and last cell.
struct CellArea {
    int row1, column1, row2, column2;
};
// Driver's-licence picture, then vehicle-licence picture.
const CellArea kPortraitAreas[] = {{11, 2, 17, 3}, {11, 4, 17, 5}};
// Landscape stacks the two pictures across columns 2 to 5 (rows 11–13, then 15–17); portrait puts
// them side by side in rows 11 to 17.
const CellArea kLandscapeAreas[] = {{11, 2, 13, 5}, {15, 2, 17, 5}};

// Up to count characters from position from; what there is of them.
std::string Part(const std::string& text, size_t from, size_t count) {
    // substr clamps the count, so Part of a seven-character text from 5 for 2 gives its last two
    // characters, and from 8 gives the empty text.
    return from < text.size() ? text.substr(from, count) : std::string();
}

// Sets the screen busy for its lifetime, so the busy state ends even when the print throws.
class BusyCursor {
  public:
    explicit BusyCursor(NotePrintScreen& screen) : screen_(screen) { screen_.SetBusy(true); }
    ~BusyCursor() { screen_.SetBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    NotePrintScreen& screen_;
};

}  // namespace

// The values of one note once the checks have passed.
struct DeliveryNotePrint::Note {
    const DeliveryNoteRecord& record;
    std::string printTime;
    std::string supplierFlag;
    std::string consignor;
};

std::string MissingTemplateText(const std::string& templateName) {
    return "没有找到 【" + templateName + "】 模板！";
}

std::string NotePrintTime(const DeliveryNoteRecord& record, NoteBackend& backend) {
    std::string t = Trim(record.printTime);
    // When there is no '.', find gives npos and substr keeps the whole text; otherwise a fraction
    // such as ".123" after the seconds is cut off.
    t = Trim(t.substr(0, t.find('.')));
    // An empty print time falls back to the backend's clock, then to the registration time.
    if (t.empty())
        t = backend.GetSysTime();
    if (t.empty())
        t = record.registrationTime;
    return t;
}

BackendDay NoteDateParts(const std::string& time) {
    // Expects "YYYY-MM-DD..." text: the date is the first 10 characters, and year, month and day
    // start at positions 0, 5 and 8. A shorter text gives empty parts.
    return BackendDay{Part(time, 0, 10), Part(time, 0, 4), Part(time, 5, 2), Part(time, 8, 2)};
}

PictureSize PlacedPictureSize(const SheetRect& area, double pictureWidth, double pictureHeight,
                              bool stretch) {
    // Stretching, or a picture without a usable size, fills the area less 3 points each way.
    if (stretch || pictureWidth <= 0 || pictureHeight <= 0)
        return {area.width - 3, area.height - 3};
    // The ratios are those of the whole area; only the limiting side keeps the margin.
    const double widthRatio = area.width / pictureWidth;
    const double heightRatio = area.height / pictureHeight;
    // Area 200×100 with a 400×100 picture gives ratios 0.5 and 1, so the width limits: 197 by
    // floor(100×0.5)=50. A 100×100 picture gives 2 and 1, so the height limits: floor(100×1)=100
    // by 97.
    if (heightRatio >= widthRatio)
        return {area.width - 3, std::floor(pictureHeight * widthRatio)};
    return {std::floor(pictureWidth * heightRatio), area.height - 3};
}

DeliveryNotePrint::DeliveryNotePrint(NoteWindow window, NotePrintSettings settings, NoteBackend& backend,
                                     PictureSource& pictures, NotePrintScreen& screen,
                                     EntryLaneSpeaker& entryLane, OfficeLauncher& office,
                                     PrintJobLook& printJobs)
    : window_(window),
      settings_(std::move(settings)),
      backend_(backend),
      pictures_(pictures),
      screen_(screen),
      entryLane_(entryLane),
      office_(office),
      printJobs_(printJobs) {}

NotePrintOutcome DeliveryNotePrint::PrintDeliverNotes(const std::string& mode,
                                                      const DeliveryNoteRecord& record) {
    const bool station = window_ == NoteWindow::kStation;
    // "ExcelOut" is compared without regard to case and always leaves the note open for the
    // operator.
    const bool leaveOpen = settings_.LeaveNotesOpen() || EqualsNoCase(mode, "ExcelOut");

    Note note{record, NotePrintTime(record, backend_), {}, {}};
    const BackendDay day = NoteDateParts(note.printTime);

    // The station needs the vehicle number; the list accepts a ship number instead.
    const bool hasNumber = station ? !Trim(record.vehicleNumber).empty()
                                   : !Trim(record.vehicleNumber).empty() || !Trim(record.shipNumber).empty();
    if (!hasNumber)
        return Stop(kNoVehicleNumberText, false);

    const std::string supplierId = Trim(record.supplierId);
    // The station takes the flag from the record; the list asks the backend for the supplier's
    // flag on the print day.
    note.supplierFlag = station ? Trim(record.supplierFlag) : backend_.GetSupplierFlag(supplierId, day);

    note.consignor = Trim(record.consignorName);
    if (note.consignor.empty())
        note.consignor = backend_.GetConsignorName(supplierId, day);
    if (note.consignor.empty()) {
        const std::string supplierName = Trim(record.supplierName);
        const std::string text = supplierId + supplierName + kNoConsignorText;
        if (!station)
            return Stop(text, false);
        // At the station, the missing consignor goes to the status line first. It is then spoken
        // at the entry lane by supplier name, without the id.
        NotePrintOutcome stopped = Stop(text, true);
        entryLane_.SpeakAtEntry(supplierName + kNoConsignorText);
        return stopped;
    }

    // The portrait template must be there whichever is selected; a missing
    // selected landscape one is named too, before any office is started.
    const std::string templateName = settings_.PortraitTemplate() ? kPortraitTemplate : kLandscapeTemplate;
    const std::string templatePath = JoinPath(AppDir(), templateName);
    for (const std::string& name : {std::string(kPortraitTemplate), templateName}) {
        if (!std::filesystem::is_regular_file(JoinPath(AppDir(), name)))
            return Stop(MissingTemplateText(name), false);
    }

    std::unique_ptr<SpreadsheetApplication> app;
    try {
        app = office_.CreateApplication();
        app->SetVisible(false);
    } catch (const OfficeCannotStart& e) {
        const std::string text = kOfficeStartFailedText + std::string(e.what());
        DebugLog(text + " " + e.Detail(), kPrintLogTopic);
        return Stop(text, false);
    } catch (const SpreadsheetError& e) {
        DebugLog(std::string(kNoOfficeText) + " " + e.what() + " " + e.Detail(), kPrintLogTopic);
        return Stop(kNoOfficeText, false);
    } catch (const std::exception& e) {
        DebugLog(std::string(kNoOfficeText) + " " + e.what(), kPrintLogTopic);
        return Stop(kNoOfficeText, false);
    }

    std::string error;
    std::string detail;
    bool maybePrinted = false;
    {
        BusyCursor busy(screen_);
        bool quit = false;
        // Only the first error and its detail are kept; later ones, such as from quitting the
        // office after a failed fill, are dropped.
        const auto keep = [&](const std::string& text, const std::string& why) {
            if (error.empty()) {
                error = text;
                detail = why;
            }
        };
        // Set just before the print-out, so the print server is asked only for jobs from then on.
        std::chrono::system_clock::time_point printStart;
        try {
            FillAndHandOver(*app, templatePath, note, leaveOpen, quit, printStart);
        } catch (const OfficeLostInPrint& e) {
            quit = true;  // the office is gone: nothing of it to close
            // Whether the note came out is the print server's to say, not the office's.
            switch (printJobs_.FindJob(NoteJobTitle(record), printStart)) {
                // The server has the job, so the lost office is only logged and the note counts as
                // printed.
                case PrintJobSearch::kTaken:
                    DebugLog(std::string(e.what()) + " " + e.Detail() + "; 打印服务器已收到 " +
                                 NoteJobTitle(record),
                             kPrintLogTopic);
                    break;
                case PrintJobSearch::kNotTaken:
                    keep(e.what(), e.Detail());
                    break;
                case PrintJobSearch::kServerUnreachable:
                    // The server cannot say either way, so the outcome becomes kMaybePrinted below
                    // rather than a plain failure.
                    maybePrinted = true;
                    keep(e.what(), e.Detail() + "; 打印服务器无法询问");
                    break;
            }
        } catch (const SpreadsheetError& e) {
            keep(e.what(), e.Detail());
        } catch (const std::exception& e) {
            keep(kOfficeErrorText, e.what());
        }
        // A hidden office holding the note must not stay behind.
        try {
            // A note left open is visible and stays for the operator; after a normal print or a
            // lost office, quit is already true.
            if (!quit && !app->Visible())
                app->Quit();
        } catch (const SpreadsheetError& e) {
            keep(e.what(), e.Detail());
        } catch (const std::exception& e) {
            keep(kOfficeErrorText, e.what());
        }
        // Released inside the block, so the office is let go before the busy state ends.
        app.reset();
    }
    // Checked before the error, which it carries in its text, so an unreachable print server never
    // reads as a plain print failure.
    if (maybePrinted) {
        const std::string text = kMaybePrintedText + error;
        DebugLog(text + " " + detail + " (" + Trim(record.vehicleNumber) + ")", kPrintLogTopic);
        NotePrintOutcome outcome = Stop(text, true);
        outcome.result = NotePrintResult::kMaybePrinted;
        return outcome;
    }
    if (!error.empty()) {
        const std::string text = kPrintFailedText + error;
        DebugLog(text + " " + detail + " (" + Trim(record.vehicleNumber) + ")", kPrintLogTopic);
        return Stop(text, true);
    }

    NotePrintOutcome outcome;
    outcome.result = leaveOpen ? NotePrintResult::kLeftOpen : NotePrintResult::kPrinted;
    outcome.printTime = note.printTime;
    // Reported in every mode: a note opened for the operator is taken as printed.
    if (station)
        outcome.reported = ReportPrint(backend_, record);
    return outcome;
}

NotePrintOutcome DeliveryNotePrint::Stop(const std::string& text, bool onStatusLine) {
    // A status-line text outside the station window is shown as a message instead.
    if (onStatusLine && window_ == NoteWindow::kStation) {
        screen_.ShowStatus(text);
    } else {
        screen_.ShowMessage(text);
    }
    NotePrintOutcome outcome;
    outcome.failure = text;
    return outcome;
}

void DeliveryNotePrint::FillAndHandOver(SpreadsheetApplication& app, const std::string& templatePath,
                                        const Note& note, bool leaveOpen, bool& quit,
                                        std::chrono::system_clock::time_point& printStart) {
    app.AddWorkbook(templatePath);
    app.WorksheetNamed(kKeptSheet)->Activate();
    const std::unique_ptr<Worksheet> sheet = app.ActiveSheet();
    const std::string keptName = sheet->Name();

    app.SetDisplayAlerts(false);
    // Alerts are off so that deleting asks nothing. i advances only past the kept sheet, because a
    // deletion moves the next sheet to i: sheets A, sheet1, B lose A at 1, keep sheet1, then lose
    // B at 2.
    for (int i = 1; i <= app.WorksheetCount();) {
        if (app.WorksheetAt(i)->Name() == keptName) {
            ++i;
            continue;
        }
        app.WorksheetAt(i)->Activate();
        app.DeleteWorksheet(i);  // the next sheet moves to i
    }
    app.SetDisplayAlerts(true);
    sheet->Activate();

    app.SetCaption(window_ == NoteWindow::kStation ? "车辆进场打印" : "送货单列表");
    WriteCells(app, note);

    const CellArea* areas = settings_.PortraitTemplate() ? kPortraitAreas : kLandscapeAreas;
    const std::string* addresses[] = {&note.record.driverLicense, &note.record.travelLicense};
    for (int i = 0; i < 2; ++i) {
        const CellArea& a = areas[i];
        PlacePicture(*sheet, *addresses[i], sheet->Range(a.row1, a.column1, a.row2, a.column2));
    }
    // Marked saved so that closing the workbook does not ask to save the filled template.
    app.SetActiveWorkbookSaved(true);

    // Left open: the note is made visible and quit stays false, so PrintDeliverNotes does not quit
    // the office.
    if (leaveOpen) {
        app.SetVisible(true);
        return;
    }
    printStart = std::chrono::system_clock::now();
    // The same title is used later by FindJob to look the job up on the print server.
    app.PrintOutActiveSheet(NoteJobTitle(note.record));
    app.SetActiveWorkbookSaved(true);
    app.CloseWorkbooks();
    app.Quit();
    quit = true;
}

void DeliveryNotePrint::WriteCells(SpreadsheetApplication& app, const Note& note) {
    const DeliveryNoteRecord& r = note.record;
    app.SetCellValue(3, 3, note.printTime);
    if (!Trim(r.startPlace).empty())
        app.SetCellValue(3, 5, Trim(r.startPlace));
    app.SetCellValue(4, 3, note.consignor);
    // Row 5 gets the company line only for supplier flag "1".
    if (note.supplierFlag == "1")
        app.SetCellValue(5, 3, kCompanyLine);
    if (window_ == NoteWindow::kDeliverList) {
        // One line for both numbers: the ship (or the vehicle's only) number, then the plate.
        app.SetCellValue(
            6, 3, r.shipNumber != r.vehicleNumber ? r.shipNumber + " " + r.vehicleNumber : r.vehicleNumber);
    } else if (!Trim(r.shipNumber).empty()) {
        // The station writes labels for both numbers in their own cells only when a ship number is
        // present.
        app.SetCellValue(6, 2, "船号");
        app.SetCellValue(6, 3, r.shipNumber);
        app.SetCellValue(6, 4, "车号");
        app.SetCellValue(6, 5, r.vehicleNumber);
    } else {
        app.SetCellValue(6, 3, r.vehicleNumber);
    }
    if (!Trim(r.goodsName).empty())
        app.SetCellValue(7, 3, Trim(r.goodsName));
    if (!Trim(r.deliverPhone).empty())
        app.SetCellValue(8, 5, Trim(r.deliverPhone));
}

void DeliveryNotePrint::PlacePicture(Worksheet& sheet, const std::string& address, const SheetRect& area) {
    const std::string file = pictures_.FetchPicture(Trim(address), settings_.imageUrl);
    std::error_code ignored;
    if (file.empty() || !std::filesystem::is_regular_file(file, ignored))
        return;  // the note goes out without this picture
    const std::unique_ptr<SheetPicture> picture = sheet.InsertPicture(file);
    // Unlocked so that the width and height below are set independently; the picture sits 2 points
    // inside the area's top-left corner.
    picture->SetLockAspectRatio(false);
    picture->SetLeft(area.left + 2);
    picture->SetTop(area.top + 2);
    const PictureSize size =
        PlacedPictureSize(area, picture->Width(), picture->Height(), settings_.StretchPictures());
    picture->SetWidth(size.width);
    picture->SetHeight(size.height);
}

std::string NoteJobTitle(const DeliveryNoteRecord& record) {
    const std::string plate = Trim(record.vehicleNumber);
    std::string title =
        "送货单 " + (plate.empty() ? Trim(record.shipNumber) : plate) + " " + Trim(record.detailId);
    // Slashes in the plate, ship number or id become '-': plate "A/1" with id "7" gives "送货单 A-1
    // 7".
    std::replace(title.begin(), title.end(), '/', '-');
    return title;
}

PrintJobSearch PrintServerJobs::FindJob(const std::string& title,
                                        std::chrono::system_clock::time_point since) {
    // The server stamps its jobs in whole seconds of the wall clock (not the
    // station's clock, which tests may set).
    const std::time_t sinceSecond =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(since));
    // found changes only when the lookup runs, so a lookup that never runs reports
    // kServerUnreachable. Flooring drops the fraction: a print started at 12.7 s is searched from
    // 12 s.
    PrintJobSearch found = PrintJobSearch::kServerUnreachable;
    const auto look = [&] { found = FindPrintJob(environment_, title, sinceSecond, kAnswerLimit); };
    if (waiter_ == nullptr)
        look();
    else
        waiter_->Wait(look);
    return found;
}

bool ReportPrint(NoteBackend& backend, const DeliveryNoteRecord& record) {
    // Any flag other than "0", the empty one included, counts as printed.
    const bool printed = record.printedFlag != "0";
    if (!printed && record.carOrShipMark == "0")
        return backend.DeliverPrint(record.detailId);
    // A ship note (mark "1") is reported when it is unprinted, or printed without a time:
    // printedFlag "1" with an empty printTime still calls ShipPrint. Otherwise nothing is reported
    // and the result is false.
    if (record.carOrShipMark == "1" && (!printed || record.printTime.empty()))
        return backend.ShipPrint(record.detailId);
    return false;
}

std::string BackendNoteOperations::GetSysTime() {
    return gs::GetSysTime(ctx_, ctx_.ServerAddress);
}

std::string BackendNoteOperations::GetSupplierFlag(const std::string& supplierId, const BackendDay& day) {
    return gs::GetSupplierFlag(ctx_, ctx_.ServerAddress, supplierId, day.year, day.month, day.day);
}

std::string BackendNoteOperations::GetConsignorName(const std::string& supplierId, const BackendDay& day) {
    // Unlike GetSupplierFlag, the consignor lookup also passes the whole date text.
    return gs::GetConsignorName(ctx_, ctx_.ServerAddress, supplierId, day.date, day.year, day.month, day.day);
}

bool BackendNoteOperations::DeliverPrint(const std::string& detailId) {
    return gs::DeliverPrint(ctx_, ctx_.ServerAddress, detailId);
}

bool BackendNoteOperations::ShipPrint(const std::string& detailId) {
    return gs::ShipPrint(ctx_, ctx_.ServerAddress, detailId);
}

std::string CachedPictures::FetchPicture(const std::string& address, const std::string& imageUrl) {
    if (waiter_ == nullptr)
        return gs::FetchPicture(address, imageUrl);
    std::string file;
    waiter_->Wait([&] { file = gs::FetchPicture(address, imageUrl); });
    return file;
}

}  // namespace gs
