#pragma once

// Printing one delivery note: the record's values go into the cells of the
// delivery-note template, its two pictures into their areas, and the filled
// sheet is printed or left open in the spreadsheet application. The station
// window also reports the print to the backend.
//
// Threads: the window thread only. Every collaborator is called on it; the
// print returns once the job is handed to the printer (or the note is shown).
// The office's calls and the picture downloads wait through the waiter their
// owners were given: the window goes on painting meanwhile, and the station's
// steps that come wait until the print's step ended. Ownership: the print keeps
// references to its collaborators, which outlive it; the application object
// of the office lives only for one call. Failure: nothing is thrown; every
// stop and every automation error is a failed outcome, already shown to the
// operator (message box or status line) when the call returns; what the
// office said about an error goes to the debug log (kPrintLogTopic), not on
// the screen. An office lost once its print was asked is no failure by
// itself: the print server is asked whether it took the note's job (printed),
// did not (failed) or cannot tell (maybe printed, shown to the operator too).

#include "backend/ReferenceOps.h"
#include "delivery/PrintServerCheck.h"
#include "delivery/SpreadsheetAutomation.h"
#include "util/CallWaiter.h"
#include "util/StoredFlag.h"

#include <chrono>
#include <string>
#include <vector>

namespace gs {

// Which window prints: they differ in the fields they read, the checks'
// messages, row 6 of the sheet, the caption and the report to the backend.
enum class NoteWindow { kStation, kDeliverList };

inline constexpr const char* kPortraitTemplate = "送货单竖打.xlsx";
inline constexpr const char* kLandscapeTemplate = "送货单.xlsx";
inline constexpr const char* kNoVehicleNumberText = "没有需要打印的 车号！";
inline constexpr const char* kNoOfficeText = "创建Excel对象失败！请确认已经安装EXCEL!";
// Followed by the reason when the office is there but cannot start.
inline constexpr const char* kOfficeStartFailedText = "创建Excel对象失败！";
// Followed by what went wrong in the office, in the station's words.
inline constexpr const char* kPrintFailedText = "打印送货单失败：";
// Followed by what went wrong in the office, when the print server cannot tell
// whether it took the note's job.
inline constexpr const char* kMaybePrintedText = "送货单可能已打印，请查看打印机：";
inline constexpr const char* kNoConsignorText = "今天没有货主排班";
inline constexpr const char* kCompanyLine = "澄岭钢构制品有限公司";
// Debug log topic of failed prints.
inline constexpr const char* kPrintLogTopic = "printDeliverNotes";

// One delivery record as the printing window's grid holds it (UTF-8, untrimmed).
struct DeliveryNoteRecord {
    std::string detailId;
    std::string registrationTime;
    std::string vehicleNumber;  // 车号
    std::string shipNumber;     // station: 船号; list window: 车船号 (carNumber)
    std::string carOrShipMark;  // station: "0" a vehicle's note, "1" a ship's
    std::string driverLicense;  // picture addresses
    std::string travelLicense;
    std::string printTime;
    std::string supplierId;
    std::string supplierName;
    std::string supplierFlag;  // station only; the list window asks the backend
    std::string consignorName;
    std::string startPlace;
    std::string deliverPhone;
    std::string goodsName;
    std::string printedFlag;  // station: "0" while no print was reported
};

// The station settings a print reads, with the questions the print asks.
struct NotePrintSettings {
    StoredFlag printExcelOut;
    StoredFlag printModel;
    StoredFlag printImage;
    std::string imageUrl;  // base of picture addresses

    // Every note is left open in the spreadsheet application instead of printed.
    bool LeaveNotesOpen() const { return printExcelOut.On(); }
    // The portrait template; a model never stored acts like "1" (landscape).
    bool PortraitTemplate() const { return printModel.Off(); }
    // Pictures are stretched over their areas instead of keeping their proportions.
    bool StretchPictures() const { return printImage.On(); }
};

enum class NotePrintResult {
    kPrinted,
    kLeftOpen,
    kMaybePrinted,  // the office went away under the print and the print server could not be asked
    kFailed,
};

struct NotePrintOutcome {
    NotePrintResult result = NotePrintResult::kFailed;
    std::string failure;    // why it failed or may have, as shown to the operator
    bool reported = false;  // the backend took the print report (station window)
    std::string printTime;  // the time printed on the note; the row's print time when reported
    bool Succeeded() const {
        return result == NotePrintResult::kPrinted || result == NotePrintResult::kLeftOpen;
    }
};

// The name of a note's print job at the print server: "送货单 <plate> <detail id>"
// (the ship's number when the record has no plate); a '/' in them becomes '-',
// since the job's name is a file name too.
std::string NoteJobTitle(const DeliveryNoteRecord& record);

// Whether the print server took a print job of a name since a moment.
class PrintJobLook {
  public:
    virtual ~PrintJobLook() = default;
    virtual PrintJobSearch FindJob(const std::string& title, std::chrono::system_clock::time_point since) = 0;
};

// The print server the office prints to (FindPrintJob); with a waiter each
// look runs through it.
class PrintServerJobs : public PrintJobLook {
  public:
    // The print server is on the station's network, mostly on the machine itself.
    static constexpr std::chrono::milliseconds kAnswerLimit{2000};

