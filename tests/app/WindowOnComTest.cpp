// The whole Windows program end to end: the window in its working folder,
// started as main() starts it (the GUI thread's COM apartment, Excel through
// COM, cells in bulk), with its own settings file and log; Excel is the test
// spreadsheet server, registered as "Excel.Application" in this wine prefix
// only. Each operation button is clicked, and its result is opened through
// the server again and read.

#include "QtPrinters.h"

#include "app/Dialogs.h"
#include "app/SettingsFile.h"
#include "app/Unit1.h"
#include "app/log/ProcessingLog.h"
#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComServers.h"
#include "support/SettableClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using excel::Variant;

// The fixed moment of the run: a Friday, yesterday the leap day; the range
// page covers the week from 23.02.2024.
const QDateTime kNow(QDate(2024, 3, 1), QTime(10, 30, 0));
const char* const kToday = "01.03.2024";
const char* const kYesterday = "29.02.2024";

// Red in the low byte, as the settings file and Excel keep colours.
constexpr std::int32_t kRestockColor = 0x99CCFF;
constexpr std::int32_t kDearColor = 0xFFCC99;
constexpr std::int32_t kNoFill = 0xFFFFFF;

struct Cell {
    int col;
    int row;
    Variant value;
};
using Sheet = std::vector<Cell>;

struct Place {
    int col;
    int row;  // the number's row; name and price below it
};

// Place 1 is B8, place 43 is M11, place 96 is AA17.
Place PlaceOf(int num) {
    static const int groupBase[] = {1, 10, 19};  // columns before B, K and T
    const int i = num - 1;
    return {groupBase[i / 32] + i % 8 + 1, 8 + 3 * ((i % 32) / 8)};
}

Variant Number(double value) { return Variant(value); }

// The shop window: three places whose goods are gone (10 is in no zone, 11
// in the second, 14 in the first), three that stay.
Sheet PlanogramSheet() {
    Sheet sheet{{2, 4, Variant("Витрина магазина")}};
    const auto put = [&](int num, const char* name, double price) {
        const Place p = PlaceOf(num);
        sheet.push_back({p.col, p.row, Number(num)});
        sheet.push_back({p.col, p.row + 1, Variant(name)});
        sheet.push_back({p.col, p.row + 2, Number(price)});
    };
    put(1, "Альта A1", 5490);
    put(10, "Бриз B3", 4990);      // never stocked
    put(11, "Вега X2", 9490);      // sold out today
    put(14, "Сигма S5", 7990);     // never stocked
    put(43, "гелиос m20", 11490);  // in stock: names match in any case
    put(96, "Орбита Z", 34990);
    return sheet;
}

struct StockRow {
    int code;
    const char* name;
    int count;
};

// A stock table: a title, the column-numbering row at row 4, then code (A),
// name (D) and count (P).
Sheet StockSheet(const std::vector<StockRow>& rows) {
    Sheet sheet{{1, 1, Variant("Остатки товаров на складе")},
                {1, 4, Variant("1")},
                {4, 4, Variant("2")},
                {16, 4, Variant("13")}};
    int row = 5;
    for (const StockRow& r : rows) {
        sheet.push_back({1, row, Number(r.code)});
        sheet.push_back({4, row, Variant(r.name)});
        sheet.push_back({16, row, Number(r.count)});
        ++row;
    }
    return sheet;
}

// A list from row 2: code in A, a figure in C.
Sheet CodeList(const char* header, const std::vector<std::pair<int, double>>& rows) {
    Sheet sheet{{1, 1, Variant("Код")}, {3, 1, Variant(header)}};
    int row = 2;
    for (const auto& [code, value] : rows) {
        sheet.push_back({1, row, Number(code)});
        sheet.push_back({3, row, Number(value)});
        ++row;
    }
    return sheet;
}

// The week's sales, from 23.02.2024 to today.
const std::vector<std::vector<std::pair<int, double>>> kWeekSales = {
    {{101, 1}, {105, 1}}, {{101, 2}}, {{101, 1}}, {{101, 1}, {103, 1}},
    {{101, 1}},           {{101, 1}}, {{101, 1}}, {{101, 1}, {104, 2}},
};

