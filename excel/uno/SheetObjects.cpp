/*
 * Offers a worksheet, its cell ranges and their fill as objects whose members are listed by name
 * in static tables. WorksheetOf wraps the active sheet of a book; SheetCells and SheetRange turn
 * call arguments into a Range, and a Range makes further ranges or an Interior. These objects hold
 * positions on a sheet rather than cell contents, and share the session and the book with one
 * another. Fills of single cells may still be waiting in the book, so code that reads a fill or
 * the used area calls SendCellColors first.
 */
#include "SheetObjects.h"

#include "CalcObjects.h"
#include "CellColors.h"
#include "CellValues.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XCell.hpp>

#include <algorithm>
#include <cstdint>

namespace excel::uno {

using css::uno::Any;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;

namespace {

constexpr std::uint8_t kLastCell = 11;  // xlCellTypeLastCell

// The fill of one area. It has no enter() as Range and Worksheet do, so its members call
// RequireOpen themselves.
class Interior : public TableObject<Interior> {
public:
    Interior(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book,
             Reference<css::sheet::XSpreadsheet> sheet, Area area)
        : TableObject(std::move(session), "Interior"), book_(std::move(book)), sheet_(std::move(sheet)), area_(area) {}

    static const MemberTable<Interior>& members() {
        static const MemberTable<Interior> table{
            {"color", {&Interior::color, &Interior::setColor}},
        };
        return table;
    }

private:
    Variant color(const Args&) {
        RequireOpen(*book_);
        SendCellColors(*session_, *book_);
        // The extraction leaves -1 in place when the property holds no number, so that case comes
        // out as white too.
        sal_Int32 color = -1;
        properties()->getPropertyValue("CellBackColor") >>= color;
        // No fill reads as white, as Excel reports it.
        return Variant(color < 0 ? std::int32_t{0xFFFFFF} : SwapRedBlue(color & 0xFFFFFF));
    }

    void setColor(const Args&, const Variant& value) {
        // Excel keeps red in the low byte, the office in the high one: 255 (0x0000FF) is red for
        // Excel and becomes 0xFF0000 here. The mask drops whatever lies above the 24 colour bits.
        const sal_Int32 color = SwapRedBlue(value.toInt32() & 0xFFFFFF);
        RequireOpen(*book_);
        // A single cell is the common case of a loop that colours cells one by one, so its fill is
        // kept in the book instead of being set as a property here.
        if (area_.single()) {
            KeepCellColor(*session_, *book_, sheet_, area_.firstRow, area_.firstColumn, color);
            return;
        }
        SendCellColors(*session_, *book_);  // what was kept first, so that this one wins where both fill
        session_->colorCalls += 3;
        properties()->setPropertyValue("CellBackColor", Any(color));
    }

    // The range is asked for anew at each use, from the sheet and the area; a range without
    // properties throws instead of giving null.
    Reference<css::beans::XPropertySet> properties() {
        RequireOpen(*book_);
        return Reference<css::beans::XPropertySet>(RangeOf(sheet_, area_), UNO_QUERY_THROW);
    }

    // Shared, so the closed flag that OfficeSession::forget sets can still be read here after the
    // session has dropped the book.
    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    Area area_;
};

// A rectangle of cells on one sheet. Rows and Columns give the same rectangle again with another
// Counting, which changes the result of Count and nothing else.
class Range : public TableObject<Range> {
public:
    enum class Counting { Cells, Rows, Columns };

    Range(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book, Reference<css::sheet::XSpreadsheet> sheet,
          Area area, Counting counting = Counting::Cells)
        : TableObject(std::move(session), "Range"),
          book_(std::move(book)),
          sheet_(std::move(sheet)),
          area_(area),
          counting_(counting) {}

    // SheetRange reads these three from the ranges it is given as corners.
    const std::shared_ptr<Book>& book() const { return book_; }
    const Reference<css::sheet::XSpreadsheet>& sheet() const { return sheet_; }
    const Area& area() const { return area_; }

