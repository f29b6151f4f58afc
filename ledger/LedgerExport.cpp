/*
 * Writes ledger rows to a .csv or .xlsx file, one column per entry of kColumns, whose functions
 * turn an entry into cells. ExportLedger and ExportEntries both drive an ExportRun. Begin checks
 * the extension and the folder and opens a sink on the path plus ".part". Add writes a row per
 * entry and asks the progress callback every 1000 rows, which can cancel. Finish records a read
 * error, reports the last partial count, closes the sink and renames the part file over the
 * target, or removes it on any failure or cancel. CsvSink writes UTF-8 with a byte-order mark;
 * XlsxSink streams through libxlsxwriter in constant-memory mode.
 */
#include "LedgerExport.h"

#include "LedgerText.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace gs {
namespace {

// Progress is reported at multiples of this; Finish adds one last report for a remainder.
constexpr std::int64_t kProgressEvery = 1000;
// The sheet's last row, the header included.
constexpr std::int64_t kXlsxMaxRows = LXW_ROW_MAX;

// One cell of a row: a number is written as a number where the format has
// numbers; its text is what a csv file holds.
struct Cell {
    std::string text;
    // Set only where the column is numeric; the xlsx sink then writes a number cell, and the csv
    // sink writes the text without the formula guard.
    std::optional<double> number;
};

Cell Text(std::string text) {
    return Cell{std::move(text), std::nullopt};
}

Cell Number(std::int64_t value) {
    return Cell{std::to_string(value), static_cast<double>(value)};
}

// Pictures are joined with "; " to fit one cell: a.jpg and b.jpg give "a.jpg; b.jpg".
std::string JoinPictures(const std::vector<std::string>& pictures) {
    std::string text;
    for (const std::string& picture : pictures) {
        if (!text.empty())
            text += "; ";
        text += picture;
    }
    return text;
}

struct Column {
    const char* caption;
    double width;  // in characters, for the xlsx sheet
    Cell (*cell)(const LedgerEntry& entry);
};

// The order here is the file's column order for the header, the cells and the xlsx widths alike;
// ExportCaptions hands out the same captions.
const Column kColumns[] = {
    {"编号", 8, [](const LedgerEntry& e) { return Number(e.id); }},
    {"时间", 24, [](const LedgerEntry& e) { return Text(FormatLocalTime(e.timeMs)); }},
    {"车道", 8, [](const LedgerEntry& e) { return Text(LaneCaption(e.camera)); }},
    {"摄像机地址", 16, [](const LedgerEntry& e) { return Text(e.cameraAddress); }},
    {"车号", 12, [](const LedgerEntry& e) { return Text(e.plate); }},
    {"车牌颜色", 8, [](const LedgerEntry& e) { return Text(e.colour); }},
    {"序号", 6, [](const LedgerEntry& e) { return e.gridNumber == 0 ? Text("") : Number(e.gridNumber); }},
    {"明细ID", 14, [](const LedgerEntry& e) { return Text(e.detailId); }},
    {"送货单号", 18, [](const LedgerEntry& e) { return Text(e.deliverNo); }},
    {"结果", 12, [](const LedgerEntry& e) { return Text(OutcomeCaption(e.outcome)); }},
    {"结果代码", 16, [](const LedgerEntry& e) { return Text(OutcomeName(e.outcome)); }},
    {"结果说明", 30, [](const LedgerEntry& e) { return Text(e.outcomeText); }},
    {"操作员", 10, [](const LedgerEntry& e) { return Text(e.account); }},
    {"排放检查", 10, [](const LedgerEntry& e) { return Text(EmissionCaption(e.emission)); }},
    {"排放信息", 24, [](const LedgerEntry& e) { return Text(e.emissionMessage); }},
    {"货主", 14, [](const LedgerEntry& e) { return Text(e.consignor); }},
    {"打印", 10, [](const LedgerEntry& e) { return Text(PrintCaption(e.print)); }},
    {"上报", 8, [](const LedgerEntry& e) { return Text(ReportCaption(e.report)); }},
    {"道闸", 32, [](const LedgerEntry& e) { return Text(BarrierText(e.barriers)); }},
    {"抬杆用时(毫秒)", 14,
     [](const LedgerEntry& e) {
         // An absent time leaves the cell empty, which the xlsx sink leaves unwritten.
         if (!e.eventToBarrierMs)
             return Text("");
         // Both text and number: the csv file gets the formatted text, the xlsx sheet the raw
         // double.
         return Cell{FormatMilliseconds(*e.eventToBarrierMs), *e.eventToBarrierMs};
     }},
    {"图片", 40, [](const LedgerEntry& e) { return Text(JoinPictures(e.pictures)); }},
    {"校验", 66, [](const LedgerEntry& e) { return Text(e.hash); }},
};

// A bare file name has an empty parent, which becomes ".", the current folder, for the checks and
// messages.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Why a file could not be written, from errno, in the operator's words.
std::string WriteErrorText(const std::string& path, int error) {
    // A missing folder, no permission and a full disk get their own words naming the folder; any
    // other errno shows the system's text after the path.
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在：" + FolderOf(path);
        case EACCES:
        case EPERM:
        case EROFS:
            return "没有写入权限：" + FolderOf(path);
        case ENOSPC:
        case EDQUOT:
            return "磁盘已满：" + FolderOf(path);
        default:
            return "无法写入 " + path + "（" + std::strerror(error) + "）";
    }
}

