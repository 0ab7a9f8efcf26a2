// A new user's first start: the sample shop made by scripts/sample-shop.sh,
// the window opened in it, and each of the four operation buttons clicked,
// against a real LibreOffice. Every operation must finish without a message
// box and leave its workbook, which is opened again and read.

#include "SampleShop.h"

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "app/log/Clock.h"
#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/uno/LibreOfficeServer.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using excel::Variant;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The formula colours of the sample settings, red in the low byte.
constexpr std::int32_t kRule1Color = 0x99CCFF;
constexpr std::int32_t kRule2Color = 0xCCFFCC;
constexpr std::int32_t kRule3Color = 0xFFCC99;

// The places of the sample planogram whose goods are out of stock today, or
// that are free.
const std::vector<int> kEmptiedPlaces = {11, 12, 13, 16, 21, 22, 23, 32, 43, 44, 51,
                                         52, 53, 64, 73, 74, 76, 77, 81, 82, 96};

struct Place {
    int col;
    int row;
};

Place PlaceOf(int num) {
    static const int groupBase[] = {1, 10, 19};  // columns before B, K and T
    const int i = num - 1;
    return {groupBase[i / 32] + i % 8 + 1, 8 + 3 * ((i % 32) / 8)};
}

std::string Text(excel::TExcel& excel, int col, int row) {
    const Variant v = excel.GetCell(Variant(col), row);
    return v.isText() ? v.asText() : std::string();
}

double Number(excel::TExcel& excel, int col, int row) {
    const Variant v = excel.GetCell(Variant(col), row);
    return v.isNumber() ? v.toDouble() : -1;
}

std::int32_t Fill(excel::TExcel& excel, int col, int row) {
    const excel::DispatchPtr cell = excel.Server->get("Cells", {Variant(row), Variant(col)}).asObject();
    return cell->get("Interior").asObject()->get("Color").toInt32();
}

