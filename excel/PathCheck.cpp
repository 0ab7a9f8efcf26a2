/*
 * Looks up the kind of a path and reports it: a log line when it is what was asked for, a log line
 * with a warning box when it is not.
 */
#include "PathCheck.h"

#include "Paths.h"

namespace excel {

bool CheckPath(Reporter& reporter, const std::string& path, bool isDirectory) {
    const PathKind kind = KindOfPath(path);
    if (isDirectory) {
        if (kind == PathKind::Directory) {
            reporter.WriteLog("  Directory " + Quoted(path) + " exists");
            return false;
        }
        reporter.ReportError("Директория " + Quoted(path) + " не найдена", "  Directory " + Quoted(path) + " not found",
                             DialogType::Warning);
        return true;
    }
    // The kind must match exactly: a directory where a file is wanted, or a path that cannot be
    // examined, is reported as not found.
    if (kind == PathKind::File) {
        reporter.WriteLog("  File " + Quoted(path) + " exists");
        return false;
    }
    ReportMissingFile(reporter, path);
    return true;
}

void ReportMissingFile(Reporter& reporter, const std::string& path) {
    reporter.ReportError("Файл " + Quoted(path) + " не найден", "  File " + Quoted(path) + " not found",
                         DialogType::Warning);
}

}  // namespace excel
