#pragma once

// File-system paths from the UTF-8 texts that the window holds.

#include <filesystem>
#include <string>

namespace excel {

std::filesystem::path Utf8Path(const std::string& text);
std::string PathUtf8(const std::filesystem::path& path);

// The path made absolute against the program's working folder: a server
// runs in a process of its own and would resolve a relative name against
// its own folder. The empty text stays empty. Throws std::filesystem's
// error when the working folder cannot be read.
std::string ResolvedPath(const std::string& utf8Path);

// The name's extension with its dot, ASCII letters in lower case ("" when
// it has none).
std::string LowerCaseExtension(const std::string& utf8Path);

// A name with a workbook extension (.xls, .xlsx, .xlsm, .ods, in any case).
bool IsWorkbookName(const std::string& utf8Path);

enum class PathKind { Missing, File, Directory, Unreadable };
// What stands at the path; a path whose attributes cannot be read is Unreadable.
PathKind KindOfPath(const std::string& utf8Path);

}  // namespace excel
