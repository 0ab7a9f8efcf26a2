// The four operation buttons run their operations on GlobalExcel with the
// window as host: each click leaves its start line and its first check in
// the log.

#include "WindowFixture.h"

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"
#include "operations/PlanogramSheets.h"
#include "support/FileBytes.h"
#include "support/InMemoryServer.h"
#include "support/RecordingHost.h"
#include "tables/RegionalFormat.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace apptest {
namespace {

// One row of the parameterised click test. button is the Qt object name the test looks up; the
// other two strings are log text without the time stamp in front and without the CR LF behind,
// which the test adds. "%1" in firstCheck stands for the missing path.
struct ButtonCase {
    const char* button;
    const char* startLine;
    const char* firstCheck;  // the log line that follows, with the missing path
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ButtonCase. Without it a failure would show the struct as raw bytes instead of the button's
// name.
void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.button; }

// WindowTest brings the window and the file helpers, WithParamInterface brings GetParam(). The
// rows come from the INSTANTIATE_TEST_SUITE_P at the end of the file.
class OperationButtonsTest : public WindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(OperationButtonsTest, ClickRunsTheOperationInTheFrame) {
    auto state = std::make_shared<testsupport::InMemoryState>();
    // Declared before the form, so the form is destroyed first and never outlives the server it
    // runs on.
    excel::GlobalExcelScope scope(testsupport::InMemoryServerFactory(state));
    auto form = open();
    const QString missing = path(QStringLiteral("нет такого"));
    // The path fields share one missing path, so the expected log line can be built the same way
    // whichever field an operation checks first.
    for (QLineEdit* edit : {form->E_planogram, form->E_sklad, form->E_price, form->E_dirData, form->E_dirData2})
        edit->setText(missing);
    form->E_result->clear();  // the price update checks no paths, only its result name
    // No keep-goods run has come before, and a disabled button ignores clicks, so the fill button
    // is enabled by hand.
    form->Button5->setEnabled(true);

    auto* button = form->findChild<QPushButton*>(QString::fromLatin1(GetParam().button));
    ASSERT_NE(button, nullptr);
    // The log and the boxes are read straight after this call with no turn of the event loop
    // between, so the operation has to finish inside the click.
    QTest::mouseClick(button, Qt::LeftButton);

