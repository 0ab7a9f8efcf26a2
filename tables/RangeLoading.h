#pragma once

// Loading the price workbook and the dated sales workbooks of a date range
// into the working tables, and the range arithmetic on top of them.
//
// Price workbook: code in column A, unit price in column C, from row 2.
// Sales workbook of one date: code in column A, count in column C, from
// row 2. Both lists end at the first row whose column A is blank.

#include "excel/ExcelCom.h"
#include "excel/Reporter.h"
#include "tables/ProgressBar.h"
#include "tables/WorkingTables.h"

#include <QLocale>

#include <string>
#include <vector>

namespace tables {

// What the loaders work with; the window passes itself for reporter and
// progress, tests pass fakes.
struct LoadContext {
    excel::TExcel& excel;
    excel::Reporter& reporter;
    ProgressBar& progress;
    WorkingTables& tables;
    QLocale locale;
};

// The window texts a range load reads, as the controls hold them.
struct RangeInputs {
    std::string dateStart;       // caption of the start date label
    std::string dateFinish;      // caption of the finish date label
    std::string salesDirectory;  // directory of the dated sales workbooks
    std::string extension;       // workbook extension with its dot
    std::string priceFile;       // the price workbook
};

// The workbooks a range load reads: the price workbook, then the sales
// workbook of every date from start to finish. Date captions that are not
// dates name no sales workbook (the load itself reports them).
std::vector<std::string> RangeWorkbooks(const RangeInputs& inputs, const QLocale& locale);

// What a range load did, for a caller that must not show a range of nothing.
struct RangeLoad {
    bool reused = false;         // a computed range was ready; nothing was read
    std::int32_t dates = 0;      // dates from start to finish (0 or less when reversed)
    std::int32_t salesRead = 0;  // sales workbooks read
    bool pricesRead = false;     // the price workbook was read
};

// Loads every date of the range, then the prices, then computes the range;
// does nothing while a computed range is ready. The range is ready (kept for
// later runs) only when its price workbook and at least one of its sales
// workbooks were read. A date text that is not a date throws ConversionError.
// Records left by an earlier load that did not finish (a one-date range, a
// load ended by an error, a range without sales or prices) are dropped
// first: they were counted for other dates and would not fit the new range.
RangeLoad LoadRangeData(const LoadContext& context, const RangeInputs& inputs);

// Reads one sales workbook into the slot DayIndex of the range table; false
// when it is missing or cannot be opened (reported, nothing read).
bool LoadDaySales(const LoadContext& context, const std::string& fileName);

// Reads the price workbook into the goods table; false when it is missing or
// cannot be opened (reported, nothing read).
bool LoadPrices(const LoadContext& context, const std::string& fileName);

}  // namespace tables
