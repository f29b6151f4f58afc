#include "PlateText.h"

#include "DeliveryRow.h"
#include "EntryWorkflow.h"

#include "util/DebugLog.h"
#include "util/GbkText.h"
#include "util/IniFile.h"

#include <functional>
#include <string>

namespace gs {
namespace {

bool Keeps(CharFilter mode, unsigned char c) {
    const bool digit = c == '.' || (c >= '0' && c <= '9');
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    switch (mode) {
        case CharFilter::kDigitsAndLetters:
            return digit || upper || lower;
        case CharFilter::kDigits:
            return digit;
        case CharFilter::kLetters:
            return upper || lower;
        case CharFilter::kUpperLetters:
            return upper;
        case CharFilter::kLowerLetters:
            return lower;
        case CharFilter::kDoubleByte:
            return false;
    }
    return false;
}

}  // namespace

QString FilterChars(const QString& text, CharFilter mode, bool stop) {
    return QString::fromStdString(GbkToUtf8(FilterGbkChars(Utf8ToGbk(text.toStdString()), mode, stop)));
}

std::string FilterGbkChars(const std::string& text, CharFilter mode, bool stop) {
    const std::string gbk = Trim(text);
    std::string kept;
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        const bool doubleByte = c >= 0x80;
        const std::size_t width = doubleByte ? 2 : 1;
        // A double-byte character cut off at the end of the text is not a character.
        const bool whole = i + width <= gbk.size();
        const bool keep = doubleByte ? (whole && mode == CharFilter::kDoubleByte) : Keeps(mode, c);
        if (keep)
            kept.append(gbk, i, width);
        else if (stop)
            break;
        i += width;
    }
    return kept;
}

bool IsIdentified(const QString& plate, const QStringList& identifiedPlates) {
    for (const QString& identified : identifiedPlates) {
        if (plate.compare(identified, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

// The group of characters plate readers take for one another; 0: none.
int ConfusionGroup(QChar c) {
    switch (c.toUpper().unicode()) {
        case '0':
        case 'O':
        case 'D':
        case 'Q':
            return 1;
        case '1':
        case 'I':
        case 'L':
            return 2;
        case '8':
        case 'B':
            return 3;
        case '5':
        case 'S':
            return 4;
        case '2':
        case 'Z':
            return 5;
        case '6':
        case 'G':
            return 6;
        default:
            return 0;
    }
}

// Same length, exactly one position differing, by a confused pair.
bool DiffersByOneConfusedCharacter(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    int differences = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].toUpper() == b[i].toUpper())
            continue;
        const int group = ConfusionGroup(a[i]);
        if (++differences > 1 || group == 0 || group != ConfusionGroup(b[i]))
            return false;
    }
    return differences == 1;
}

// The first row whose car number fits, unless the numbers of more than one
// vehicle fit (rows of one vehicle are one match, as in the exact pass):
// then which of them came cannot be told, the debug log names the rows after
// "<plate><how>对应多个车号：", and the lane takes the plate as not
// registered. found: the fitting rows for the log, "<number>(第N行)". -1: none.
int OnlyVehicleFitting(const StationGrid& grid, const QString& plate, const QString& how,
                       const std::function<bool(const QString& number)>& fits, QStringList& found) {
    int first = -1;
    QStringList numbers;  // the car numbers that fit, each once
    for (int row = StationGrid::kFirstDataRow; row < grid.FooterRow(); ++row) {
        const QString number = ReadDeliveryRow(grid, row).plate;
        if (!fits(number))
            continue;
        if (first < 0)
            first = row;
        if (!numbers.contains(number, Qt::CaseInsensitive))
            numbers.append(number);
        found.append(number + QStringLiteral("(第") + QString::number(row) + QStringLiteral("行)"));
    }
    if (numbers.size() <= 1)
        return first;
    DebugLog((plate + how + QStringLiteral("对应多个车号：") + found.join(QStringLiteral("、")) +
              QStringLiteral("，不能确定是哪一辆"))
                 .toStdString(),
             kEntryLogTopic);
    return -1;
}

// The third pass: see FindDeliveryRow.
int FindConfusedRow(const StationGrid& grid, const QString& plate, const QString& filtered,
                    const PlateMatching& matching) {
    const auto identified = [&](const QString& number) {
        return matching.identifiedPlates != nullptr && IsIdentified(number, *matching.identifiedPlates);
    };
    if (identified(plate))
        return -1;
    QStringList found;
    const int row = OnlyVehicleFitting(
        grid, plate, QStringLiteral(" 按易混字符"),
        [&](const QString& number) {
            return !identified(number) &&
                   DiffersByOneConfusedCharacter(FilterChars(number, CharFilter::kDigitsAndLetters, false),
                                                 filtered);
        },
        found);
    if (row >= 0)
        DebugLog(
            (plate + QStringLiteral(" 按易混字符匹配为 ") + found.join(QStringLiteral("、"))).toStdString(),
            kEntryLogTopic);
    return row;
}

}  // namespace

int FindDeliveryRow(const StationGrid& grid, const QString& plate, const PlateMatching& matching) {
    for (int row = StationGrid::kFirstDataRow; row < grid.FooterRow(); ++row) {
        if (ReadDeliveryRow(grid, row).plate.compare(plate, Qt::CaseInsensitive) == 0)
            return row;
    }
    const QString filtered = FilterChars(plate, CharFilter::kDigitsAndLetters, false);
    // Without a digit or letter there is nothing left to tell numbers apart.
    if (filtered.isEmpty())
        return -1;
    QStringList found;
    const int row = OnlyVehicleFitting(
        grid, plate, QStringLiteral(" "),
        [&](const QString& number) {
            return FilterChars(number, CharFilter::kDigitsAndLetters, false)
                       .compare(filtered, Qt::CaseInsensitive) == 0;
        },
        found);
    if (row >= 0 || !found.isEmpty())
        return row;  // one vehicle fits, or several do
    return matching.forgiveConfusedCharacter ? FindConfusedRow(grid, plate, filtered, matching) : -1;
}

}  // namespace gs
