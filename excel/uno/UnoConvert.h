#pragma once

// Conversions between this program's forms and the office's: texts, file
// URLs, colours, cell error values, file formats and dates.

#include <rtl/ustring.hxx>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace excel::uno {

rtl::OUString ToOUString(std::string_view utf8);
std::string ToUtf8(const rtl::OUString& text);

// The absolute form of a UTF-8 path (relative to the working directory).
std::string AbsolutePath(const std::string& utf8Path);
// The file URL of a UTF-8 path, made absolute first; through the office's
// converter, so that "#", "%" or "?" in a name stay part of the name.
// Throws DispatchError.
rtl::OUString FileUrl(const std::string& utf8Path);

// Excel keeps red in the low byte (0xBBGGRR), the office in the high byte.
std::int32_t SwapRedBlue(std::int32_t color);

// The office's cell error number to Excel's error value code (2007 for
// #DIV/0!, 2042 for #N/A, ...); errors Excel does not have read as #VALUE!.
std::int32_t ExcelErrorCode(int officeError);
// The formula literal of one of Excel's error value codes ("#N/A", ...).
std::optional<const char*> ErrorLiteral(std::int32_t excelCode);

// The export filter for a file name by its extension, or nothing for the
// office's own choice.
std::optional<rtl::OUString> FilterForPath(const std::string& utf8Path);
// Excel's FileFormat number of an office filter name (51 for .xlsx, ...); -1
// for a format Excel does not have.
std::int32_t ExcelFileFormat(const rtl::OUString& filterName);

// Days from 1899-12-30 (where Excel's and the office's default serial
// numbers start) to the given date.
std::int32_t DaysSince1899(int year, int month, int day);

}  // namespace excel::uno
