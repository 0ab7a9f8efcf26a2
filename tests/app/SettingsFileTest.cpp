// The settings file on its own: reading rules, writing order, foreign
// content kept, and a write that cannot leave a broken file behind.

#include "QtPrinters.h"
#include "app/SettingsFile.h"
#include "app/files/NativeFile.h"

#include "excel/Paths.h"
#include "support/PlatformText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#ifdef __unix__
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <vector>

namespace apptest {
namespace {

using app::Settings;
using app::SettingsFile;
using testsupport::NativeLines;

class SettingsFileTest : public ::testing::Test {
protected:
    QString path() const { return QDir(dir()).filePath(QStringLiteral("settings.ini")); }
    QString dir() const { return QString::fromStdString(excel::PathUtf8(temp.path())); }

    void write(const QByteArray& bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray read() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    Settings load(const QByteArray& bytes) const {
        write(bytes);
        SettingsFile file(path());
        EXPECT_TRUE(file.Load()) << file.errorString().toStdString();
        return file.Read(QStringLiteral("/shop"));
    }
    // Reads the file, stores `settings` over it and writes it back.
    void rewrite(const Settings& settings) const {
        SettingsFile file(path());
        ASSERT_TRUE(file.Load());
        file.Store(settings);
        ASSERT_TRUE(file.Save()) << file.errorString().toStdString();
    }
    std::vector<QString> entries() const {
        std::vector<QString> names;
        for (const QString& name : QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            names.push_back(name);
        return names;
    }

    testsupport::TempDir temp;
};

// ---------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* name;
    const char* ini;
    QStringList formulas;
    std::vector<std::int32_t> colors;
    const char* defExt;
    int defExtHistory;
};

class SettingsReadTest : public SettingsFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, ReadsAsStored) {
    const Settings s = load(GetParam().ini);
    EXPECT_EQ(s.Formulas, GetParam().formulas);
    EXPECT_EQ(s.FormulaColors, GetParam().colors);
    EXPECT_EQ(s.DefExt, GetParam().defExt);
    EXPECT_EQ(s.DefExtHistory, GetParam().defExtHistory);
}

const std::int32_t Y = 0xFFFF;

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    ::testing::Values(
        ReadCase{"empty", "", {}, {}, ".xlsx", 1},
        ReadCase{"count_2_with_one_item", "[Formula]\nCount=2\nItem1=C>1=>5\n", {"C>1=>5", ""}, {Y, Y}, ".xlsx", 1},
        ReadCase{"colours",
                 "[Formula]\nCount=3\nColor1=FF0000\nColor2=xyz\nColor3=\n",
                 {"", "", ""},
                 {16711680, Y, Y},
                 ".xlsx",
                 1},
        ReadCase{
            "keys_beyond_count_unread", "[Formula]\nCount=1\nItem1=a\nItem2=b\nColor2=FF\n", {"a"}, {Y}, ".xlsx", 1},
        ReadCase{"defext_with_dot", "[Save]\nDefExt=.xlsx\n", {}, {}, ".xlsx", 1},
        ReadCase{"defext_without_dot", "[Save]\nDefExt=xls\n", {}, {}, ".xls", 1},
        ReadCase{"defext_empty", "[Save]\nDefExt=\n", {}, {}, ".", 1},
        ReadCase{"negative_count", "[Formula]\nCount=-5\nItem1=a\n", {}, {}, ".xlsx", 1},
        ReadCase{"count_not_decimal", "[Formula]\nCount=0x2\nItem1=a\n", {}, {}, ".xlsx", 1},
        ReadCase{"count_beyond_32_bits", "[Formula]\nCount=4294967297\nItem1=a\n", {}, {}, ".xlsx", 1},
        ReadCase{"names_in_any_case", "[formula]\ncount=1\nITEM1=R<5=>1\ncolor1=ff\n", {"R<5=>1"}, {0xFF}, ".xlsx", 1},
        ReadCase{"history_as_stored", "[Open]\nDefExtHistory=7\n", {}, {}, ".xlsx", 7},
        ReadCase{"history_signed_with_blanks", "[Open]\nDefExtHistory =  -1 \n", {}, {}, ".xlsx", -1},
        ReadCase{"history_not_decimal", "[Open]\nDefExtHistory=1.5\n", {}, {}, ".xlsx", 1},
        ReadCase{"utf8_bom", "\xEF\xBB\xBF[Formula]\nCount=1\nItem1=C>1=>2\n", {"C>1=>2"}, {Y}, ".xlsx", 1},
        ReadCase{"crlf", "[Formula]\r\nCount=1\r\nItem1=C>1=>2\r\nColor1=FF\r\n", {"C>1=>2"}, {0xFF}, ".xlsx", 1}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST_F(SettingsFileTest, MissingKeysGiveDefaultsForTheWorkingDirectory) {
    SettingsFile file(path());
    ASSERT_TRUE(file.Load()) << "a missing file reads as empty";
    const QString sep = QDir::separator();
    const Settings s = file.Read(QStringLiteral("/магазин"));
    EXPECT_EQ(s.Planogram, "/магазин" + sep);
    EXPECT_EQ(s.Sklad, "/магазин" + sep);
    EXPECT_EQ(s.Price, "/магазин" + sep);
    EXPECT_EQ(s.Dir, "/магазин");
    EXPECT_EQ(s.DirReport, "/магазин");
    EXPECT_EQ(s.ResultPlanogram, "/магазин" + sep + "ResultPlanogramm.xlsx");
    EXPECT_EQ(s.ResultSklad, "/магазин" + sep + "ResultSklad.xlsx");
    EXPECT_EQ(s.ResultRange, "/магазин" + sep + "ResultRange.xlsx");

    // The result defaults follow the stored extension; a root directory
    // gets no second separator.
    write("[Save]\nDefExt=xlsm\n");
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(file.Read(sep).ResultSklad, sep + "ResultSklad.xlsm");
    EXPECT_EQ(file.Read(sep).Planogram, sep);
}

// A file written by hand with some keys: those present are read as they
// stand, every other one has its default, the result paths with the stored
// extension.
TEST_F(SettingsFileTest, AHandWrittenFileWithMissingKeysGetsTheRest) {
    const Settings s = load(
        "[Open]\n"
        "Sklad=/склад/остатки.xls\n"
        "DirReport=/продажи\n"
        "[Save]\n"
        "DefExt=xlsm\n"
        "ResultSklad=изменения.xlsx\n"
        "[Formula]\n"
        "Count=1\n"
        "Item1=C>1=>2\n");
    const QString sep = QDir::separator();
    EXPECT_EQ(s.Planogram, "/shop" + sep);
    EXPECT_EQ(s.Sklad, "/склад/остатки.xls");
    EXPECT_EQ(s.Price, "/shop" + sep);
    EXPECT_EQ(s.DefExt, ".xlsm");
    EXPECT_EQ(s.ResultPlanogram, "/shop" + sep + "ResultPlanogramm.xlsm");
    EXPECT_EQ(s.ResultSklad, "изменения.xlsx");
    EXPECT_EQ(s.ResultRange, "/shop" + sep + "ResultRange.xlsm");
    EXPECT_EQ(s.Dir, "/shop");
    EXPECT_EQ(s.DirReport, "/продажи");
    EXPECT_EQ(s.DefExtHistory, 1);
    EXPECT_TRUE(s.KeepOfficeReady);
    EXPECT_EQ(s.Formulas, QStringList{"C>1=>2"});
    EXPECT_EQ(s.FormulaColors, std::vector<std::int32_t>{SettingsFile::kDefaultColor});
}

TEST_F(SettingsFileTest, AnEmptyValueIsAnEmptyText) {
    const Settings s = load("[Open]\nPlanogram=\nDir=\n");
    EXPECT_EQ(s.Planogram, "");
    EXPECT_EQ(s.Dir, "");
    EXPECT_EQ(s.Sklad, "/shop" + QString(QDir::separator())) << "a missing key still has its default";
}

TEST_F(SettingsFileTest, AnAbsurdCountIsCutWithoutStallingTheStart) {
    QElapsedTimer timer;
    timer.start();
    const Settings s = load("[Formula]\nCount=2147483647\nItem1=C>1=>1\n");
    EXPECT_EQ(s.Formulas.size(), SettingsFile::kMaxFormulas);
    EXPECT_EQ(s.FormulaColors.size(), static_cast<size_t>(SettingsFile::kMaxFormulas));
    EXPECT_EQ(s.Formulas.front(), "C>1=>1");
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsAnError) {
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("settings.ini")));
    SettingsFile file(path());
    EXPECT_FALSE(file.Load());
    EXPECT_FALSE(file.errorString().isEmpty());
    EXPECT_EQ(file.Read(QStringLiteral("/shop")).Dir, "/shop") << "defaults";
}

TEST_F(SettingsFileTest, NulBytesDoNotHideTheRestOfTheFile) {
    static const char data[] = "[Open]\nSklad=a\0\0\n[Formula]\nCount=1\nItem1=C>1=>1\n";
    const Settings s = load(QByteArray(data, sizeof(data) - 1));
    EXPECT_EQ(s.Sklad, "a");
    EXPECT_EQ(s.Formulas, QStringList{"C>1=>1"});
}

struct ColorCase {
    const char* text;
    std::int32_t value;
};

class ParseColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ParseColorTest, HexadecimalWithoutPrefixOrYellow) {
    EXPECT_EQ(SettingsFile::ParseColor(QString::fromLatin1(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseColorTest,
                         ::testing::Values(ColorCase{"FF0000", 16711680}, ColorCase{"ff0000", 16711680},
                                           ColorCase{"00FFFF", 65535}, ColorCase{"0", 0}, ColorCase{"FFFFFFFF", -1},
                                           ColorCase{"80000000", INT32_MIN}, ColorCase{"0000FFFFFFFF", -1},
                                           ColorCase{"100000000", Y}, ColorCase{"xyz", Y}, ColorCase{"", Y},
                                           ColorCase{"-1", Y}, ColorCase{"0x10", Y}, ColorCase{"$10", Y},
                                           ColorCase{"12 34", Y}));

TEST(FormatColorTest, UpperCaseWithAtLeastSixDigits) {
    EXPECT_EQ(SettingsFile::FormatColor(65535), "00FFFF");
    EXPECT_EQ(SettingsFile::FormatColor(255), "0000FF");
    EXPECT_EQ(SettingsFile::FormatColor(0), "000000");
    EXPECT_EQ(SettingsFile::FormatColor(0xabcdef), "ABCDEF");
    EXPECT_EQ(SettingsFile::FormatColor(0x1000000), "1000000");
    EXPECT_EQ(SettingsFile::FormatColor(-1), "FFFFFFFF");
}

// ---------------------------------------------------------------------------
// Writing

Settings sample() {
    Settings s;
    s.Planogram = QStringLiteral("C:\\Витрина\\план.xlsx");
    s.Sklad = QStringLiteral("sklad.xls");
    s.Price = QStringLiteral("price.xls");
    s.DefExt = QStringLiteral(".xlsx");
    s.ResultPlanogram = QStringLiteral("rp.xlsx");
    s.ResultSklad = QStringLiteral("rs.xlsx");
    s.ResultRange = QStringLiteral("rr.xlsx");
    s.Dir = QStringLiteral("/склад");
    s.DirReport = QStringLiteral("/продажи");
    s.DefExtHistory = 2;
    return s;
}

TEST_F(SettingsFileTest, FormulasAndColoursRoundTrip) {
    Settings s = sample();
    s.Formulas = {QStringLiteral("C>10=>-5"), QString(), QStringLiteral("R<100,S>=0.5=>15"), QStringLiteral("Цена=>1"),
                  QStringLiteral("P<>0=>2")};
    s.FormulaColors = {0, 0xFFFF, 0xFF0000, -1, 0x7FFFFFFF};
    rewrite(s);

    const QByteArray text = read();
    for (const char* line : {"Count=5\n", "Color1=000000\n", "Color2=00FFFF\n", "Color3=FF0000\n", "Color4=FFFFFFFF\n",
                             "Color5=7FFFFFFF\n", "Item2=\n"})
        EXPECT_TRUE(text.contains(NativeLines(line))) << line;

    SettingsFile again(path());
    ASSERT_TRUE(again.Load());
    const Settings back = again.Read(QStringLiteral("/x"));
    EXPECT_EQ(back.Formulas, s.Formulas);
    EXPECT_EQ(back.FormulaColors, s.FormulaColors);
    EXPECT_EQ(back.Planogram, s.Planogram);
    EXPECT_EQ(back.Dir, s.Dir);
    EXPECT_EQ(back.DefExtHistory, 2);
}

// Every stored value in a new file: sections, keys and their order, line
// ends and the colour digits, as the program has always written them.
TEST_F(SettingsFileTest, ANewFileHoldsEveryValueInTheWritingOrder) {
    Settings s = sample();
    s.Formulas = {QStringLiteral("C>10=>-5"), QString(), QStringLiteral("R<100,S>=0.5=>15")};
    s.FormulaColors = {0xFF, -1, 0xABCDEF};
    s.KeepOfficeReady = false;  // read only: never written
    rewrite(s);
    EXPECT_EQ(read().toStdString(), NativeLines("[Open]\n"
                                                "Planogram=C:\\Витрина\\план.xlsx\n"
                                                "Sklad=sklad.xls\n"
                                                "Dir=/склад\n"
                                                "DirReport=/продажи\n"
                                                "Price=price.xls\n"
                                                "DefExtHistory=2\n"
                                                "\n\n"
                                                "[Save]\n"
                                                "ResultPlanogram=rp.xlsx\n"
                                                "ResultSklad=rs.xlsx\n"
                                                "ResultRange=rr.xlsx\n"
                                                "DefExt=.xlsx\n"
                                                "\n\n"
                                                "[Formula]\n"
                                                "Count=3\n"
                                                "Item1=C>10=>-5\n"
                                                "Color1=0000FF\n"
                                                "Item2=\n"
                                                "Color2=FFFFFFFF\n"
                                                "Item3=R<100,S>=0.5=>15\n"
                                                "Color3=ABCDEF\n"));
}

TEST_F(SettingsFileTest, ForeignSectionsKeysAndCommentsStay) {
    write(
        "; settings of the shop\n"
        "\n"
        "[Printer]\n"
        "Name=Кассовый  \xE2\x84\x96"
        "1\n"
        "[Open]\n"
        "; the shop window\n"
        "Planogram=old\n"
        "Extra=keep=me ; as is\n"
        "[Formula]\n"
        "Count=3\n"
        "Item1=a\n"
        "Item2=b\n"
        "Color2=0000FF\n"
        "Item3=c\n"
        "Color3=FF\n"
        "; written by hand\n");
    Settings s = sample();
    s.Formulas = {QStringLiteral("C>1=>1")};
    s.FormulaColors = {0xFF0000};
    rewrite(s);

    // Present keys keep their place, new ones go to the end of their section,
    // a missing section goes to the end; higher formula keys stay unread.
    EXPECT_EQ(read().toStdString(), NativeLines("; settings of the shop\n"
                                                "\n\n"
                                                "[Printer]\n"
                                                "Name=Кассовый  \xE2\x84\x96"
                                                "1\n"
                                                "\n\n"
                                                "[Open]\n"
                                                "\n"
                                                "; the shop window\n"
                                                "Planogram=C:\\Витрина\\план.xlsx\n"
                                                "Extra=keep=me ; as is\n"
                                                "Sklad=sklad.xls\n"
                                                "Dir=/склад\n"
                                                "DirReport=/продажи\n"
                                                "Price=price.xls\n"
                                                "DefExtHistory=2\n"
                                                "\n\n"
                                                "[Formula]\n"
                                                "Count=1\n"
                                                "Item1=C>1=>1\n"
                                                "Item2=b\n"
                                                "Color2=0000FF\n"
                                                "Item3=c\n"
                                                "Color3=FF\n"
                                                "Color1=FF0000\n"
                                                "\n\n"
                                                "[Save]\n"
                                                "ResultPlanogram=rp.xlsx\n"
                                                "ResultSklad=rs.xlsx\n"
                                                "ResultRange=rr.xlsx\n"
                                                "DefExt=.xlsx\n"
                                                "; written by hand\n"));

    // Written again unchanged, the file stays as it is.
    const QByteArray once = read();
    rewrite(s);
    EXPECT_EQ(read(), once);
}

TEST_F(SettingsFileTest, ALineBreakInAValueCannotAddKeys) {
    Settings s = sample();
    s.Sklad = QStringLiteral("C:\\склад.xls\r\n[Formula]\nCount=99");
    s.Formulas = {QStringLiteral("C>1=>1\nItem2=injected")};
    s.FormulaColors = {0xFF};
    rewrite(s);
    SettingsFile file(path());
    ASSERT_TRUE(file.Load());
    const Settings back = file.Read(QStringLiteral("/x"));
    EXPECT_EQ(back.Sklad, "C:\\склад.xls  [Formula] Count=99");
    EXPECT_EQ(back.Formulas, QStringList{"C>1=>1 Item2=injected"});
    EXPECT_EQ(back.FormulaColors, std::vector<std::int32_t>{0xFF});

    // A path copied with its line end comes back without it.
    s.Sklad = QStringLiteral("/shop/склад.xls\n");
    rewrite(s);
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(file.Read(QStringLiteral("/x")).Sklad, "/shop/склад.xls");
}

TEST_F(SettingsFileTest, AByteOrderMarkIsKept) {
    write("\xEF\xBB\xBF[Open]\nSklad=x\n");
    rewrite(sample());
    EXPECT_TRUE(read().startsWith(NativeLines("\xEF\xBB\xBF[Open]\nSklad=sklad.xls\nPlanogram=")))
        << read().toStdString();
}

// A file edited by hand in any editor: its keys, comments and trailing
// comments read the same whatever its line ends, the program writes them
// all in the platform's form, and a second round changes no byte.
TEST_F(SettingsFileTest, AnyLineEndReadsAndIsWrittenInThePlatformsForm) {
    // Every key that the program stores is present, so the rewrite changes
    // no value and no order.
    const QByteArray lines =
        "; the shop\n"
        "\n"
        "[Open]\n"
        "; stock\n"
        "Planogram=plan.xlsx\n"
        "Sklad=C:\\склад.xls\n"
        "Dir=d\n"
        "DirReport=r\n"
        "Price=p.xls\n"
        "DefExtHistory=1\n"
        "[Save]\n"
        "ResultPlanogram=a.xlsx\n"
        "ResultSklad=b.xlsx\n"
        "ResultRange=c.xlsx\n"
        "DefExt=.xlsx\n"
        "[Formula]\n"
        "Count=1\n"
        "Item1=C>1=>5\n"
        "Color1=0000FF\n"
        "; last\n"
        "; words\n";
    QByteArray crlf = lines;
    crlf.replace("\n", "\r\n");
    QByteArray mixed = crlf;
    mixed.replace("; stock\r\n", "; stock\n").replace("Count=1\r\n", "Count=1\n").replace("; last\r\n", "; last\n");
    const std::string written = NativeLines(
        "; the shop\n"
        "\n\n"
        "[Open]\n"
        "\n"
        "; stock\n"
        "Planogram=plan.xlsx\n"
        "Sklad=C:\\склад.xls\n"
        "Dir=d\n"
        "DirReport=r\n"
        "Price=p.xls\n"
        "DefExtHistory=1\n"
        "\n\n"
        "[Save]\n"
        "ResultPlanogram=a.xlsx\n"
        "ResultSklad=b.xlsx\n"
        "ResultRange=c.xlsx\n"
        "DefExt=.xlsx\n"
        "\n\n"
        "[Formula]\n"
        "Count=1\n"
        "Item1=C>1=>5\n"
        "Color1=0000FF\n"
        "; last\n"
        "; words\n");
    for (const auto& [what, bytes] : {std::pair{"LF", lines}, std::pair{"CR LF", crlf}, std::pair{"mixed", mixed}}) {
        SCOPED_TRACE(what);
        const Settings s = load(bytes);
        EXPECT_EQ(s.Sklad, "C:\\склад.xls");
        EXPECT_EQ(s.Planogram, "plan.xlsx");
        EXPECT_EQ(s.DefExt, ".xlsx");
        EXPECT_EQ(s.Formulas, QStringList{"C>1=>5"});
        EXPECT_EQ(s.FormulaColors, std::vector<std::int32_t>{0xFF});

        // Started and closed twice with nothing changed.
        rewrite(s);
        EXPECT_EQ(read().toStdString(), written);
        rewrite(s);
        EXPECT_EQ(read().toStdString(), written);
    }
}

// Started and closed with nothing changed, a file may be tidied once; from
// then on every start and close must give the same bytes, or the file
// changes (and here and there grows) at every close.
struct StableCase {
    const char* name;
    QByteArray ini;
    const char* kept;  // a line of the file that must stay, once; nullptr: none
};

class SettingsStableTest : public SettingsFileTest, public ::testing::WithParamInterface<StableCase> {
protected:
    void startAndClose() const {
        SettingsFile file(path());
        ASSERT_TRUE(file.Load()) << file.errorString().toStdString();
        file.Store(file.Read(QStringLiteral("/shop")));
        ASSERT_TRUE(file.Save()) << file.errorString().toStdString();
    }
};

TEST_P(SettingsStableTest, AFileWrittenOnceIsWrittenAgainByteForByte) {
    write(GetParam().ini);
    startAndClose();
    const QByteArray once = read();
    if (GetParam().kept) {
        EXPECT_EQ(once.count(GetParam().kept), 1) << once.toStdString();
    }
    startAndClose();
    EXPECT_EQ(read().toStdString(), once.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsStableTest,
    ::testing::Values(
        // SimpleIni writes the first section's comment on the first line,
        // where the next read takes it for the file's comment.
        StableCase{"comment_after_a_blank_first_line", "\n; the shop window\n[Open]\nPlanogram=p\n",
                   "; the shop window"},
        // "[]" has no section line of its own when written: without keys it
        // leaves blank lines only, its comment becomes its first key's.
        StableCase{"empty_section_line", "; shop\n\n[]\n[Open]\nPlanogram=p\n", "; shop"},
        StableCase{"comment_on_an_empty_section_line", "; shop\n\n; about k\n[]\nk=v\n", "; about k"},
        // Written first, the key's name would be read as a byte order mark.
        StableCase{"key_name_starting_like_a_byte_order_mark", "\n\xEF\xBB\xBF;a=1\nb=2\n", "\xEF\xBB\xBF;a=1"},
        // Lines end as SimpleIni ends them, and only its blanks are blank:
        // a last comment keeps the key after it to itself.
        StableCase{"lone_cr_in_the_last_comment", "[Open]\nPlanogram=p\n; c\rx=1\n", "x=1"},
        StableCase{"vertical_tab_before_a_key", "[Open]\nPlanogram=p\n\v;c=1\n", "\v;c=1"},
        StableCase{"only_a_comment_after_a_blank_line", "\n; only comment\n", "; only comment"},
        // Found by the settings fuzzer (its regression inputs of these names).
        StableCase{"keyless_empty_section_then_comment",
                   QByteArray::fromBase64(
                       "7++7vzsga2VwdCBjb21tZW54ClsKcGVuD8pdUGxha2tra2tra2tra2vvu787IGtlcHQgY29tbWVudApbT3Blbl0KUGxh"
                       "bm9ncmFtID0g0J/Qu9Cw0L0u////////////////////////////////////////////a2tra2tra2tra2tra2tr"
                       "a7u/OyBrZXB0IGNvbW1lbnQKWwAAAF0KUDr/////////YWx1ZQpbRm9ybXVsYV0KQ291bnQ9NgpJdGXva2tru787IG1r"),
                   "Count=6"},
        StableCase{
            "keyless_empty_section_then_comment_2",
            QByteArray::fromBase64("79MAOyBrZXB0IGNvbW1lbnQKW11uT3BlClBsYW5vZ3JhbGFub2dyYW3vCltPAQBt7wpbTwEAAAJwZW5dK1"
                                   "BsYW5vZ3JhID0gbSA9INCf0LvQsNC1Lnhsc3gADtCf8Q=="),
            nullptr}),
    [](const ::testing::TestParamInfo<StableCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// A full disk

Settings withFormulas(int count) {
    Settings s = sample();
    for (int i = 0; i < count; ++i) {
        s.Formulas.append(QStringLiteral("C>%1,R<%2=>-%3").arg(i).arg(i * 7).arg(i % 50));
        s.FormulaColors.push_back(i);
    }
    return s;
}

// The room runs out on the test disk, which stands in for a full disk on
// both platforms (the real-file tests below show the same on Linux): beside
// the old file as the save usually goes, or in place where the folder takes
// no new files.
struct FullDiskCase {
    const char* name;
    bool oldFile;
    bool takesNewFiles;
    qint64 spaceLeft;
    bool saved;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDiskTest : public SettingsFileTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void TearDown() override { app::NativeFile::setTestDisk(std::nullopt); }
};

TEST_P(FullDiskTest, ASaveThatDoesNotFitLeavesTheOldFileWhole) {
    const FullDiskCase& c = GetParam();
    // 40 formulas, as a shop has; the old file holds fewer, so the new one is larger.
    const QByteArray old = "; mine\n[Open]\nSklad=old\n[Formula]\nCount=1\nItem1=C>1=>1\n";
    if (c.oldFile) write(old);
    SettingsFile file(path());
    ASSERT_TRUE(file.Load());
    file.Store(withFormulas(40));
    app::NativeFile::setTestDisk(app::NativeFile::TestDisk{c.spaceLeft, c.takesNewFiles});
    const bool saved = file.Save();
    app::NativeFile::setTestDisk(std::nullopt);

    EXPECT_EQ(entries(), c.oldFile || c.saved ? std::vector<QString>{"settings.ini"} : std::vector<QString>{})
        << "no half-written file left";
    if (c.saved) {
        EXPECT_TRUE(saved) << file.errorString().toStdString();
        SettingsFile again(path());
        ASSERT_TRUE(again.Load());
        EXPECT_EQ(again.Read(QStringLiteral("/x")).Formulas.size(), 40);
        return;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(read(), c.oldFile ? old : QByteArray());
    EXPECT_EQ(file.left(), c.oldFile ? SettingsFile::Left::PreviousFile : SettingsFile::Left::NoFile);
    EXPECT_EQ(file.errorReason().english, "disk full");
    EXPECT_EQ(file.errorReason().russian, "диск заполнен, на нём нет свободного места");
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest,
                         ::testing::Values(
                             // clang-format off
                             FullDiskCase{"beside",                   true,  true,  500,     false},
                             FullDiskCase{"beside_no_file_before",    false, true,  500,     false},
                             FullDiskCase{"beside_room_enough",       true,  true,  1 << 20, true},
                             FullDiskCase{"in_place",                 true,  false, 500,     false},
                             FullDiskCase{"in_place_no_room_at_all",  true,  false, 0,       false},
                             FullDiskCase{"in_place_room_enough",     true,  false, 1 << 20, true}),
                         // clang-format on
                         [](const ::testing::TestParamInfo<FullDiskCase>& c) { return std::string(c.param.name); });

// In place a file that gets no larger needs no room: it is written, and no
// byte of the old one is left after its end.
TEST_F(SettingsFileTest, InPlaceASmallerFileIsWrittenOnAFullDisk) {
    const QByteArray old = "[Open]\nPlanogram=" + QByteArray(600, 'p') + "\n";
    write(old);
    SettingsFile file(path());
    ASSERT_TRUE(file.Load());
    file.Store(sample());
    const QByteArray expected = file.Serialize();
    ASSERT_LT(expected.size(), old.size());
    app::NativeFile::setTestDisk(app::NativeFile::TestDisk{0, false});
    const bool saved = file.Save();
    app::NativeFile::setTestDisk(std::nullopt);
    EXPECT_TRUE(saved) << file.errorString().toStdString();
    EXPECT_EQ(read(), expected);
}

#ifdef __unix__
// Runs `body` in a child process whose files may not grow beyond `limit`
// bytes (a write past it fails: SIGXFSZ ignored), or whose process is killed
// in the middle of it (SIGXFSZ's default action); as an ordinary user when
// asked, for root may create files anywhere. The child's exit status.
int inLimitedChild(rlim_t limit, bool killed, bool asOrdinaryUser, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (asOrdinaryUser && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(4);
        signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        const rlimit small{limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

constexpr int kNotSaved = 3;
constexpr int kCannotTest = 4;

// Writes `settings` over the file: 0 saved, kNotSaved not.
int saveInLimitedChild(const QString& path, const Settings& settings, rlim_t limit, bool killed) {
    return inLimitedChild(limit, killed, false, [&] {
        SettingsFile file(path);
        if (!file.Load()) return 2;
        file.Store(settings);
        return file.Save() ? 0 : kNotSaved;
    });
}

Settings manyFormulas() { return withFormulas(2000); }

// A shop's 40 formulas are a few kilobytes, which the system takes at once
// and writes only later: the failure must still be seen before the rename.
struct LimitCase {
    const char* name;
    int formulas;
    rlim_t limit;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class LimitedDiskTest : public SettingsFileTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitedDiskTest, AFullDiskDuringTheWriteLeavesTheOldFileIntact) {
    const QByteArray old = "; mine\n[Open]\nSklad=old\n[Formula]\nCount=1\nItem1=C>1=>1\n";
    write(old);
    const int status = saveInLimitedChild(path(), withFormulas(GetParam().formulas), GetParam().limit, false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kNotSaved) << "the failure is reported";
    EXPECT_EQ(read(), old);
    EXPECT_EQ(entries(), std::vector<QString>{"settings.ini"}) << "no half-written file left";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LimitedDiskTest,
                         ::testing::Values(LimitCase{"forty_formulas", 40, 1024},
                                           LimitCase{"two_thousand_formulas", 2000, 4096}),
                         [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });

// In a folder that takes no new files the file is written in place; where
// it cannot grow to the new size, every old byte stays.
TEST_F(SettingsFileTest, InPlaceAFileThatCannotGrowKeepsItsOldBytes) {
    const QByteArray old = "; mine\n[Open]\nSklad=old\n[Formula]\nCount=1\nItem1=C>1=>1\n";
    write(old);
    using std::filesystem::perms;
    std::filesystem::permissions(temp.path() / "settings.ini",
                                 perms::all & ~(perms::owner_exec | perms::group_exec | perms::others_exec));
    std::filesystem::permissions(temp.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                  perms::group_exec | perms::others_read | perms::others_exec);
    const QString folder = dir();
    const int status = inLimitedChild(1024, false, true, [&] {
        QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return kCannotTest;
        SettingsFile file(path());
        if (!file.Load()) return 2;
        file.Store(withFormulas(40));
        return file.Save() ? 0 : kNotSaved;
    });
    std::filesystem::permissions(temp.path(), perms::owner_all, std::filesystem::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotTest) GTEST_SKIP() << "no folder here refuses new files to the test's user";
    EXPECT_EQ(WEXITSTATUS(status), kNotSaved) << "the failure is reported";
    EXPECT_EQ(read(), old);
}

// The new file takes the place of the file a link leads to, never of the
// link, and keeps the rights that file had.
TEST_F(SettingsFileTest, ALinkStaysALinkAndTheFileKeepsItsRights) {
    const std::filesystem::path real = temp.path() / "elsewhere";
    std::filesystem::create_directory(real);
    const QString target = QString::fromStdString(excel::PathUtf8(real / "settings.ini"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Open]\nSklad=old\n");
    }
    using std::filesystem::perms;
    std::filesystem::permissions(real / "settings.ini", perms::owner_read | perms::owner_write | perms::group_read);
    std::filesystem::create_symlink(real / "settings.ini", temp.path() / "settings.ini");

    rewrite(sample());
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(NativeLines("Sklad=sklad.xls\n")));
    EXPECT_EQ(std::filesystem::status(real / "settings.ini").permissions(),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), std::filesystem::directory_iterator()), 1);
}

// A real full disk: /dev/full takes no byte (ENOSPC), and as an ordinary
// user no file can be made beside it, so the save goes in place there.
TEST_F(SettingsFileTest, ARealFullDiskIsNamedAsSuch) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    const int status = inLimitedChild(RLIM_INFINITY, false, true, [] {
        // Root could make files in /dev, and the rename would replace the device.
        if (geteuid() == 0 || access("/dev", W_OK) == 0) return kCannotTest;
        SettingsFile file(QStringLiteral("/dev/full"));
        file.Store(sample());
        if (file.Save()) return 0;
        return file.errorReason().english == "disk full" &&
                       file.errorReason().russian == "диск заполнен, на нём нет свободного места"
                   ? kNotSaved
                   : 5;
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotTest) GTEST_SKIP() << "cannot act as an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), kNotSaved) << "0: taken as saved; 5: another reason";
}

TEST_F(SettingsFileTest, ACrashDuringTheWriteLeavesTheOldFileIntact) {
    const QByteArray old = "; mine\n[Open]\nSklad=old\n[Formula]\nCount=1\nItem1=C>1=>1\n";
    write(old);
    const int status = saveInLimitedChild(path(), manyFormulas(), 4096, true);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read(), old);

    // The next run reads the old file and writes a complete new one.
    rewrite(manyFormulas());
    SettingsFile file(path());
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(file.Read(QStringLiteral("/x")).Formulas.size(), 2000);
}
#endif

}  // namespace
}  // namespace apptest