    static const MemberTable<Range>& members() {
        // Built on the first call and shared by the instances. The names are in lower case; an
        // entry with one function has a getter or method but no setter.
        static const MemberTable<Range> table{
            {"value", {&Range::value, &Range::setValue}},
            {"row", {&Range::row}},
            {"column", {&Range::column}},
            {"count", {&Range::count}},
            {"rows", {&Range::rows}},
            {"columns", {&Range::columns}},
            {"cells", {&Range::cells}},
            {"interior", {&Range::interior}},
            {"formula", {&Range::formula, &Range::setFormula}},
            {"hasformula", {&Range::hasFormula}},
            {"specialcells", {&Range::specialCells}},
        };
        return table;
    }

private:
    // enter() is private, so the base class needs this to reach it. The members below make no
    // check of their own for a closed book.
    friend class TableObject<Range>;
    void enter() { RequireOpen(*book_); }

    Variant value(const Args&) {
        // One cell gives a plain value, a larger area an array, even if it is only one row or
        // column wide.
        if (area_.single()) return ReadCell(*book_, sheet_, area_.firstRow, area_.firstColumn);
        return Variant(ReadArea(*book_, sheet_, area_));
    }

    void setValue(const Args&, const Variant& value) {
        if (area_.single()) WriteCell(*book_, sheet_, area_.firstRow, area_.firstColumn, value);
        else WriteArea(*book_, sheet_, area_, value);
    }

    // Areas count from 0, Excel from 1: for B3:C9 firstRow is 2 and firstColumn 1, so Row is 3 and
    // Column 2.
    Variant row(const Args&) { return Variant(area_.firstRow + 1); }
    Variant column(const Args&) { return Variant(area_.firstColumn + 1); }

    Variant count(const Args&) {
        // For A1:C5 this is 15, for its Rows 5 and for its Columns 3. It is a double because a
        // sheet of 1048576 rows and 16384 columns has 17179869184 cells, more than 32 bits hold;
        // such a count is returned as a double as well.
        const double count = counting_ == Counting::Rows      ? area_.rows()
                             : counting_ == Counting::Columns ? area_.columns()
                                                              : area_.cells();
        if (count <= 2147483647.0) return Variant(static_cast<std::int32_t>(count));
        return Variant(count);
    }

    Variant rows(const Args&) { return object(area_, Counting::Rows); }
    Variant columns(const Args&) { return object(area_, Counting::Columns); }

    Variant cells(const Args& args) {
        if (Given(args) == 0) return object(area_);
        if (Given(args) != 2) throw DispatchError("Cells: a row and a column expected");
        // The indexes are relative to the first cell of this range and may lead out of it. For
        // B2:D4, Cells(2, 3) adds row 1 and column 2 to row 1 and column 1, which is D3; Cells(10,
        // 1) is B11.
        const Area cell = CellArea(args[0].toInt32(), ColumnArgument(args[1]));
        return object({area_.firstRow + cell.firstRow, area_.firstColumn + cell.firstColumn,
                       area_.firstRow + cell.firstRow, area_.firstColumn + cell.firstColumn});
    }

    Variant interior(const Args&) {
        return Variant(DispatchPtr(std::make_shared<Interior>(session_, book_, sheet_, area_)));
    }

    Variant formula(const Args&) {
        // A cell without a formula gives its content as text, an empty one an empty text.
        if (area_.single())
            return Variant(ToUtf8(sheet_->getCellByPosition(area_.firstColumn, area_.firstRow)->getFormula()));
        RequireBulkSize(area_);
        const Sequence<Sequence<rtl::OUString>> texts =
            Reference<css::sheet::XCellRangeFormula>(RangeOf(sheet_, area_), UNO_QUERY_THROW)->getFormulaArray();
        VariantArray formulas(area_.rows(), area_.columns());
        // Both sizes bound the loops: a shorter answer leaves the remaining elements as the array
        // was made, a longer one is cut off.
        for (sal_Int32 row = 0; row < texts.getLength() && row < area_.rows(); ++row)
            for (sal_Int32 column = 0; column < texts[row].getLength() && column < area_.columns(); ++column)
                formulas.at(row, column) = Variant(ToUtf8(texts[row][column]));
        return Variant(std::move(formulas));
    }

