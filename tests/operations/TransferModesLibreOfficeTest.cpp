// Each operation run twice on the same real inputs against LibreOffice, once
// moving cells one by one and once in bulk as the program ships: the written
// workbooks must agree cell by cell in value, kind, formula, formatting,
// comments, links and validation, and the runs in what they logged. The
// planogram carries what shops keep on their place cells: comments, links, a
// validation list, a conditional format, a cell style, unlocked cells, and a
// place number that is a formula over the place before it.

#include "OfficeWorkbooks.h"

#include "support/RecordingWindow.h"
#include "support/TempDir.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/uno/LibreOfficeServer.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"
#include "tables/WorkingTables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using excel::Transfer;
using operationstest::Dump;
using operationstest::Fixtures;
using testsupport::RecordingWindow;
using ::testing::IsEmpty;

const Transfer kModes[] = {Transfer::PerCell, Transfer::Bulk};

const char* modeName(Transfer transfer) { return transfer == Transfer::Bulk ? "bulk" : "cells"; }

std::string compact(const QJsonValue& value) {
    if (value.isUndefined()) return "(none)";
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// Every cell of one dump against the other, each difference named.
void expectSameWorkbook(const QJsonObject& bulk, const QJsonObject& cells, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(bulk.isEmpty());
    ASSERT_FALSE(cells.isEmpty());
    EXPECT_EQ(compact(bulk["merged"]), compact(cells["merged"]));
    EXPECT_EQ(compact(bulk["conditions"]), compact(cells["conditions"]));
    const QJsonObject bulkCells = bulk["cells"].toObject();
    const QJsonObject cellCells = cells["cells"].toObject();
    EXPECT_EQ(bulkCells.size(), cellCells.size());
    for (auto it = cellCells.begin(); it != cellCells.end(); ++it)
        EXPECT_EQ(compact(bulkCells[it.key()]), compact(it.value())) << it.key().toStdString();
}

int count(const QJsonObject& dump, const char* property) {
    int n = 0;
    const QJsonObject cells = dump["cells"].toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) n += it.value().toObject().contains(property) ? 1 : 0;
    return n;
}

class TransferModes : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { operationstest::UseLibreOfficeAsExcel(); }

    void SetUp() override {
        QLocale::setDefault(locale);
        ASSERT_TRUE(fs::exists(Fixtures() / ".complete"));
    }

    std::string ext() const { return GetParam(); }
    // The range report over the two days of the sales fixture.
    operations::WindowTexts rangeReportTexts() const {
        operations::WindowTexts texts;
        texts.E_dirData2 = dir.file("Продажи");
        texts.CBDate2 = ".xlsx";
        texts.DateStart = "01.11.2013";
        texts.DateFinish = "02.11.2013";
        texts.E_resultRange = dir.file("Диапазон" + ext());
        return texts;
    }

    // A fresh copy of a made workbook or folder under the given name.
    std::string copy(const std::string& fixture, const std::string& name) {
        const fs::path target = dir.path() / excel::Utf8Path(name);
        fs::remove_all(target);
        fs::copy(Fixtures() / fixture, target, fs::copy_options::recursive);
        return excel::PathUtf8(target);
    }

    // Runs each mode on fresh copies of the inputs (the same paths, so the
    // logs compare as they are) and keeps what it wrote under the mode's
    // name: result -> "<mode> <result>".
    struct Run {
        RecordingWindow window;
        tables::WorkingTables tables;
        std::map<std::string, std::string> kept;  // result path -> copy of it
    };
    std::map<Transfer, Run> runBoth(const std::function<void(excel::TExcel&, Run&)>& operation,
                                    const std::function<void()>& freshInputs, const std::vector<std::string>& results) {
        std::map<Transfer, Run> runs;
        for (const Transfer transfer : kModes) {
            freshInputs();
            for (const std::string& result : results) fs::remove(excel::Utf8Path(result));
            excel::TExcel excel({}, transfer);  // through the registry, as the program
            Run& run = runs[transfer];
            operation(excel, run);
            for (const std::string& result : results) {
                const fs::path from = excel::Utf8Path(result);
                const fs::path to =
                    from.parent_path() / (std::string(modeName(transfer)) + " " + from.filename().string());
                fs::copy_file(from, to, fs::copy_options::overwrite_existing);
                run.kept[result] = excel::PathUtf8(to);
            }
        }
        EXPECT_EQ(runs[Transfer::Bulk].window.log, runs[Transfer::PerCell].window.log);
        EXPECT_EQ(runs[Transfer::Bulk].window.boxes, runs[Transfer::PerCell].window.boxes);
        return runs;
    }

    // The report of both runs compared; the bulk run's dump, which also
    // starts with the header cell given, for checks of its own.
    QJsonObject expectSameReport(std::map<Transfer, Run>& runs, const std::string& result, const char* header,
                                 const std::string& what) {
        EXPECT_THAT(runs[Transfer::Bulk].window.boxes, IsEmpty());
        const std::string bulk = runs[Transfer::Bulk].kept[result];
        const std::string cells = runs[Transfer::PerCell].kept[result];
        const QJsonObject dumps = Dump({bulk, cells});
        const QJsonObject report = dumps[QString::fromStdString(bulk)].toObject();
        EXPECT_EQ(report["cells"]["A1"]["text"].toString(), QString::fromUtf8(header));
        expectSameWorkbook(report, dumps[QString::fromStdString(cells)].toObject(), what);
        return report;
    }

    QLocale locale{QLocale::Russian, QLocale::Russia};
    testsupport::TempDir dir;
};

