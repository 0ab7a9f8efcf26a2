// The Windows program under the prefix's own regional settings: the short
// date and decimal separator of HKCU\Control Panel\International, as the
// regional settings dialog writes them, reach the program's locale, the
// dated workbook names it looks for and the numbers it reads, on the
// sample shop's real workbooks (renamed to each format) through the test
// server on real workbooks. Windows reads those settings when a program
// starts, so each case runs the window in a program started after they were
// set; the test runs alone (RUN_SERIAL), since the settings are the
// prefix's, and puts them back.

#include "server/HostApplication.h"

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "app/log/Clock.h"
#include "excel/ExcelCom.h"
#include "excel/com/ComApartment.h"
#include "excel/com/ComServers.h"
#include "support/ChildRole.h"
#include "tables/RegionalFormat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <optional>

#include <windows.h>

namespace {

const QString kShop = QStringLiteral("C:\\users\\Public\\Documents\\Планограмма");
const QString kRussianDate = QStringLiteral("dd.MM.yyyy");
const wchar_t* const kInternational = L"Control Panel\\International";

// One value of the user's regional settings, put back when this goes.
class RegionalValue {
public:
    RegionalValue(const wchar_t* name, const QString& value) : name_(name) {
        wchar_t old[128] = {};
        DWORD bytes = sizeof old;
        if (RegGetValueW(HKEY_CURRENT_USER, kInternational, name, RRF_RT_REG_SZ, nullptr, old, &bytes) == ERROR_SUCCESS)
            previous_ = std::wstring(old);
        set(value.toStdWString());
    }
    ~RegionalValue() {
        if (previous_) set(*previous_);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternational, name_);
    }
    RegionalValue(const RegionalValue&) = delete;
    RegionalValue& operator=(const RegionalValue&) = delete;

private:
    void set(const std::wstring& value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kInternational, name_, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

class ShellRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << QDir::toNativeSeparators(url.toLocalFile()); }
};

// UTF-8, whatever the ANSI code page: names of the shop are Cyrillic.
const char* Utf8(const QString& text) {
    static QByteArray bytes;
    bytes = text.toUtf8();
    return bytes.constData();
}

// The child: the window in the shop it is given, under the settings as they
// stand; it prints what it saw, one "key: value" a line in UTF-8, and fails
// with a box shown.
int RunWindow() {
    const QString shop = qEnvironmentVariable("PLANOGRAM_REGIONAL_SHOP");
    const excel::com::ComApartment apartment;
    if (!apartment.ok()) return 3;
    excel::com::RegisterComServers(comtest::kHostServerProgId);
    app::Dialogs::reset();
    app::Dialogs::setUnattended(true);
    ShellRecorder shell;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &shell, "open");
    const QLocale locale;
    std::printf("short date: %s\n", Utf8(locale.dateFormat(QLocale::ShortFormat)));
    std::printf("decimal point: %s\n", Utf8(locale.decimalPoint()));
    std::printf("price 12,5: %.2f\n", tables::ParsePrice("12,5", locale));
    std::printf("price 12.5: %.2f\n", tables::ParsePrice("12.5", locale));
    int boxes = 0;
    {
        const excel::GlobalExcelScope globalExcel;
        app::TForm1 form(app::Clock::system(), shop);
        std::printf("today: %s\n", Utf8(form.DateTwo->text()));
        std::printf("yesterday: %s\n", Utf8(form.DateOne->text()));
        std::printf("week from: %s\n", Utf8(form.DateStart->text()));
        for (QPushButton* button : {form.Button6, form.Button12}) {
            QTest::mouseClick(button, Qt::LeftButton);
            for (const app::DialogRequest& box : app::Dialogs::takeShown()) {
                std::printf("%s showed: ", Utf8(button->objectName()));
                std::printf("%s\n", Utf8(box.text));
                ++boxes;
            }
        }
    }
    for (const QString& opened : shell.opened) std::printf("shell: %s\n", Utf8(opened));
    std::fflush(stdout);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    return boxes == 0 ? 0 : 1;
}
const testsupport::ChildRole g_window("regional-window", RunWindow);

