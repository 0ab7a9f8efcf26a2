// Times every operation end to end through the run frame against a real
// LibreOffice, on workbooks it generates through the server: stock tables
// with a header block, a price workbook, dated sales workbooks and a
// planogram. One line per operation, size and transfer mode: rows, seconds,
// server round trips, the time against the floor, peak memory of the
// program. The server's floor is the opening and saving of the same files
// with nothing read or written, in an office started for it. A "repeat" line
// is the operation clicked again in the same program, with the spare
// office the window keeps ready; cell-by-cell lines also give how many times
// the round trips of bulk they make.
//
//   planogram_bench [--goods 1000,10000,50000] [--dates 7,30,90]
//                   [--per-cell-goods 1000] [--per-cell-dates 7]
//                   [--per-cell-warehouse 10000] [--repeat-goods 10000] [--dir DIR]
//                   [--only keep-goods,warehouse,range-report,price-update] [--runs 3] [--clicks 1] [--log]
//                   [--members]
//                   [--workbook PATH]...
//
// With --workbook (repeatable) a workbook of the user's is read as the sales
// workbook of a date, in an office already running, against the office's own
// open of it and one read of its used area ("sales-workbook" lines). No
// generated sizes are measured then unless --goods is given.
//
// With --runs N the operation and its floor run N times each, alternately,
// and a line gives the median time and, against the floor, the median of
// the ratios of each run to the floor run beside it; a repeated click is
// measured N times too, the cell-by-cell lines once, both against the median
// floor. With --clicks M each program of a repeated click clicks M times
// after its first click, and each program of its warm floor does its work M
// times, so that a repeated click's line is the median of N x M clicks and
// its ratio the median of N x M ratios, each click against the warm work of
// its turn.
// cpu_s is the program's own processor time, the office's not counted.
//
// Each measurement runs in a child process of its own, so that its peak
// memory is its own and nothing of one run (an office, a cache) helps the next.

#include "support/CountingServer.h"

#include "app/log/ProcessingLog.h"
#include "excel/ExcelCom.h"
#include "excel/Paths.h"
#include "excel/ServerRegistry.h"
#include "excel/SheetCache.h"
#include "excel/uno/LibreOfficeServer.h"
#include "excel/uno/SpareOffice.h"
#include "formula/PriceUpdate.h"
#include "operations/KeepGoodsInStock.h"
#include "operations/RangeReport.h"
#include "operations/WarehouseChangeReport.h"
#include "tables/Planogram.h"
#include "tables/RangeLoading.h"
#include "tables/RegionalFormat.h"
#include "tables/WorkingTables.h"

#include <QDate>
#include <QLocale>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using excel::TExcel;
using excel::Transfer;
using excel::Variant;

const QLocale kLocale{QLocale::Russian, QLocale::Russia};
const QDate kFirstDay{2024, 3, 1};
constexpr int kDistinctSalesDays = 7;  // later dates repeat the week's files
const std::string kExtension = ".xlsx";

// With --log the operation's log lines also go to the standard error with
// the seconds since the process started, the lines of single goods rows
// left out: where an operation's time goes, step by step.
bool printLog = false;
// With --members each measured run also gives, on the standard error, the
// calls of each server member it made and the time they took, under the
// name of its line.
bool printMembers = false;
std::string memberLabel;
std::string logDirectory;  // the benchmark's folder; its processing.log is made new at each start
const auto processStart = std::chrono::steady_clock::now();

// The window as the program's: every log line goes to a processing log, a
// line at a time (the warehouse comparison writes one per changed goods);
// boxes are collected, the shell and the progress bar do nothing.
class BenchWindow : public operations::OperationWindow {
public:
    BenchWindow() : log_(app::Clock::system(), kLocale) { log_.Open(QString::fromStdString(logDirectory)); }

    void WriteLog(const std::string& line) override {
        log_.Write(line);
        if (!printLog || line.rfind("        ", 0) == 0) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
        std::fprintf(stderr, "%9.3f %s\n", seconds, line.c_str());
    }
    void ReportError(const std::string& box, const std::string& log, excel::DialogType) override {
        errors.push_back(log + " / " + box);
    }
    void ShellOpen(const std::string&) override {}
    void SetMax(int) override {}
    void SetPosition(int position) override { position_ = position; }
    int Position() const override { return position_; }
    void SetButton5Enabled(bool) override {}

    std::vector<std::string> errors;

private:
    app::ProcessingLog log_;
    int position_ = 0;
};

std::string dateText(int day) { return tables::FormatShortDate(kFirstDay.addDays(day), kLocale); }

std::int32_t codeOf(int i) { return 100000 + i; }

