/*
 * Translates between UTF-8 strings and Excel's numbers on one side and the office's strings, file
 * URLs, error numbers and filter names on the other. The functions share no state and can be
 * called in any order. A path passes through AbsolutePath before FileUrl turns it into a URL, and
 * an office error becomes text in two steps, ExcelErrorCode and then ErrorLiteral. The path
 * functions throw when they fail, while the lookups fall back to a default, -1 or nothing.
 */
#include "UnoConvert.h"

#include "excel/Dispatch.h"
#include "excel/ExcelCom.h"
#include "excel/Paths.h"

#include <osl/file.hxx>

#include <filesystem>
#include <system_error>

namespace excel::uno {

rtl::OUString ToOUString(std::string_view utf8) {
    // The length is passed along because a string_view need not end in a zero byte.
    return rtl::OStringToOUString(rtl::OString(utf8.data(), static_cast<sal_Int32>(utf8.size())),
                                  RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const rtl::OUString& text) {
    const rtl::OString bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

std::string AbsolutePath(const std::string& utf8Path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(Utf8Path(utf8Path), ec);
    if (ec) throw DispatchError("cannot resolve the path \"" + utf8Path + "\": " + ec.message());
    // Normalising works on the text alone: "/a/x/../b.xlsx" becomes "/a/b.xlsx" without following
    // links, and the file need not exist.
    return PathUtf8(absolute.lexically_normal());
}

rtl::OUString FileUrl(const std::string& utf8Path) {
    if (utf8Path.empty()) throw DispatchError("empty file name");
    rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(ToOUString(AbsolutePath(utf8Path)), url) != osl::FileBase::E_None)
        throw DispatchError("not a valid file name: \"" + utf8Path + "\"");
    return url;
}

std::int32_t SwapRedBlue(std::int32_t color) {
    const auto value = static_cast<std::uint32_t>(color);
    // Green and the top byte stay in place: 0x112233 becomes 0x332211. A second call restores the
    // value, so one function serves both directions.
    const std::uint32_t swapped = (value & 0xFF00FF00u) | ((value & 0xFFu) << 16) | ((value >> 16) & 0xFFu);
    return static_cast<std::int32_t>(swapped);
}

namespace {

// The office's error numbers (shown as "Err:5xx" where it has no name).
enum OfficeError {
    IllegalFPOperation = 503,  // #NUM!
    NoValue = 519,             // #VALUE!
    NoCode = 521,              // #NULL!
    NoRef = 524,               // #REF!
    NoName = 525,              // #NAME?
    NoAddin = 530,             // #NAME?
    NoMacro = 531,             // #NAME?
    DivisionByZero = 532,      // #DIV/0!
    NotAvailable = 32767,      // #N/A
};

struct ExcelError {
    std::int32_t code;
    const char* literal;
};
const ExcelError kNull{2000, "#NULL!"};
const ExcelError kDiv0{2007, "#DIV/0!"};
const ExcelError kValue{2015, "#VALUE!"};
const ExcelError kRef{2023, "#REF!"};
const ExcelError kName{2029, "#NAME?"};
const ExcelError kNum{2036, "#NUM!"};
const ExcelError kNA{2042, "#N/A"};

}  // namespace

std::int32_t ExcelErrorCode(int officeError) {
    switch (officeError) {
    case NoCode: return kNull.code;
    case DivisionByZero: return kDiv0.code;
    case NoRef: return kRef.code;
    case NoName:
    case NoAddin:
    case NoMacro: return kName.code;
    case IllegalFPOperation: return kNum.code;
    case NotAvailable: return kNA.code;
    case NoValue:
    // Any number not listed ends here, even 0, so call this only for a cell known to hold an
    // error.
    default: return kValue.code;
    }
}

std::optional<const char*> ErrorLiteral(std::int32_t excelCode) {
    for (const ExcelError& error : {kNull, kDiv0, kValue, kRef, kName, kNum, kNA})
        if (error.code == excelCode) return error.literal;
    return std::nullopt;
}

std::optional<rtl::OUString> FilterForPath(const std::string& utf8Path) {
    std::string extension = PathUtf8(Utf8Path(utf8Path).extension());
    // Only ASCII letters change, so ".XLSX" matches while the bytes of other UTF-8 characters stay
    // intact.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".xlsx") return rtl::OUString("Calc MS Excel 2007 XML");
    if (extension == ".xlsm") return rtl::OUString("Calc MS Excel 2007 VBA XML");
    if (extension == ".xls") return rtl::OUString("MS Excel 97");
    if (extension == ".ods") return rtl::OUString("calc8");
    if (extension == ".fods") return rtl::OUString("OpenDocument Spreadsheet Flat XML");
    if (extension == ".csv") return rtl::OUString("Text - txt - csv (StarCalc)");
    return std::nullopt;
}

// The names must match those in FilterForPath exactly, since storeAs compares this result with the
// requested FileFormat. The flat XML filter has no entry and gives -1.
std::int32_t ExcelFileFormat(const rtl::OUString& filterName) {
    if (filterName == "Calc MS Excel 2007 XML") return kXlOpenXmlWorkbook;
    if (filterName == "Calc MS Excel 2007 VBA XML") return kXlOpenXmlWorkbookMacroEnabled;
    if (filterName == "MS Excel 97") return kXlExcel8;
    if (filterName == "calc8") return 60;                       // xlOpenDocumentSpreadsheet
    if (filterName == "Text - txt - csv (StarCalc)") return 6;  // xlCSV
    return -1;
}

std::int32_t DaysSince1899(int year, int month, int day) {
    // Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
    auto daysFromCivil = [](int y, int m, int d) {
        // January and February count as the end of the previous year, which puts the leap day
        // last.
        y -= m <= 2;
        // Subtracting 399 makes the division round down for negative years, keeping yoe within 0
        // to 399.
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    // The 1970 offset cancels out. For 1900-01-01 the days within the shifted year are 306 against
    // 304, giving 2.
    return daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30);
}

}  // namespace excel::uno
