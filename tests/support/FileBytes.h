#pragma once

#include "excel/Paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// Every byte of a file; empty when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same by UTF-8 text of the path, which a std::filesystem::path would
// read in the ANSI code page on Windows.
inline std::string FileBytes(const std::string& utf8Path) { return FileBytes(excel::Utf8Path(utf8Path)); }

}  // namespace testsupport