// Writes the rows to one file; each call false with error set when it failed.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual bool WriteRow(const std::vector<Cell>& cells, std::string& error) = 0;
    // Completes the file; after a cancel the file is only closed.
    virtual bool Close(std::string& error) = 0;
};

// A cell that a spreadsheet would take for a formula keeps its text as text.
std::string GuardFormula(const std::string& text) {
    // A leading =, +, -, @, tab or carriage return would make a spreadsheet read the text as a
    // formula; an apostrophe in front keeps it text, e.g. "-5" becomes "'-5".
    if (!text.empty() && std::strchr("=+-@\t\r", text.front()) != nullptr)
        return "'" + text;
    return text;
}

std::string CsvField(const Cell& cell) {
    // Numeric cells skip the guard, so a negative number stays a number.
    const std::string text = cell.number ? cell.text : GuardFormula(cell.text);
    // Only fields holding a comma, quote or line break are quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

class CsvSink : public RowSink {
  public:
    explicit CsvSink(std::string path) : path_(std::move(path)) {}
    ~CsvSink() override {
        if (file_ != nullptr)
            std::fclose(file_);
    }

    bool Open(std::string& error) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) {
            error = WriteErrorText(path_, errno);
            return false;
        }
        // The UTF-8 byte-order mark lets spreadsheet programs read the Chinese text in the right
        // encoding.
        return Put("\xEF\xBB\xBF", error);
    }

    bool WriteRow(const std::vector<Cell>& cells, std::string& error) override {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += ',';
            line += CsvField(cells[i]);
        }
        line += "\r\n";
        return Put(line, error);
    }

    bool Close(std::string& error) override {
        // errno is saved right after the flush because fclose may overwrite it; when both fail,
        // the flush's error is the one reported.
        const bool flushed = std::fflush(file_) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (flushed && closed)
            return true;
        error = WriteErrorText(path_, flushed ? errno : flushError);
        return false;
    }

  private:
    bool Put(const std::string& bytes, std::string& error) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size())
            return true;
        error = WriteErrorText(path_, errno);
        return false;
    }

    const std::string path_;
    std::FILE* file_ = nullptr;
};

class XlsxSink : public RowSink {
  public:
    // The temporary files go in the target's folder, so the folder already checked for writing
    // also holds them.
    explicit XlsxSink(std::string path) : path_(std::move(path)), tmpFolder_(FolderOf(path_)) {}
    ~XlsxSink() override {
        if (workbook_ != nullptr)
            workbook_close(workbook_);
    }

    bool Open(std::string& error) {
        // The rows wait on the target's disk, not in memory.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // tmpdir points into tmpFolder_, so that member must live as long as the workbook.
        options.tmpdir = tmpFolder_.data();
        workbook_ = workbook_new_opt(path_.c_str(), &options);
        if (workbook_ == nullptr) {
            error = "无法创建表格文件：" + path_;
            return false;
        }
        sheet_ = workbook_add_worksheet(workbook_, "通行记录");
        headerFormat_ = workbook_add_format(workbook_);
        format_set_bold(headerFormat_);
        if (sheet_ == nullptr || headerFormat_ == nullptr) {
            error = "无法创建表格文件：" + path_;
            return false;
        }
        lxw_col_t col = 0;
        for (const Column& column : kColumns) {
            worksheet_set_column(sheet_, col, col, column.width, nullptr);
            ++col;
        }
        // Freezes the header row so it stays in view while the sheet is scrolled.
        worksheet_freeze_panes(sheet_, 1, 0);
        return true;
    }