    const QByteArray log = read(QStringLiteral("processing.log"));
    // The "]: " that ends the stamp and the CR LF pin the text at both ends, so a longer line that
    // merely contains it does not match.
    const QByteArray start = QByteArray("]: ") + GetParam().startLine + "\r\n";
    // For Button6 the pattern becomes "]:   Directory "<missing>" not found" plus CR LF. The
    // Button5 row has no "%1", so replace leaves it as it is.
    const QByteArray check =
        QByteArray("]: ") + QByteArray(GetParam().firstCheck).replace("%1", missing.toUtf8()) + "\r\n";
    EXPECT_TRUE(log.contains(start)) << log.toStdString();
    EXPECT_TRUE(log.contains(check)) << log.toStdString();
    // indexOf gives -1 for absent text, which would count as earlier than any position. This order
    // check therefore means something only together with the two contains checks above.
    EXPECT_LT(log.indexOf(start), log.indexOf(check));
    const auto shown = app::Dialogs::takeShown();
    // An assertion rather than an expectation, because shown[0] is read next.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(state->applicationsCreated, 0);  // stopped before connecting
}

// A spreadsheet server is asked for ahead of the next click once the window
// shows and after every run, failed ones too, unless the settings say no.
TEST_F(WindowTest, AServerIsMadeReadyOnceTheWindowShowsAndAfterEachRun) {
    // The default case has to run first: both passes use the same test folder, and the
    // settings.ini written for the second would switch the feature off in the first.
    for (const bool keepReady : {true, false}) {
        SCOPED_TRACE(keepReady ? "default" : "KeepOfficeReady=0");
        if (!keepReady) write(QStringLiteral("settings.ini"), "[Options]\r\nKeepOfficeReady=0\r\n");
        auto state = std::make_shared<testsupport::InMemoryState>();
        int prepared = 0;
        // The third argument is the hook for making a server ready; here it only counts. It holds
        // prepared by reference, so the registration must be removed before this pass of the loop
        // ends.
        excel::RegisterServer(excel::kServerProgId, testsupport::InMemoryServerFactory(state), [&] { ++prepared; });
        {
            excel::GlobalExcelScope scope;  // through the registry, as the program
            auto form = open();
            EXPECT_EQ(prepared, 0) << "not before the window shows";
            form->show();
            // Gives the shown window a turn of the event loop before the count is checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(prepared, keepReady ? 1 : 0);
            form->E_dirData->setText(path(QStringLiteral("нет такого")));
            QTest::mouseClick(form->Button6, Qt::LeftButton);  // fails on the missing folder
            // Discards the box of the failed run, so it is not left in the list for the next pass.
            app::Dialogs::takeShown();
            // One request from showing the window plus one from the failed run makes 2; with
            // KeepOfficeReady=0 both are left out and the count stays 0.
            EXPECT_EQ(prepared, keepReady ? 2 : 0);
            close(*form);
        }
        // The inner block has already ended the form and the scope, so nothing still uses the
        // registration when it goes.
        excel::UnregisterServer(excel::kServerProgId);
        // The key is the user's: the program reads it and never writes it.
        EXPECT_EQ(read(QStringLiteral("settings.ini")).contains("KeepOfficeReady"), !keepReady);
    }
}

// The planogram tab with workbooks the in-memory server reads: place 1
// holds goods in stock, place 2 goods that are not; the range page names one
// date of sales.
class PlanogramTabTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        using excel::Variant;
        testsupport::FakeSheet planogram;
        operationstest::PutGoods(planogram, 1, "Nokia");
        operationstest::PutGoods(planogram, 2, "Apple");
        writeBook(planogramPath, planogram);
        // Nokia on place 1 is in this table and Apple on place 2 is not, so a keep-goods run frees
        // place 2. Samsung, number 8, is in stock but on no place, and is what the fill later puts
        // there. The same 8 links it to the price row and to the sales sheet.
        writeBook(stockPath, operationstest::StockSheet({{Variant(7.0), "Тел. Nokia", Variant(1.0)},
                                                         {Variant(8.0), "Тел. Samsung", Variant(3.0)}}));
        writeBook(pricePath, operationstest::PriceSheet({{Variant(8.0), 250.0}}));
    }

    // Fills in the fields and writes the sales workbook but clicks nothing. Tests that need a bad
    // input or a bad name spoil it afterwards, starting from a complete set.
    std::unique_ptr<app::TForm1> openPlanogramTab() {
        auto form = open();
        form->E_planogram->setText(QString::fromStdString(planogramPath));
        form->E_sklad->setText(QString::fromStdString(stockPath));
        form->E_price->setText(QString::fromStdString(pricePath));
        form->E_result->setText(QString::fromStdString(resultPath));
        form->E_dirData2->setText(path(QStringLiteral("Продажи")));
        // Start and finish are the same day, so the range needs just one sales workbook.
        form->DateStart->setText(QStringLiteral("01.03.2024"));
        form->DateFinish->setText(QStringLiteral("01.03.2024"));
        // The folder must exist before the sales workbook is written into it below.
        QDir(dir()).mkdir(QStringLiteral("Продажи"));
        testsupport::FakeSheet sales;
        sales.values[{2, 1}] = excel::Variant(8.0);
        sales.values[{2, 3}] = excel::Variant(2.0);
        // The name is built from the folder, the date and the current choice in CBDate2, so the
        // test does not depend on which choice is the default.
        writeBook(tables::DatedWorkbookName(form->E_dirData2->text().toStdString(), "01.03.2024",
                                            form->CBDate2->currentText().toStdString()),
                  sales);
        return form;
    }

    static void writeBook(const std::string& file, const testsupport::FakeSheet& sheet) {
        testsupport::InMemoryState::writeBookFile(excel::Utf8Path(file), sheet);
    }
    // The texts of the boxes shown since the last call.
    static std::vector<QString> boxes() {
        // Captions are dropped. Reading empties the list, so a click whose boxes matter needs its
        // own call, or the next call would return old texts as well.
        std::vector<QString> texts;
        for (const auto& shown : app::Dialogs::takeShown()) texts.push_back(shown.text);
        return texts;
    }
    static QString name(const std::string& file) { return QString::fromStdString(testsupport::InQuotes(file)); }

    // The names are Cyrillic in UTF-8. A path made directly from a narrow string would use the
    // system's narrow encoding, which on Windows is usually not UTF-8, hence the explicit
    // conversions both ways.
    std::string file(const char* name) const { return excel::PathUtf8(temp.path() / excel::Utf8Path(name)); }
    // These initialisers call file(), which uses temp from the base class; that works because
    // bases are constructed before members.
    const std::string planogramPath = file("Планограмма.xlsx");
    const std::string stockPath = file("Склад.xlsx");
    const std::string pricePath = file("Прайс.xlsx");
    // SetUp does not create this file: it appears only once a keep-goods run has written it.
    const std::string resultPath = file("Планограмма новая.xlsx");
};