// --- the workbooks -------------------------------------------------------------

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// A stock table: a header block, the column-numbering row, one row per goods.
void makeStock(TExcel& excel, const std::string& path, int goods, int variant) {
    require(excel.NewBook(), "new workbook");
    excel.SetCell(Variant("A"), 1, Variant("Остатки товаров на складе"));
    excel.SetCell(Variant("A"), 2, Variant("Склад: Центральный"));
    excel.SetCell(Variant("A"), 3, Variant("Дата: " + dateText(variant)));
    // The printed report numbers its columns: code 1, name 2, unit 3, count 4.
    const char* numbered[] = {"A", "D", "E", "P"};
    for (int k = 0; k < 4; ++k) excel.SetCell(Variant(numbered[k]), 5, Variant(std::to_string(k + 1)));
    for (int i = 0; i < goods; ++i) {
        const int row = 6 + i;
        const bool phone = i % 5 != 4;
        excel.SetCell(Variant("A"), row, Variant(codeOf(i)));
        excel.SetCell(Variant("B"), row, Variant(std::int32_t{i + 1}));
        excel.SetCell(Variant("D"), row, Variant((phone ? "Тел. Model " : "Чехол ") + std::to_string(i)));
        excel.SetCell(Variant("E"), row, Variant("шт."));
        excel.SetCell(Variant("P"), row, Variant(std::int32_t{(i * 7 + variant * 3) % 23}));
    }
    require(excel.SaveBookAs(path), "save " + path);
    excel.CloseBook();
}

// A price or sales list: a header row, then code in A and the value in C.
void makeList(TExcel& excel, const std::string& path, int goods, const std::function<Variant(int)>& value) {
    require(excel.NewBook(), "new workbook");
    excel.SetCell(Variant("A"), 1, Variant("Код"));
    excel.SetCell(Variant("B"), 1, Variant("Наименование"));
    excel.SetCell(Variant("C"), 1, Variant("Значение"));
    for (int i = 0; i < goods; ++i) {
        excel.SetCell(Variant("A"), 2 + i, Variant(codeOf(i)));
        excel.SetCell(Variant("B"), 2 + i, Variant("Model " + std::to_string(i)));
        excel.SetCell(Variant("C"), 2 + i, value(i));
    }
    require(excel.SaveBookAs(path), "save " + path);
    excel.CloseBook();
}

// The 96 places: every other one shows goods that are out of stock.
void makePlanogram(TExcel& excel, const std::string& path, int goods) {
    require(excel.NewBook(), "new workbook");
    excel.SetCell(Variant("A"), 1, Variant("Планограмма витрины"));
    tables::PlanogramSheet sheet(excel);
    for (const tables::PlaceInfo& place : tables::PlanogramPlaces()) {
        const int num = place.Num;
        const int i = (num * 37) % goods;
        sheet.WriteNumber(place);
        sheet.WriteName(place, num % 2 ? "Model " + std::to_string(i) : "Снят " + std::to_string(num));
        sheet.WritePrice(place, 100.0 + num);
    }
    require(excel.SaveBookAs(path), "save " + path);
    excel.CloseBook();
}

struct Files {
    std::string dir, stock, price, planogram, stockDir, salesDir;
};

Files filesFor(const std::string& root, int goods) {
    Files f;
    f.dir = root + "/" + std::to_string(goods);
    f.stockDir = f.dir + "/stock";
    f.salesDir = f.dir + "/sales";
    f.stock = tables::DatedWorkbookName(f.stockDir, dateText(0), kExtension);
    f.price = f.dir + "/Прайс" + kExtension;
    f.planogram = f.dir + "/Планограмма" + kExtension;
    return f;
}

void generate(const Files& f, int goods, int maxDates) {
    fs::create_directories(f.stockDir);
    fs::create_directories(f.salesDir);
    TExcel excel(excel::ServerFactory([] { return excel::uno::CreateLibreOfficeApplication(); }), Transfer::Bulk);
    require(excel.Connect(), "connect");
    makeStock(excel, f.stock, goods, 0);
    makeStock(excel, tables::DatedWorkbookName(f.stockDir, dateText(1), kExtension), goods, 1);
    makeList(excel, f.price, goods, [](int i) { return Variant(50.0 + (i * 13) % 900 + 0.5); });
    makePlanogram(excel, f.planogram, goods);
    for (int day = 0; day < kDistinctSalesDays && day < maxDates; ++day)
        makeList(excel, tables::DatedWorkbookName(f.salesDir, dateText(day), kExtension), goods,
                 [day](int i) { return Variant(std::int32_t{(i * 3 + day * 5) % 11}); });
    excel.Disconnect();
    for (int day = kDistinctSalesDays; day < maxDates; ++day)
        fs::copy_file(tables::DatedWorkbookName(f.salesDir, dateText(day % kDistinctSalesDays), kExtension),
                      tables::DatedWorkbookName(f.salesDir, dateText(day), kExtension),
                      fs::copy_options::overwrite_existing);
}

