#include "RangeLoading.h"

#include "excel/PathCheck.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"

namespace tables {

namespace {

const excel::Variant kCodeColumn{std::int32_t{1}};   // column A
const excel::Variant kValueColumn{std::int32_t{3}};  // column C
constexpr std::int32_t kFirstListRow = 2;            // row 1 is a header

// The code of a list row as text, or "" past the end of the list.
std::string codeText(const LoadContext& context, const excel::TextFormat& format, std::int32_t row) {
    const excel::Variant value = context.excel.GetCell(kCodeColumn, row);
    if (value.isEmpty() || value.isNull()) return {};
    std::string text = excel::CellText(value, format);
    return excel::IsBlank(text) ? std::string() : text;
}

std::string salesWorkbook(const RangeInputs& inputs, QDate day, const QLocale& locale) {
    return FindDatedWorkbook(inputs.salesDirectory, FormatShortDate(day, locale), inputs.extension);
}

}  // namespace

std::vector<std::string> RangeWorkbooks(const RangeInputs& inputs, const QLocale& locale) {
    std::vector<std::string> books = {inputs.priceFile};
    try {
        const QDate start = ParseShortDate(inputs.dateStart, locale);
        const QDate finish = ParseShortDate(inputs.dateFinish, locale);
        for (QDate day = start; day <= finish; day = day.addDays(1))
            books.push_back(salesWorkbook(inputs, day, locale));
    } catch (const ConversionError&) {}
    return books;
}

RangeLoad LoadRangeData(const LoadContext& context, const RangeInputs& inputs) {
    WorkingTables& tables = context.tables;
    RangeLoad load;
    if (tables.RangeReady) {
        load.reused = true;
        load.dates = tables.DayCount;
        return load;
    }

    const QDate start = ParseShortDate(inputs.dateStart, context.locale);
    const QDate finish = ParseShortDate(inputs.dateFinish, context.locale);

    tables.ClearRanges();
    tables.DayCount = static_cast<std::int32_t>(start.daysTo(finish) + 1);
    tables.DayIndex = 0;
    context.progress.SetPosition(0);
    context.progress.SetMax(tables.DayCount - 1);
    load.dates = tables.DayCount;

    for (QDate day = start; day <= finish; day = day.addDays(1)) {
        const std::string path = salesWorkbook(inputs, day, context.locale);
        // A missing date is reported and keeps count 0 for every code.
        if (!excel::CheckPath(context.reporter, path, false) && LoadDaySales(context, path)) ++load.salesRead;
        ++tables.DayIndex;
        context.progress.StepIt();
    }

    load.pricesRead = LoadPrices(context, inputs.priceFile);
    tables.ComputeRanges(context.progress);
    // A range without a single sales workbook (a wrong folder or extension),
    // or priced without its price workbook (every value 0), is not kept: once
    // the user puts that right, the next run must read the workbooks instead
    // of reusing a table of nothing.
    if (load.salesRead == 0 || !load.pricesRead) tables.RangeReady = false;
    return load;
}

bool LoadDaySales(const LoadContext& context, const std::string& fileName) {
    if (!OpenInputBook(context.excel, context.reporter, fileName)) return false;
    const excel::TextFormat format = RegionalTextFormat(context.locale);
    std::int32_t row = kFirstListRow;
    for (;; ++row) {
        const std::string code = codeText(context, format, row);
        if (code.empty()) break;
        const std::int32_t count = ParseInt32(excel::CellText(context.excel.GetCell(kValueColumn, row), format));
        if (context.tables.SetDayChange(count, ReadGoodsCode(code)) < 0)
            context.reporter.WriteLog("        row " + std::to_string(row) + " skipped: code -1 is the totals code");
    }
    // The row at which reading stopped, i.e. the rows read + 2.
    context.reporter.WriteLog("        load " + std::to_string(row) + " element");
    CloseInputBook(context.excel, context.reporter, fileName);
    return true;
}

bool LoadPrices(const LoadContext& context, const std::string& fileName) {
    if (!OpenInputBook(context.excel, context.reporter, fileName)) return false;
    const excel::TextFormat format = RegionalTextFormat(context.locale);
    context.progress.SetPosition(0);
    context.progress.SetMax(context.excel.LastRow() - 2);
    for (std::int32_t row = kFirstListRow;; ++row) {
        const std::string code = codeText(context, format, row);
        if (code.empty()) break;
        const double price =
            ParsePrice(excel::CellText(context.excel.GetCell(kValueColumn, row), format), context.locale);
        context.tables.SetPrice(ReadGoodsCode(code), price);
        context.progress.StepIt();
    }
    CloseInputBook(context.excel, context.reporter, fileName);
    return true;
}

}  // namespace tables