// The fill works on the planogram the keep-goods run wrote and on nothing
// else: an output field pointed at an input afterwards is refused and the
// input keeps its bytes; a keep-goods run refused for such a field leaves
// the fill button disabled; the planogram moved away is reported missing and
// not made anew; back in place, it is filled.
TEST_F(PlanogramTabTest, TheFillWritesOnlyIntoThePlanogramTheKeepRunWrote) {
    auto state = std::make_shared<testsupport::InMemoryState>();
    excel::GlobalExcelScope scope(testsupport::InMemoryServerFactory(state));
    auto form = openPlanogramTab();
    // Taken before the first click, so the comparisons further down cover every run in the test.
    const std::string stockBytes = testsupport::FileBytes(stockPath);
    const std::string planogramBytes = testsupport::FileBytes(planogramPath);

    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_THAT(boxes(), ::testing::IsEmpty());
    ASSERT_TRUE(form->Button5->isEnabled());

    {
        SCOPED_TRACE("keep-goods run refused: the output names the stock table");
        form->E_result->setText(QString::fromStdString(stockPath));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        EXPECT_THAT(boxes(), ::testing::ElementsAre("Выходной файл совпадает с входным файлом " + name(stockPath) +
                                                    ".\r\nУкажите другое имя выходного файла."));
        // A refused keep-goods run takes away the permission an earlier good run gave, although
        // the planogram of that run is still on disk. Only the next good run brings it back.
        EXPECT_FALSE(form->Button5->isEnabled());
        form->E_result->setText(QString::fromStdString(resultPath));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        EXPECT_THAT(boxes(), ::testing::IsEmpty());
        ASSERT_TRUE(form->Button5->isEnabled());
    }
    // Read after the second good run, because that run writes the file again.
    const std::string keptBytes = testsupport::FileBytes(resultPath);

    for (const std::string& input : {stockPath, planogramPath}) {
        SCOPED_TRACE("fill with the output field on " + input);
        form->E_result->setText(QString::fromStdString(input));
        // The keep-goods runs before this may already have raised the counter, so the refusal is
        // checked against the current value and not against 0.
        const int applications = state->applicationsCreated;
        QTest::mouseClick(form->Button5, Qt::LeftButton);
        // The message names both the typed file and resultPath, so the window has to remember what
        // the last good run wrote, independently of the field.
        EXPECT_THAT(boxes(), ::testing::ElementsAre(
                                 "Выходной файл " + name(input) +
                                 " не является планограммой, записанной операцией «Оставить на витрине имеющийся "
                                 "товар»: " +
                                 name(resultPath) +
                                 ".\r\nУкажите этот файл или выполните «Оставить на витрине имеющийся товар» снова."));
        EXPECT_EQ(state->applicationsCreated, applications);
        // Unlike a refused keep-goods run, a refused fill leaves the button enabled, so the user
        // can correct the name and click again.
        EXPECT_TRUE(form->Button5->isEnabled());
    }
    EXPECT_EQ(testsupport::FileBytes(stockPath), stockBytes);
    EXPECT_EQ(testsupport::FileBytes(planogramPath), planogramBytes);
    EXPECT_EQ(testsupport::FileBytes(resultPath), keptBytes);

    {
        SCOPED_TRACE("the kept planogram moved away");
        const std::string moved = file("убрана.xlsx");
        std::filesystem::rename(excel::Utf8Path(resultPath), excel::Utf8Path(moved));
        // The field has to name the kept planogram again; otherwise the click would stop at the
        // wrong-file refusal and not reach the check for a missing file.
        form->E_result->setText(QString::fromStdString(resultPath));
        QTest::mouseClick(form->Button5, Qt::LeftButton);
        EXPECT_THAT(boxes(), ::testing::ElementsAre("Файл " + name(resultPath) + " не найден"));
        EXPECT_EQ(excel::KindOfPath(resultPath), excel::PathKind::Missing);
        EXPECT_TRUE(form->Button5->isEnabled());
        std::filesystem::rename(excel::Utf8Path(moved), excel::Utf8Path(resultPath));
    }

    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_THAT(boxes(), ::testing::IsEmpty());
    // A finished fill uses up the permission: one keep-goods run allows one fill.
    EXPECT_FALSE(form->Button5->isEnabled());
    const auto filled = testsupport::InMemoryState::readBookFile(excel::Utf8Path(resultPath));
    ASSERT_TRUE(filled.has_value());
    const auto place2 = operationstest::PlaceOf(2);
    // The stock name "Тел. Samsung" is expected without its "Тел.", so the space that followed it
    // stays in front. It stands one row below the cell PlaceOf(2) gives.
    EXPECT_EQ(filled->value(place2.row + 1, place2.col), excel::Variant(" Samsung"));
    EXPECT_EQ(testsupport::FileBytes(stockPath), stockBytes);
    EXPECT_EQ(testsupport::FileBytes(planogramPath), planogramBytes);
    close(*form);
}

