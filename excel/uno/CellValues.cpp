#include "CellValues.h"

#include "CalcObjects.h"

#include "excel/ExcelCom.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertyState.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace excel::uno {

using css::uno::Any;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// --- number formats and dates ---------------------------------------------

Reference<css::util::XNumberFormats> formatsOf(Book& book) {
    if (!book.formats.is())
        book.formats =
            Reference<css::util::XNumberFormatsSupplier>(book.component, UNO_QUERY_THROW)->getNumberFormats();
    return book.formats;
}

sal_Int16 formatType(Book& book, sal_Int32 key) {
    const auto known = book.formatTypes.find(key);
    if (known != book.formatTypes.end()) return known->second;
    sal_Int16 type = css::util::NumberFormat::NUMBER;
    formatsOf(book)->getByKey(key)->getPropertyValue("Type") >>= type;
    book.formatTypes[key] = type;
    return type;
}

bool isBooleanType(sal_Int16 type) { return (type & css::util::NumberFormat::LOGICAL) != 0; }
bool isDateType(sal_Int16 type) {
    return !isBooleanType(type) && (type & (css::util::NumberFormat::DATE | css::util::NumberFormat::TIME)) != 0;
}

// Excel counts days from 1899-12-30 in every workbook; the office from the
// workbook's null date (1904-01-01 in workbooks of the 1904 date system).
double dateOffset(Book& book) {
    if (!book.dateOffset) {
        css::util::Date nullDate{30, 12, 1899};
        Reference<css::beans::XPropertySet>(book.component, UNO_QUERY_THROW)->getPropertyValue("NullDate") >>= nullDate;
        book.dateOffset = DaysSince1899(nullDate.Year, nullDate.Month, nullDate.Day);
    }
    return *book.dateOffset;
}

Variant typedNumber(Book& book, double value, sal_Int32 formatKey) {
    const sal_Int16 type = formatType(book, formatKey);
    if (isBooleanType(type)) return Variant(value != 0);
    if (isDateType(type)) return Variant::date(value + dateOffset(book));
    return Variant(value);
}

sal_Int32 standardFormat(Book& book, sal_Int16 type) {
    return Reference<css::util::XNumberFormatTypes>(formatsOf(book), UNO_QUERY_THROW)
        ->getStandardFormat(type, css::lang::Locale());
}

// A Boolean needs the Boolean format to stay one; a date a date format,
// unless the cell already shows dates (Excel keeps the cell's own format).
void formatFor(Book& book, const Reference<css::beans::XPropertySet>& cell, const Variant& value) {
    if (value.kind() == VariantKind::Bool) {
        cell->setPropertyValue("NumberFormat", Any(standardFormat(book, css::util::NumberFormat::LOGICAL)));
    } else if (value.kind() == VariantKind::Date) {
        sal_Int32 current = 0;
        cell->getPropertyValue("NumberFormat") >>= current;
        if (isDateType(formatType(book, current))) return;
        const double serial = value.asDateSerial();
        const sal_Int16 type = serial == std::floor(serial) ? css::util::NumberFormat::DATE
                               : std::fabs(serial) < 1      ? css::util::NumberFormat::TIME
                                                            : css::util::NumberFormat::DATETIME;
        cell->setPropertyValue("NumberFormat", Any(standardFormat(book, type)));
    }
}

// The office has no Boolean cells: Excel's TRUE and FALSE arrive as these
// formulas, in a cell whose own format may say nothing of Booleans.
std::optional<bool> booleanConstant(const rtl::OUString& formula) {
    if (formula.equalsIgnoreAsciiCase("=TRUE()")) return true;
    if (formula.equalsIgnoreAsciiCase("=FALSE()")) return false;
    return std::nullopt;
}

// --- row heights ------------------------------------------------------------

// Whether the value, in a cell of the default formatting, needs no more than
// the standard row height: a number, date, Boolean or error, or a text of one
// line in the scripts of the default Western font (Latin, Greek, Cyrillic).
// A line break, a tab or another script (Arabic, Hebrew, CJK, Indic) may make
// the office's optimal height of the row another.
bool keepsStandardHeight(const Variant& value) {
    if (value.kind() != VariantKind::Text) return true;
    const std::string& text = value.asText();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) return false;
            continue;
        }
        // Two bytes carry U+0080 to U+07FF; U+00A0 to U+052F is Latin,
        // Greek and Cyrillic.
        if ((byte & 0xE0) != 0xC0 || i + 1 >= text.size()) return false;
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return false;
        const unsigned codePoint = ((byte & 0x1Fu) << 6) | (next & 0x3Fu);
        if (codePoint < 0xA0 || codePoint >= 0x530) return false;
    }
    return true;
}

