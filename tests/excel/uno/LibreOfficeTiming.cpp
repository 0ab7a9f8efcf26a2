// How long a Connect takes and what one round trip costs, printed for the
// documentation; the values read back are checked, the times are not.

#include "excel/ExcelCom.h"
#include "excel/uno/LibreOfficeServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using excel::DispatchPtr;
using excel::Variant;
using excel::VariantArray;
using Clock = std::chrono::steady_clock;

// Runs the work once on the calling thread and measures it with a monotonic clock, so setting the
// system time cannot distort the figure. Fractions of a millisecond are kept.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

DispatchPtr object(const Variant& value) { return excel::ObjectOf(value, "timing"); }

TEST(LibreOfficeTiming, ConnectAndRoundTrips) {
    excel::TExcel excel([] { return excel::uno::CreateLibreOfficeApplication(); });
    const double firstConnect = millisecondsOf([&] { ASSERT_TRUE(excel.Connect()); });
    const double secondConnect = millisecondsOf([&] { ASSERT_TRUE(excel.Connect()); });
    ASSERT_TRUE(excel.NewBook());

    // Each loop below makes this many calls, one per row from 1 up, so its total divided by kCalls
    // gives the time of a single call.
    constexpr int kCalls = 300;
    const double setNumber = millisecondsOf([&] {
        for (int row = 1; row <= kCalls; ++row) excel.SetCell(Variant(1), row, Variant(row * 1.5));
    });
    const double setText = millisecondsOf([&] {
        for (int row = 1; row <= kCalls; ++row) excel.SetCell(Variant(2), row, Variant("текст"));
    });
    double sum = 0;
    // Needs the numbers that the first loop put into column 1; adding them up lets one check after
    // the timing cover all the rows.
    const double getNumber = millisecondsOf([&] {
        for (int row = 1; row <= kCalls; ++row) sum += excel.GetCell(Variant(1), row).toDouble();
    });
    // The rows hold 1.5, 3, 4.5 and so on up to 450, which add up to 1.5 * 300 * 301 / 2 = 67725.
    EXPECT_DOUBLE_EQ(sum, 1.5 * kCalls * (kCalls + 1) / 2);
    const double getText = millisecondsOf([&] {
        for (int row = 1; row <= kCalls; ++row) EXPECT_EQ(excel.GetCell(Variant(2), row), Variant("текст"));
    });
    const double setColor = millisecondsOf([&] {
        for (int row = 1; row <= kCalls; ++row) excel.SetCellColor(3, row, 0x00FFFF);
    });

    constexpr int kRows = 10000, kColumns = 4;
    // The array counts from 0 and the sheet from 1, so block row 0 lands in sheet row 1.
    VariantArray block(kRows, kColumns);
    for (int row = 0; row < kRows; ++row) {
        block.at(row, 0) = Variant(static_cast<double>(row));
        block.at(row, 1) = Variant("Товар " + std::to_string(row));
        block.at(row, 2) = Variant(row * 0.25);
        block.at(row, 3) = Variant(std::string("x"));
    }
    // Fetched before the clock starts, so neither bulk figure includes this lookup.
    const DispatchPtr sheet = object(excel.Server->get("ActiveSheet"));
    const double bulkWrite = millisecondsOf([&] {
        // The corners are row 1, column 5 and row 10000, column 8, clear of columns 1 to 3 used
        // above. Looking them up is part of the measured time.
        const Variant first = excel.Server->get("Cells", {Variant(1), Variant(5)});
        const Variant last = excel.Server->get("Cells", {Variant(kRows), Variant(4 + kColumns)});
        object(sheet->get("Range", {first, last}))->put("Value", Variant(block));
    });
    Variant read;
    const double bulkRead = millisecondsOf([&] {
        const Variant first = excel.Server->get("Cells", {Variant(1), Variant(5)});
        const Variant last = excel.Server->get("Cells", {Variant(kRows), Variant(4 + kColumns)});
        read = object(sheet->get("Range", {first, last}))->get("Value");
    });
    EXPECT_EQ(read, Variant(block));
    // 40000 cells; a run of 200 ms would print as 200 * 1000 / 40000 = 5 us a cell.
    const double cells = kRows * kColumns;

    std::printf("Connect: %.0f ms (first in this program), %.0f ms (next)\n", firstConnect, secondConnect);
    std::printf("SetCell number: %.3f ms a call\n", setNumber / kCalls);
    std::printf("SetCell text:   %.3f ms a call\n", setText / kCalls);
    std::printf("GetCell number: %.3f ms a call\n", getNumber / kCalls);
    std::printf("GetCell text:   %.3f ms a call\n", getText / kCalls);
    std::printf("SetCellColor:   %.3f ms a call\n", setColor / kCalls);
    std::printf("Range.Value put %d x %d: %.0f ms (%.2f us a cell)\n", kRows, kColumns, bulkWrite,
                bulkWrite * 1000 / cells);
    std::printf("Range.Value get %d x %d: %.0f ms (%.2f us a cell)\n", kRows, kColumns, bulkRead,
                bulkRead * 1000 / cells);
}

}  // namespace
