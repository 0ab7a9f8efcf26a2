/*
 * Converts between the window's UTF-8 texts and file-system paths, and answers simple questions
 * about a name or what stands at it.
 */
#include "Paths.h"

#include <system_error>

namespace excel {

std::filesystem::path Utf8Path(const std::string& text) {
    // A path built from char8_t is read as UTF-8 on every platform; from plain char, Windows would
    // use its code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string ResolvedPath(const std::string& utf8Path) {
    if (utf8Path.empty()) return utf8Path;
    // Not normalised here: on POSIX "link/.." is not the folder the text
    // shows; on Windows absolute() already resolves as the system does.
    return PathUtf8(std::filesystem::absolute(Utf8Path(utf8Path)));
}

std::string LowerCaseExtension(const std::string& utf8Path) {
    std::string extension = PathUtf8(Utf8Path(utf8Path).extension());
    // Bytes of non-ASCII letters lie outside A to Z and pass unchanged.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool IsWorkbookName(const std::string& utf8Path) {
    const std::string extension = LowerCaseExtension(utf8Path);
    return extension == ".xls" || extension == ".xlsx" || extension == ".xlsm" || extension == ".ods";
}

PathKind KindOfPath(const std::string& utf8Path) {
    if (utf8Path.empty()) return PathKind::Missing;
    std::error_code ec;
    // Follows links, so a link to a workbook is a File and a dangling one is Missing.
    const auto status = std::filesystem::status(Utf8Path(utf8Path), ec);
    // The type is looked at before `ec`, because a path that is merely missing may set the error
    // too.
    switch (status.type()) {
    case std::filesystem::file_type::not_found: return PathKind::Missing;
    case std::filesystem::file_type::directory: return PathKind::Directory;
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown: return PathKind::Unreadable;
    default: return ec ? PathKind::Unreadable : PathKind::File;
    }
}

}  // namespace excel
