#include "KeepGoodsInStock.h"

#include "excel/RunFrame.h"
#include "tables/Planogram.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "tables/SheetListReader.h"
#include "tables/StockRows.h"

#include <optional>
#include <string>

namespace operations {

namespace {

// The goods mark, which a display name drops when it begins with it.
const QString kMarkPrefix = QString::fromUtf8(tables::kGoodsMark);

// Stock sums wrap instead of overflowing into undefined behaviour.
std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

bool isBlankChar(QChar c) { return c.unicode() <= 32; }

// The middle of the run: the stock row callbacks and the place scan.
class KeepGoodsRun {
public:
    KeepGoodsRun(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables, const QLocale& locale)
        : window_(window),
          tables_(tables),
          stock_(excel, locale),
          planogram_(excel, tables::RegionalTextFormat(locale)) {}

    // One stock row: only goods rows count.
    void OnGoodsRow(std::int32_t row) {
        const std::optional<std::string> name = stock_.GoodsName(row);
        if (!name) return;
        const tables::GoodsCode code = stock_.Code(row);
        const std::int32_t count = stock_.Count(row);
        AddStock(tables_, QString::fromStdString(*name), count, code);
    }

    std::string OnGoodsCountText() const { return std::to_string(tables_.SklList.size()); }

    void ScanPlaces() {
        for (const tables::PlaceInfo& place : tables::PlanogramPlaces()) {
            // A first cell of blanks still marks an occupied place.
            if (planogram_.NumberText(place).empty()) continue;
            const std::string name = planogram_.NameText(place);
            // Rows of +1 and -1, or a negative balance, leave an entry
            // whose goods are not in stock: its place is emptied too.
            if (tables_.FindGoodsInStock(QString::fromStdString(name)) != -1) continue;
            window_.WriteLog("        is not " + excel::Quoted(name));
            AddPlace(tables_, place.Col, place.Row, place.Num);
            planogram_.Clear(place);
        }
    }

private:
    OperationWindow& window_;
    tables::WorkingTables& tables_;
    tables::StockRowReader stock_;
    tables::PlanogramSheet planogram_;
};

}  // namespace

QString GoodsDisplayName(const QString& stockName) {
    qsizetype start = 0;
    while (start < stockName.size() && isBlankChar(stockName.at(start))) ++start;
    // Only a real prefix is cut: a blind cut of four characters turned
    // "  Тел. Nokia" into ". Nokia" and ate the start of names without it.
    if (!QStringView(stockName).mid(start).startsWith(kMarkPrefix)) return stockName;
    return stockName.mid(start + kMarkPrefix.size());
}

void AddStock(tables::WorkingTables& tables, const QString& name, std::int32_t count, const tables::GoodsCode& code) {
    if (count == 0) return;
    // Goods without a code are told apart by their names: one blank code for
    // all of them would make them one goods.
    const tables::GoodsCode key =
        code.isBlank() ? tables::GoodsCode::OfName(GoodsDisplayName(name).toStdString()) : code;
    const std::int32_t index = tables.FindGoodsByCode(key);
    if (index == -1) {
        tables::SklInfo entry;
        entry.Name = GoodsDisplayName(name);
        entry.Key = tables::LowerCase(entry.Name);
        entry.Count = count;
        entry.Code = key;
        tables.SklList.Append(std::move(entry));
        return;
    }
    tables::SklInfo& entry = tables.SklList[index];
    entry.Count = addWrapping(entry.Count, count);
    if (entry.Key.isEmpty()) {  // the entry was created by a price
        entry.Name = GoodsDisplayName(name);
        entry.Key = tables::LowerCase(entry.Name);
    }
}

void AddPlace(tables::WorkingTables& tables, std::int32_t col, std::int32_t row, std::uint16_t num) {
    tables.PlaceList.push_back({col, row, num});
}

void KeepGoodsInStock(excel::TExcel& excel, OperationWindow& window, tables::WorkingTables& tables,
                      const WindowTexts& texts, const QLocale& locale) {
    KeepGoodsRun middle(excel, window, tables, locale);

    excel::OperationRun run;
    run.startLine = "Run operation Testing and Deleting";
    run.pathChecks = {{texts.E_planogram, false}, {texts.E_sklad, false}, {texts.E_price, false}};
    run.resultName = texts.E_result;
    // Writing the output over the planogram itself is allowed: the planogram
    // is opened, changed and saved under the result name anyway.
    run.protectedInputs = {texts.E_sklad, texts.E_price};

    // Whatever an earlier run left for the price update is gone with this
    // click, also when the run is refused: the fields may no longer name
    // the workbook whose places it emptied.
    tables.KeptPlanogram.clear();
    window.SetButton5Enabled(false);
    run.beforeConnect = [&] {
        tables.SklList.Clear();
        tables.PlaceList.clear();
    };
    run.readInputs = [&] {
        // A stock table that could not be read is not an empty one: going on
        // would empty every place of the planogram.
        if (!tables::ReadSheetList(
                excel, window, locale, texts.E_sklad, [&](std::int32_t row) { middle.OnGoodsRow(row); },
                [&] { return middle.OnGoodsCountText(); }))
            return false;
        tables::LoadContext prices{excel, window, window, tables, locale};
        tables::LoadPrices(prices, texts.E_price);
        return true;
    };

    run.activation = excel::ResultActivation::OpenBook;
    run.activationPath = texts.E_planogram;
    // Saved over itself, the planogram is the result and is opened for writing.
    run.activationReadOnly = !excel::IsSameFile(texts.E_result, texts.E_planogram);
    excel::SetOpenFileTexts(run, texts.E_planogram);

    run.fillResult = [&] {
        middle.ScanPlaces();
        if (!tables.PlaceList.empty()) tables.KeptPlanogram = texts.E_result;
        window.SetButton5Enabled(!tables.PlaceList.empty());
    };
    run.save = excel::ResultSave::SaveBookAs;

    excel::RunFrame(excel, window).Run(run);
}

}  // namespace operations