void setHeightAdjustment(Book& book, bool enabled) {
    Reference<css::beans::XPropertySet>(book.component, UNO_QUERY_THROW)
        ->setPropertyValue("IsAdjustHeightEnabled", Any(enabled));
    book.heightAdjustmentPaused = !enabled;
}

// The cells of the given ranges that lie inside the area, as (row, column)
// relative to it.
template <class Visit>
void forCells(const Sequence<css::table::CellRangeAddress>& addresses, const Area& area, Visit visit) {
    for (const auto& address : addresses)
        for (sal_Int32 row = std::max(address.StartRow, area.firstRow); row <= std::min(address.EndRow, area.lastRow);
             ++row)
            for (sal_Int32 column = std::max(address.StartColumn, area.firstColumn);
                 column <= std::min(address.EndColumn, area.lastColumn); ++column)
                visit(row - area.firstRow, column - area.firstColumn);
}

// The bulk write empties an area's cells before it fills them, and that
// deletes their comments too, which a write of one cell keeps. So the cells
// with a comment are written one by one and the rest in as few bulk writes
// as the comments leave: whole rows where a row has none.
void putData(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area,
             const Sequence<Sequence<Any>>& data, const std::function<const Variant&(int, int)>& item) {
    const Reference<css::table::XCellRange> range = RangeOf(sheet, area);
    const auto commentedIn = [](const Reference<css::uno::XInterface>& cells) {
        return Reference<css::sheet::XCellRangesQuery>(cells, UNO_QUERY_THROW)
            ->queryContentCells(css::sheet::CellFlags::ANNOTATION)
            ->getRangeAddresses();
    };
    // Three calls less a block on the active sheet, where the commented
    // cells are known.
    Sequence<css::table::CellRangeAddress> noted;
    if (book.activeSheet.is() && sheet.get() == book.activeSheet.get()) {
        if (!book.commentedCells) book.commentedCells = commentedIn(sheet);
        noted = *book.commentedCells;
    } else {
        noted = commentedIn(range);
    }
    bool anyInArea = false;
    forCells(noted, area, [&](int, int) { anyInArea = true; });
    if (!anyInArea) {
        Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->setDataArray(data);
        return;
    }
    const auto columns = static_cast<std::size_t>(area.columns());
    std::vector<bool> hasComment(static_cast<std::size_t>(area.rows()) * columns, false);
    std::vector<bool> rowHasComment(static_cast<std::size_t>(area.rows()), false);
    forCells(noted, area, [&](int row, int column) {
        hasComment[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)] = true;
        rowHasComment[static_cast<std::size_t>(row)] = true;
    });
    // Rows [firstRow, lastRow] and columns [firstColumn, lastColumn] of the area, in one call.
    auto put = [&](sal_Int32 firstRow, sal_Int32 lastRow, sal_Int32 firstColumn, sal_Int32 lastColumn) {
        Sequence<Sequence<Any>> part(lastRow - firstRow + 1);
        Sequence<Any>* rows = part.getArray();
        for (sal_Int32 row = firstRow; row <= lastRow; ++row) {
            rows[row - firstRow].realloc(lastColumn - firstColumn + 1);
            Any* cells = rows[row - firstRow].getArray();
            for (sal_Int32 column = firstColumn; column <= lastColumn; ++column)
                cells[column - firstColumn] = data[row][column];
        }
        const Area target{area.firstRow + firstRow, area.firstColumn + firstColumn, area.firstRow + lastRow,
                          area.firstColumn + lastColumn};
        Reference<css::sheet::XCellRangeData>(RangeOf(sheet, target), UNO_QUERY_THROW)->setDataArray(part);
    };
    sal_Int32 bandStart = -1;  // the first of the rows without a comment waiting to be put
    for (sal_Int32 row = 0; row <= area.rows(); ++row) {
        if (row < area.rows() && !rowHasComment[static_cast<std::size_t>(row)]) {
            if (bandStart < 0) bandStart = row;
            continue;
        }
        if (bandStart >= 0) put(bandStart, row - 1, 0, area.columns() - 1);
        bandStart = -1;
        if (row == area.rows()) break;
        sal_Int32 runStart = -1;
        for (sal_Int32 column = 0; column <= area.columns(); ++column) {
            const bool commented =
                column < area.columns() &&
                hasComment[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
            if (column < area.columns() && !commented) {
                if (runStart < 0) runStart = column;
                continue;
            }
            if (runStart >= 0) put(row, row, runStart, column - 1);
            runStart = -1;
            if (commented) WriteCell(book, sheet, area.firstRow + row, area.firstColumn + column, item(row, column));
        }
    }
}

}  // namespace