    void setFormula(const Args&, const Variant& value) {
        if (!area_.single()) throw DispatchError("Formula of more than one cell");
        // A number, a date or another value that is not text is written just as Value would write
        // it.
        if (!value.isText()) {
            WriteCell(*book_, sheet_, area_.firstRow, area_.firstColumn, value);
            return;
        }
        // This comes before the formula is set, so the book no longer claims standard row heights
        // even if the call below throws.
        EndStandardRowHeights(*book_);  // its result may be any text
        sheet_->getCellByPosition(area_.firstColumn, area_.firstRow)->setFormula(ToOUString(value.asText()));
    }

    // True when every cell holds a formula, False when none does, Null between.
    Variant hasFormula(const Args&) {
        // The office answers with separate rectangles whose ends are inclusive, hence the + 1.
        // With formulas in A1:A2 and A4, the range A1:A4 sums 2 + 1 = 3 of 4 cells and gives Null.
        // Doubles keep the product from overflowing on whole columns.
        double formulaCells = 0;
        const Reference<css::sheet::XCellRangesQuery> query(RangeOf(sheet_, area_), UNO_QUERY_THROW);
        for (const auto& address : query->queryContentCells(css::sheet::CellFlags::FORMULA)->getRangeAddresses())
            formulaCells +=
                double(address.EndRow - address.StartRow + 1) * double(address.EndColumn - address.StartColumn + 1);
        if (formulaCells == 0) return Variant(false);
        if (formulaCells >= area_.cells()) return Variant(true);
        return Variant::null();
    }

    Variant specialCells(const Args& args) {
        // The count is tested first, so args[0] is not touched when nothing was given. Further
        // arguments are ignored, and the answer is the last cell of the sheet, whatever area this
        // range covers.
        if (Given(args) < 1 || args[0].toInt32() != kLastCell)
            throw DispatchError("SpecialCells: only the last cell (11) is offered");
        return object(lastCell());
    }

    // Counting falls back to Cells unless it is named, so Rows.Cells counts cells again.
    Variant object(const Area& area, Counting counting = Counting::Cells) const {
        return Variant(DispatchPtr(std::make_shared<Range>(session_, book_, sheet_, area, counting)));
    }

    // Excel's last cell: the last row and the last column that hold content
    // or formatting (an empty sheet gives A1).
    Area lastCell() const {
        SendCellColors(*session_, *book_);  // a fill counts
        const Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
        // With false the cursor moves to the end cell instead of stretching to it. That cell may
        // itself be empty: content in B5 and D2 gives D5.
        Reference<css::sheet::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
        const auto address = Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
        return {address.EndRow, address.EndColumn, address.EndRow, address.EndColumn};
    }

    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    Area area_;
    Counting counting_;
};

// Makes a Range for code outside that class, counting cells.
Variant rangeObject(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                    const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area) {
    return Variant(DispatchPtr(std::make_shared<Range>(session, book, sheet, area)));
}

// One sheet of a book. The ranges it returns hold their own pointers to session and book, so they
// stay usable when this object is gone.
class Worksheet : public TableObject<Worksheet> {
public:
    Worksheet(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book,
              Reference<css::sheet::XSpreadsheet> sheet)
        : TableObject(std::move(session), "Worksheet"), book_(std::move(book)), sheet_(std::move(sheet)) {}

