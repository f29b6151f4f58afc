#include "PlateText.h"

#include "DeliveryRow.h"
#include "EntryWorkflow.h"

#include "util/DebugLog.h"
#include "util/GbkText.h"
#include "util/IniFile.h"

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

int FindDeliveryRow(const StationGrid& grid, const QString& plate) {
    for (int row = StationGrid::kFirstDataRow; row < grid.FooterRow(); ++row) {
        if (ReadDeliveryRow(grid, row).plate.compare(plate, Qt::CaseInsensitive) == 0)
            return row;
    }
    const QString filtered = FilterChars(plate, CharFilter::kDigitsAndLetters, false);
    // Without a digit or letter there is nothing left to tell numbers apart.
    if (filtered.isEmpty())
        return -1;
    int found = -1;
    QStringList numbers;  // the car numbers that fit, each once
    QStringList fitting;  // the rows that fit, for the log
    for (int row = StationGrid::kFirstDataRow; row < grid.FooterRow(); ++row) {
        const QString number = ReadDeliveryRow(grid, row).plate;
        const QString digitsAndLetters = FilterChars(number, CharFilter::kDigitsAndLetters, false);
        if (digitsAndLetters.compare(filtered, Qt::CaseInsensitive) != 0)
            continue;
        if (found < 0)
            found = row;
        // Rows of one vehicle are one match, as in the exact pass.
        if (!numbers.contains(number, Qt::CaseInsensitive))
            numbers.append(number);
        fitting.append(number + QStringLiteral("(第") + QString::number(row) + QStringLiteral("行)"));
    }
    if (numbers.size() > 1) {
        // Which of the vehicles came cannot be told: the lane takes the plate as not registered.
        DebugLog((plate + QStringLiteral(" 对应多个车号：") + fitting.join(QStringLiteral("、")) +
                  QStringLiteral("，不能确定是哪一辆"))
                     .toStdString(),
                 kEntryLogTopic);
        return -1;
    }
    return found;
}

}  // namespace gs