// --- the measurements ----------------------------------------------------------

struct Measure {
    double seconds = 0;
    std::int64_t calls = 0;
    std::string errors;
    double cpuSeconds = 0;  // the program's own processor time, all its threads, the office not counted
    double peakMb = 0;      // filled in by inChild
};

double processorSeconds() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime);
}

operations::WindowTexts textsFor(const Files& f, int dates) {
    operations::WindowTexts t;
    t.E_planogram = f.planogram;
    t.E_sklad = f.stock;
    t.E_price = f.price;
    t.E_result = f.dir + "/Планограмма результат" + kExtension;
    t.E_dirData = f.stockDir;
    t.E_dirData2 = f.salesDir;
    t.E_resultList = f.dir + "/Изменения склада" + kExtension;
    t.E_resultRange = f.dir + "/Диапазон " + std::to_string(dates) + kExtension;
    t.DateOne = dateText(0);
    t.DateTwo = dateText(1);
    t.DateStart = dateText(0);
    t.DateFinish = dateText(dates - 1);
    t.CBDate = kExtension;
    t.CBDate2 = kExtension;
    t.formulas = {"R>=500=>10", "C>15=>-5"};
    t.formulaColors = {0x0000FF, 0x00FF00};
    return t;
}

using Operation = std::function<void(TExcel&, BenchWindow&, tables::WorkingTables&)>;

Measure timed(TExcel& excel, excel::CallCounter& counter, BenchWindow& window, tables::WorkingTables& tables,
              const Operation& operation) {
    counter.calls = 0;
    counter.members.clear();
    counter.timeMembers = printMembers;
    window.errors.clear();
    const double cpuStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    operation(excel, window, tables);
    const auto end = std::chrono::steady_clock::now();
    counter.timeMembers = false;
    for (const auto& [name, member] : counter.members)
        std::fprintf(stderr, "# members %-32s %-24s %7lld %10.1f ms\n", memberLabel.c_str(), name.c_str(),
                     static_cast<long long>(member.calls), member.seconds * 1000);
    Measure m;
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.cpuSeconds = processorSeconds() - cpuStart;
    m.calls = counter.calls;
    for (const auto& e : window.errors) m.errors += (m.errors.empty() ? "" : "; ") + e;
    return m;
}

Measure measure(Transfer transfer, const Operation& prepare, const Operation& operation) {
    auto counter = std::make_shared<excel::CallCounter>();
    TExcel excel(excel::CountingServerFactory([] { return excel::uno::CreateLibreOfficeApplication(); }, counter),
                 transfer);
    BenchWindow window;
    tables::WorkingTables tables;
    if (prepare) prepare(excel, window, tables);
    return timed(excel, *counter, window, tables, operation);
}