// The server's reason for an input that does not open is the log line right
// after the report's, stamped and ended as every line, on disk while the box
// is shown.
TEST_F(PlanogramTabTest, AnInputThatDoesNotOpenLeavesTheServersReasonInTheLog) {
    auto state = std::make_shared<testsupport::InMemoryState>();
    excel::GlobalExcelScope scope(testsupport::InMemoryServerFactory(state));
    auto form = openPlanogramTab();
    // The file still exists, so it passes a check for a missing path and fails only on opening.
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // click.
    std::ofstream(excel::Utf8Path(stockPath), std::ios::binary | std::ios::trunc) << "not a workbook";
    QByteArray logWhileShown;
    app::DialogAnswer ok = app::DialogAnswer::Ok();
    // Runs while the box is up and reads the log from disk at that moment, which shows that the
    // reason is written before the user answers. It must be set before the click.
    ok.whileShown = [&](const app::DialogRequest&) { logWhileShown = read(QStringLiteral("processing.log")); };
    app::Dialogs::setNextAnswer(ok);

    QTest::mouseClick(form->Button3, Qt::LeftButton);

    EXPECT_THAT(boxes(), ::testing::ElementsAre("Не удалось открыть файл " + name(stockPath)));
    // Splitting at the line feed leaves the carriage return on each line, which is why the
    // expected lines below end in "\r".
    const QList<QByteArray> lines = read(QStringLiteral("processing.log")).split('\n');
    // The same time is expected on every line, so whole lines can be compared, stamp included.
    const QByteArray stamp = "[01.03.2024 10:30:00]: ";
    // While the box waits, the reason is the last line on disk.
    const QList<QByteArray> shownLines = logWhileShown.split('\n');
    // Guards the index size() - 2. A log of "a\r\nb\r\n" splits into "a\r", "b\r" and an empty
    // piece: size 3, with the last real line at index 1.
    ASSERT_GE(shownLines.size(), 2) << logWhileShown.toStdString();
    EXPECT_TRUE(shownLines.back().isEmpty()) << "the last line ends with CR LF";
    EXPECT_TRUE(shownLines[shownLines.size() - 2].startsWith(stamp + "    Reason: cannot open "))
        << logWhileShown.toStdString();
    const auto failed =
        std::find(lines.begin(), lines.end(),
                  stamp + QByteArray::fromStdString("    File " + testsupport::InQuotes(stockPath)) + " not open\r");
    ASSERT_NE(failed, lines.end());
    // Two more lines are read after the one found. With 10 pieces, a match at index 7 passes (9 <
    // 10) and one at index 8 stops here.
    ASSERT_LT(std::distance(lines.begin(), failed) + 2, lines.size());
    const QByteArray reason = *(failed + 1);
    EXPECT_TRUE(reason.startsWith(stamp + "    Reason: cannot open ")) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(": damaged or not a workbook\r")) << reason.toStdString();
    EXPECT_EQ(*(failed + 2), stamp + "  Close programm \"MS Excel\"\r");
    close(*form);
}