// Keep goods in stock, then the price update on its output.
TEST_P(TransferModes, KeepGoodsAndPriceUpdateWriteTheSamePlanogram) {
    operations::WindowTexts texts;
    const auto fresh = [&] {
        texts.E_planogram = copy("planogram-noted" + ext(), "Планограмма" + ext());
        texts.E_sklad = copy("stock" + ext(), "Склад" + ext());
        texts.E_price = copy("price.xlsx", "Прайс.xlsx");
        texts.E_dirData2 = copy("sales", "Продажи");
    };
    fresh();
    texts.CBDate2 = ".xlsx";
    texts.DateStart = "01.11.2013";
    texts.DateFinish = "02.11.2013";
    texts.E_result = dir.file("Планограмма новая" + ext());
    texts.formulas = {"R>=100=>10", "C>20=>5", "R=50=>-20"};
    texts.formulaColors = {0x0000FF, 0x00FF00, 0xFF0000};
    const std::string afterKeep = dir.file("после проверки" + ext());

    auto runs = runBoth(
        [&](excel::TExcel& excel, Run& run) {
            operations::KeepGoodsInStock(excel, run.window, run.tables, texts, locale);
            fs::copy_file(excel::Utf8Path(texts.E_result), excel::Utf8Path(afterKeep),
                          fs::copy_options::overwrite_existing);
            run.window.button5 = true;
            formula::UpdatePrices(excel, run.window, run.tables, texts, locale);
        },
        fresh, {afterKeep, texts.E_result});

    Run& bulk = runs[Transfer::Bulk];
    Run& cells = runs[Transfer::PerCell];
    EXPECT_THAT(bulk.window.boxes, IsEmpty());
    std::vector<int> emptied;
    for (const tables::PlaceInfo& place : bulk.tables.PlaceList) emptied.push_back(place.Num);
    // Place 7's number is empty once place 6 is emptied: it is left alone.
    EXPECT_THAT(emptied, ::testing::UnorderedElementsAre(3, 4, 6, 10, 11, 14, 15, 41, 43));

    const QJsonObject dumps = Dump({texts.E_planogram, bulk.kept[afterKeep], cells.kept[afterKeep],
                                    bulk.kept[texts.E_result], cells.kept[texts.E_result]});
    const QJsonObject input = dumps[QString::fromStdString(texts.E_planogram)].toObject();
    const QJsonObject kept = dumps[QString::fromStdString(bulk.kept[afterKeep])].toObject();
    // The fixture holds what it should, or the comparison proves nothing.
    ASSERT_EQ(count(input, "comment"), 48);
    ASSERT_EQ(count(input, "links"), 2);
    ASSERT_EQ(count(input, "formula"), 1);
    ASSERT_EQ(compact(input["conditions"]), compact(QJsonArray{QJsonArray{"Sheet1.B10:I10", 1}}));

    expectSameWorkbook(kept, dumps[QString::fromStdString(cells.kept[afterKeep])].toObject(), "after keeping goods");
    expectSameWorkbook(dumps[QString::fromStdString(bulk.kept[texts.E_result])].toObject(),
                       dumps[QString::fromStdString(cells.kept[texts.E_result])].toObject(), "after the price update");
    // Every comment stays, on emptied places too, and so does the formula.
    EXPECT_EQ(count(kept, "comment"), 48);
    EXPECT_EQ(kept["cells"]["H8"]["formula"].toString(), QStringLiteral("=IF(G9=\"\";\"\";7)"));
    EXPECT_EQ(kept["cells"]["B8"]["validation"], input["cells"]["B8"]["validation"]);
}