class SampleShop : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        app::Dialogs::reset();
        app::Dialogs::setUnattended(true);
        excel::uno::OfficeOptions options;
        options.recoveryDirectory = temp.path() / "unsaved";
        excel::uno::RegisterLibreOfficeServer(options);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");
        shop = QString::fromStdString(temp.file("Пример магазина"));
        const QString failure = sampleshop::MakeSampleShop(shop, QStringLiteral("ru_RU.UTF-8"));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        app::Dialogs::reset();
        QLocale::setDefault(QLocale::system());
    }

    QString file(const QString& name) const { return QDir(shop).filePath(name); }

    QByteArray log() const {
        QFile f(file(QStringLiteral("processing.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Clicks the button and expects its run to end without any box.
    void click(QPushButton* button) {
        SCOPED_TRACE(button->objectName().toStdString());
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        const auto shown = app::Dialogs::takeShown();
        for (const app::DialogRequest& box : shown) ADD_FAILURE() << "box: " << box.text.toStdString();
    }

    testsupport::TempDir temp;
    QString shop;
    sampleshop::ShellRecorder shell;
    const excel::GlobalExcelScope globalExcel;
};

TEST_F(SampleShop, EveryButtonMakesItsWorkbookOnFirstStart) {
    auto form = std::make_unique<app::TForm1>(app::Clock::system(), shop);
    // The settings of the sample: its own workbooks, absolute paths.
    EXPECT_EQ(form->E_planogram->text(), file(QStringLiteral("Витрина.xlsx")));
    EXPECT_EQ(form->E_sklad->text(), file(QStringLiteral("Склад/") + form->DateTwo->text() + ".xlsx"));
    EXPECT_EQ(form->L_Formula->count(), 3);
    const std::string planogramOut = form->E_result->text().toStdString();
    const std::string stockOut = form->E_resultList->text().toStdString();
    const std::string rangeOut = form->E_resultRange->text().toStdString();
    const std::string afterKeep = temp.file("после проверки.xlsx");

    // Keep goods in stock.
    click(form->Button3);
    EXPECT_TRUE(log().contains("]:       Count list = 21\r\n")) << log().toStdString();
    std::vector<int> emptied;
    for (const tables::PlaceInfo& place : form->Tables.PlaceList) emptied.push_back(place.Num);
    EXPECT_THAT(emptied, ElementsAreArray(kEmptiedPlaces));
    ASSERT_EQ(excel::KindOfPath(planogramOut), excel::PathKind::File);
    fs::copy_file(excel::Utf8Path(planogramOut), excel::Utf8Path(afterKeep));

    // The price update on that output.
    click(form->Button5);
    EXPECT_FALSE(form->Button5->isEnabled());

    // The two reports.
    click(form->Button6);
    click(form->Button12);
    ASSERT_EQ(excel::KindOfPath(stockOut), excel::PathKind::File);
    ASSERT_EQ(excel::KindOfPath(rangeOut), excel::PathKind::File);

    // Each result went to the shell, and only the results.
    EXPECT_EQ(shell.opened, (QStringList{QString::fromStdString(planogramOut), QString::fromStdString(planogramOut),
                                         QString::fromStdString(stockOut), QString::fromStdString(rangeOut)}));
    const QString dateOne = form->DateOne->text();
    const QString dateTwo = form->DateTwo->text();
    const QString dateStart = form->DateStart->text();
    form->close();
    form.reset();
    EXPECT_TRUE(log().endsWith("]: Close program\r\n"));
    EXPECT_FALSE(log().contains("not found")) << log().toStdString();

    excel::TExcel excel;
    ASSERT_TRUE(excel.Connect());

    // After keep goods: the emptied places are blank, the others as they were.
    ASSERT_TRUE(excel.OpenBook(afterKeep));
    for (int num = 1; num <= 96; ++num) {
        SCOPED_TRACE("place " + std::to_string(num));
        const Place p = PlaceOf(num);
        const bool wasEmptied = std::count(kEmptiedPlaces.begin(), kEmptiedPlaces.end(), num) > 0;
        EXPECT_EQ(excel.GetCell(Variant(p.col), p.row).isNumber(), !wasEmptied);
    }
    EXPECT_EQ(Text(excel, 2, 9), "Комета С1");  // place 1 kept
    EXPECT_EQ(Number(excel, 2, 10), 1990);
    EXPECT_EQ(Text(excel, 2, 4), "Раскладка на " + dateTwo.toStdString() + "; цены в рублях");
    excel.CloseBook();

    // After the price update: every emptied place holds goods again; the
    // formula goods sit in the middle zones with changed, coloured prices.
    ASSERT_TRUE(excel.OpenBook(planogramOut));
    std::map<std::int32_t, int> colours;
    for (const int num : kEmptiedPlaces) {
        SCOPED_TRACE("place " + std::to_string(num));
        const Place p = PlaceOf(num);
        EXPECT_EQ(Number(excel, p.col, p.row), num);
        EXPECT_FALSE(Text(excel, p.col, p.row + 1).empty());
        EXPECT_GT(Number(excel, p.col, p.row + 2), 0);
        ++colours[Fill(excel, p.col, p.row + 2)];
    }
    EXPECT_EQ(colours[kRule1Color], 4);
    EXPECT_EQ(colours[kRule2Color], 8);
    EXPECT_EQ(colours[kRule3Color], 3);
    const Place p16 = PlaceOf(16), p44 = PlaceOf(44), p11 = PlaceOf(11), p21 = PlaceOf(21);
    EXPECT_EQ(Text(excel, p16.col, p16.row + 1), " Гелиос M20 128 ГБ");  // not sold today: -15 %
    EXPECT_DOUBLE_EQ(Number(excel, p16.col, p16.row + 2), 11490 * 0.85);
    EXPECT_EQ(Fill(excel, p16.col, p16.row + 2), kRule1Color);
    EXPECT_EQ(Text(excel, p44.col, p44.row + 1), " Вега X2 Lite 64 ГБ");  // plenty and cheap: -10 %
    EXPECT_DOUBLE_EQ(Number(excel, p44.col, p44.row + 2), 9490 * 0.9);
    EXPECT_EQ(Text(excel, p11.col, p11.row + 1), " Орбита Z 256 ГБ");  // dear: +5 %
    EXPECT_DOUBLE_EQ(Number(excel, p11.col, p11.row + 2), 34990 * 1.05);
    EXPECT_EQ(Text(excel, p21.col, p21.row + 1), " Нова 9S 128 ГБ");  // no formula: its own price
    EXPECT_EQ(Number(excel, p21.col, p21.row + 2), 9990);
    excel.CloseBook();

    // The warehouse changes between yesterday and today: phones only.
    ASSERT_TRUE(excel.OpenBook(stockOut));
    EXPECT_EQ(Text(excel, 1, 1), "Товар");
    EXPECT_EQ(Text(excel, 2, 1), dateOne.toStdString());
    EXPECT_EQ(Text(excel, 3, 1), dateTwo.toStdString());
    EXPECT_EQ(Text(excel, 4, 1), "Разница");
    EXPECT_EQ(Text(excel, 1, 2), "Тел. Альта A1 32 ГБ");
    EXPECT_EQ(Number(excel, 2, 2), 16);
    EXPECT_EQ(Number(excel, 3, 2), 14);
    EXPECT_EQ(Number(excel, 4, 2), -2);
    EXPECT_EQ(Text(excel, 1, 17), "Тел. Нова 10 128 ГБ");  // delivered today
    EXPECT_EQ(Number(excel, 2, 17), 0);
    EXPECT_EQ(Number(excel, 4, 17), 6);
    EXPECT_TRUE(excel.GetCell(Variant(1), 18).isEmpty());
    for (int row = 2; row <= 17; ++row) EXPECT_EQ(Text(excel, 1, row).rfind("Тел. ", 0), 0u) << row;
    excel.CloseBook();

    // The week's sales: 4 columns, 3 for each of the eight dates, a totals row.
    ASSERT_TRUE(excel.OpenBook(rangeOut));
    EXPECT_EQ(Text(excel, 1, 1), "Код товара");
    EXPECT_EQ(Text(excel, 5, 1), "Изменение на дату " + dateStart.toStdString());
    EXPECT_EQ(Text(excel, 28, 1), "Коэффициент кол-ва на дату " + dateTwo.toStdString());
    EXPECT_EQ(Number(excel, 1, 2), 100101);
    EXPECT_EQ(Number(excel, 2, 2), 5490);
    int totals = 0;
    for (int row = 2; row < 60 && !totals; ++row)
        if (Text(excel, 1, row) == "Всего") totals = row;
    ASSERT_GT(totals, 2);
    EXPECT_EQ(Number(excel, 26, totals), 35);  // everything sold today
    EXPECT_EQ(Number(excel, 4, totals), 1);
    excel.CloseBook();
    excel.Disconnect();
}

// A run that fails on the office leaves the office's reason in the log, on
// the line right after the report's, stamped and ended as every line; the
// password that every open passes is not in the log. The result's directory
// is a regular file, which stops root as well.
TEST_F(SampleShop, AFailedRunLeavesTheOfficesReasonInTheLog) {
    auto form = std::make_unique<app::TForm1>(app::Clock::system(), shop);
    const QString notADirectory = file(QStringLiteral("обычный файл"));
    {
        QFile plain(notADirectory);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    form->E_resultList->setText(notADirectory + QStringLiteral("/Изменения.xlsx"));

    QTest::mouseClick(form->Button6, Qt::LeftButton);

    const auto shown = app::Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Не удалось создать новый документ"));
    const QByteArray text = log();
    const QList<QByteArray> lines = text.split('\n');
    const auto failed = std::find_if(lines.begin(), lines.end(),
                                     [](const QByteArray& line) { return line.endsWith("]:     File not create\r"); });
    ASSERT_NE(failed, lines.end()) << text.toStdString();
    ASSERT_LT(std::distance(lines.begin(), failed) + 2, lines.size());
    const QByteArray reason = *(failed + 1);
    const qsizetype textStart = reason.indexOf("]: ") + 3;
    EXPECT_TRUE(reason.startsWith('[')) << reason.toStdString();
    EXPECT_TRUE(reason.mid(textStart).startsWith("    Reason: ")) << reason.toStdString();
    EXPECT_TRUE(reason.contains(notADirectory.toUtf8())) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith('\r')) << reason.toStdString();
    EXPECT_TRUE((failed + 2)->endsWith("]:   Close programm \"MS Excel\"\r")) << text.toStdString();
    EXPECT_FALSE(text.contains(excel::kNoPassword));
    form->close();
}

}  // namespace
