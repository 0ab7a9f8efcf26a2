#include "app/WorkingFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace app {

QString WorkingFolder(const QString& start, const QString& programFolder, const QString& documents) {
    // QDir compares as the file system does: canonical paths where both
    // exist, case-blind on Windows.
    if (documents.isEmpty() || QDir(start) != QDir(programFolder)) return start;
    return QDir::toNativeSeparators(QDir(documents).filePath(QStringLiteral("Планограмма")));
}

void EnterWorkingFolder() {
    const QString folder = WorkingFolder(QDir::currentPath(), QCoreApplication::applicationDirPath(),
                                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (QDir().mkpath(folder)) QDir::setCurrent(folder);
}

}  // namespace app