TEST_P(TransferModes, WarehouseChangeReportsAgree) {
    operations::WindowTexts texts;
    texts.E_dirData = dir.file("Склад");
    texts.CBDate = ext();
    texts.DateOne = "05.11.2013";
    texts.DateTwo = "06.11.2013";
    texts.E_resultList = dir.file("Изменения на складе" + ext());
    const auto fresh = [&] {
        fs::create_directories(excel::Utf8Path(texts.E_dirData));
        copy("stock" + ext(), "Склад/05.11.2013" + ext());
        copy("stock-later" + ext(), "Склад/06.11.2013" + ext());
    };
    auto runs =
        runBoth([&](excel::TExcel& excel,
                    Run& run) { operations::WarehouseChangeReport(excel, run.window, run.tables, texts, locale); },
                fresh, {texts.E_resultList});
    const QJsonObject report = expectSameReport(runs, texts.E_resultList, "Товар", "the change report");
    EXPECT_GE(count(report, "kind"), 4 * 5) << "a header and changed goods";
}

TEST_P(TransferModes, RangeReportsAgree) {
    operations::WindowTexts texts = rangeReportTexts();
    const auto fresh = [&] {
        texts.E_price = copy("price.xlsx", "Прайс.xlsx");
        copy("sales", "Продажи");
    };
    auto runs = runBoth(
        [&](excel::TExcel& excel, Run& run) { operations::RangeReport(excel, run.window, run.tables, texts, locale); },
        fresh, {texts.E_resultRange});
    const QJsonObject report = expectSameReport(runs, texts.E_resultRange, "Код товара", "the range report");
    EXPECT_GE(count(report, "kind"), 10 * 4) << "a header, the goods and the totals";
}