// Every operation that writes a result refuses a name of no workbook before
// it connects, and nothing is saved under it.
TEST_F(PlanogramTabTest, EveryOperationRefusesAResultNameOfNoWorkbook) {
    auto state = std::make_shared<testsupport::InMemoryState>();
    excel::GlobalExcelScope scope(testsupport::InMemoryServerFactory(state));
    auto form = openPlanogramTab();
    form->E_dirData->setText(path(QStringLiteral("Склад")));
    QDir(dir()).mkdir(QStringLiteral("Склад"));
    // Both dates get an empty stock workbook, so the page of Button6 has its inputs and the result
    // name is what is left to refuse.
    for (const QString& date : {form->DateOne->text(), form->DateTwo->text()})
        writeBook(tables::DatedWorkbookName(form->E_dirData->text().toStdString(), date.toStdString(),
                                            form->CBDate->currentText().toStdString()),
                  operationstest::StockSheet({}));

    // Pairs each button with the field its result name comes from; Button3 and Button5 share one.
    const struct {
        QPushButton* button;
        QLineEdit* result;
    } operations[] = {{form->Button3, form->E_result},
                      {form->Button5, form->E_result},
                      {form->Button6, form->E_resultList},
                      {form->Button12, form->E_resultRange}};
    for (const auto& operation : operations) {
        // No extension, a foreign extension, and a right one spoilt by a trailing space, which
        // must not be trimmed into a valid name.
        for (const char* typed : {"out", "out.csv", "out.xls "}) {
            SCOPED_TRACE(operation.button->objectName().toStdString() + " " + typed);
            const std::string result = file(typed);
            operation.result->setText(QString::fromStdString(result));
            // Needed above all for Button5, which has no keep-goods run behind it here.
            operation.button->setEnabled(true);
            QTest::mouseClick(operation.button, Qt::LeftButton);
            EXPECT_THAT(boxes(), ::testing::ElementsAre("Имя выходного файла " + name(result) +
                                                        " не является именем книги Excel.\r\n"
                                                        "Укажите имя с расширением .xls, .xlsx или .xlsm."));
            EXPECT_EQ(excel::KindOfPath(result), excel::PathKind::Missing);
            // One state serves all 12 combinations of button and name, so a single connection in
            // any of them would show from then on.
            EXPECT_EQ(state->applicationsCreated, 0);
            const QByteArray log = read(QStringLiteral("processing.log"));
            EXPECT_TRUE(log.contains(("]:   result file name " + testsupport::InQuotes(result) +
                                      " is not a workbook name (.xls, .xlsx, .xlsm)\r\n")
                                         .c_str()));
        }
    }
    close(*form);
}

// The lambda names each test after its button, as in ClickRunsTheOperationInTheFrame/Button3.
// GoogleTest wants these names unique and made of letters, digits and underscores, so a second row
// for the same button would need another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Operations, OperationButtonsTest,
    ::testing::Values(ButtonCase{"Button3", "Run operation Testing and Deleting", "  File \"%1\" not found"},
                      ButtonCase{"Button5", "Run operation add new price", "  result file name is empty"},
                      ButtonCase{"Button6", "Run operation Testing Sklad", "  Directory \"%1\" not found"},
                      ButtonCase{"Button12", "Run operation creating range of changes", "  File \"%1\" not found"}),
    [](const ::testing::TestParamInfo<ButtonCase>& c) { return std::string(c.param.button); });

}  // namespace
}  // namespace apptest