// --- sheets and areas -------------------------------------------------------

Reference<css::sheet::XSpreadsheet> ActiveSheetOf(Book& book) {
    RequireOpen(book);
    if (!book.activeSheet.is()) {
        // The sheet the workbook was saved with active; a document without
        // a view falls back to the first sheet.
        Reference<css::frame::XModel> model(book.component, UNO_QUERY_THROW);
        Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
        if (view.is()) book.activeSheet = view->getActiveSheet();
        if (!book.activeSheet.is()) {
            Reference<css::container::XIndexAccess> sheets(book.document->getSheets(), UNO_QUERY_THROW);
            book.activeSheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
        }
    }
    return book.activeSheet;
}

Area AreaOf(const css::table::CellRangeAddress& address) {
    return {address.StartRow, address.StartColumn, address.EndRow, address.EndColumn};
}

Area CellArea(sal_Int32 row1, sal_Int32 column1) {
    if (!InsideSheet(row1, column1))
        throw DispatchError("cell (" + std::to_string(row1) + ", " + std::to_string(column1) +
                            ") is outside the sheet");
    return {row1 - 1, column1 - 1, row1 - 1, column1 - 1};
}

sal_Int32 ColumnArgument(const Variant& value) {
    return value.isText() ? ColumnIndex(value.asText()) : value.toInt32();
}

Variant ReadCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row, sal_Int32 column) {
    const Reference<css::table::XCell> cell = sheet->getCellByPosition(column, row);
    auto text = [&] { return Variant(ToUtf8(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString())); };
    auto numberFormat = [&] {
        sal_Int32 format = 0;
        Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= format;
        return format;
    };
    switch (cell->getType()) {
    case css::table::CellContentType_EMPTY: return Variant();
    case css::table::CellContentType_TEXT: return text();
    case css::table::CellContentType_VALUE: return typedNumber(book, cell->getValue(), numberFormat());
    case css::table::CellContentType_FORMULA: {
        // Asking for the error calculates the formula; its result type is
        // only known after that.
        if (const sal_Int32 error = cell->getError()) return Variant::error(ExcelErrorCode(error));
        // One round trip for both; the names must be in alphabetical order.
        static const Sequence<rtl::OUString> names = SequenceOf<rtl::OUString>({"FormulaResultType2", "NumberFormat"});
        const Sequence<Any> values =
            Reference<css::beans::XMultiPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValues(names);
        sal_Int32 resultType = css::sheet::FormulaResult::VALUE;
        sal_Int32 format = 0;
        values[0] >>= resultType;
        values[1] >>= format;
        if (resultType == css::sheet::FormulaResult::STRING) return text();
        const Variant number = typedNumber(book, cell->getValue(), format);
        if (number.kind() == VariantKind::Double)
            if (const auto constant = booleanConstant(cell->getFormula())) return Variant(*constant);
        return number;
    }
    default: return Variant();
    }
}

void WriteCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row, sal_Int32 column,
               const Variant& value) {
    if (value.kind() == VariantKind::Array) {
        const VariantArray& array = value.asArray();
        if (array.empty()) throw DispatchError("an empty array cannot be written to a cell");
        WriteCell(book, sheet, row, column, array.at(0, 0));
        return;
    }
    if (!keepsStandardHeight(value)) EndStandardRowHeights(book);
    const Reference<css::table::XCell> cell = sheet->getCellByPosition(column, row);
    switch (value.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null: cell->setFormula(rtl::OUString()); return;
    case VariantKind::Text:
        // Text stays text, also "123" or "=A1": nothing written is evaluated.
        Reference<css::text::XText>(cell, UNO_QUERY_THROW)->setString(ToOUString(value.asText()));
        return;
    case VariantKind::Byte:
    case VariantKind::Int32:
    case VariantKind::Double: cell->setValue(value.toDouble()); return;
    case VariantKind::Bool:
        cell->setValue(value.asBool() ? 1 : 0);
        formatFor(book, Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW), value);
        return;
    case VariantKind::Date:
        cell->setValue(value.asDateSerial() - dateOffset(book));
        formatFor(book, Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW), value);
        return;
    case VariantKind::Error: {
        const auto literal = ErrorLiteral(value.asErrorCode());
        if (!literal) throw DispatchError("unknown error value " + std::to_string(value.asErrorCode()));
        cell->setFormula(ToOUString(std::string("=") + *literal));
        return;
    }
    default:
        throw DispatchError(std::string("a value of kind ") + KindName(value.kind()) + " cannot be written to a cell");
    }
}

