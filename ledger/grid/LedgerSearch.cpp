/*
 * Turns the ledger window's fields into ledger filters, runs them against a read-only store opened
 * on first use, and builds the texts shown around the grid: the summary line, a row's details, the
 * export file name and the picture paths. LedgerReader::Search is the only part with state: once
 * the file exists, it keeps the store open between searches.
 */
#include "LedgerSearch.h"

#include "ledger/LedgerText.h"
#include "util/AppDir.h"

#include <QDateTime>
#include <QStringList>

#include <filesystem>

namespace gs {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

LedgerFilter FilterOf(const LedgerSearchFields& fields) {
    LedgerFilter filter = DaysFilterOf(fields);
    // Leading and trailing whitespace is trimmed, so a plate typed with spaces still matches.
    filter.platePart = Text(fields.platePart).trimmed().toStdString();
    filter.camera = fields.camera;
    filter.outcome = fields.outcome;
    return filter;
}

LedgerFilter DaysFilterOf(const LedgerSearchFields& fields) {
    LedgerFilter filter;
    // Both bounds are local days, and a null date leaves its bound unset.
    if (fields.from.isValid())
        filter.fromMs = fields.from.startOfDay().toMSecsSinceEpoch();
    // The last day is taken whole: the bound is the start of the next one.
    if (fields.to.isValid())
        filter.toMs = fields.to.addDays(1).startOfDay().toMSecsSinceEpoch();
    return filter;
}

LedgerReader::LedgerReader(std::string path) : path_(std::move(path)) {}

LedgerReader::~LedgerReader() = default;

LedgerSearchResult LedgerReader::Search(const LedgerFilter& filter, std::size_t limit) {
    LedgerSearchResult result;
    // Opening is tried again on each search until it succeeds, so a ledger created after the
    // window opened is found by the next search.
    if (!store_) {
        // The station creates the file with its first event; until then there is nothing to show.
        std::error_code missing;
        // Existence is checked first, so a missing file reports kNoLedger rather than an open
        // error; an error from exists counts as missing.
        if (!std::filesystem::exists(path_, missing)) {
            result.state = LedgerSearchResult::State::kNoLedger;
            return result;
        }
        store_ = LedgerStore::Open(path_, LedgerStore::Access::kReadOnly, result.error);
        if (!store_) {
            result.state = LedgerSearchResult::State::kUnreadable;
            return result;
        }
    }
    result.rows = store_->Search(filter, limit);
    // An empty result together with a store error means the read failed, not that nothing matched.
    // The store is kept for the next search.
    if (result.rows.empty() && !store_->lastError().empty()) {
        result.state = LedgerSearchResult::State::kUnreadable;
        result.error = store_->lastError();
        return result;
    }
    // Fewer rows than the limit means every match is here; a full page needs a Count query. For
    // example, limit 500 with 500 rows asks the store for the total.
    result.matched =
        result.rows.size() < limit ? static_cast<std::int64_t>(result.rows.size()) : store_->Count(filter);
    return result;
}

QString ExportFileName(const LedgerSearchFields& fields) {
    const auto day = [](const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); };
    QString days;
    // A null date formats as an empty string, so a from date of 2024-05-01 alone gives
    // 通行记录_20240501-.xlsx, and two null dates give 通行记录.xlsx.
    if (fields.from.isValid() && fields.from == fields.to)
        days = day(fields.from);
    else if (fields.from.isValid() || fields.to.isValid())
        days = day(fields.from) + QLatin1Char('-') + day(fields.to);
    return days.isEmpty() ? QStringLiteral("通行记录.xlsx") : QStringLiteral("通行记录_%1.xlsx").arg(days);
}

QString SummaryText(const LedgerSearchResult& result) {
    switch (result.state) {
        case LedgerSearchResult::State::kNoLedger:
            return QStringLiteral("没有通行记录");
        case LedgerSearchResult::State::kUnreadable:
            return QStringLiteral("通行记录无法读取：") + Text(result.error);
        case LedgerSearchResult::State::kShown:
            break;
    }
    if (result.matched == 0)
        return QStringLiteral("没有符合条件的记录");
    const auto shown = static_cast<std::int64_t>(result.rows.size());
    // Example: 1200 matched and 500 shown give 共 1200 条记录，显示最新的 500 条.
    if (shown < result.matched)
        return QStringLiteral("共 %1 条记录，显示最新的 %2 条").arg(result.matched).arg(shown);
    return QStringLiteral("共 %1 条记录").arg(result.matched);
}

QString DetailsText(const LedgerEntry& entry) {
    QStringList lines;
    // Facts with an empty value are left out, so a row without a delivery number has no 送货单号 line.
    const auto add = [&lines](const char* caption, const QString& value) {
        if (!value.isEmpty())
            lines << QString::fromUtf8(caption) + QStringLiteral("：") + value;
    };
    QString plate = Text(entry.plate);
    if (!entry.colour.empty())
        plate += QStringLiteral("（") + Text(entry.colour) + QStringLiteral("）");
    add("车号", plate);
    add("时间", Text(FormatLocalTime(entry.timeMs)));
    QString lane = Text(LaneCaption(entry.camera));
    if (!entry.cameraAddress.empty())
        lane += QStringLiteral("（") + Text(entry.cameraAddress) + QStringLiteral("）");
    add("车道", lane);
    add("结果", QString::fromUtf8(OutcomeCaption(entry.outcome)));
    add("说明", Text(entry.outcomeText));
    add("序号", entry.gridNumber > 0 ? QString::number(entry.gridNumber) : QString());
    add("明细", Text(entry.detailId));
    add("送货单号", Text(entry.deliverNo));
    add("货主", Text(entry.consignor));
    QString emission = Text(EmissionCaption(entry.emission));
    // The comma appears only when both the caption and the message are there.
    if (!entry.emissionMessage.empty())
        emission += (emission.isEmpty() ? QString() : QStringLiteral("，")) + Text(entry.emissionMessage);
    add("排放", emission);
    add("打印", Text(PrintCaption(entry.print)));
    add("上报", Text(ReportCaption(entry.report)));
    add("道闸", Text(BarrierText(entry.barriers)));
    if (entry.eventToBarrierMs)
        add("抬杆用时", Text(FormatMilliseconds(*entry.eventToBarrierMs)) + QStringLiteral(" 毫秒"));
    add("账号", Text(entry.account));
    return lines.join(QLatin1Char('\n'));
}

std::vector<QString> PicturePaths(const LedgerEntry& entry, const std::string& stationDir) {
    std::vector<QString> paths;
    paths.reserve(entry.pictures.size());
    // Picture paths are stored relative to the station folder and joined to it here.
    for (const std::string& picture : entry.pictures) paths.push_back(Text(JoinPath(stationDir, picture)));
    return paths;
}

}  // namespace gs