    // environment: the settings the office gets besides the station's own
    // (OfficeOptions::environment). waiter: how the calling thread spends a
    // look (null: blocked in it).
    explicit PrintServerJobs(std::vector<std::string> environment = {}, CallWaiter* waiter = nullptr)
        : environment_(std::move(environment)), waiter_(waiter) {}
    PrintJobSearch FindJob(const std::string& title, std::chrono::system_clock::time_point since) override;

  private:
    std::vector<std::string> environment_;
    CallWaiter* waiter_;
};

// The backend operations of a print; empty texts and false on any failure.
class NoteBackend {
  public:
    virtual ~NoteBackend() = default;
    virtual std::string GetSysTime() = 0;
    virtual std::string GetSupplierFlag(const std::string& supplierId, const BackendDay& day) = 0;
    virtual std::string GetConsignorName(const std::string& supplierId, const BackendDay& day) = 0;
    virtual bool DeliverPrint(const std::string& detailId) = 0;
    virtual bool ShipPrint(const std::string& detailId) = 0;
};

// Reports a note's print to the backend, a vehicle's or a ship's by the
// record's mark, when the flag read before the print says it is its first;
// true when the backend took the report. One print reports at most once.
bool ReportPrint(NoteBackend& backend, const DeliveryNoteRecord& record);

// The local file of a picture address, fetched when needed; empty when none.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    virtual std::string FetchPicture(const std::string& address, const std::string& imageUrl) = 0;
};

// What the print shows the operator.
class NotePrintScreen {
  public:
    virtual ~NotePrintScreen() = default;
    virtual void ShowMessage(const std::string& text) = 0;  // a modal message box
    virtual void ShowStatus(const std::string& text) = 0;   // the status line
    virtual void SetBusy(bool busy) = 0;                    // the hourglass
};

// The spoken announcement on both entry cameras (entry 1, then entry 2).
class EntryLaneSpeaker {
  public:
    virtual ~EntryLaneSpeaker() = default;
    virtual void SpeakAtEntry(const std::string& text) = 0;
};

class DeliveryNotePrint {
  public:
    DeliveryNotePrint(NoteWindow window, NotePrintSettings settings, NoteBackend& backend,
                      PictureSource& pictures, NotePrintScreen& screen, EntryLaneSpeaker& entryLane,
                      OfficeLauncher& office, PrintJobLook& printJobs);

    // mode "ExcelOut" (any case) leaves the filled note open; any other mode
    // prints it. The templates are looked for in AppDir().
    NotePrintOutcome PrintDeliverNotes(const std::string& mode, const DeliveryNoteRecord& record);

  private:
    struct Note;
    NotePrintOutcome Stop(const std::string& text, bool onStatusLine);
    // printStart: set when the office is asked to print.
    void FillAndHandOver(SpreadsheetApplication& app, const std::string& templatePath, const Note& note,
                         bool leaveOpen, bool& quit, std::chrono::system_clock::time_point& printStart);
    void WriteCells(SpreadsheetApplication& app, const Note& note);
    void PlacePicture(Worksheet& sheet, const std::string& address, const SheetRect& area);

    NoteWindow window_;
    NotePrintSettings settings_;
    NoteBackend& backend_;
    PictureSource& pictures_;
    NotePrintScreen& screen_;
    EntryLaneSpeaker& entryLane_;
    OfficeLauncher& office_;
    PrintJobLook& printJobs_;
};

// "没有找到 【<template>】 模板！"
std::string MissingTemplateText(const std::string& templateName);

// The print time of a record: its print time without the fraction of seconds,
// else the server time, else the registration time.
std::string NotePrintTime(const DeliveryNoteRecord& record, NoteBackend& backend);
// Date parts of a "yyyy-MM-dd HH:mm:ss" text; a shorter text gives the parts it holds.
BackendDay NoteDateParts(const std::string& time);

// Size of a picture placed into an area: stretched (less a 3-point margin), or
// scaled by the ratio of the side that limits it, whole points.
struct PictureSize {
    double width = 0;
    double height = 0;
};
PictureSize PlacedPictureSize(const SheetRect& area, double pictureWidth, double pictureHeight, bool stretch);

// The backend operations through the station's backend client (ctx.ServerAddress).
class BackendNoteOperations : public NoteBackend {
  public:
    explicit BackendNoteOperations(BackendContext& ctx) : ctx_(ctx) {}
    std::string GetSysTime() override;
    std::string GetSupplierFlag(const std::string& supplierId, const BackendDay& day) override;
    std::string GetConsignorName(const std::string& supplierId, const BackendDay& day) override;
    bool DeliverPrint(const std::string& detailId) override;
    bool ShipPrint(const std::string& detailId) override;

  private:
    BackendContext& ctx_;
};

// Pictures from the station's picture cache (FetchPicture); with a waiter
// each download runs through it.
class CachedPictures : public PictureSource {
  public:
    // waiter: how the calling thread spends a download (null: blocked in it).
    explicit CachedPictures(CallWaiter* waiter = nullptr) : waiter_(waiter) {}
    std::string FetchPicture(const std::string& address, const std::string& imageUrl) override;

  private:
    CallWaiter* waiter_;
};

}  // namespace gs