    // Row 0 takes the bold captions; data rows begin at 1.
    bool WriteHeader(std::string& error) {
        lxw_col_t col = 0;
        for (const Column& column : kColumns) {
            if (!Check(worksheet_write_string(sheet_, 0, col, column.caption, headerFormat_), error))
                return false;
            ++col;
        }
        nextRow_ = 1;
        return true;
    }

    bool WriteRow(const std::vector<Cell>& cells, std::string& error) override {
        // nextRow_ counts the header row, so the sheet holds at most LXW_ROW_MAX - 1 data rows,
        // the number the message gives.
        if (nextRow_ >= kXlsxMaxRows) {
            error = "xlsx 表格最多 " + std::to_string(kXlsxMaxRows - 1) + " 行，请缩小范围或导出为 csv";
            return false;
        }
        const auto row = static_cast<lxw_row_t>(nextRow_);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto col = static_cast<lxw_col_t>(i);
            const Cell& cell = cells[i];
            // Empty text leaves the cell unwritten; a number column's absent value also has empty
            // text, so it is skipped too.
            if (cell.text.empty())
                continue;
            const lxw_error written =
                cell.number ? worksheet_write_number(sheet_, row, col, *cell.number, nullptr)
                            : worksheet_write_string(sheet_, row, col, cell.text.c_str(), nullptr);
            if (!Check(written, error))
                return false;
        }
        ++nextRow_;
        return true;
    }

    bool Close(std::string& error) override {
        // errno is cleared first so that a nonzero value afterwards is the close's own system
        // error; otherwise the library's text is used.
        errno = 0;
        const lxw_error closed = workbook_close(workbook_);
        workbook_ = nullptr;
        if (closed == LXW_NO_ERROR)
            return true;
        error = errno != 0 ? WriteErrorText(path_, errno)
                           : std::string("无法写入 ") + path_ + "（" + lxw_strerror(closed) + "）";
        return false;
    }

  private:
    // Turns a library status into the operator's message; path_ here is the part file.
    bool Check(lxw_error result, std::string& error) const {
        if (result == LXW_NO_ERROR)
            return true;
        error = std::string("无法写入 ") + path_ + "（" + lxw_strerror(result) + "）";
        return false;
    }

    const std::string path_;
    std::string tmpFolder_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* headerFormat_ = nullptr;
    std::int64_t nextRow_ = 0;
};

// The header of the csv file; the xlsx sink writes its own bold header from kColumns.
std::vector<Cell> HeaderCells() {
    std::vector<Cell> cells;
    for (const Column& column : kColumns) cells.push_back(Text(column.caption));
    return cells;
}

std::vector<Cell> RowCells(const LedgerEntry& entry) {
    std::vector<Cell> cells;
    cells.reserve(std::size(kColumns));
    for (const Column& column : kColumns) cells.push_back(column.cell(entry));
    return cells;
}

// A sink is returned only with its header written; on failure it is destroyed, which closes its
// file.
std::unique_ptr<RowSink> OpenSink(ExportFormat format, const std::string& path, std::string& error) {
    if (format == ExportFormat::kCsv) {
        auto sink = std::make_unique<CsvSink>(path);
        if (!sink->Open(error) || !sink->WriteRow(HeaderCells(), error))
            return nullptr;
        return sink;
    }
    auto sink = std::make_unique<XlsxSink>(path);
    if (!sink->Open(error) || !sink->WriteHeader(error))
        return nullptr;
    return sink;
}

// Feeds rows to the file and keeps the count; false once the export stops.
class ExportRun {
  public:
    // progress_ is held by reference, so the callback must outlive the run; it may be empty, and
    // then no progress is asked.
    ExportRun(std::int64_t total, const ExportProgress& progress) : total_(total), progress_(progress) {}

    bool Begin(const std::string& path, ExportResult& result) {
        path_ = path;
        // Rows go to a .part file beside the target, which is touched only by the rename at the
        // end, so a failed export leaves an earlier file of that name as it was.
        partPath_ = path + ".part";
        const std::optional<ExportFormat> format = ExportFormatOf(path);
        if (!format) {
            result.error = "只能导出为 .csv 或 .xlsx 文件：" + path;
            return false;
        }
        std::error_code ec;
        if (!std::filesystem::is_directory(FolderOf(path), ec)) {
            result.error = "文件夹不存在：" + FolderOf(path);
            return false;
        }
        // Asked first, before the xlsx library prints its own error lines about it.
        if (::access(FolderOf(path).c_str(), W_OK) != 0) {
            result.error = WriteErrorText(path, errno);
            return false;
        }
        sink_ = OpenSink(*format, partPath_, result.error);
        if (!sink_) {
            // A sink that failed after creating its file leaves a part file behind, which is
            // removed here.
            RemovePart();
            return false;
        }
        return true;
    }

