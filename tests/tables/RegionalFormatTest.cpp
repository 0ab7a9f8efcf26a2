// Cell texts, whole numbers, prices and dates under regional settings that
// each test sets itself, and the names of dated workbooks.

#include "support/TempDir.h"

#include "excel/Paths.h"
#include "tables/RegionalFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using excel::CellText;
using excel::Variant;

const QLocale kRussian(QLocale::Russian, QLocale::Russia);
const QLocale kAmerican(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kC = QLocale::c();

double serialOf(QDate date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

TEST(ParseWhole, CountsAndCodes) {
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::int32_t count;
        std::int64_t code;
    };
    const Case cases[] = {
        {"12", 12, 12},
        {" \t -7", -7, -7},  // leading spaces and tabs, then a sign
        {"+5", 5, 5},
        {"007", 7, 7},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"+-1", 0, 0},
        {"- 1", 0, 0},
        {"12 ", 0, 0},  // nothing may follow the digits
        {"\n5", 0, 0},  // only spaces and tabs lead
        {"1.5", 0, 0},
        {"1,5", 0, 0},
        {"12abc", 0, 0},
        {"0x10", 0, 0},
        {"1e3", 0, 0},
        {"１２", 0, 0},  // full-width digits are no decimal digits here
        {"2147483647", max32, max32},
        {"-2147483648", min32, min32},
        {"2147483648", 0, 2147483648LL},  // beyond a count, still a code
        {"4607001234567", 0, 4607001234567LL},
        {"9223372036854775807", 0, max64},
        {"-9223372036854775808", 0, min64},
        {"9223372036854775808", 0, 0},
        {"99999999999999999999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(tables::ParseInt32(c.text), c.count);
        EXPECT_EQ(tables::ParseCode(c.text), c.code);
    }
}

TEST(ParsePrice, RegionalDecimalSeparatorOnly) {
    struct Case {
        const QLocale* locale;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {&kRussian, "12,5", 12.5},   {&kRussian, "12.5", 0},  // not the regional separator
        {&kAmerican, "12.5", 12.5},  {&kAmerican, "12,5", 0},    {&kRussian, " 7 ", 7},  {&kRussian, "\t-3,25", -3.25},
        {&kRussian, "+4", 4},        {&kRussian, ",5", 0.5},     {&kRussian, "5,", 5},   {&kRussian, "1,5E-1", 0.15},
        {&kAmerican, "1e+20", 1e20},  // the exponent form a number's cell text may take
        {&kRussian, "1 234,5", 0},    // group separators are not read
        {&kAmerican, "1,234.5", 0},  {&kRussian, "", 0},         {&kRussian, ",", 0},    {&kRussian, "1e", 0},
        {&kRussian, "abc", 0},       {&kRussian, "12,5 руб", 0}, {&kAmerican, "inf", 0}, {&kAmerican, "nan", 0},
        {&kAmerican, "1e999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale->name().toStdString() + " \"" + c.text + "\"");
        EXPECT_DOUBLE_EQ(tables::ParsePrice(c.text, *c.locale), c.expected);
    }
}

TEST(RegionalTextFormat, NumbersWithoutGroupSeparatorsAndShortDates) {
    const excel::TextFormat russian = tables::RegionalTextFormat(kRussian);
    const excel::TextFormat american = tables::RegionalTextFormat(kAmerican);
    EXPECT_EQ(CellText(Variant(100001.0), russian), "100001");
    EXPECT_EQ(CellText(Variant(4607001234567.0), russian), "4607001234567");
    EXPECT_EQ(CellText(Variant(1234567.5), american), "1234567.5");
    EXPECT_EQ(CellText(Variant(12.5), russian), "12,5");
    EXPECT_EQ(CellText(Variant(12.5), american), "12.5");
    EXPECT_EQ(CellText(Variant(1.0), russian), "1");
    EXPECT_EQ(CellText(Variant::date(serialOf(QDate(2013, 11, 5))), russian), "05.11.2013");
    EXPECT_EQ(CellText(Variant::date(serialOf(QDate(2013, 11, 5)) + 0.75), american), "11/5/13");

    // A numeric price reads back as itself through its cell text.
    for (const QLocale* locale : {&kRussian, &kAmerican, &kGerman}) {
        const excel::TextFormat format = tables::RegionalTextFormat(*locale);
        for (double price : {12.5, 0.1, 1999.99, 1e20})
            EXPECT_EQ(tables::ParsePrice(CellText(Variant(price), format), *locale), price);
        EXPECT_EQ(tables::ParseCode(CellText(Variant(100001.0), format)), 100001);
    }
}

TEST(ShortDates, ParseTheLabelTextAndRoundTrip) {
    struct Case {
        const QLocale* locale;
        const char* text;
        QDate expected;
    };
    const Case cases[] = {
        {&kRussian, "05.11.2013", QDate(2013, 11, 5)},
        {&kAmerican, "11/5/13", QDate(2013, 11, 5)},  // two-digit years name this century...
        {&kGerman, "31.12.99", QDate(1999, 12, 31)},  // ...down to 1950
        {&kAmerican, "2/29/00", QDate(2000, 2, 29)},  // a leap day that 1900 lacks
        {&kGerman, "31.12.49", QDate(2049, 12, 31)},
        {&kGerman, "01.01.50", QDate(1950, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tables::ParseShortDate(c.text, *c.locale), c.expected);
    }
    for (const QLocale* locale : {&kRussian, &kAmerican, &kGerman, &kC}) {
        for (QDate date : {QDate(2013, 11, 5), QDate(2000, 2, 29), QDate(2024, 12, 31), QDate(1950, 1, 1)}) {
            const std::string text = tables::FormatShortDate(date, *locale);
            SCOPED_TRACE(locale->name().toStdString() + " " + text);
            EXPECT_EQ(tables::ParseShortDate(text, *locale), date);
        }
    }
}

TEST(ShortDates, TextThatIsNoDateThrowsAConversionError) {
    for (const char* text : {"", "32.01.2013", "29.02.2013", "5 ноября", "05.11.2013 x"}) {
        SCOPED_TRACE(text);
        try {
            tables::ParseShortDate(text, kRussian);
            ADD_FAILURE() << "no error";
        } catch (const tables::ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("'") + text + "' is not a valid date");
        }
    }
    EXPECT_THROW(tables::ParseShortDate("2/30/00", kAmerican), tables::ConversionError);
}

TEST(DatedWorkbookName, JoinsWithThePlatformSeparatorAndTrimsNothing) {
#ifdef _WIN32
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    EXPECT_EQ(tables::DatedWorkbookName("D:" + sep + "sales", "05.11.2013", ".xlsx"),
              "D:" + sep + "sales" + sep + "05.11.2013.xlsx");
    EXPECT_EQ(tables::DatedWorkbookName("dir" + sep, "05.11.2013", ".xls"), "dir" + sep + sep + "05.11.2013.xls");
    EXPECT_EQ(tables::DatedWorkbookName(" dir ", "11/5/13", " .xlsm"), " dir " + sep + "11/5/13 .xlsm");
}

// Off Windows a name differs from another in letter case alone; the dated
// workbooks are found as Windows finds them, and only when the exact name
// is missing. (Windows itself ignores the case, so there the name as built
// is all there is to give.)
TEST(FindDatedWorkbook, TakesTheExactNameElseOneDifferingOnlyInLetterCase) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows finds every letter case itself";
#else
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made in this order
        std::vector<std::string> folders;
        std::string found;  // "" for the name as built
    };
    // clang-format off
    const Case cases[] = {
        {"exact name",                       {"05.11.2013.xls"},                              {}, "05.11.2013.xls"},
        {"extension in capitals",            {"05.11.2013.XLS"},                              {}, "05.11.2013.XLS"},
        {"exact name before another case",   {"05.11.2013.XLS", "05.11.2013.xls"},            {}, "05.11.2013.xls"},
        {"first in byte order, made last",   {"05.11.2013.xLs", "05.11.2013.Xls", "05.11.2013.XLS"}, {}, "05.11.2013.XLS"},
        {"first in byte order, made first",  {"05.11.2013.XLS", "05.11.2013.xLs", "05.11.2013.Xls"}, {}, "05.11.2013.XLS"},
        {"another extension is not it",      {"05.11.2013.xlsx", "05.11.2013.xls.bak"},       {}, ""},
        {"a folder is not a workbook",       {},                      {"05.11.2013.XLS"},     ""},
        {"another date is not it",           {"06.11.2013.XLS"},                              {}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string folder = dir.file("продажи");
        std::filesystem::create_directory(excel::Utf8Path(folder));
        for (const std::string& name : c.files) std::ofstream(excel::Utf8Path(folder + "/" + name)) << name;
        for (const std::string& name : c.folders)
            std::filesystem::create_directory(excel::Utf8Path(folder + "/" + name));

        EXPECT_EQ(tables::FindDatedWorkbook(folder, "05.11.2013", ".xls"),
                  folder + "/" + (c.found.empty() ? std::string("05.11.2013.xls") : c.found));
    }

    // The folder stays as typed, a doubled separator included; a name whose
    // folder is missing is given as built.
    testsupport::TempDir dir;
    std::ofstream(excel::Utf8Path(dir.file("05.11.2013.XLSM"))) << "";
    EXPECT_EQ(tables::FindDatedWorkbook(dir.file(""), "05.11.2013", ".xlsm"), dir.file("") + "/05.11.2013.XLSM");
    EXPECT_EQ(tables::FindDatedWorkbook(dir.file("нет"), "05.11.2013", ".xlsm"), dir.file("нет") + "/05.11.2013.xlsm");
#endif
}

}  // namespace