// The formulas of the settings file: not sold today and plenty left, 15 %
// off; dear ones 5 % up.
const char* const kSettings =
    "[Open]\r\n"
    "Planogram=Витрина.xlsx\r\n"
    "Sklad=Склад\\01.03.2024.xlsm\r\n"
    "Dir=Склад\r\n"
    "DirReport=Продажи\r\n"
    "Price=Прайс.xlsx\r\n"
    "[Formula]\r\n"
    "Count=2\r\n"
    "Item1=S=0,C>=5=>-15\r\n"
    "Color1=99CCFF\r\n"
    "Item2=R>=20000,C>0=>5\r\n"
    "Color2=FFCC99\r\n";

// Whatever the run hands to the shell, and whether the run still held its
// automation instance then: a result opened in it could vanish with the run.
class ShellRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
    std::vector<bool> serverHeld;

public slots:
    void open(const QUrl& url) {
        opened << QDir::toNativeSeparators(url.toLocalFile());
        serverHeld.push_back(excel::GlobalExcel && excel::GlobalExcel->Server);
    }
};

// The last application object the test server made so far.
std::int32_t LastSession() {
    excel::TExcel probe;
    if (!probe.Connect()) return 0;
    const std::int32_t session = probe.Server->get("SessionId", {}).toInt32();
    probe.Disconnect();
    return session;
}

// A workbook as the server holds it, opened through the server again.
class Workbook {
public:
    explicit Workbook(const QString& path) {
        // OpenBook would make a missing workbook.
        opened_ = excel::KindOfPath(path.toStdString()) == excel::PathKind::File && excel_.Connect() &&
                  excel_.OpenBook(path.toStdString());
    }
    ~Workbook() {
        if (opened_) excel_.CloseBook();
        excel_.Disconnect();
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    bool opened() const { return opened_; }

    std::string text(int col, int row) {
        const Variant v = excel_.GetCell(Variant(col), row);
        return v.isText() ? v.asText() : "<not a text>";
    }
    double number(int col, int row) {
        const Variant v = excel_.GetCell(Variant(col), row);
        return v.isNumber() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
    }
    bool empty(int col, int row) { return excel_.GetCell(Variant(col), row).isEmpty(); }
    std::int32_t fill(int col, int row) {
        const excel::DispatchPtr cell = excel_.Server->get("Cells", {Variant(row), Variant(col)}).asObject();
        return cell->get("Interior", {}).asObject()->get("Color", {}).toInt32();
    }

private:
    excel::TExcel excel_;
    bool opened_ = false;
};

class WindowOnCom : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(apartment.ok()) << "CoInitializeEx: " << apartment.result();
        excel::com::RegisterComServers();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        app::Dialogs::reset();
        app::Dialogs::setUnattended(true);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");

