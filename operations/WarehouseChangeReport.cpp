#include "WarehouseChangeReport.h"

#include "excel/RunFrame.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace operations {

namespace {

using excel::Variant;

const char* const kReportColumns[] = {"A", "B", "C", "D"};

// Counts are 32-bit; a sum that would leave that range stops at its edge
// instead of overflowing.
std::int32_t addClamped(std::int32_t sum, std::int32_t count) {
    const std::int64_t wide = std::int64_t{sum} + count;
    if (wide > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (wide < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(wide);
}

// The difference of two 32-bit counts may need 33 bits.
Variant difference(std::int32_t count1, std::int32_t count2) {
    const std::int64_t wide = std::int64_t{count2} - count1;
    if (wide >= std::numeric_limits<std::int32_t>::min() && wide <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(wide));
    return Variant(static_cast<double>(wide));
}

// Header row, one row per changed goods in table order, then the rows that
// an earlier, longer report left below are blanked: they would read as
// changes between these dates. Columns beyond D are the user's own.
void writeChanges(excel::TExcel& excel, excel::Reporter& reporter, const tables::WorkingTables& tables,
                  const WindowTexts& texts) {
    const std::int32_t previousLastRow = excel.LastRow();

    excel.SetCell(Variant("A"), 1, Variant("Товар"));
    excel.SetCell(Variant("B"), 1, Variant(texts.DateOne));
    excel.SetCell(Variant("C"), 1, Variant(texts.DateTwo));
    excel.SetCell(Variant("D"), 1, Variant("Разница"));

    std::int32_t row = 2;
    for (const tables::ChangeInfo& change : tables.ChangeList) {
        if (change.Count1 == change.Count2) continue;
        const std::string name = change.Name.toStdString();
        excel.SetCell(Variant("A"), row, Variant(name));
        excel.SetCell(Variant("B"), row, Variant(change.Count1));
        excel.SetCell(Variant("C"), row, Variant(change.Count2));
        excel.SetCell(Variant("D"), row, difference(change.Count1, change.Count2));
        reporter.WriteLog("        " + excel::Quoted(name) + " count " + std::to_string(change.Count1) + " => " +
                          std::to_string(change.Count2));
        ++row;
    }

    for (std::int32_t stale = row; stale <= previousLastRow; ++stale)
        for (const char* column : kReportColumns) excel.SetCell(Variant(column), stale, Variant());
}

}  // namespace

WarehouseComparison::WarehouseComparison(excel::TExcel& excel, tables::WorkingTables& tables, QLocale locale)
    : tables_(tables), stock_(excel, locale) {}

void WarehouseComparison::OnChangeRow(std::int32_t row) {
    const std::optional<std::string> name = stock_.GoodsName(row);
    if (!name) return;
    // An empty or fractional count, or a text, parses as 0 and adds nothing.
    const std::int32_t count = stock_.Count(row);
    AddChange(QString::fromStdString(*name), count);
}

std::string WarehouseComparison::OnChangeCountText() const { return std::to_string(tables_.ChangeList.size()); }

void WarehouseComparison::reindexIfStale() const {
    if (indexedRecords_ == tables_.ChangeList.size()) return;
    index_.clear();
    const auto& list = tables_.ChangeList;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!index_.contains(list[i].Key)) index_.insert(list[i].Key, static_cast<std::int32_t>(i));
    indexedRecords_ = list.size();
}

std::int32_t WarehouseComparison::FindChange(const QString& name) const {
    if (tables_.ChangeList.empty()) return -1;
    reindexIfStale();
    return index_.value(tables::LowerCase(name), -1);
}

void WarehouseComparison::AddChange(const QString& name, std::int32_t count) {
    if (count == 0) return;
    reindexIfStale();
    // One key and one lookup a row: every goods row of both tables comes here.
    QString key = tables::LowerCase(name);
    std::int32_t index = index_.value(key, -1);
    if (index < 0) {
        index = static_cast<std::int32_t>(tables_.ChangeList.size());
        index_.insert(key, index);
        tables::ChangeInfo record;
        record.Name = name;
        record.Key = std::move(key);
        tables_.ChangeList.push_back(std::move(record));
        indexedRecords_ = tables_.ChangeList.size();
    }
    tables::ChangeInfo& change = tables_.ChangeList[static_cast<std::size_t>(index)];
    if (tables_.FirstFile) change.Count1 = addClamped(change.Count1, count);
    else change.Count2 = addClamped(change.Count2, count);
}

void WarehouseComparison::Clear() {
    tables_.ChangeList.clear();
    index_.clear();
    indexedRecords_ = 0;
}

void WarehouseChangeReport(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables,
                           const WindowTexts& texts, const QLocale& locale) {
    const std::string firstBook = tables::FindDatedWorkbook(texts.E_dirData, texts.DateOne, texts.CBDate);
    const std::string secondBook = tables::FindDatedWorkbook(texts.E_dirData, texts.DateTwo, texts.CBDate);
    WarehouseComparison comparison(excel, tables, locale);

    const auto readStockList = [&](const std::string& fileName) {
        return tables::ReadSheetList(
            excel, window, locale, fileName, [&](std::int32_t row) { comparison.OnChangeRow(row); },
            [&] { return comparison.OnChangeCountText(); });
    };

    excel::OperationRun run;
    run.startLine = "Run operation Testing Sklad";
    run.pathChecks = {{texts.E_dirData, true}, {firstBook, false}, {secondBook, false}};
    run.resultName = texts.E_resultList;
    run.protectedInputs = {firstBook, secondBook};
    run.beforeConnect = [&] { comparison.Clear(); };
    run.readInputs = [&] {
        window.SetPosition(0);
        window.SetMax(3);
        // A table that could not be read is not an empty one: comparing
        // against it would list every goods of the other date as changed.
        tables.FirstFile = true;
        if (!readStockList(firstBook)) return false;
        window.StepIt();
        tables.FirstFile = false;
        if (!readStockList(secondBook)) return false;
        window.StepIt();
        if (tables.ChangeList.empty()) {
            window.ReportError("Изменений не зафиксированно", "    Files equevalents", excel::DialogType::Confirmation);
            return false;
        }
        return true;
    };
    run.resultSize = [&] {
        // The header row and one row per changed goods, in columns A to D.
        const auto changed = std::count_if(tables.ChangeList.begin(), tables.ChangeList.end(),
                                           [](const tables::ChangeInfo& c) { return c.Count1 != c.Count2; });
        return excel::SheetSize{std::int64_t{1} + changed, std::size(kReportColumns)};
    };
    run.activation = excel::ResultActivation::OpenBook;
    run.activationPath = texts.E_resultList;
    run.activeLogLine = "    new file excel";
    run.notActiveBoxText = "Не удалось создать новый документ";
    run.notActiveLogText = "    File not create";
    run.fillResult = [&] {
        writeChanges(excel, window, tables, texts);
        window.StepIt();
    };
    run.save = excel::ResultSave::SaveBook;

    excel::RunFrame(excel, window).Run(run);
}

}  // namespace operations
