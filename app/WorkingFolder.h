#pragma once

// The folder the program works in, where settings.ini and processing.log
// live: the folder it is started in, except its own program folder.

#include <QString>

namespace app {

// `start` unless it is `programFolder`: a program folder is shared by every
// user and takes no files from them (Program Files), so a program started
// there (the installed shortcuts start it there) works in
// `documents`\Планограмма. With no `documents` known, `start`.
QString WorkingFolder(const QString& start, const QString& programFolder, const QString& documents);

// Makes WorkingFolder() of the current folder, this program's folder and the
// user's Documents the current folder, creating it on the first start. Left
// where it is when the folder cannot be made; the log and the settings then
// report the folder they cannot write. Needs the application object.
void EnterWorkingFolder();

}  // namespace app
