// Prints the dates that the window shows on its first start, in the regional
// short date format, exactly as the program writes them into the names of
// dated workbooks: a week ago (the range's start) through today, one a line,
// oldest first. The sample shop's stock and sales workbooks are named with
// them, so that every button finds its files in any region.

#include "tables/RegionalFormat.h"

#include <QDate>
#include <QLocale>

#include <cstdio>

int main() {
    const QDate today = QDate::currentDate();
    const QLocale locale = QLocale::system();
    for (int back = 7; back >= 0; --back)
        std::printf("%s\n", tables::FormatShortDate(today.addDays(-back), locale).c_str());
    return 0;
}