// Asks for the spare office, as the window does when it shows and after each
// run, and gives it the time a user takes between two clicks.
void spareReady(excel::uno::LibreOfficeRegistration& registration) {
    excel::PrepareServer(excel::kServerProgId);
    for (int i = 0; i < 600 && registration.spare().SpareProcessId() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

// A program as the window runs it, with the spare office it keeps ready.
struct ProgramWithSpare {
    excel::uno::LibreOfficeRegistration registration;
    std::shared_ptr<excel::CallCounter> counter = std::make_shared<excel::CallCounter>();
    TExcel excel{excel::CountingServerFactory([] { return excel::CreateOleObject(excel::kServerProgId); }, counter),
                 Transfer::Bulk};
    BenchWindow window;
    tables::WorkingTables tables;

    void run(const Operation& operation) { operation(excel, window, tables); }
    Measure timedRun(const Operation& operation) { return timed(excel, *counter, window, tables, operation); }
};

// The operation clicked again and again in one program, as the window runs
// it: every click after the first is timed, each with the spare office the
// click before it left starting.
std::vector<Measure> measureRepeated(const Operation& prepare, const Operation& operation, int clicks) {
    ProgramWithSpare program;
    spareReady(program.registration);
    if (prepare) program.run(prepare);
    program.run(operation);
    std::vector<Measure> measures;
    for (int i = 0; i < clicks; ++i) {
        if (prepare) program.run(prepare);
        spareReady(program.registration);
        measures.push_back(program.timedRun(operation));
    }
    return measures;
}

// The warm floor in the office a click takes: the values are read in an
// office of their own, which then ends, and each timed work runs in a spare
// office of its own, connected untimed, as a repeated click finds it.
std::vector<Measure> measureWarm(const Operation& read, const Operation& work, int times) {
    ProgramWithSpare program;
    spareReady(program.registration);
    program.run(read);
    program.excel.Disconnect();
    std::vector<Measure> measures;
    for (int i = 0; i < times; ++i) {
        spareReady(program.registration);
        require(program.excel.Connect(), "connect");
        measures.push_back(program.timedRun(work));
        program.excel.Disconnect();
    }
    return measures;
}

// The server alone: connect, open and close each input read-only, as the
// program must open it, open and save the result as the operation left it,
// disconnect.
Operation floorOf(std::vector<std::string> inputs, std::string result) {
    return
        [inputs = std::move(inputs), result = std::move(result)](TExcel& excel, BenchWindow&, tables::WorkingTables&) {
            require(excel.Connect(), "connect");
            for (const auto& input : inputs) {
                require(excel.OpenBookReadOnly(input), "open " + input);
                excel.CloseBook();
            }
            require(excel.OpenBook(result), "open " + result);
            require(excel.SaveBook(), "save " + result);
            excel.CloseBook();
            excel.Disconnect();
        };
}

// The used area of the active sheet, read in one call.
Variant usedValues(TExcel& excel) {
    const excel::DispatchPtr sheet = excel::ObjectOf(excel.Server->get("ActiveSheet"), "ActiveSheet");
    return excel::ObjectOf(sheet->get("UsedRange"), "UsedRange")->get("Value");
}

// The range of the active sheet from (row, column) on, rows x columns cells.
excel::DispatchPtr rangeOf(TExcel& excel, std::int32_t row, std::int32_t column, std::int32_t rows,
                           std::int32_t columns) {
    const excel::DispatchPtr sheet = excel::ObjectOf(excel.Server->get("ActiveSheet"), "ActiveSheet");
    const Variant first = sheet->get("Cells", excel::Args{Variant(row), Variant(column)});
    const Variant last = sheet->get("Cells", excel::Args{Variant(row + rows - 1), Variant(column + columns - 1)});
    return excel::ObjectOf(sheet->get("Range", excel::Args{first, last}), "Range");
}

// The values of the active sheet from A1 to the last cell of its used area.
excel::VariantArray valuesFromA1(TExcel& excel) {
    const excel::DispatchPtr sheet = excel::ObjectOf(excel.Server->get("ActiveSheet"), "ActiveSheet");
    const excel::DispatchPtr used = excel::ObjectOf(sheet->get("UsedRange"), "UsedRange");
    const auto count = [&](const char* member) {
        return excel::ObjectOf(used->get(member), member)->get("Count").toInt32();
    };
    const std::int32_t rows = used->get("Row").toInt32() + count("Rows") - 1;
    const std::int32_t columns = used->get("Column").toInt32() + count("Columns") - 1;
    const Variant values = rangeOf(excel, 1, 1, rows, columns)->get("Value");
    if (values.kind() == excel::VariantKind::Array) return values.asArray();
    excel::VariantArray one(1, 1);
    one.at(0, 0) = values;
    return one;
}

// The values of the result the operation wrote, read before the warm floor
// is timed: the floor writes them again in one block.
using Block = std::shared_ptr<Variant>;

Operation connectAndRead(std::string result, Block block) {
    return [result = std::move(result), block = std::move(block)](TExcel& excel, BenchWindow&, tables::WorkingTables&) {
        require(excel.Connect(), "connect");
        require(excel.OpenBookReadOnly(result), "open " + result);
        *block = usedValues(excel);
        require(block->kind() == excel::VariantKind::Array, "the result's used area");
        excel.CloseBook();
    };
}

// How the operation comes to its result: a workbook of its own made new, the
// planogram opened read-only and saved under the result's name, or the
// result, which the run before it wrote, filled in place.
enum class ResultBook { New, FromPlanogram, FilledInPlace };

// The server's work on an office that runs already (the connect and the read
// of the result's values untimed): open each input read-only and read its
// used area in one call, then the result's cells in one block write into a
// new workbook or the planogram opened read-only, and the save under the
// result's name.
Operation warmFloorOf(std::vector<std::string> inputs, std::string result, ResultBook book, std::string planogram,
                      Block block) {
    return [inputs = std::move(inputs), result = std::move(result), book, planogram = std::move(planogram),
            block = std::move(block)](TExcel& excel, BenchWindow&, tables::WorkingTables&) {
        for (const auto& input : inputs) {
            require(excel.OpenBookReadOnly(input), "open " + input);
            require(usedValues(excel).kind() != excel::VariantKind::Empty, "read " + input);
            excel.CloseBook();
        }
        if (book == ResultBook::New) {
            require(excel.NewBook(), "new workbook");
        } else {
            require(excel.OpenBookReadOnly(planogram), "open " + planogram);
            require(usedValues(excel).kind() == excel::VariantKind::Array, "read " + planogram);
        }
        const excel::VariantArray& values = block->asArray();
        rangeOf(excel, 1, 1, values.rows(), values.columns())->put("Value", *block);
        require(excel.SaveBookAs(result), "save " + result);
        excel.CloseBook();
    };
}

// The cells a click changes in a result it fills in place (the price
// update's emptied places), as blocks of the cells that changed: the result
// is read after the run that prepares it and again after the operation. The
// cells between them are the user's and stay as they are, so no block
// spans them.
using Blocks = std::shared_ptr<std::vector<excel::CellBlock>>;

Operation readChanges(Operation prepare, Operation operation, std::string result, Blocks blocks) {
    return [prepare = std::move(prepare), operation = std::move(operation), result = std::move(result),
            blocks = std::move(blocks)](TExcel& excel, BenchWindow& window, tables::WorkingTables& tables) {
        const auto read = [&] {
            require(excel.Connect(), "connect");
            require(excel.OpenBookReadOnly(result), "open " + result);
            excel::VariantArray values = valuesFromA1(excel);
            excel.CloseBook();
            return values;
        };
        prepare(excel, window, tables);
        const excel::VariantArray before = read();
        operation(excel, window, tables);
        const excel::VariantArray after = read();
        excel::PendingWrites changed;
        const int rows = std::max(before.rows(), after.rows());
        const int columns = std::max(before.columns(), after.columns());
        const auto at = [](const excel::VariantArray& values, int row, int column) {
            return row < values.rows() && column < values.columns() ? values.at(row, column) : Variant();
        };
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                if (!(at(before, row, column) == at(after, row, column)))
                    changed.Add(row + 1, column + 1, at(after, row, column));
        *blocks = changed.TakeBlocks(std::size_t{1} << 16);
        require(!blocks->empty(), "the operation changed no cell of " + result);
    };
}

// The server's work of a fill in place on an office that runs already: open
// the result, put each block of changed cells in one call (a single cell
// through its cell, as the program puts it) and save.
Operation warmFillOf(std::string result, Blocks blocks) {
    return
        [result = std::move(result), blocks = std::move(blocks)](TExcel& excel, BenchWindow&, tables::WorkingTables&) {
            require(excel.OpenBook(result), "open " + result);
            for (const excel::CellBlock& block : *blocks) {
                const excel::VariantArray& values = block.values;
                if (values.rows() == 1 && values.columns() == 1)
                    excel.SetCell(Variant(block.firstColumn), block.firstRow, values.at(0, 0));
                else
                    rangeOf(excel, block.firstRow, block.firstColumn, values.rows(), values.columns())
                        ->put("Value", Variant(values));
            }
            require(excel.SaveBook(), "save " + result);
            excel.CloseBook();
        };
}

std::vector<std::string> salesInputs(const Files& f, int dates) {
    std::vector<std::string> inputs;
    for (int day = 0; day < dates; ++day)
        inputs.push_back(tables::DatedWorkbookName(f.salesDir, dateText(day), kExtension));
    inputs.push_back(f.price);
    return inputs;
}

// Runs the work in a child; its results come back through a pipe, with the
// child's peak memory. A failure comes back as the error of a single measure.
std::vector<Measure> inChildRuns(const std::function<std::vector<Measure>()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(pipeEnds[0]);
        std::vector<Measure> measures;
        try {
            measures = work();
        } catch (const std::exception& e) {
            measures = {Measure{.errors = std::string("FAILED ") + e.what()}};
        }
        // The program's own peak, without the office it started: the
        // office's memory would count in the child's figures from wait4.
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        std::ostringstream out;
        out.precision(17);
        out << self.ru_maxrss << '\n';
        for (Measure& m : measures) {
            std::replace(m.errors.begin(), m.errors.end(), '\n', ' ');
            out << m.seconds << '\t' << m.cpuSeconds << '\t' << m.calls << '\t' << m.errors << '\n';
        }
        const std::string text = out.str();
        const ssize_t written = write(pipeEnds[1], text.data(), text.size());
        (void)written;
        close(pipeEnds[1]);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::istringstream in(text);
    long peakKb = 0;
    std::vector<Measure> measures;
    if (in >> peakKb) {
        in.get();
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Measure m;
            if (!(fields >> m.seconds >> m.cpuSeconds >> m.calls)) break;
            fields.get();
            std::getline(fields, m.errors);
            m.peakMb = static_cast<double>(peakKb) / 1024.0;
            measures.push_back(std::move(m));
        }
    }
    if (measures.empty()) measures = {Measure{.errors = "FAILED: the measuring process ended without a result"}};
    return measures;
}

Measure inChild(const std::function<Measure()>& work) {
    return inChildRuns([&] { return std::vector<Measure>{work()}; }).front();
}

// One line of the table. Against the floor when there is one; a cell-by-cell
// line also gives how many times the round trips of bulk it made.
void printRow(const std::string& operation, int goods, int dates, const char* mode, long rows, const Measure& m,
              double vsFloor = 0, std::int64_t bulkCalls = 0, const char* suffix = "") {
    char ratio[32] = "";
    if (vsFloor > 0) std::snprintf(ratio, sizeof ratio, "%.2f", vsFloor);
    char text[256];
    std::snprintf(text, sizeof text, "%-18s %7d %5d %-8s %9ld %9.2f %7.2f %10lld %8s %8.1f", operation.c_str(), goods,
                  dates, mode, rows, m.seconds, m.cpuSeconds, static_cast<long long>(m.calls), ratio, m.peakMb);
    std::string line = text;
    if (bulkCalls > 0) {
        char factor[64];
        std::snprintf(factor, sizeof factor, "  (%.0f x the round trips of bulk)",
                      static_cast<double>(m.calls) / static_cast<double>(bulkCalls));
        line += factor;
    }
    line += suffix;
    if (!m.errors.empty()) line += "  [" + m.errors + "]";
    std::cout << line << std::endl;
}

// The lines of one operation at one size: its floor first, then bulk, the
// repeated click and cell by cell, each against that floor.
struct Lines {
    std::string name;
    int goods = 0;
    int dates = 0;
    long rows = 0;
    bool perCell = false;
    bool repeat = false;
    Operation prepare;  // before the timed run, untimed (the keep-goods run before a price update)
    Operation operation;
    Operation floor;
    std::string floorName;
    // The warm floor of a repeated click: its inputs, its result and how the
    // operation comes to it.
    std::vector<std::string> warmInputs;
    std::string result;
    ResultBook resultBook = ResultBook::New;
    std::string planogram;
};

// The run of median time among several, with the highest peak of them: one
// office start that a busy machine slows must not decide a line.
Measure medianOf(std::vector<Measure> runs) {
    double peak = 0;
    for (const Measure& m : runs) {
        peak = std::max(peak, m.peakMb);
        if (!m.errors.empty()) return m;
    }
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    Measure median = runs[runs.size() / 2];
    median.peakMb = peak;
    return median;
}

// The ratio of each run to the floor run of the same turn, added to the
// ratios: two runs a minute apart share the machine's speed.
void addRatios(std::vector<double>& ratios, const std::vector<Measure>& runs, const std::vector<Measure>& floors) {
    for (std::size_t i = 0; i < runs.size() && i < floors.size(); ++i)
        if (floors[i].seconds > 0) ratios.push_back(runs[i].seconds / floors[i].seconds);
}

// The median of the ratios, 0 when there are none.
double medianRatio(std::vector<double> ratios) {
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

void measureLines(const Lines& l, const std::string& only, int runs, int clicks) {
    if (!only.empty() && only.find("," + l.name + ",") == std::string::npos) return;
    // The name the child's member lines go under (--members).
    const auto label = [&](const std::string& name, const char* mode) {
        memberLabel = name + " " + std::to_string(l.goods) + " " + std::to_string(l.dates) + " " + mode;
    };
    // The operation first: the floor opens and saves the result it wrote.
    // Runs alternate, so that a slow spell of the machine falls on both;
    // the speed of a shared machine moves by a third within minutes, long
    // lines included.
    std::vector<Measure> bulkRuns, floorRuns;
    for (int i = 0; i < runs; ++i) {
        label(l.name, "bulk");
        bulkRuns.push_back(inChild([&] { return measure(Transfer::Bulk, l.prepare, l.operation); }));
        label(l.floorName, "server");
        floorRuns.push_back(inChild([&] { return measure(Transfer::Bulk, {}, l.floor); }));
    }
    // Against the floor: the median of each run's time over the floor run
    // beside it, which two runs in the same spell of the machine share.
    std::vector<double> ratios;
    addRatios(ratios, bulkRuns, floorRuns);
    const double bulkRatio = medianRatio(std::move(ratios));
    const Measure bulk = medianOf(std::move(bulkRuns));
    const Measure floor = medianOf(std::move(floorRuns));
    auto vsFloor = [&](const Measure& m) { return floor.seconds > 0 ? m.seconds / floor.seconds : 0; };
    printRow(l.floorName, l.goods, l.dates, "server", l.rows, floor);
    printRow(l.name, l.goods, l.dates, "bulk", l.rows, bulk, bulkRatio);
    if (l.repeat) {
        // Against the warm floor, alternately as above: a program clicks
        // `clicks` times after its first click, then one of the warm floor
        // does its work as often, each click against the warm work of the
        // same turn. The cold floor's ratio follows the line.
        const std::string warmName = l.floorName.substr(0, l.floorName.find(' ')) + " warm";
        std::vector<Measure> repeatRuns, warmRuns;
        std::vector<double> warmRatios;
        for (int i = 0; i < runs; ++i) {
            label(l.name, "repeat");
            const std::vector<Measure> again =
                inChildRuns([&] { return measureRepeated(l.prepare, l.operation, clicks); });
            label(warmName, "server");
            const std::vector<Measure> warm = inChildRuns([&] {
                if (l.resultBook == ResultBook::FilledInPlace) {
                    const Blocks blocks = std::make_shared<std::vector<excel::CellBlock>>();
                    return measureWarm(readChanges(l.prepare, l.operation, l.result, blocks),
                                       warmFillOf(l.result, blocks), clicks);
                }
                const Block block = std::make_shared<Variant>();
                return measureWarm(connectAndRead(l.result, block),
                                   warmFloorOf(l.warmInputs, l.result, l.resultBook, l.planogram, block), clicks);
            });
            addRatios(warmRatios, again, warm);
            repeatRuns.insert(repeatRuns.end(), again.begin(), again.end());
            warmRuns.insert(warmRuns.end(), warm.begin(), warm.end());
        }
        const Measure again = medianOf(std::move(repeatRuns));
        const Measure warm = medianOf(std::move(warmRuns));
        printRow(warmName, l.goods, l.dates, "server", l.rows, warm);
        char cold[64];
        std::snprintf(cold, sizeof cold, "  (%.2f of the cold floor, %+.2f s over the warm)", vsFloor(again),
                      again.seconds - warm.seconds);
        printRow(l.name, l.goods, l.dates, "repeat", l.rows, again, medianRatio(std::move(warmRatios)), 0, cold);
    }
    if (l.perCell) {
        label(l.name, "per-cell");
        const Measure cells = inChild([&] { return measure(Transfer::PerCell, l.prepare, l.operation); });
        printRow(l.name, l.goods, l.dates, "per-cell", l.rows, cells, vsFloor(cells), bulk.calls);
    }
}

// A workbook read as the sales workbook of a date, in an office that runs
// already (connected untimed), against the office's own work: open it
// read-only, read its used area in one call, close.
void measureWorkbook(const std::string& path, int runs) {
    const Operation connect = [](TExcel& e, BenchWindow&, tables::WorkingTables&) { require(e.Connect(), "connect"); };
    const Operation read = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
        tb.DayCount = 1;
        require(tables::LoadDaySales({e, w, w, tb, kLocale}, path), "read " + path);
    };
    const Operation floor = [&](TExcel& e, BenchWindow&, tables::WorkingTables&) {
        require(e.OpenBookReadOnly(path), "open " + path);
        const excel::DispatchPtr sheet = excel::ObjectOf(e.Server->get("ActiveSheet"), "ActiveSheet");
        const Variant values = excel::ObjectOf(sheet->get("UsedRange"), "UsedRange")->get("Value");
        require(values.kind() == excel::VariantKind::Array, "one read of the used area");
        e.CloseBook();
    };
    std::vector<Measure> readRuns, floorRuns;
    for (int i = 0; i < runs; ++i) {
        memberLabel = "sales-workbook " + path;
        readRuns.push_back(inChild([&] { return measure(Transfer::Bulk, connect, read); }));
        memberLabel = "sales-workbook floor " + path;
        floorRuns.push_back(inChild([&] { return measure(Transfer::Bulk, connect, floor); }));
    }
    std::vector<double> ratios;
    addRatios(ratios, readRuns, floorRuns);
    std::cout << "# " << path << std::endl;
    printRow("sales-workbook floor", 0, 1, "server", 0, medianOf(std::move(floorRuns)));
    printRow("sales-workbook", 0, 1, "bulk", 0, medianOf(std::move(readRuns)), medianRatio(std::move(ratios)));
}

std::vector<int> numbers(const std::string& text) {
    std::vector<int> result;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) result.push_back(std::stoi(item));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> goodsSizes{1000, 10000, 50000};
    std::vector<int> dateRanges{7, 30, 90};
    int perCellGoods = 1000, perCellDates = 7, perCellWarehouse = 10000, repeatGoods = 10000;
    std::string root = (fs::temp_directory_path() / "planogram-bench").string();
    std::string only;  // comma-separated operation names; empty: all
    int runs = 1, clicks = 1;
    std::vector<std::string> workbooks;
    bool sizesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--log") {
            printLog = true;
            continue;
        }
        if (option == "--members") {
            printMembers = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << option << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--goods") {
            goodsSizes = numbers(value);
            sizesGiven = true;
        } else if (option == "--dates") dateRanges = numbers(value);
        else if (option == "--per-cell-goods") perCellGoods = std::stoi(value);
        else if (option == "--per-cell-dates") perCellDates = std::stoi(value);
        else if (option == "--per-cell-warehouse") perCellWarehouse = std::stoi(value);
        else if (option == "--repeat-goods") repeatGoods = std::stoi(value);
        else if (option == "--dir") root = value;
        else if (option == "--only") only = "," + value + ",";
        else if (option == "--runs") runs = std::max(1, std::stoi(value));
        else if (option == "--clicks") clicks = std::max(1, std::stoi(value));
        else if (option == "--workbook") workbooks.push_back(value);
        else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    int maxDates = 0;
    for (const int d : dateRanges) maxDates = std::max(maxDates, d);
    fs::create_directories(root);
    logDirectory = root;
    fs::remove(fs::path(root) / app::kLogFileName);

    std::cout << "operation            goods dates mode          rows   seconds   cpu_s round_trips vs_floor  peak_MB"
              << std::endl;
    for (const std::string& workbook : workbooks) measureWorkbook(workbook, runs);
    if (!workbooks.empty() && !sizesGiven) return 0;
    for (const int goods : goodsSizes) {
        const Files f = filesFor(root, goods);
        const auto start = std::chrono::steady_clock::now();
        const Measure generated = inChild([&] {
            generate(f, goods, maxDates);
            return Measure{};
        });
        std::printf("# generated %d goods, %d dates in %.1f s%s\n", goods, maxDates,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    generated.errors.empty() ? "" : ("  [" + generated.errors + "]").c_str());
        std::fflush(stdout);

        const auto texts1 = textsFor(f, 2);
        const bool repeat = goods <= repeatGoods;
        Lines keep;
        keep.name = "keep-goods";
        keep.floorName = "keep-goods floor";
        keep.goods = goods;
        keep.rows = 2L * goods;
        keep.perCell = goods <= perCellGoods;
        keep.repeat = repeat;
        keep.operation = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
            operations::KeepGoodsInStock(e, w, tb, texts1, kLocale);
        };
        keep.floor = floorOf({f.stock, f.price}, texts1.E_result);
        keep.warmInputs = {f.stock, f.price};
        keep.result = texts1.E_result;
        keep.resultBook = ResultBook::FromPlanogram;
        keep.planogram = f.planogram;
        measureLines(keep, only, runs, clicks);

        Lines warehouse;
        warehouse.name = "warehouse";
        warehouse.floorName = "warehouse floor";
        warehouse.goods = goods;
        warehouse.dates = 2;
        warehouse.rows = 2L * goods;
        warehouse.perCell = goods <= std::max(perCellGoods, perCellWarehouse);
        warehouse.repeat = repeat;
        warehouse.operation = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
            operations::WarehouseChangeReport(e, w, tb, texts1, kLocale);
        };
        warehouse.floor =
            floorOf({f.stock, tables::DatedWorkbookName(f.stockDir, dateText(1), kExtension)}, texts1.E_resultList);
        warehouse.warmInputs = {f.stock, tables::DatedWorkbookName(f.stockDir, dateText(1), kExtension)};
        warehouse.result = texts1.E_resultList;
        measureLines(warehouse, only, runs, clicks);

        for (const int dates : dateRanges) {
            const auto texts = textsFor(f, dates);
            Lines range;
            range.name = "range-report";
            range.floorName = "range floor";
            range.goods = goods;
            range.dates = dates;
            range.rows = static_cast<long>(goods) * dates;
            range.perCell = goods <= perCellGoods && dates <= perCellDates;
            range.repeat = repeat && dates == dateRanges.front();
            range.operation = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
                operations::RangeReport(e, w, tb, texts, kLocale);
            };
            range.floor = floorOf(salesInputs(f, dates), texts.E_resultRange);
            // The repeated click finds the range read: it opens no input.
            range.result = texts.E_resultRange;
            measureLines(range, only, runs, clicks);

            Lines price = range;
            price.name = "price-update";
            price.floorName = "price floor";
            // The keep-goods run that enables the price update is not timed.
            price.prepare = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
                operations::KeepGoodsInStock(e, w, tb, texts, kLocale);
            };
            price.operation = [&](TExcel& e, BenchWindow& w, tables::WorkingTables& tb) {
                formula::UpdatePrices(e, w, tb, texts, kLocale);
            };
            price.floor = floorOf(salesInputs(f, dates), texts.E_result);
            price.result = texts.E_result;
            price.resultBook = ResultBook::FilledInPlace;
            measureLines(price, only, runs, clicks);
        }
    }
    return 0;
}