// A bulk write into a new workbook leaves the rows' heights to the office
// only where they can change. Written as the program writes them, and with
// the office adjusting the rows of every write as it did before: a new
// workbook filled in blocks of numbers and one-line texts, then a block with
// a text of two lines and texts of other scripts; the list whose names wrap,
// written over; a range report. Each must come out the same, row heights
// included.
TEST_P(TransferModes, RowsAreAsHighAsWhenTheOfficeAdjustsEveryWrite) {
    using excel::Variant;
    const std::string made = dir.file("Новая" + ext());
    const std::string wrapped = dir.file("Перенос" + ext());
    operations::WindowTexts texts = rangeReportTexts();
    const std::vector<std::string> results{made, wrapped, texts.E_resultRange};

    std::map<bool, std::map<std::string, std::string>> kept;  // adjusting every write -> result -> copy
    for (const bool everyWrite : {true, false}) {
        SCOPED_TRACE(everyWrite ? "adjusting every write" : "as the program writes");
        const std::string source = copy("wrapped.xlsx", "Перенос исходный.xlsx");
        texts.E_price = copy("price.xlsx", "Прайс.xlsx");
        copy("sales", "Продажи");
        for (const std::string& result : results) fs::remove(excel::Utf8Path(result));
        excel::uno::OfficeOptions options;
        options.adjustRowsOfEveryWrite = everyWrite;
        excel::TExcel excel([options] { return excel::uno::CreateLibreOfficeApplication(options); }, Transfer::Bulk);

        ASSERT_TRUE(excel.Connect());
        ASSERT_TRUE(excel.NewBook());
        excel.SetCell(Variant(1), 1, Variant("Код товара"));
        excel.SetCell(Variant(2), 1, Variant("Наименование"));
        for (int row = 2; row <= 20; ++row) {
            excel.SetCell(Variant(1), row, Variant(1000 + row));
            excel.SetCell(Variant(2), row, Variant("Тел. Nokia " + std::to_string(row)));
            excel.SetCell(Variant(3), row, Variant(row * 1.5));
        }
        excel.LastRow();  // the block so far leaves before the next
        for (int row = 21; row <= 30; ++row) excel.SetCell(Variant(1), row, Variant(1000 + row));
        excel.SetCell(Variant(2), 25, Variant("Чехол\nсиний"));
        excel.SetCell(Variant(2), 27, Variant("手机壳"));
        excel.SetCell(Variant(2), 29, Variant("هاتف"));
        excel.LastRow();
        for (int row = 31; row <= 40; ++row) excel.SetCell(Variant(3), row, Variant(row * 0.5));
        ASSERT_TRUE(excel.SaveBookAs(made));
        ASSERT_TRUE(excel.CloseBook());

        ASSERT_TRUE(excel.OpenBook(source));
        for (int row = 1; row <= 8; ++row) {
            excel.SetCell(Variant(1), row, Variant(row * 10));
            excel.SetCell(Variant(2), row,
                          Variant(row % 2 ? std::string("Тел. Xiaomi Redmi 9 чёрный 64 ГБ") : std::string("Чехол")));
            excel.SetCell(Variant(3), row, Variant(row * 2.5));
        }
        ASSERT_TRUE(excel.SaveBookAs(wrapped));
        ASSERT_TRUE(excel.CloseBook());
        excel.Disconnect();

        RecordingWindow window;
        tables::WorkingTables tables;
        operations::RangeReport(excel, window, tables, texts, locale);
        EXPECT_THAT(window.boxes, IsEmpty());

        for (const std::string& result : results) {
            const fs::path from = excel::Utf8Path(result);
            const fs::path to = from.parent_path() / ((everyWrite ? "every " : "shipped ") + from.filename().string());
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
            kept[everyWrite][result] = excel::PathUtf8(to);
        }
    }

    std::vector<std::string> files;
    for (const std::string& result : results) {
        files.push_back(kept[true][result]);
        files.push_back(kept[false][result]);
    }
    const QJsonObject dumps = Dump(files);
    const auto dumpOf = [&](bool everyWrite, const std::string& result) {
        return dumps[QString::fromStdString(kept[everyWrite][result])].toObject();
    };
    const auto height = [&](const std::string& result, int row) {
        return dumpOf(true, result)["rows"].toArray()[row - 1].toArray()[0].toInt();
    };
    // The fixtures hold rows that grew, or the comparison proves nothing.
    EXPECT_GT(height(made, 25), height(made, 24)) << "two lines";
    EXPECT_GT(height(wrapped, 1), height(wrapped, 2)) << "a long name wraps";
    for (const std::string& result : results) {
        const QJsonObject every = dumpOf(true, result);
        const QJsonObject shipped = dumpOf(false, result);
        ASSERT_GT(every["rows"].toArray().size(), 8) << result;
        EXPECT_EQ(compact(shipped["rows"]), compact(every["rows"])) << result << ": the rows' heights";
        expectSameWorkbook(shipped, every, result);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TransferModes, ::testing::Values(".xlsx", ".xls"),
                         [](const ::testing::TestParamInfo<std::string>& format) { return format.param.substr(1); });

}  // namespace