    bool Add(const LedgerEntry& entry) {
        if (!sink_->WriteRow(RowCells(entry), error_))
            return false;
        ++rows_;
        // Every 1000th row asks the callback; false marks the run cancelled and stops the feed.
        if (rows_ % kProgressEvery == 0 && progress_ && !progress_(rows_, total_))
            cancelled_ = true;
        return !cancelled_;
    }

    ExportResult Finish(bool readFailed, const std::string& readError) {
        ExportResult result;
        result.rows = rows_;
        // A read failure counts only when no write error or cancel ended the run first.
        if (error_.empty() && !cancelled_ && readFailed)
            error_ = "读取通行记录失败：" + readError;
        // A last report for the rows since the last multiple of 1000: 2500 rows report at 1000,
        // 2000 and here at 2500; a count already reported, or an empty export, gets no report
        // here.
        if (error_.empty() && !cancelled_ && progress_ && rows_ % kProgressEvery != 0 &&
            !progress_(rows_, total_))
            cancelled_ = true;
        std::string closeError;
        // The sink is closed even after an error or cancel, so its file is released before the
        // part file is removed.
        const bool closed = sink_->Close(closeError);
        sink_.reset();
        if (error_.empty() && !closed)
            error_ = closeError;
        // The rename replaces the target only when writing and closing succeeded and nothing
        // cancelled.
        if (error_.empty() && !cancelled_ && std::rename(partPath_.c_str(), path_.c_str()) != 0)
            error_ = WriteErrorText(path_, errno);
        if (cancelled_ || !error_.empty()) {
            RemovePart();
            // A cancel with no error returns cancelled with an empty error; when there was an
            // error, the error is returned and cancelled stays false.
            result.cancelled = cancelled_ && error_.empty();
            result.error = result.cancelled ? std::string() : error_;
            return result;
        }
        result.ok = true;
        return result;
    }

  private:
    void RemovePart() {
        std::error_code ec;
        std::filesystem::remove(partPath_, ec);
    }

    const std::int64_t total_;
    const ExportProgress& progress_;
    std::string path_;
    std::string partPath_;
    std::unique_ptr<RowSink> sink_;
    std::int64_t rows_ = 0;
    bool cancelled_ = false;
    std::string error_;
};

}  // namespace

std::optional<ExportFormat> ExportFormatOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Case is ignored, so "A.XLSX" counts as xlsx.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".csv")
        return ExportFormat::kCsv;
    if (extension == ".xlsx")
        return ExportFormat::kXlsx;
    return std::nullopt;
}

ExportResult ExportLedger(LedgerStore& store, const LedgerFilter& filter, const std::string& path,
                          const ExportProgress& progress) {
    // The total is counted before the rows are read, so it is the filter's count at that moment
    // and only scales the progress.
    ExportRun run(store.Count(filter), progress);
    ExportResult result;
    if (!run.Begin(path, result))
        return result;
    bool stopped = false;
    // stopped tells a stop by the run from a failed read: when ForEach returns false because the
    // callback declined, that is not a read error.
    const bool read = store.ForEach(filter, [&](const LedgerEntry& entry) {
        stopped = !run.Add(entry);
        return !stopped;
    });
    return run.Finish(!read && !stopped, store.lastError());
}

ExportResult ExportEntries(const std::vector<LedgerEntry>& entries, const std::string& path,
                           const ExportProgress& progress) {
    ExportRun run(static_cast<std::int64_t>(entries.size()), progress);
    ExportResult result;
    if (!run.Begin(path, result))
        return result;
    for (const LedgerEntry& entry : entries) {
        if (!run.Add(entry))
            break;
    }
    // A list in memory has no read to fail.
    return run.Finish(false, {});
}

const std::vector<std::string>& ExportCaptions() {
    // Built once on the first call; a function-local static is initialised only once, even with
    // several threads.
    static const std::vector<std::string> captions = [] {
        std::vector<std::string> list;
        for (const Column& column : kColumns) list.emplace_back(column.caption);
        return list;
    }();
    return captions;
}

}  // namespace gs
