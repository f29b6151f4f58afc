#pragma once

// Plate texts at the gate: the character filter that lets a plate read without
// its province character match the full number, the identified-vehicle test and
// the search of the day's deliveries for a plate.
//
// Threads: any; the functions work on their arguments only, and
// FindDeliveryRow also writes the lane's debug log. Failure: none; a text
// that cannot be taken whole (a double-byte character cut at its end) loses
// only that character.

#include "StationGrid.h"

#include <QString>
#include <QStringList>

#include <string>

namespace gs {

// Which characters FilterChars keeps.
enum class CharFilter {
    kDigitsAndLetters = 0,  // "." and digits, A-Z, a-z
    kDigits = 1,            // "." and digits
    kLetters = 2,           // A-Z and a-z
    kUpperLetters = 3,
    kLowerLetters = 4,
    kDoubleByte = 5,  // double-byte (Chinese) characters
};

// Keeps the characters of the given class from the text trimmed of blanks,
// walking its GBK bytes; everything else (blanks, punctuation, other bytes) is
// dropped. With stop, the walk ends at the first dropped character.
QString FilterChars(const QString& text, CharFilter mode, bool stop);
// The same walk over GBK bytes as a camera sends them; a double-byte character
// cut off at the end of the bytes is dropped.
std::string FilterGbkChars(const std::string& gbk, CharFilter mode, bool stop);

// The plate is one of the identified vehicles (whole text, case ignored).
bool IsIdentified(const QString& plate, const QStringList& identifiedPlates);

// The first data row whose car number (column 4, trimmed) equals the plate,
// case ignored; failing that, the first whose digits and letters equal the
// plate's, which finds a number read without its province character. A plate
// or a number without any digit or letter matches nothing that way, and
// neither does a plate whose digits and letters fit the numbers of more than
// one vehicle (闽A00060 and 皖A00060 for A00060): the rows that fitted go to
// the "emissionStandards" debug log. -1: none.
//
// With forgiveConfusedCharacter (MATCHTOLERANCE=1), when neither finds a row,
// a third pass takes the row whose digits and letters differ from the
// plate's in exactly one position by a pair of characters plate readers
// confuse (0/O/D/Q, 1/I/L, 8/B, 5/S, 2/Z, 6/G, case ignored); any other
// difference is another vehicle. Rows of two vehicles equally close match
// none; identified vehicles' numbers are never matched so. Both the match and
// a tie go to the debug log.
struct PlateMatching {
    bool forgiveConfusedCharacter = false;
    const QStringList* identifiedPlates = nullptr;  // never matched by a confused character; may be null
};
int FindDeliveryRow(const StationGrid& grid, const QString& plate, const PlateMatching& matching = {});

}  // namespace gs
