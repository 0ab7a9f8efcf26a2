#pragma once

#include "excel/Paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// Every byte of a file; empty when it cannot be read. A read that fails
// midway (a /proc file of a process that ended meanwhile) throws from the
// stream buffer; it too counts as unreadable.
inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// The same by UTF-8 text of the path, which a std::filesystem::path would
// read in the ANSI code page on Windows.
inline std::string FileBytes(const std::string& utf8Path) { return FileBytes(excel::Utf8Path(utf8Path)); }

}  // namespace testsupport
