#include "RangeReport.h"

#include "excel/RunFrame.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "window/RangeInputs.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace operations {

namespace {

using excel::Variant;

Variant column(std::int32_t number) { return Variant(number); }

// Codes are 64-bit; one that leaves the 32-bit range is written as a double,
// exact up to 2^53 (every barcode). A code that is no number is written as
// the text it was read as.
Variant codeValue(const tables::GoodsCode& code) {
    if (!code.isNumber()) return Variant(code.text());
    const std::int64_t number = code.number();
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(number));
    return Variant(static_cast<double>(number));
}

std::int32_t dateColumn(std::int32_t day, std::int32_t offset) { return 3 * day + offset; }

void writeRange(excel::TExcel& excel, const tables::WorkingTables& tables, const WindowTexts& texts,
                const QLocale& locale) {
    excel.SetCell(column(1), 1, Variant("Код товара"));
    excel.SetCell(column(2), 1, Variant("Стоимость товара"));
    excel.SetCell(column(3), 1, Variant("Стоимость проданного"));
    excel.SetCell(column(4), 1, Variant("Коэффициент продажи"));
    const QDate start = tables::ParseShortDate(texts.DateStart, locale);
    for (std::int32_t j = 0; j < tables.DayCount; ++j) {
        const std::string date = tables::FormatShortDate(start.addDays(j), locale);
        excel.SetCell(column(dateColumn(j, 5)), 1, Variant("Изменение на дату " + date));
        excel.SetCell(column(dateColumn(j, 6)), 1, Variant("Стоимость проданного на дату " + date));
        excel.SetCell(column(dateColumn(j, 7)), 1, Variant("Коэффициент кол-ва на дату " + date));
    }

    // Only a computed range (two dates or more) has sold values and shares;
    // for one date those cells stay empty rather than show a 0 that reads
    // as "nothing sold". A range computed from no sales workbook at all is
    // not kept for reuse, but its figures are still the ones to show.
    const bool computed = tables.RangeComputed();
    for (std::int32_t i = 0; i < tables.RangeList.size(); ++i) {
        const tables::RangeInfo& record = tables.RangeList[i];
        // Code 0 leaves its row empty; the rows below keep their places. (A
        // code that is no number is no 0: it is written as its text.)
        if (record.Code == 0) continue;
        const std::int32_t row = i + 2;
        if (record.Code < 0) {
            excel.SetCell(column(1), row, Variant("Всего"));
            excel.SetCell(column(2), row, Variant(std::int32_t{0}));
        } else {
            // A computed range shows the price its sold values were computed
            // with: the goods table may have been emptied or refilled since
            // (a keep-goods run) while the range is reused.
            const std::int32_t goods = tables.FindGoodsByCode(record.Code);
            const double price = computed ? record.Price : goods < 0 ? 0.0 : tables.SklList[goods].Price;
            excel.SetCell(column(1), row, codeValue(record.Code));
            excel.SetCell(column(2), row, Variant(price));
        }
        if (computed) {
            excel.SetCell(column(3), row, Variant(record.SoldTotal));
            excel.SetCell(column(4), row, Variant(record.SalesRatio));
        }
        for (std::int32_t j = 0; j < tables.DayCount; ++j) {
            const auto slot = static_cast<std::size_t>(j);
            if (slot < record.DayChanges.size())
                excel.SetCell(column(dateColumn(j, 5)), row, Variant(record.DayChanges[slot]));
            if (computed && slot < record.DayValues.size()) {
                excel.SetCell(column(dateColumn(j, 6)), row, Variant(record.DayValues[slot].SoldValue));
                excel.SetCell(column(dateColumn(j, 7)), row, Variant(record.DayValues[slot].CountRatio));
            }
        }
    }
}

}  // namespace

void RangeReport(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables, const WindowTexts& texts,
                 const QLocale& locale) {
    excel::OperationRun run;
    run.startLine = "Run operation creating range of changes";
    run.pathChecks = {{texts.E_price, false}};
    run.resultName = texts.E_resultRange;
    run.protectedInputs = tables::RangeWorkbooks(RangeInputsOf(texts), locale);
    run.readInputs = [&] {
        tables::LoadContext context{excel, window, window, tables, locale};
        const tables::RangeLoad load = tables::LoadRangeData(context, RangeInputsOf(texts));
        // Each date that could not be read has had its box; a report of no
        // sales at all would only replace the last good one.
        if (!load.reused && load.dates > 0 && load.salesRead == 0) {
            window.ReportError("Не удалось прочитать ни одного файла продаж за даты с " + texts.DateStart + " по " +
                                   texts.DateFinish + ". Отчёт не сохранён.",
                               "    no sales workbook of the range could be read, report not saved",
                               excel::DialogType::Warning);
            return false;
        }
        return true;
    };
    run.resultSize = [&] {
        // The header row and one row per record (a record of code 0 keeps
        // its empty row); four columns, then three per date.
        return excel::SheetSize{tables.RangeList.size() + std::int64_t{1}, dateColumn(std::max(tables.DayCount, 0), 4)};
    };
    run.activation = excel::ResultActivation::NewBook;
    excel::SetOpenFileTexts(run, texts.E_resultRange);
    run.fillResult = [&] { writeRange(excel, tables, texts, locale); };
    run.save = excel::ResultSave::SaveBookAs;

    excel::RunFrame(excel, window).Run(run);
}

}  // namespace operations