    static const MemberTable<Worksheet>& members() {
        static const MemberTable<Worksheet> table{
            {"cells", {&Worksheet::cells}},
            {"range", {&Worksheet::range}},
            {"usedrange", {&Worksheet::usedRange}},
            {"name", {&Worksheet::name}},
        };
        return table;
    }

private:
    friend class TableObject<Worksheet>;
    void enter() { RequireOpen(*book_); }

    Variant cells(const Args& args) { return SheetCells(session_, book_, sheet_, args); }
    Variant range(const Args& args) { return SheetRange(session_, book_, sheet_, args); }

    // From the first to the last cell with content or formatting.
    Variant usedRange(const Args&) {
        SendCellColors(*session_, *book_);  // a fill counts
        const Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
        const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        // The order and the flags matter: false first shrinks the cursor to the start cell, then
        // true stretches it to the end. With content in B2 and D5 the cursor goes from B2 to
        // B2:D5; false in both calls would leave D5 alone.
        used->gotoStartOfUsedArea(false);
        used->gotoEndOfUsedArea(true);
        const Area area =
            AreaOf(Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress());
        return rangeObject(session_, book_, sheet_, area);
    }

    Variant name(const Args&) {
        return Variant(ToUtf8(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName()));
    }

    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
};

}  // namespace

// Without arguments the result covers the whole sheet. Otherwise row and column count from 1, so
// Cells(3, 2) is B3.
Variant SheetCells(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                   const Reference<css::sheet::XSpreadsheet>& sheet, const Args& args) {
    if (Given(args) == 0) return rangeObject(session, book, sheet, kWholeSheet);
    if (Given(args) != 2) throw DispatchError("Cells: a row and a column expected");
    return rangeObject(session, book, sheet, CellArea(args[0].toInt32(), ColumnArgument(args[1])));
}

// Takes either one address as text or one or two Range objects, and returns the smallest rectangle
// that holds them. Two texts are refused by the loop, which accepts objects only.
Variant SheetRange(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                   const Reference<css::sheet::XSpreadsheet>& sheet, const Args& args) {
    const std::size_t count = Given(args);
    if (count == 1 && args[0].isText()) {
        const Reference<css::table::XCellRange> named = sheet->getCellRangeByName(ToOUString(args[0].asText()));
        // Only the address of the office's range is taken over, since a Range works from its sheet
        // and area.
        return rangeObject(
            session, book, sheet,
            AreaOf(Reference<css::sheet::XCellRangeAddressable>(named, UNO_QUERY_THROW)->getRangeAddress()));
    }
    if (count < 1 || count > 2) throw DispatchError("Range: one or two cells expected");
    Area bounds{};
    for (std::size_t i = 0; i < count; ++i) {
        if (args[i].kind() != VariantKind::Object) throw DispatchError("Range: a range object expected");
        // An object may also be a Worksheet or an Interior, for which the cast gives null. Corners
        // of another book or sheet are refused because an Area carries positions only and would
        // silently point into this sheet.
        const auto* corner = dynamic_cast<const Range*>(args[i].asObject().get());
        if (!corner || corner->book() != book || corner->sheet() != sheet)
            throw DispatchError("Range: the cells must be ranges of the same sheet");
        const Area& area = corner->area();
        // The first area is taken as it is; merging it with the zeros in bounds would pull the
        // result to A1. The corners may come in either order: D5 and B2 give rows 1 to 4 and
        // columns 1 to 3, which is B2:D5.
        bounds = i == 0 ? area
                        : Area{std::min(bounds.firstRow, area.firstRow), std::min(bounds.firstColumn, area.firstColumn),
                               std::max(bounds.lastRow, area.lastRow), std::max(bounds.lastColumn, area.lastColumn)};
    }
    return rangeObject(session, book, sheet, bounds);
}

// The active sheet is looked up once, here; the object stays with that sheet.
Variant WorksheetOf(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book) {
    return Variant(DispatchPtr(std::make_shared<Worksheet>(session, book, ActiveSheetOf(*book))));
}

}  // namespace excel::uno
