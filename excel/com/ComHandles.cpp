/*
 * Converts text between UTF-8 and UTF-16 in two passes over the Windows API: the first only
 * measures, the second fills a string of exactly that size. Lengths are passed explicitly, so no
 * terminator is needed and embedded NULs are kept.
 */
#include "ComHandles.h"

#include <climits>

namespace excel::com {

std::wstring Utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    // The API counts in int, so longer text comes back empty instead of with a truncated length.
    if (text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    if (text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string BstrToUtf8(BSTR text) {
    // A null BSTR is the empty text; the length prefix counts embedded NULs.
    return text ? WideToUtf8(std::wstring_view(text, SysStringLen(text))) : std::string();
}

}  // namespace excel::com