        // A working folder with a Cyrillic name, as the installer's
        // Documents\Планограмма.
        const fs::path folder = temp.path() / excel::Utf8Path("Магазин");
        for (const char* sub : {"Склад", "Продажи"}) fs::create_directories(folder / excel::Utf8Path(sub));
        shop = QString::fromStdString(excel::PathUtf8(folder));
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(shop));

        {
            QFile settings(file(QString::fromLatin1(app::kSettingsFileName)));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(kSettings);
        }
        makeWorkbooks();
    }

    void TearDown() override {
        QDir::setCurrent(previousFolder);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        app::Dialogs::reset();
        QLocale::setDefault(QLocale::system());
        excel::UnregisterServer(excel::kServerProgId);
    }

    // The shop's workbooks, made by the server as the shop's own are.
    void makeWorkbooks() {
        excel::TExcel excel;
        ASSERT_TRUE(excel.Connect()) << "no \"Excel.Application\": is the wine prefix of the tests up?";
        const auto save = [&](const QString& name, const Sheet& cells) {
            ASSERT_TRUE(excel.NewBook());
            for (const Cell& c : cells) excel.SetCell(Variant(c.col), c.row, c.value);
            ASSERT_TRUE(excel.SaveBookAs(file(name).toStdString())) << name.toStdString();
            ASSERT_TRUE(excel.CloseBook());
        };
        save(QStringLiteral("Витрина.xlsx"), PlanogramSheet());
        save(QStringLiteral("Прайс.xlsx"),
             CodeList("Цена", {{101, 5490}, {102, 9490}, {103, 34990}, {104, 9990}, {105, 11490}, {200, 990}}));
        save(stockBook(kYesterday), StockSheet({{101, "Тел. Альта A1 32 ГБ", 16},
                                                {102, "Тел. Вега X2 64 ГБ", 3},
                                                {200, "Чехол универсальный", 30},
                                                {103, "Тел. Орбита Z 256 ГБ", 2},
                                                {104, "Тел. Нова 9S 128 ГБ", 0},
                                                {105, "Тел. Гелиос M20 128 ГБ", 5}}));
        save(stockBook(kToday), StockSheet({{101, "Тел. Альта A1 32 ГБ", 14},
                                            {102, "Тел. Вега X2 64 ГБ", 0},
                                            {200, "Чехол универсальный", 25},
                                            {103, "Тел. Орбита Z 256 ГБ", 2},
                                            {104, "Тел. Нова 9S 128 ГБ", 6},
                                            {105, "Тел. Гелиос M20 128 ГБ", 5}}));
        for (int day = 0; day < static_cast<int>(kWeekSales.size()); ++day)
            save(salesBook(day), CodeList("Количество", kWeekSales[static_cast<std::size_t>(day)]));
        EXPECT_TRUE(excel.Disconnect());
    }

    static QString date(int daysFromWeekStart) {
        return QDate(2024, 2, 23).addDays(daysFromWeekStart).toString(QStringLiteral("dd.MM.yyyy"));
    }
    static QString stockBook(const char* day) {
        return QStringLiteral("Склад\\") + QString::fromLatin1(day) + QStringLiteral(".xlsm");
    }
    static QString salesBook(int day) { return QStringLiteral("Продажи\\") + date(day) + QStringLiteral(".xlsm"); }

    QString file(const QString& name) const { return QDir::toNativeSeparators(QDir(shop).filePath(name)); }

    QByteArray log() const {
        QFile f(file(QString::fromLatin1(app::kLogFileName)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Clicks the button; its run must end without any box. Returns the log
    // lines the run wrote, without their time stamps.
    std::vector<std::string> click(QPushButton* button) {
        const qsizetype before = log().size();
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        for (const app::DialogRequest& box : app::Dialogs::takeShown())
            ADD_FAILURE() << button->objectName().toStdString() << " showed: " << box.text.toStdString();
        std::vector<std::string> lines;
        for (const QByteArray& line : log().mid(before).split('\n')) {
            if (line.isEmpty()) continue;
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
            const qsizetype text = line.indexOf("]: ");
            lines.push_back(line.mid(text < 0 ? 0 : text + 3).chopped(line.endsWith('\r') ? 1 : 0).toStdString());
        }
        return lines;
    }

    // Every expected line, in this order, among the run's lines.
    static void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
        auto at = lines.begin();
        for (const std::string& line : expected) {
            const auto found = std::find(at, lines.end(), line);
            if (found == lines.end()) {
                std::string all;
                for (const std::string& l : lines) all += l + "\n";
                ADD_FAILURE() << "no line \"" << line << "\" where expected in:\n" << all;
                return;
            }
            at = found + 1;
        }
    }

    // Every automation instance that worked on this shop since `after` (the
    // runs' and the test's own) quit, and none was told anything of the
    // user's settings (IgnoreRemoteRequests is kept in the user's profile).
    void ExpectEveryRunQuitItsExcel(std::int32_t after) {
        excel::TExcel excel;
        ASSERT_TRUE(excel.Connect());
        const std::int32_t last = excel.Server->get("SessionId", {}).toInt32();
        const std::string folder = QDir::toNativeSeparators(shop).toStdString();
        int ours = 0;
        for (std::int32_t session = after + 1; session < last; ++session) {
            // The test server keeps what each of its application objects was
            // asked; other test programs share it.
            const std::string calls = excel.Server->get("SessionLog", {Variant(session)}).asText();
            if (calls.find(folder) == std::string::npos) continue;
            ++ours;
            SCOPED_TRACE("session " + std::to_string(session));
            EXPECT_NE(calls.rfind("Application.call Quit()"), std::string::npos) << calls;
            EXPECT_EQ(calls.find("IgnoreRemoteRequests"), std::string::npos) << calls;
        }
        EXPECT_GE(ours, 4) << "one for each run at least";
        excel.Disconnect();
    }

    // Before the adapter, after it: every server reference goes while COM is up.
    const excel::com::ComApartment apartment;
    testsupport::TempDir temp;
    QString shop;
    QString previousFolder;
    ShellRecorder shell;
    const excel::GlobalExcelScope globalExcel;
    testsupport::SettableClock clock{kNow};
};

TEST_F(WindowOnCom, EveryButtonRunsAgainstExcelThroughTheWindow) {
    // Started as the shortcut starts it: in the working folder, no folder given.
    const std::int32_t firstSession = LastSession();
    auto form = std::make_unique<app::TForm1>(clock);
    EXPECT_EQ(QFileInfo(form->WorkingDirectory()), QFileInfo(shop));
    EXPECT_EQ(form->E_planogram->text(), QStringLiteral("Витрина.xlsx"));
    EXPECT_EQ(form->CBDate->currentText(), QStringLiteral(".xlsm"));  // the first start's extension
    ASSERT_EQ(form->DateTwo->text(), QString::fromLatin1(kToday));
    ASSERT_EQ(form->DateOne->text(), QString::fromLatin1(kYesterday));
    ASSERT_EQ(form->DateStart->text(), date(0));
    // The results where the program puts them by default: beside its settings.
    const QString planogramOut = file(QStringLiteral("ResultPlanogramm.xlsx"));
    const QString stockOut = file(QStringLiteral("ResultSklad.xlsx"));
    const QString rangeOut = file(QStringLiteral("ResultRange.xlsx"));
    EXPECT_EQ(form->E_result->text(), planogramOut);
    EXPECT_EQ(form->E_resultList->text(), stockOut);
    EXPECT_EQ(form->E_resultRange->text(), rangeOut);
    const std::string planogramName = planogramOut.toStdString();
    const std::string stockBookToday = stockBook(kToday).toStdString();

    {
        SCOPED_TRACE("Button3: keep goods in stock");
        const auto lines = click(form->Button3);
        ExpectInOrder(
            lines,
            {"Run operation Testing and Deleting", "  File \"Витрина.xlsx\" exists",
             "  File \"" + stockBookToday + "\" exists", "  File \"Прайс.xlsx\" exists", "  Open programm \"MS Excel\"",
             "    Open file \"" + stockBookToday + "\"", "      Start position list = 5", "      Count list = 4",
             "    Open file \"Прайс.xlsx\"", "    Open file \"Витрина.xlsx\"", "        is not \"Бриз B3\"",
             "        is not \"Вега X2\"", "        is not \"Сигма S5\"", "    Save file as \"" + planogramName + "\"",
             "    Execute file \"" + planogramName + "\"", "  Close programm \"MS Excel\""});
        std::vector<int> emptied;
        for (const tables::PlaceInfo& place : form->Tables.PlaceList) emptied.push_back(place.Num);
        EXPECT_EQ(emptied, (std::vector<int>{10, 11, 14}));
        EXPECT_TRUE(form->Button5->isEnabled());

        Workbook out(planogramOut);
        ASSERT_TRUE(out.opened());
        for (const int num : {10, 11, 14}) {
            SCOPED_TRACE("emptied place " + std::to_string(num));
            const Place p = PlaceOf(num);
            for (int row = p.row; row <= p.row + 2; ++row) EXPECT_TRUE(out.empty(p.col, row)) << row;
        }
        const Place p1 = PlaceOf(1), p43 = PlaceOf(43), p96 = PlaceOf(96);
        EXPECT_EQ(out.number(p1.col, p1.row), 1);
        EXPECT_EQ(out.text(p1.col, p1.row + 1), "Альта A1");
        EXPECT_EQ(out.number(p1.col, p1.row + 2), 5490);
        EXPECT_EQ(out.text(p43.col, p43.row + 1), "гелиос m20");
        EXPECT_EQ(out.text(p96.col, p96.row + 1), "Орбита Z");
        EXPECT_EQ(out.text(2, 4), "Витрина магазина");

        // The planogram itself was only read.
        Workbook planogram(file(QStringLiteral("Витрина.xlsx")));
        ASSERT_TRUE(planogram.opened());
        const Place p11 = PlaceOf(11);
        EXPECT_EQ(planogram.text(p11.col, p11.row + 1), "Вега X2");
    }

    {
        SCOPED_TRACE("Button5: fill the empty places");
        const auto lines = click(form->Button5);
        ExpectInOrder(
            lines, {"Run operation add new price", "  Open programm \"MS Excel\"",
                    "    Open file \"" + salesBook(0).toStdString() + "\"", "        load 4 element",
                    "    Open file \"" + salesBook(7).toStdString() + "\"", "    Open file \"Прайс.xlsx\"",
                    "    Open file \"" + planogramName + "\"", "       num[14] as \" Гелиос M20 128 ГБ\" is count = 5",
                    "       num[11] as \" Орбита Z 256 ГБ\" is count = 2",
                    "       num[10] as \" Альта A1 32 ГБ\" is count = 14", "    Save file as \"" + planogramName + "\"",
                    "    Execute file \"" + planogramName + "\"", "  Close programm \"MS Excel\""});
        EXPECT_FALSE(form->Button5->isEnabled());

        Workbook out(planogramOut);
        ASSERT_TRUE(out.opened());
        // First zone: not sold today, five in stock, 15 % off.
        const Place p14 = PlaceOf(14);
        EXPECT_EQ(out.number(p14.col, p14.row), 14);
        EXPECT_EQ(out.text(p14.col, p14.row + 1), " Гелиос M20 128 ГБ");
        EXPECT_DOUBLE_EQ(out.number(p14.col, p14.row + 2), 11490 * 0.85);
        EXPECT_EQ(out.fill(p14.col, p14.row + 2), kRestockColor);
        // Second zone: the dear one, 5 % up.
        const Place p11 = PlaceOf(11);
        EXPECT_EQ(out.number(p11.col, p11.row), 11);
        EXPECT_EQ(out.text(p11.col, p11.row + 1), " Орбита Z 256 ГБ");
        EXPECT_DOUBLE_EQ(out.number(p11.col, p11.row + 2), 34990 * 1.05);
        EXPECT_EQ(out.fill(p11.col, p11.row + 2), kDearColor);
        // No zone: the goods with the most stock that no formula took, as priced.
        const Place p10 = PlaceOf(10);
        EXPECT_EQ(out.number(p10.col, p10.row), 10);
        EXPECT_EQ(out.text(p10.col, p10.row + 1), " Альта A1 32 ГБ");
        EXPECT_EQ(out.number(p10.col, p10.row + 2), 5490);
        EXPECT_EQ(out.fill(p10.col, p10.row + 2), kNoFill);
        // The kept places are as they were.
        const Place p96 = PlaceOf(96);
        EXPECT_EQ(out.text(p96.col, p96.row + 1), "Орбита Z");
        EXPECT_EQ(out.number(p96.col, p96.row + 2), 34990);
        EXPECT_EQ(out.fill(p96.col, p96.row + 2), kNoFill);
    }

    {
        SCOPED_TRACE("Button6: warehouse changes");
        const std::string first = "Склад\\" + std::string(kYesterday) + ".xlsm";
        const auto lines = click(form->Button6);
        ExpectInOrder(
            lines,
            {"Run operation Testing Sklad", "  Directory \"Склад\" exists", "  File \"" + first + "\" exists",
             "  File \"" + stockBookToday + "\" exists", "  Open programm \"MS Excel\"",
             "    Open file \"" + first + "\"", "      Count list = 4", "    Open file \"" + stockBookToday + "\"",
             "      Count list = 5", "    new file excel", "        \"Тел. Альта A1 32 ГБ\" count 16 => 14",
             "        \"Тел. Вега X2 64 ГБ\" count 3 => 0", "        \"Тел. Нова 9S 128 ГБ\" count 0 => 6",
             "    Save file as \"" + stockOut.toStdString() + "\"",
             "    Execute file \"" + stockOut.toStdString() + "\"", "  Close programm \"MS Excel\""});

        Workbook out(stockOut);
        ASSERT_TRUE(out.opened());
        EXPECT_EQ(out.text(1, 1), "Товар");
        // Date captions stay texts: Excel would read a typed one as a date.
        EXPECT_EQ(out.text(2, 1), kYesterday);
        EXPECT_EQ(out.text(3, 1), kToday);
        EXPECT_EQ(out.text(4, 1), "Разница");
        struct Change {
            const char* name;
            double before, after, difference;
        };
        const Change changes[] = {
            {"Тел. Альта A1 32 ГБ", 16, 14, -2}, {"Тел. Вега X2 64 ГБ", 3, 0, -3}, {"Тел. Нова 9S 128 ГБ", 0, 6, 6}};
        int row = 2;
        for (const Change& c : changes) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(out.text(1, row), c.name);
            EXPECT_EQ(out.number(2, row), c.before);
            EXPECT_EQ(out.number(3, row), c.after);
            EXPECT_EQ(out.number(4, row), c.difference);
            ++row;
        }
        EXPECT_TRUE(out.empty(1, row));  // unchanged goods and the cases are not listed
    }

    {
        SCOPED_TRACE("Button12: range of changes");
        const auto lines = click(form->Button12);
        // The week was loaded by the price update and is written again as it stands.
        ExpectInOrder(lines, {"Run operation creating range of changes", "  File \"Прайс.xlsx\" exists",
                              "  Open programm \"MS Excel\"", "    Open file \"" + rangeOut.toStdString() + "\"",
                              "    Save file as \"" + rangeOut.toStdString() + "\"",
                              "    Execute file \"" + rangeOut.toStdString() + "\"", "  Close programm \"MS Excel\""});
        for (const std::string& line : lines) EXPECT_EQ(line.find("Продажи"), std::string::npos) << line;

        Workbook out(rangeOut);
        ASSERT_TRUE(out.opened());
        EXPECT_EQ(out.text(1, 1), "Код товара");
        EXPECT_EQ(out.text(2, 1), "Стоимость товара");
        EXPECT_EQ(out.text(5, 1), "Изменение на дату " + date(0).toStdString());
        EXPECT_EQ(out.text(6, 1), "Стоимость проданного на дату " + date(0).toStdString());
        EXPECT_EQ(out.text(28, 1), "Коэффициент кол-ва на дату " + std::string(kToday));
        EXPECT_TRUE(out.empty(29, 1));  // eight dates, three columns each

        const double total = 9 * 5490 + 11490 + 34990 + 2 * 9990;
        // The test server's files keep 15 significant digits.
        constexpr double kSaved = 1e-14;
        // Rows in the order the codes first sold; today's date in columns 26 to 28.
        EXPECT_EQ(out.number(1, 2), 101);
        EXPECT_EQ(out.number(2, 2), 5490);
        EXPECT_EQ(out.number(3, 2), 9 * 5490);
        EXPECT_NEAR(out.number(4, 2), 9 * 5490 / total, kSaved);
        EXPECT_EQ(out.number(5, 2), 1);
        EXPECT_EQ(out.number(8, 2), 2);  // 24.02
        EXPECT_EQ(out.number(26, 2), 1);
        EXPECT_NEAR(out.number(28, 2), 1.0 / 3, kSaved);
        EXPECT_EQ(out.number(1, 3), 105);
        EXPECT_EQ(out.number(26, 3), 0);
        EXPECT_EQ(out.number(1, 4), 103);
        EXPECT_EQ(out.number(14, 4), 1);  // 26.02
        EXPECT_EQ(out.number(1, 5), 104);
        EXPECT_EQ(out.number(26, 5), 2);
        EXPECT_EQ(out.number(27, 5), 2 * 9990);
        EXPECT_NEAR(out.number(28, 5), 2.0 / 3, kSaved);
        EXPECT_EQ(out.text(1, 6), "Всего");
        EXPECT_EQ(out.number(3, 6), total);
        EXPECT_EQ(out.number(4, 6), 1);
        EXPECT_EQ(out.number(5, 6), 2);
        EXPECT_EQ(out.number(26, 6), 3);
        EXPECT_TRUE(out.empty(1, 7));
    }

    // Each result went to the shell, and only the results, once the run had
    // let its automation instance go.
    EXPECT_EQ(shell.opened, (QStringList{planogramOut, planogramOut, stockOut, rangeOut}));
    EXPECT_EQ(shell.serverHeld, std::vector<bool>(4, false));
    ExpectEveryRunQuitItsExcel(firstSession);

    form->close();
    form.reset();
    EXPECT_TRUE(log().endsWith("]: Close program\r\n"));
    EXPECT_FALSE(log().contains("not found")) << log().toStdString();
    EXPECT_FALSE(log().contains("ERROR")) << log().toStdString();

    // The settings file the window wrote on closing starts the next run the same.
    app::SettingsFile settings(file(QString::fromLatin1(app::kSettingsFileName)));
    ASSERT_TRUE(settings.Load());
    const app::Settings stored = settings.Read(shop);
    EXPECT_EQ(stored.Planogram, QStringLiteral("Витрина.xlsx"));
    EXPECT_EQ(stored.Sklad, stockBook(kToday));
    EXPECT_EQ(stored.ResultPlanogram, planogramOut);
    EXPECT_EQ(stored.Formulas, (QStringList{QStringLiteral("S=0,C>=5=>-15"), QStringLiteral("R>=20000,C>0=>5")}));
    EXPECT_EQ(stored.FormulaColors, (std::vector<std::int32_t>{kRestockColor, kDearColor}));
}

