/*
 * Gathers single-cell fills in the workbook's map, keyed by row and column, and later turns them
 * into as few office calls as it can. KeepCellColor only adds to that map, calling SendCellColors
 * first when the sheet changes or the map is full. SendCellColors empties the map, then groups the
 * cells by colour into ranges, or fills them one by one on a protected sheet.
 */
#include "CellColors.h"

#include "CalcObjects.h"
#include "CellValues.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/util/XProtectable.hpp>

#include <map>
#include <vector>

namespace excel::uno {

using css::uno::Any;
using css::uno::UNO_QUERY_THROW;

void KeepCellColor(OfficeSession& session, Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row,
                   sal_Int32 column, sal_Int32 color) {
    // By pointer: comparing references would ask the office.
    if (!book.keptColors.empty() && book.colorSheet.get() != sheet.get()) SendCellColors(session, book);
    // Refilling a kept cell replaces its entry and adds none, so it needs no send even at the
    // limit.
    if (book.keptColors.size() >= kMaxKeptColors && !book.keptColors.count({row, column}))
        SendCellColors(session, book);
    // Set only after the sends above, because they clear it.
    book.colorSheet = sheet;
    book.keptColors[{row, column}] = color;  // a later fill of the cell wins
}

void SendCellColors(OfficeSession& session, Book& book) {
    if (book.keptColors.empty()) return;
    // Taken out of the book before the first office call: if one throws, no fill stays behind to
    // be sent again.
    const auto kept = std::move(book.keptColors);
    const Reference<css::sheet::XSpreadsheet> sheet = std::move(book.colorSheet);
    book.keptColors.clear();
    book.colorSheet.clear();
    if (session.options().beforeColorsSent) session.options().beforeColorsSent();

    // Counted ahead of the calls, so one that throws is counted too: here the query and
    // isProtected.
    session.colorCalls += 2;
    if (Reference<css::util::XProtectable>(sheet, UNO_QUERY_THROW)->isProtected()) {
        // A container of ranges on a protected sheet takes the office down;
        // a fill alone is ignored there.
        for (const auto& [cell, color] : kept) {
            session.colorCalls += 3;
            Reference<css::beans::XPropertySet>(RangeOf(sheet, {cell.first, cell.second, cell.first, cell.second}),
                                                UNO_QUERY_THROW)
                ->setPropertyValue("CellBackColor", Any(color));
        }
        return;
    }
    session.colorCalls += 2;
    const sal_Int16 index =
        Reference<css::sheet::XCellRangeAddressable>(sheet, UNO_QUERY_THROW)->getRangeAddress().Sheet;
    // The cells come in row order: a run of neighbours in a row is one range.
    std::map<sal_Int32, std::vector<css::table::CellRangeAddress>> byColor;
    for (const auto& [cell, color] : kept) {
        auto& ranges = byColor[color];
        // Kept cells (2,0), (2,1) and (2,3) of one colour become two ranges, columns 0 to 1 and
        // column 3; equal runs in adjoining rows stay separate.
        if (!ranges.empty() && ranges.back().StartRow == cell.first && ranges.back().EndColumn + 1 == cell.second)
            ranges.back().EndColumn = cell.second;
        else ranges.push_back({index, cell.second, cell.first, cell.second, cell.first});
    }
    session.colorCalls += 1;
    const Reference<css::lang::XMultiServiceFactory> factory(book.document, UNO_QUERY_THROW);
    for (const auto& [color, ranges] : byColor) {
        // Creation, two queries, the addresses and the fill: five, however many ranges the colour
        // has.
        session.colorCalls += 5;
        const Reference<css::sheet::XSheetCellRangeContainer> container(
            factory->createInstance("com.sun.star.sheet.SheetCellRanges"), UNO_QUERY_THROW);
        container->addRangeAddresses(SequenceOf(ranges), false);
        Reference<css::beans::XPropertySet>(container, UNO_QUERY_THROW)->setPropertyValue("CellBackColor", Any(color));
    }
}

}  // namespace excel::uno
