/*
 * Checks the log's time stamps, the exact bytes it leaves on disk and the errors it raises. Most
 * tests open a log in a temporary folder of their own, write lines and compare the raw content of
 * processing.log with the expected bytes. Where a stamp matters, a settable clock supplies the
 * time, so the result does not depend on when the test runs. The disk-full test also uses a
 * process-wide test disk setting, which has to be cleared after use.
 */
#include "app/log/ProcessingLog.h"

#include "support/SettableClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>
#include <vector>

namespace {

using app::ProcessingLog;

// Opened without the Text flag, so CR LF endings reach the comparison unchanged. A file that
// cannot be opened gives an empty array and so shows up as a mismatch.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString qpath(const testsupport::TempDir& dir, const std::string& name = "") {
    return QString::fromStdString(dir.file(name));
}

// The hour is past noon and the day differs from the month, so a 12-hour clock or a swapped date
// order is visible in the expected text: 14:03:27 against 2:03:27 PM, 05.11 against 11/5.
const QDateTime kAfternoon(QDate(2013, 11, 5), QTime(14, 3, 27));

struct StampCase {
    const char* locale;
    QDateTime when;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the expected stamp instead of the
// raw bytes of the structure.
void PrintTo(const StampCase& c, std::ostream* out) { *out << '"' << c.expected << '"'; }

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, UsesShortDateAndLongTimeWithoutZone) {
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    EXPECT_EQ(ProcessingLog::TimeStamp(GetParam().when, locale).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TimeStampTest,
    ::testing::Values(StampCase{"ru_RU", kAfternoon, "05.11.2013 14:03:27"},
                      StampCase{"en_US", kAfternoon, "11/5/13 2:03:27 PM"},
                      StampCase{"de_DE", kAfternoon, "05.11.13 14:03:27"},
                      // The date alone at exactly midnight, and only then.
                      StampCase{"ru_RU", QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "01.01.2024"},
                      StampCase{"ru_RU", QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1)), "01.01.2024 00:00:01"},
                      StampCase{"ru_RU", QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59)), "01.01.2024 23:59:59"}));

TEST(ProcessingLogTest, CreatesThenAppendsAcrossOpens) {
    testsupport::TempDir dir;
    testsupport::SettableClock clock(kAfternoon);
    ProcessingLog log(clock, QLocale(QLocale::Russian, QLocale::Russia));
    log.Open(qpath(dir));
    log.Write("Open program");
    log.Close();

    // One minute passes between the two opens, so the second line must show 14:04:27 while the
    // first keeps 14:03:27. This proves that reopening neither empties the file nor reuses the old
    // stamp.
    clock.set(kAfternoon.addSecs(60));
    log.Open(qpath(dir));
    log.Write("    File \"/tmp/Склад/01.02.2024.xls\" exists");
    log.Close();

    EXPECT_EQ(readAll(qpath(dir, "processing.log")),
              QByteArray("[05.11.2013 14:03:27]: Open program\r\n"
                         "[05.11.2013 14:04:27]:     File \"/tmp/Склад/01.02.2024.xls\" exists\r\n"));
}

TEST(ProcessingLogTest, EveryLineIsOnDiskAsSoonAsItIsWritten) {
    testsupport::TempDir dir;
    testsupport::SettableClock clock(kAfternoon);
    ProcessingLog log(clock, QLocale(QLocale::Russian, QLocale::Russia));
    log.Open(qpath(dir));
    log.Write("Run operation Testing Sklad");
    // The log is still open here, so a line held back in a buffer until Close would be missing
    // from the file.
    EXPECT_EQ(readAll(qpath(dir, "processing.log")),
              QByteArray("[05.11.2013 14:03:27]: Run operation Testing Sklad\r\n"));
    // A line keeps its leading blanks and ends in CR LF.
    log.Write("  Open programm \"MS Excel\"");
    EXPECT_EQ(readAll(qpath(dir, "processing.log")),
              QByteArray("[05.11.2013 14:03:27]: Run operation Testing Sklad\r\n"
                         "[05.11.2013 14:03:27]:   Open programm \"MS Excel\"\r\n"));
}

