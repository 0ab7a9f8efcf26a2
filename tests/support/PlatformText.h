#pragma once

// What the program writes in the platform's own form: the line end of the
// settings file and the separator of the paths it joins (dated workbooks,
// default paths). Tests expect that form on each platform.

#include <string>
#include <string_view>

namespace testsupport {

#ifdef _WIN32
inline constexpr std::string_view kNewline = "\r\n";
inline constexpr char kSeparator = '\\';
#else
inline constexpr std::string_view kNewline = "\n";
inline constexpr char kSeparator = '/';
#endif

// `text` with every "\n" as the platform's line end.
inline std::string NativeLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') out += kNewline;
        else out += c;
    }
    return out;
}

}  // namespace testsupport
