#pragma once

// The workbooks of the planogram tests against LibreOffice, made and read back
// with the office's own API by planogram_workbooks.py (Debian's python3-uno),
// since the adapter offers no borders, merges, comments or validation.

#include <QJsonObject>

#include <filesystem>
#include <string>
#include <vector>

namespace operationstest {

// A Qt application object, if there is none yet, and LibreOffice registered
// as "Excel.Application", as the program registers it.
void UseLibreOfficeAsExcel();

// The folder of the made workbooks: made once per version of the script and
// shared by the test processes.
std::filesystem::path Fixtures();

// Cells, formatting, comments, links, validation and conditional formats of
// the first sheet of each file, by file name (see the script); or of the
// sheet that opens active, with its name under "sheet".
QJsonObject Dump(const std::vector<std::string>& files, bool activeSheet = false);

}  // namespace operationstest