// The sample shop again in `folder`, its dated workbooks named in `format`.
bool CopyShop(const QString& folder, const QString& format) {
    QDir(folder).removeRecursively();
    QDirIterator files(kShop, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = QDir::toNativeSeparators(files.next());
        QString relative = from.mid(kShop.size() + 1);
        // The inputs only: no log or result of an earlier run.
        if (relative == QLatin1String("processing.log") || relative.startsWith(QStringLiteral("Витрина новая")) ||
            relative.startsWith(QStringLiteral("Изменения склада")) ||
            relative.startsWith(QStringLiteral("Продажи за неделю")))
            continue;
        const QString stem = QFileInfo(relative).completeBaseName();
        const QDate date = QDate::fromString(stem, kRussianDate);
        if (date.isValid()) relative.replace(stem, date.toString(format));
        const QString to = folder + QLatin1Char('\\') + relative;
        if (!QDir().mkpath(QFileInfo(to).path())) return false;
        if (relative == QLatin1String("settings.ini")) {
            QFile in(from), out(to);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
            QString text = QString::fromUtf8(in.readAll()).replace(kShop, folder);
            const QDate today = QDate::currentDate();
            text.replace(today.toString(kRussianDate), today.toString(format));
            out.write(text.toUtf8());
        } else if (!QFile::copy(from, to)) {
            return false;
        }
    }
    return true;
}

struct Regional {
    const char* name;
    QString shortDate;
    QString decimal;
    double commaPrice;  // what "12,5" reads as
};

inline void PrintTo(const Regional& regional, std::ostream* out) { *out << regional.name; }

class RegionalSettings : public ::testing::TestWithParam<Regional> {};

TEST_P(RegionalSettings, ReachTheDatedNamesAndTheNumbers) {
    const Regional& regional = GetParam();
    ASSERT_TRUE(QFileInfo::exists(kShop + QStringLiteral("\\settings.ini")))
        << "no sample shop: is the host fixture up?";
    const QString shop = kShop + QStringLiteral("-") + QLatin1String(regional.name);
    ASSERT_TRUE(CopyShop(shop, regional.shortDate));

    QString output;
    int exitCode = -1;
    {
        const RegionalValue shortDate(L"sShortDate", regional.shortDate);
        const RegionalValue decimal(L"sDecimal", regional.decimal);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(testsupport::kChildRoleVariable), QStringLiteral("regional-window"));
        environment.insert(QStringLiteral("PLANOGRAM_REGIONAL_SHOP"), shop);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(100'000));
        // Its stdout is in text mode: CR LF.
        output = QString::fromUtf8(child.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        exitCode = child.exitCode();
    }
    SCOPED_TRACE(output.toStdString());
    EXPECT_EQ(exitCode, 0);
    const QDate today = QDate::currentDate();
    const auto seen = [&](const QString& line) { return output.contains(line + QLatin1Char('\n')); };
    EXPECT_TRUE(seen(QStringLiteral("short date: ") + regional.shortDate));
    EXPECT_TRUE(seen(QStringLiteral("decimal point: ") + regional.decimal));
    EXPECT_TRUE(seen(QStringLiteral("price 12,5: ") + QString::number(regional.commaPrice, 'f', 2)));
    EXPECT_TRUE(seen(QStringLiteral("today: ") + today.toString(regional.shortDate)));
    EXPECT_TRUE(seen(QStringLiteral("yesterday: ") + today.addDays(-1).toString(regional.shortDate)));
    // Both reports made, from the stock tables and sales workbooks of those names.
    QFile log(shop + QStringLiteral("\\processing.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    for (int back = 0; back < 8; ++back) {
        const QString sales = shop + QStringLiteral("\\Продажи\\") + today.addDays(-back).toString(regional.shortDate);
        EXPECT_TRUE(lines.contains(QStringLiteral("Open file \"") + sales + QStringLiteral(".xlsx\""))) << back;
    }
    for (int back = 0; back < 2; ++back) {
        const QString stock = shop + QStringLiteral("\\Склад\\") + today.addDays(-back).toString(regional.shortDate);
        EXPECT_TRUE(lines.contains(QStringLiteral("Open file \"") + stock + QStringLiteral(".xlsx\""))) << back;
    }
    EXPECT_TRUE(seen(QStringLiteral("shell: ") + shop + QStringLiteral("\\Изменения склада.xlsx")));
    EXPECT_TRUE(seen(QStringLiteral("shell: ") + shop + QStringLiteral("\\Продажи за неделю.xlsx")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Prefix, RegionalSettings, ::testing::Values(
    Regional{"Russian", QStringLiteral("dd.MM.yyyy"), QStringLiteral(","), 12.5},
    Regional{"Iso", QStringLiteral("yyyy-MM-dd"), QStringLiteral("."), 0}),
    [](const ::testing::TestParamInfo<Regional>& each) { return std::string(each.param.name); });
// clang-format on

}  // namespace

#include "RegionalSettingsTest.moc"