// --- areas in one call ----------------------------------------------------------

Reference<css::table::XCellRange> RangeOf(const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area) {
    return sheet->getCellRangeByPosition(area.firstColumn, area.firstRow, area.lastColumn, area.lastRow);
}

void RequireBulkSize(const Area& area) {
    if (!FitsOneTransfer(area.rows(), area.columns()))
        throw DispatchError("the range of " + FormatNumber(area.cells()) + " cells is too large for one transfer");
}

// The values of an area with the same kinds as cell by cell: the bulk read
// gives numbers, texts, "" for empty cells and nothing for errors, so the
// number formats, the empty cells and the error codes are asked separately.
VariantArray ReadArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area) {
    RequireBulkSize(area);
    const Reference<css::table::XCellRange> range = RangeOf(sheet, area);
    const Sequence<Sequence<Any>> data = Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
    VariantArray result(area.rows(), area.columns());
    std::vector<std::pair<int, int>> errors;
    bool anyNumber = false;
    bool anyEmptyText = false;
    for (sal_Int32 row = 0; row < data.getLength() && row < area.rows(); ++row) {
        const Sequence<Any>& cells = data[row];
        for (sal_Int32 column = 0; column < cells.getLength() && column < area.columns(); ++column) {
            const Any& cell = cells[column];
            double number = 0;
            rtl::OUString text;
            if (cell >>= number) {
                result.at(row, column) = Variant(number);
                anyNumber = true;
            } else if (cell >>= text) {
                if (text.isEmpty()) anyEmptyText = true;
                else result.at(row, column) = Variant(ToUtf8(text));
            } else {
                errors.emplace_back(row, column);
            }
        }
    }
    const Reference<css::sheet::XCellRangesQuery> query(range, UNO_QUERY_THROW);
    if (anyEmptyText) {
        // "" is an empty cell or a formula's empty text; Empty is the default.
        forCells(query->queryFormulaCells(css::sheet::FormulaResult::STRING)->getRangeAddresses(), area,
                 [&](int row, int column) {
                     if (result.at(row, column).isEmpty()) result.at(row, column) = Variant(std::string());
                 });
        forCells(query->queryContentCells(css::sheet::CellFlags::STRING)->getRangeAddresses(), area,
                 [&](int row, int column) {
                     if (result.at(row, column).isEmpty()) result.at(row, column) = Variant(std::string());
                 });
    }
    if (anyNumber) {
        const auto typeNumbers = [&](sal_Int32 format, const Sequence<css::table::CellRangeAddress>& cells) {
            const sal_Int16 type = formatType(book, format);
            if (!isBooleanType(type) && !isDateType(type)) return;
            forCells(cells, area, [&](int row, int column) {
                Variant& value = result.at(row, column);
                if (value.kind() == VariantKind::Double) value = typedNumber(book, value.asDouble(), format);
            });
        };
        // Most areas (a column of a list) carry one number format, which the
        // area's own property gives; it is ambiguous where the formats differ,
        // and only then are the groups of equal format asked for.
        if (Reference<css::beans::XPropertyState>(range, UNO_QUERY_THROW)->getPropertyState("NumberFormat") !=
            css::beans::PropertyState_AMBIGUOUS_VALUE) {
            sal_Int32 format = 0;
            Reference<css::beans::XPropertySet>(range, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= format;
            const css::table::CellRangeAddress whole{0, area.firstColumn, area.firstRow, area.lastColumn, area.lastRow};
            typeNumbers(format, Sequence<css::table::CellRangeAddress>(&whole, 1));
        } else {
            const Reference<css::container::XIndexAccess> groups =
                Reference<css::sheet::XUniqueCellFormatRangesSupplier>(range, UNO_QUERY_THROW)
                    ->getUniqueCellFormatRanges();
            const sal_Int32 count = groups->getCount();
            for (sal_Int32 i = 0; i < count; ++i) {
                const Reference<css::sheet::XSheetCellRanges> group(groups->getByIndex(i), UNO_QUERY_THROW);
                sal_Int32 format = 0;
                Reference<css::beans::XPropertySet>(group, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>=
                    format;
                typeNumbers(format, group->getRangeAddresses());
            }
        }
    }
    if (anyNumber) {
        const Sequence<css::table::CellRangeAddress> formulas =
            query->queryFormulaCells(css::sheet::FormulaResult::VALUE)->getRangeAddresses();
        if (formulas.getLength() > 0) {
            const Sequence<Sequence<rtl::OUString>> texts =
                Reference<css::sheet::XCellRangeFormula>(range, UNO_QUERY_THROW)->getFormulaArray();
            forCells(formulas, area, [&](int row, int column) {
                Variant& value = result.at(row, column);
                if (value.kind() != VariantKind::Double || row >= texts.getLength() || column >= texts[row].getLength())
                    return;
                if (const auto constant = booleanConstant(texts[row][column])) value = Variant(*constant);
            });
        }
    }
    for (const auto& [row, column] : errors) {
        const sal_Int32 error = sheet->getCellByPosition(area.firstColumn + column, area.firstRow + row)->getError();
        result.at(row, column) = Variant::error(ExcelErrorCode(error));
    }
    return result;
}

void WriteArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area, const Variant& value) {
    RequireBulkSize(area);
    const bool isArray = value.kind() == VariantKind::Array;
    if (isArray && (value.asArray().rows() != area.rows() || value.asArray().columns() != area.columns()))
        throw DispatchError("an array of " + std::to_string(value.asArray().rows()) + " x " +
                            std::to_string(value.asArray().columns()) + " values for a range of " +
                            std::to_string(area.rows()) + " x " + std::to_string(area.columns()) + " cells");
    // Booleans, dates and errors need more than the bulk write can say; they
    // are finished cell by cell afterwards.
    std::vector<std::tuple<sal_Int32, sal_Int32, Variant>> finish;
    // A workbook whose rows may have changed already needs no look at the texts.
    bool standardHeights = book.standardRowHeights;
    Sequence<Sequence<Any>> data(area.rows());
    Sequence<Any>* rows = data.getArray();
    for (sal_Int32 row = 0; row < area.rows(); ++row) {
        rows[row].realloc(area.columns());
        Any* cells = rows[row].getArray();
        for (sal_Int32 column = 0; column < area.columns(); ++column) {
            const Variant& item = isArray ? value.asArray().at(row, column) : value;
            switch (item.kind()) {
            case VariantKind::Empty:
            case VariantKind::Null: cells[column] <<= rtl::OUString(); break;  // nothing: an empty cell
            case VariantKind::Text:
                cells[column] <<= ToOUString(item.asText());
                standardHeights = standardHeights && keepsStandardHeight(item);
                break;
            case VariantKind::Byte:
            case VariantKind::Int32:
            case VariantKind::Double: cells[column] <<= item.toDouble(); break;
            case VariantKind::Bool:
            case VariantKind::Date:
            case VariantKind::Error:
                cells[column] <<= rtl::OUString();
                finish.emplace_back(row, column, item);
                break;
            default:
                throw DispatchError(std::string("a value of kind ") + KindName(item.kind()) +
                                    " cannot be written to a cell");
            }
        }
    }
    // The office adjusts the height of every row a bulk write fills, about a
    // third of the write's time. Where each row is at the standard height and
    // the block keeps it so, that changes nothing: it is paused from the first
    // such block on, until a value could change a row.
    if (!standardHeights) EndStandardRowHeights(book);
    else if (!book.heightAdjustmentPaused) setHeightAdjustment(book, false);
    putData(book, sheet, area, data,
            [&](int row, int column) -> const Variant& { return isArray ? value.asArray().at(row, column) : value; });
    for (const auto& [row, column, item] : finish)
        WriteCell(book, sheet, area.firstRow + row, area.firstColumn + column, item);
}

void EndStandardRowHeights(Book& book) {
    book.standardRowHeights = false;
    ResumeRowHeightAdjustment(book);
}

void ResumeRowHeightAdjustment(Book& book) {
    if (book.heightAdjustmentPaused) setHeightAdjustment(book, true);
}

}  // namespace excel::uno