TEST(ProcessingLogTest, EachLineCarriesTheStampOfItsOwnMoment) {
    // Lines of one second share a stamp made once; every change of second,
    // midnight to the millisecond and a clock set back must still show.
    const QDate day(2024, 1, 1);
    // clang-format off
    const QDateTime moments[] = {
        QDateTime(day.addDays(-1), QTime(23, 59, 59, 100)), QDateTime(day.addDays(-1), QTime(23, 59, 59, 900)),
        QDateTime(day, QTime(0, 0)),                        QDateTime(day, QTime(0, 0, 0, 1)),
        QDateTime(day, QTime(0, 0, 0, 999)),                QDateTime(day, QTime(0, 0)),
        QDateTime(day, QTime(0, 0, 1, 500)),                QDateTime(day, QTime(0, 0, 2)),
        QDateTime(day.addDays(-1), QTime(23, 59, 59, 500)), QDateTime(day, QTime(0, 0, 5, 250)),
    };
    // clang-format on
    const QByteArray expected =
        "[31.12.2023 23:59:59]: 0\r\n[31.12.2023 23:59:59]: 1\r\n[01.01.2024]: 2\r\n[01.01.2024 00:00:00]: 3\r\n"
        "[01.01.2024 00:00:00]: 4\r\n[01.01.2024]: 5\r\n[01.01.2024 00:00:01]: 6\r\n[01.01.2024 00:00:02]: 7\r\n"
        "[31.12.2023 23:59:59]: 8\r\n[01.01.2024 00:00:05]: 9\r\n";
    testsupport::TempDir dir;
    testsupport::SettableClock clock;
    ProcessingLog log(clock, QLocale(QLocale::Russian, QLocale::Russia));
    log.Open(qpath(dir));
    int line = 0;
    // The log was built before the clock moves, so it has to ask the clock at each Write. Moments
    // 2 and 3 lie in the same second, yet one gives the date alone and the other adds 00:00:00, so
    // a stamp kept per whole second would fail. Each line's text is its index, which points to the
    // moment that went wrong.
    for (const QDateTime& moment : moments) {
        clock.set(moment);
        log.Write(std::to_string(line++));
    }
    EXPECT_EQ(readAll(qpath(dir, "processing.log")), expected);
}

TEST(ProcessingLogTest, FailuresRaiseLogError) {
    testsupport::TempDir dir;
    ProcessingLog log;
    EXPECT_THROW(log.Write("closed"), app::LogError);
    // A directory where the file should be cannot be opened for appending.
    QDir(qpath(dir)).mkdir(QStringLiteral("processing.log"));
    // The file and the reason are told apart: the message, for the log, says
    // why in English; the reason alone is the box's, in Russian.
#ifdef _WIN32
    const char* english = "access denied";
    const QString russian = QStringLiteral("доступ запрещён");
#else
    const char* english = "it is a folder";
    const QString russian = QStringLiteral("это папка, а не файл");
#endif
    // Caught by hand because the path, the reason and the message are all compared; EXPECT_THROW
    // would check only the type.
    try {
        log.Open(qpath(dir));
        ADD_FAILURE() << "a folder was opened as the log";
    } catch (const app::LogError& e) {
        EXPECT_EQ(e.path(), QDir(qpath(dir)).filePath(QStringLiteral("processing.log")));
        EXPECT_EQ(e.reason(), russian);
        EXPECT_EQ(std::string(e.what()), "Cannot open log file \"" + e.path().toStdString() + "\": " + english);
    }
    // Open does not create a missing folder; it raises the same error type.
    EXPECT_THROW(log.Open(qpath(dir, "missing directory")), app::LogError);
}

// A full disk is named as such, whichever language the system speaks: the
// test disk stands in for one where no real full disk can be had.
TEST(ProcessingLogTest, AFullDiskIsNamedInBothLanguages) {
    testsupport::TempDir dir;
    ProcessingLog log;
    log.Open(qpath(dir));
    log.Write("fits");
    log.Close();
    std::vector<QString> paths{qpath(dir, "processing.log")};
    // /dev/full is a Linux device that refuses every write for lack of space, so where it exists
    // the real system error is tested as well.
    if (QFile::exists(QStringLiteral("/dev/full"))) paths.push_back(QStringLiteral("/dev/full"));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // OpenFile takes the file itself, where Open takes its folder. No Close comes between the
        // passes, so it must also cope with a log already used for the previous path.
        log.OpenFile(path);
        const bool testDisk = path != QStringLiteral("/dev/full");
        // The test disk takes 10 more bytes, fewer than the line needs, so the write stops
        // partway.
        if (testDisk) app::NativeFile::setTestDisk(app::NativeFile::TestDisk{10});
        try {
            log.Write("does not fit on the disk");
            ADD_FAILURE() << "the line was taken";
        } catch (const app::LogError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write to log file \"" + path.toStdString() + "\": disk full");
            EXPECT_EQ(e.reason(), QStringLiteral("диск заполнен, на нём нет свободного места"));
        }
        // The setting is static and would otherwise limit the next path and later tests too.
        // ADD_FAILURE does not leave the loop body, so this is reached even when the write wrongly
        // succeeds.
        app::NativeFile::setTestDisk(std::nullopt);
    }
    log.Close();
    // The lines before are whole; of the failed one, what fitted.
    const QByteArray text = readAll(qpath(dir, "processing.log"));
    // This log runs without a settable clock, so its stamp is unknown and the search starts from
    // the bracket that ends it.
    const QByteArray first = "]: fits\r\n";
    // indexOf gives -1 when the line is missing, which would make the sum below meaningless, so
    // the test stops here.
    ASSERT_GT(text.indexOf(first), 0) << text.toStdString();
    // The file must end 10 bytes after the first line: the marker's position, its 9 bytes, then
    // the part of the failed line that the test disk accepted.
    EXPECT_EQ(text.size(), text.indexOf(first) + first.size() + 10) << text.toStdString();
}

}  // namespace
