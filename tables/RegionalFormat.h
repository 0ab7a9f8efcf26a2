#pragma once

// How cell values, numbers and dates turn into text and back under the
// user's regional settings, and the names of dated workbooks.

#include "excel/Variant.h"
#include "tables/GoodsCode.h"

#include <QDate>
#include <QLocale>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tables {

// A date text that is not a date in the regional short date format.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cell text under the locale: the regional decimal separator, never a group
// separator (a code of 100001 must not read "100 001"), and dates in the
// regional short date format. Build it once per workbook read.
excel::TextFormat RegionalTextFormat(const QLocale& locale);

// A whole decimal number: leading spaces and tabs, an optional sign, digits
// and nothing after them. Anything else, or a value out of range, gives 0.
std::int32_t ParseInt32(const std::string& text);
// The same 64 bits wide, so 13-digit barcodes stay distinct.
std::int64_t ParseCode(const std::string& text);
// The goods code of a code cell's text: without the characters 0 to 32
// around it, a whole number (ParseCode's form) is the code; any other text
// is kept as it stands, a blank cell as the blank text.
GoodsCode ReadGoodsCode(const std::string& cellText);
// A decimal number with the locale's decimal separator (no group separators,
// an exponent allowed), blanks around it allowed; anything else gives 0.
double ParsePrice(const std::string& text, const QLocale& locale);

// The date in the regional short date format, as the date labels show it.
std::string FormatShortDate(const QDate& date, const QLocale& locale);
// Reads a date label's text in the regional short date format; throws
// ConversionError when it is not a date. Two-digit years name 1950 to 2049.
QDate ParseShortDate(const std::string& text, const QLocale& locale);

// The workbook of one date in a directory: the directory text, the
// platform's separator, the date text and the extension text with its dot.
// Nothing is trimmed or normalised: a directory ending in a separator gives
// a doubled one.
std::string DatedWorkbookName(const std::string& directory, const std::string& dateText, const std::string& extension);

// The dated workbook as it lies on disk. Windows finds a name in any letter
// case, and workbooks copied from there keep theirs (".XLS" for the
// extension ".xls"): when nothing stands at DatedWorkbookName, a file of the
// same folder whose name differs from it only in letter case is taken, the
// first in byte order when there are several. Otherwise, and on Windows, the
// name as built, which the caller reports when it is missing.
std::string FindDatedWorkbook(const std::string& directory, const std::string& dateText, const std::string& extension);

}  // namespace tables