// A workbook that the user's own Excel has open is shut to writers: as an
// input it is read, as the result it is refused before anything is written.
TEST_F(WindowOnCom, WorkbooksHeldByTheUsersExcel) {
    auto form = std::make_unique<app::TForm1>(clock);
    const QString stockOut = file(QStringLiteral("ResultSklad.xlsx"));
    const auto holdShut = [](const QString& path) {
        return ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    const HANDLE input = holdShut(file(stockBook(kYesterday)));
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    const auto lines = click(form->Button6);
    ::CloseHandle(input);
    ExpectInOrder(lines, {"Run operation Testing Sklad", "      Count list = 4", "      Count list = 5",
                          "    Save file as \"" + stockOut.toStdString() + "\""});
    ASSERT_EQ(shell.opened, QStringList{stockOut});

    QFile result(stockOut);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray before = result.readAll();
    result.close();
    const HANDLE held = holdShut(stockOut);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const qsizetype logBefore = log().size();
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    ::CloseHandle(held);
    const QString quoted = QStringLiteral("\"") + stockOut + QStringLiteral("\"");
    const auto shown = app::Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Файл ") + quoted +
                                 QStringLiteral(" открыт в другой программе. Закройте его и повторите."));
    const std::string logLine = "]:   File \"" + stockOut.toStdString() + "\" is open in another program\r\n";
    EXPECT_TRUE(log().mid(logBefore).contains(QByteArray::fromStdString(logLine)))
        << log().mid(logBefore).toStdString();
    EXPECT_FALSE(log().mid(logBefore).contains("Open programm"));
    EXPECT_EQ(shell.opened, QStringList{stockOut});
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), before);
}

}  // namespace

#include "WindowOnComTest.moc"
