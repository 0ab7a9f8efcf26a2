#include "CalcObjects.h"

#include "LibreOfficeServer.h"
#include "UnoConvert.h"

#include "excel/ExcelCom.h"
#include "excel/Paths.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>

#include <unistd.h>

namespace excel::uno {

using css::uno::Any;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The sheet's size and the largest bulk transfer are the adapter's
// (SheetCache.h): a bulk read or write beyond it is refused rather than
// allowed to exhaust the memory of both processes.
constexpr std::uint8_t kLastCell = 11;  // xlCellTypeLastCell

std::mutex handlerMutex;
std::function<void(const std::string&)>& showHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// Arguments as given, without trailing omitted ones.
std::size_t given(const Args& args) {
    std::size_t count = args.size();
    while (count > 0 && args[count - 1].kind() == VariantKind::Omitted) --count;
    return count;
}

bool truth(const Variant& value) {
    if (value.kind() == VariantKind::Bool) return value.asBool();
    return value.toDouble() != 0;
}

const std::string& textArgument(const Args& args, std::size_t index, const char* what) {
    if (given(args) <= index || !args[index].isText())
        throw DispatchError(std::string(what) + " expected as text");
    return args[index].asText();
}

template <class T>
Sequence<T> sequenceOf(std::initializer_list<T> items) {
    return Sequence<T>(items.begin(), static_cast<sal_Int32>(items.size()));
}

template <class T>
Sequence<T> sequenceOf(const std::vector<T>& items) {
    return Sequence<T>(items.data(), static_cast<sal_Int32>(items.size()));
}

css::beans::PropertyValue property(const char* name, Any value) {
    css::beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = std::move(value);
    return result;
}

void requireOpen(const Book& book) {
    if (book.closed) throw DispatchError("the workbook has been closed");
}

// --- number formats and dates ---------------------------------------------

Reference<css::util::XNumberFormats> formatsOf(Book& book) {
    if (!book.formats.is())
        book.formats = Reference<css::util::XNumberFormatsSupplier>(book.component, UNO_QUERY_THROW)
                           ->getNumberFormats();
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
    return !isBooleanType(type) &&
           (type & (css::util::NumberFormat::DATE | css::util::NumberFormat::TIME)) != 0;
}

// Excel counts days from 1899-12-30 in every workbook; the office from the
// workbook's null date (1904-01-01 in workbooks of the 1904 date system).
double dateOffset(Book& book) {
    if (!book.dateOffset) {
        css::util::Date nullDate{30, 12, 1899};
        Reference<css::beans::XPropertySet>(book.component, UNO_QUERY_THROW)
                ->getPropertyValue("NullDate") >>= nullDate;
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

// --- sheets and areas -------------------------------------------------------

Reference<css::sheet::XSpreadsheet> activeSheetOf(Book& book) {
    requireOpen(book);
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

// A rectangle of cells, 0-based and inclusive, as the office counts.
struct Area {
    sal_Int32 firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;

    sal_Int32 rows() const { return lastRow - firstRow + 1; }
    sal_Int32 columns() const { return lastColumn - firstColumn + 1; }
    double cells() const { return static_cast<double>(rows()) * columns(); }
    bool single() const { return firstRow == lastRow && firstColumn == lastColumn; }
};

Area areaOf(const css::table::CellRangeAddress& address) {
    return {address.StartRow, address.StartColumn, address.EndRow, address.EndColumn};
}

Area cellArea(sal_Int32 row1, sal_Int32 column1) {
    if (!InsideSheet(row1, column1))
        throw DispatchError("cell (" + std::to_string(row1) + ", " + std::to_string(column1) +
                            ") is outside the sheet");
    return {row1 - 1, column1 - 1, row1 - 1, column1 - 1};
}

const Area kWholeSheet{0, 0, kSheetRows - 1, kSheetColumns - 1};

sal_Int32 columnArgument(const Variant& value) {
    return value.isText() ? ColumnIndex(value.asText()) : value.toInt32();
}

// --- single cells -------------------------------------------------------------

// The office has no Boolean cells: Excel's TRUE and FALSE arrive as these
// formulas, in a cell whose own format may say nothing of Booleans.
std::optional<bool> booleanConstant(const rtl::OUString& formula) {
    if (formula.equalsIgnoreAsciiCase("=TRUE()")) return true;
    if (formula.equalsIgnoreAsciiCase("=FALSE()")) return false;
    return std::nullopt;
}

Variant readCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row,
                 sal_Int32 column) {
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
        static const Sequence<rtl::OUString> names =
            sequenceOf<rtl::OUString>({"FormulaResultType2", "NumberFormat"});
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

void writeCell(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 row,
               sal_Int32 column, const Variant& value) {
    if (value.kind() == VariantKind::Array) {
        const VariantArray& array = value.asArray();
        if (array.empty()) throw DispatchError("an empty array cannot be written to a cell");
        writeCell(book, sheet, row, column, array.at(0, 0));
        return;
    }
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
    default: throw DispatchError(std::string("a value of kind ") + KindName(value.kind()) +
                                 " cannot be written to a cell");
    }
}

// --- areas in one call ----------------------------------------------------------

Reference<css::table::XCellRange> rangeOf(const Reference<css::sheet::XSpreadsheet>& sheet,
                                          const Area& area) {
    return sheet->getCellRangeByPosition(area.firstColumn, area.firstRow, area.lastColumn, area.lastRow);
}

void requireBulkSize(const Area& area) {
    if (!FitsOneTransfer(area.rows(), area.columns()))
        throw DispatchError("the range of " + FormatNumber(area.cells()) +
                            " cells is too large for one transfer");
}

// The cells of the given ranges that lie inside the area, as (row, column)
// relative to it.
template <class Visit>
void forCells(const Sequence<css::table::CellRangeAddress>& addresses, const Area& area, Visit visit) {
    for (const auto& address : addresses)
        for (sal_Int32 row = std::max(address.StartRow, area.firstRow);
             row <= std::min(address.EndRow, area.lastRow); ++row)
            for (sal_Int32 column = std::max(address.StartColumn, area.firstColumn);
                 column <= std::min(address.EndColumn, area.lastColumn); ++column)
                visit(row - area.firstRow, column - area.firstColumn);
}

// The values of an area with the same kinds as cell by cell: the bulk read
// gives numbers, texts, "" for empty cells and nothing for errors, so the
// number formats, the empty cells and the error codes are asked separately.
VariantArray readArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area) {
    requireBulkSize(area);
    const Reference<css::table::XCellRange> range = rangeOf(sheet, area);
    const Sequence<Sequence<Any>> data =
        Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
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
        const Reference<css::container::XIndexAccess> groups =
            Reference<css::sheet::XUniqueCellFormatRangesSupplier>(range, UNO_QUERY_THROW)
                ->getUniqueCellFormatRanges();
        const sal_Int32 count = groups->getCount();
        for (sal_Int32 i = 0; i < count; ++i) {
            const Reference<css::sheet::XSheetCellRanges> group(groups->getByIndex(i), UNO_QUERY_THROW);
            sal_Int32 format = 0;
            Reference<css::beans::XPropertySet>(group, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= format;
            const sal_Int16 type = formatType(book, format);
            if (!isBooleanType(type) && !isDateType(type)) continue;
            forCells(group->getRangeAddresses(), area, [&](int row, int column) {
                Variant& value = result.at(row, column);
                if (value.kind() == VariantKind::Double) value = typedNumber(book, value.asDouble(), format);
            });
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
                if (value.kind() != VariantKind::Double || row >= texts.getLength() ||
                    column >= texts[row].getLength())
                    return;
                if (const auto constant = booleanConstant(texts[row][column])) value = Variant(*constant);
            });
        }
    }
    for (const auto& [row, column] : errors) {
        const sal_Int32 error =
            sheet->getCellByPosition(area.firstColumn + column, area.firstRow + row)->getError();
        result.at(row, column) = Variant::error(ExcelErrorCode(error));
    }
    return result;
}

// The bulk write empties an area's cells before it fills them, and that
// deletes their comments too, which a write of one cell keeps. So the cells
// with a comment are written one by one and the rest in as few bulk writes
// as the comments leave: whole rows where a row has none.
void putData(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area,
             const Sequence<Sequence<Any>>& data, const std::function<const Variant&(int, int)>& item) {
    const Reference<css::table::XCellRange> range = rangeOf(sheet, area);
    const Sequence<css::table::CellRangeAddress> noted =
        Reference<css::sheet::XCellRangesQuery>(range, UNO_QUERY_THROW)
            ->queryContentCells(css::sheet::CellFlags::ANNOTATION)
            ->getRangeAddresses();
    if (noted.getLength() == 0) {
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
        Reference<css::sheet::XCellRangeData>(rangeOf(sheet, target), UNO_QUERY_THROW)->setDataArray(part);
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
            const bool commented = column < area.columns() &&
                                   hasComment[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
            if (column < area.columns() && !commented) {
                if (runStart < 0) runStart = column;
                continue;
            }
            if (runStart >= 0) put(row, row, runStart, column - 1);
            runStart = -1;
            if (commented) writeCell(book, sheet, area.firstRow + row, area.firstColumn + column, item(row, column));
        }
    }
}

void writeArea(Book& book, const Reference<css::sheet::XSpreadsheet>& sheet, const Area& area,
               const Variant& value) {
    requireBulkSize(area);
    const bool isArray = value.kind() == VariantKind::Array;
    if (isArray && (value.asArray().rows() != area.rows() || value.asArray().columns() != area.columns()))
        throw DispatchError("an array of " + std::to_string(value.asArray().rows()) + " x " +
                            std::to_string(value.asArray().columns()) + " values for a range of " +
                            std::to_string(area.rows()) + " x " + std::to_string(area.columns()) + " cells");
    // Booleans, dates and errors need more than the bulk write can say; they
    // are finished cell by cell afterwards.
    std::vector<std::tuple<sal_Int32, sal_Int32, Variant>> finish;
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
            case VariantKind::Text: cells[column] <<= ToOUString(item.asText()); break;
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
    putData(book, sheet, area, data, [&](int row, int column) -> const Variant& {
        return isArray ? value.asArray().at(row, column) : value;
    });
    for (const auto& [row, column, item] : finish)
        writeCell(book, sheet, area.firstRow + row, area.firstColumn + column, item);
}

// --- the objects -------------------------------------------------------------------

class Interior : public CalcObject {
public:
    Interior(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book,
             Reference<css::sheet::XSpreadsheet> sheet, Area area)
        : CalcObject(std::move(session), "Interior"), book_(std::move(book)), sheet_(std::move(sheet)),
          area_(area) {}

protected:
    Variant onGet(const std::string& member, const Args&) override {
        if (member != "color") unknown(member);
        sal_Int32 color = -1;
        properties()->getPropertyValue("CellBackColor") >>= color;
        // No fill reads as white, as Excel reports it.
        return Variant(color < 0 ? std::int32_t{0xFFFFFF} : SwapRedBlue(color & 0xFFFFFF));
    }

    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member != "color") unknown(member);
        properties()->setPropertyValue("CellBackColor", Any(SwapRedBlue(value.toInt32() & 0xFFFFFF)));
    }

private:
    Reference<css::beans::XPropertySet> properties() {
        requireOpen(*book_);
        return Reference<css::beans::XPropertySet>(rangeOf(sheet_, area_), UNO_QUERY_THROW);
    }

    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    Area area_;
};

class Range : public CalcObject {
public:
    enum class Counting { Cells, Rows, Columns };

    Range(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book,
          Reference<css::sheet::XSpreadsheet> sheet, Area area, Counting counting = Counting::Cells)
        : CalcObject(std::move(session), "Range"), book_(std::move(book)), sheet_(std::move(sheet)),
          area_(area), counting_(counting) {}

    const std::shared_ptr<Book>& book() const { return book_; }
    const Reference<css::sheet::XSpreadsheet>& sheet() const { return sheet_; }
    const Area& area() const { return area_; }

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        requireOpen(*book_);
        if (member == "value") {
            if (area_.single()) return readCell(*book_, sheet_, area_.firstRow, area_.firstColumn);
            return Variant(readArea(*book_, sheet_, area_));
        }
        if (member == "row") return Variant(area_.firstRow + 1);
        if (member == "column") return Variant(area_.firstColumn + 1);
        if (member == "count") {
            const double count = counting_ == Counting::Rows      ? area_.rows()
                                 : counting_ == Counting::Columns ? area_.columns()
                                                                  : area_.cells();
            if (count <= 2147483647.0) return Variant(static_cast<std::int32_t>(count));
            return Variant(count);
        }
        if (member == "rows") return object(area_, Counting::Rows);
        if (member == "columns") return object(area_, Counting::Columns);
        if (member == "cells") {
            if (given(args) == 0) return object(area_);
            if (given(args) != 2) throw DispatchError("Cells: a row and a column expected");
            const Area cell = cellArea(args[0].toInt32(), columnArgument(args[1]));
            return object({area_.firstRow + cell.firstRow, area_.firstColumn + cell.firstColumn,
                           area_.firstRow + cell.firstRow, area_.firstColumn + cell.firstColumn});
        }
        if (member == "interior")
            return Variant(DispatchPtr(std::make_shared<Interior>(session_, book_, sheet_, area_)));
        if (member == "formula") {
            if (area_.single())
                return Variant(ToUtf8(sheet_->getCellByPosition(area_.firstColumn, area_.firstRow)->getFormula()));
            requireBulkSize(area_);
            const Sequence<Sequence<rtl::OUString>> texts =
                Reference<css::sheet::XCellRangeFormula>(rangeOf(sheet_, area_), UNO_QUERY_THROW)->getFormulaArray();
            VariantArray formulas(area_.rows(), area_.columns());
            for (sal_Int32 row = 0; row < texts.getLength() && row < area_.rows(); ++row)
                for (sal_Int32 column = 0; column < texts[row].getLength() && column < area_.columns(); ++column)
                    formulas.at(row, column) = Variant(ToUtf8(texts[row][column]));
            return Variant(std::move(formulas));
        }
        if (member == "hasformula") {
            // True when every cell holds a formula, False when none does, Null between.
            double formulaCells = 0;
            const Reference<css::sheet::XCellRangesQuery> query(rangeOf(sheet_, area_), UNO_QUERY_THROW);
            for (const auto& address :
                 query->queryContentCells(css::sheet::CellFlags::FORMULA)->getRangeAddresses())
                formulaCells += double(address.EndRow - address.StartRow + 1) *
                                double(address.EndColumn - address.StartColumn + 1);
            if (formulaCells == 0) return Variant(false);
            if (formulaCells >= area_.cells()) return Variant(true);
            return Variant::null();
        }
        if (member == "specialcells") {
            if (given(args) < 1 || args[0].toInt32() != kLastCell)
                throw DispatchError("SpecialCells: only the last cell (11) is offered");
            return object(lastCell());
        }
        unknown(member);
    }

    void onPut(const std::string& member, const Args&, const Variant& value) override {
        requireOpen(*book_);
        if (member == "value") {
            if (area_.single()) writeCell(*book_, sheet_, area_.firstRow, area_.firstColumn, value);
            else writeArea(*book_, sheet_, area_, value);
            return;
        }
        if (member == "formula") {
            if (!area_.single()) throw DispatchError("Formula of more than one cell");
            if (!value.isText()) {
                writeCell(*book_, sheet_, area_.firstRow, area_.firstColumn, value);
                return;
            }
            sheet_->getCellByPosition(area_.firstColumn, area_.firstRow)->setFormula(ToOUString(value.asText()));
            return;
        }
        unknown(member);
    }

private:
    Variant object(const Area& area, Counting counting = Counting::Cells) const {
        return Variant(DispatchPtr(std::make_shared<Range>(session_, book_, sheet_, area, counting)));
    }

    // Excel's last cell: the last row and the last column that hold content
    // or formatting (an empty sheet gives A1).
    Area lastCell() const {
        const Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
        Reference<css::sheet::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
        const auto address = Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
        return {address.EndRow, address.EndColumn, address.EndRow, address.EndColumn};
    }

    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    Area area_;
    Counting counting_;
};

// Cells, Cells(row, column) and Range(cell1, cell2 | "A1:B2") of one sheet.
Variant sheetMember(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book,
                    const Reference<css::sheet::XSpreadsheet>& sheet, const std::string& member,
                    const Args& args) {
    auto range = [&](const Area& area) {
        return Variant(DispatchPtr(std::make_shared<Range>(session, book, sheet, area)));
    };
    if (member == "cells") {
        if (given(args) == 0) return range(kWholeSheet);
        if (given(args) != 2) throw DispatchError("Cells: a row and a column expected");
        return range(cellArea(args[0].toInt32(), columnArgument(args[1])));
    }
    // member == "range"
    const std::size_t count = given(args);
    if (count == 1 && args[0].isText()) {
        const Reference<css::table::XCellRange> named = sheet->getCellRangeByName(ToOUString(args[0].asText()));
        return range(areaOf(Reference<css::sheet::XCellRangeAddressable>(named, UNO_QUERY_THROW)->getRangeAddress()));
    }
    if (count < 1 || count > 2) throw DispatchError("Range: one or two cells expected");
    Area bounds{};
    for (std::size_t i = 0; i < count; ++i) {
        if (args[i].kind() != VariantKind::Object) throw DispatchError("Range: a range object expected");
        const auto* corner = dynamic_cast<const Range*>(args[i].asObject().get());
        if (!corner || corner->book() != book || corner->sheet() != sheet)
            throw DispatchError("Range: the cells must be ranges of the same sheet");
        const Area& area = corner->area();
        bounds = i == 0 ? area
                        : Area{std::min(bounds.firstRow, area.firstRow), std::min(bounds.firstColumn, area.firstColumn),
                               std::max(bounds.lastRow, area.lastRow), std::max(bounds.lastColumn, area.lastColumn)};
    }
    return range(bounds);
}

class Worksheet : public CalcObject {
public:
    Worksheet(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book,
              Reference<css::sheet::XSpreadsheet> sheet)
        : CalcObject(std::move(session), "Worksheet"), book_(std::move(book)), sheet_(std::move(sheet)) {}

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        requireOpen(*book_);
        if (member == "cells" || member == "range") return sheetMember(session_, book_, sheet_, member, args);
        if (member == "usedrange") {
            // From the first to the last cell with content or formatting.
            const Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
            const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
            used->gotoStartOfUsedArea(false);
            used->gotoEndOfUsedArea(true);
            const Area area =
                areaOf(Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress());
            return Variant(DispatchPtr(std::make_shared<Range>(session_, book_, sheet_, area)));
        }
        if (member == "name")
            return Variant(ToUtf8(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName()));
        unknown(member);
    }

private:
    std::shared_ptr<Book> book_;
    Reference<css::sheet::XSpreadsheet> sheet_;
};

Variant worksheetOf(const std::shared_ptr<OfficeSession>& session, const std::shared_ptr<Book>& book) {
    return Variant(DispatchPtr(std::make_shared<Worksheet>(session, book, activeSheetOf(*book))));
}

std::string parentOf(const std::string& path) { return PathUtf8(Utf8Path(path).parent_path()); }

// Excel fails to save into a directory that does not exist; the office
// would create it.
void requireDirectory(const std::string& path) {
    const std::string directory = parentOf(path);
    if (KindOfPath(directory) != PathKind::Directory)
        throw DispatchError("the directory \"" + directory + "\" does not exist");
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

class Workbook : public CalcObject {
public:
    Workbook(std::shared_ptr<OfficeSession> session, std::shared_ptr<Book> book)
        : CalcObject(std::move(session), "Workbook"), book_(std::move(book)) {}

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        requireOpen(*book_);
        if (member == "save") {
            save();
            return Variant();
        }
        if (member == "saveas") {
            // SaveAs(Filename, FileFormat, Password): the format follows the
            // name's extension, and a FileFormat given must be that one (as
            // Excel refuses such pairs); a password encrypts where the format can.
            std::optional<std::int32_t> format;
            if (given(args) >= 2 && !args[1].isEmpty() && args[1].kind() != VariantKind::Omitted)
                format = args[1].toInt32();
            const std::string password = given(args) >= 3 ? textArgument(args, 2, "SaveAs: the password") : "";
            saveAs(textArgument(args, 0, "SaveAs: the file name"), format, password);
            return Variant();
        }
        if (member == "checkcompatibility") return Variant(book_->checkCompatibility);
        if (member == "close") {
            if (given(args) >= 1 && truth(args[0])) save();
            Reference<css::util::XCloseable>(book_->component, UNO_QUERY_THROW)->close(true);
            session_->forget(book_);
            return Variant();
        }
        if (member == "fullname") return Variant(book_->path);
        if (member == "readonly")
            return Variant(book_->readOnly ||
                           Reference<css::frame::XStorable>(book_->component, UNO_QUERY_THROW)->isReadonly());
        if (member == "name") return Variant(PathUtf8(Utf8Path(book_->path).filename()));
        if (member == "fileformat") {
            if (book_->path.empty()) return Variant(ExcelFileFormat("Calc MS Excel 2007 XML"));
            if (book_->filter) return Variant(ExcelFileFormat(*book_->filter));
            for (const auto& argument : Reference<css::frame::XModel>(book_->component, UNO_QUERY_THROW)->getArgs())
                if (argument.Name == "FilterName") {
                    rtl::OUString filter;
                    argument.Value >>= filter;
                    return Variant(ExcelFileFormat(filter));
                }
            return Variant(std::int32_t{-1});
        }
        if (member == "activesheet") return worksheetOf(session_, book_);
        unknown(member);
    }

    void onPut(const std::string& member, const Args&, const Variant& value) override {
        requireOpen(*book_);
        if (member != "checkcompatibility") unknown(member);
        book_->checkCompatibility = truth(value);
    }

private:
    // In the format the workbook was loaded or last saved in.
    void save() {
        if (book_->path.empty()) throw DispatchError("the workbook was never saved: it has no file name");
        if (book_->readOnly) throw DispatchError("\"" + book_->path + "\" is open read-only");
        requireDirectory(book_->path);
        std::vector<css::beans::PropertyValue> properties;
        if (const auto filter = book_->filter ? book_->filter : loadedFilter()) properties.push_back(property("FilterName", Any(*filter)));
        storeSafely(book_->path, std::move(properties));
    }

    void saveAs(const std::string& name, std::optional<std::int32_t> format, const std::string& password) {
        const std::string path = AbsolutePath(name);
        const auto filter = FilterForPath(path);
        if (format && (!filter || ExcelFileFormat(*filter) != *format))
            throw DispatchError("SaveAs: the file format " + std::to_string(*format) + " does not match the name \"" +
                                path + "\"");
        requireDirectory(path);
        if (KindOfPath(path) == PathKind::Directory) throw DispatchError("\"" + path + "\" is a directory");
        for (const auto& other : session_->books())
            if (other != book_ && other->path == path)
                throw DispatchError("\"" + path + "\" is open as another workbook");
        std::vector<css::beans::PropertyValue> properties;
        if (filter) properties.push_back(property("FilterName", Any(*filter)));
        if (!password.empty()) properties.push_back(property("Password", Any(ToOUString(password))));
        storeSafely(path, std::move(properties));
        book_->path = path;
        book_->readOnly = false;
        book_->filter = filter ? filter : loadedFilter();
        session_->noteWorkbook(path);
    }

    std::optional<rtl::OUString> loadedFilter() const {
        for (const auto& argument : Reference<css::frame::XModel>(book_->component, UNO_QUERY_THROW)->getArgs())
            if (argument.Name == "FilterName") {
                rtl::OUString filter;
                if ((argument.Value >>= filter) && !filter.isEmpty()) return filter;
            }
        return std::nullopt;
    }

    // The office writes over an existing file in place, so a store that
    // fails halfway (a full disk, an office that dies) would leave the user's
    // previous file cut short. Write a copy beside it and put it in place
    // only once it is complete; the old file keeps its permissions.
    void storeSafely(const std::string& path, std::vector<css::beans::PropertyValue> properties) {
        namespace fs = std::filesystem;
        fs::path target = Utf8Path(path);
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(target, ec))) {
            target = fs::canonical(target, ec);  // replace the file, keep the link
            if (ec) throw DispatchError("\"" + path + "\" cannot be resolved: " + ec.message());
        }
        const fs::path temporary =
            target.parent_path() / (".~" + PathUtf8(target.filename()) + "." + std::to_string(::getpid()) + "." +
                                    std::to_string(++temporaryCounter_) + ".saving");
        try {
            Reference<css::frame::XStorable>(book_->component, UNO_QUERY_THROW)
                ->storeToURL(FileUrl(PathUtf8(temporary)), sequenceOf(properties));
            const auto old = fs::status(target, ec);
            if (!ec && fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);
            fs::rename(temporary, target);  // atomic on one file system
        } catch (...) {
            fs::remove(temporary, ec);
            throw;
        }
    }

    static inline std::atomic<unsigned> temporaryCounter_{0};

    std::shared_ptr<Book> book_;
};

class Workbooks : public CalcObject {
public:
    explicit Workbooks(std::shared_ptr<OfficeSession> session) : CalcObject(std::move(session), "Workbooks") {}

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        if (member == "open") {
            // Open(FileName, UpdateLinks, ReadOnly)
            const bool readOnly = given(args) >= 3 && args[2].kind() != VariantKind::Omitted && truth(args[2]);
            return open(textArgument(args, 0, "Open: the file name"), readOnly);
        }
        if (member == "add") {
            const auto properties = sequenceOf({property("Hidden", Any(true))});
            return adopt(session_->desktop()->loadComponentFromURL("private:factory/scalc", "_blank", 0, properties),
                         std::string(), "a new workbook");
        }
        if (member == "close") {
            closeAll();
            return Variant();
        }
        if (member == "count") return Variant(static_cast<std::int32_t>(session_->books().size()));
        unknown(member);
    }

private:
    Variant open(const std::string& name, bool readOnly) {
        const std::string path = AbsolutePath(name);
        switch (KindOfPath(path)) {
        case PathKind::File: break;
        case PathKind::Missing: throw DispatchError("\"" + path + "\" could not be found");
        case PathKind::Directory: throw DispatchError("\"" + path + "\" is a directory");
        case PathKind::Unreadable: throw DispatchError("\"" + path + "\" cannot be read");
        }
        // An open workbook is made active again, not loaded a second time.
        for (const auto& book : session_->books())
            if (book->path == path) {
                session_->activate(book);
                return Variant(DispatchPtr(std::make_shared<Workbook>(session_, book)));
            }
        // No interaction handler: a password or a damaged file makes the load
        // fail instead of waiting for an answer nobody can give.
        // A read-only input is loaded as a template: that leaves no lock file,
        // loads a workbook another office holds locked (a load for writing
        // fails on it), and, unlike ReadOnly, still takes the changes that
        // are then saved under another name. Save refuses it (see Workbook).
        const auto properties = sequenceOf({
            property("Hidden", Any(true)),
            property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
            property("AsTemplate", Any(readOnly)),
        });
        Variant book = adopt(session_->desktop()->loadComponentFromURL(FileUrl(path), "_blank", 0, properties),
                             path, "\"" + path + "\"");
        session_->activeBook()->readOnly = readOnly;
        return book;
    }

    static bool loadedAsText(const Reference<css::lang::XComponent>& component) {
        const Reference<css::frame::XModel> model(component, UNO_QUERY);
        if (!model.is()) return false;
        for (const auto& argument : model->getArgs()) {
            if (argument.Name != "FilterName") continue;
            rtl::OUString filter;
            argument.Value >>= filter;
            return filter.startsWith("Text");
        }
        return false;
    }

    Variant adopt(const Reference<css::lang::XComponent>& component, const std::string& path,
                  const std::string& what) {
        if (!component.is())
            throw DispatchError(what + " cannot be opened: damaged, protected by a password or of an unknown kind");
        const Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY);
        if (!document.is()) {
            // Loaded as some other kind of document (a text, a drawing).
            const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
            else component->dispose();
            throw DispatchError(what + " is not a workbook");
        }
        // The office takes any file it cannot read as plain text; a workbook
        // name whose content came in that way is damaged, not a workbook,
        // and a later save would write text over the user's file.
        if (!path.empty() && IsWorkbookName(path) && loadedAsText(component)) {
            Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
            throw DispatchError(what + " cannot be opened: it is damaged or not a workbook");
        }
        auto book = std::make_shared<Book>();
        book->component = component;
        book->document = document;
        book->path = path;
        session_->activate(book);
        return Variant(DispatchPtr(std::make_shared<Workbook>(session_, book)));
    }

    void closeAll() {
        std::string failure;
        const auto books = session_->books();
        for (auto it = books.rbegin(); it != books.rend(); ++it) {
            try {
                Reference<css::util::XCloseable>((*it)->component, UNO_QUERY_THROW)->close(true);
            } catch (const css::uno::Exception& error) {
                if (failure.empty()) failure = ToUtf8(error.Message);
            }
            session_->forget(*it);
        }
        if (!failure.empty()) throw DispatchError(failure);
    }
};

class Application : public CalcObject {
public:
    explicit Application(std::shared_ptr<OfficeSession> session) : CalcObject(std::move(session), "Application") {}

protected:
    Variant onGet(const std::string& member, const Args& args) override {
        if (member == "workbooks") return Variant(DispatchPtr(std::make_shared<Workbooks>(session_)));
        if (member == "activeworkbook") {
            const auto book = session_->activeBook();
            return Variant(book ? DispatchPtr(std::make_shared<Workbook>(session_, book)) : DispatchPtr());
        }
        if (member == "activesheet") {
            const auto book = session_->activeBook();
            return book ? worksheetOf(session_, book) : Variant(DispatchPtr());
        }
        if (member == "cells" || member == "range") {
            const auto book = session_->activeBook();
            if (!book) throw DispatchError("no workbook is open");
            return sheetMember(session_, book, activeSheetOf(*book), member, args);
        }
        if (member == "displayalerts") return Variant(session_->displayAlerts);
        if (member == "visible") return Variant(session_->visible);
        unknown(member);
    }

    void onPut(const std::string& member, const Args&, const Variant& value) override {
        if (member == "displayalerts") {
            session_->displayAlerts = truth(value);  // the office never asks anything anyway
            return;
        }
        if (member == "visible") {
            session_->visible = truth(value);
            if (session_->visible) showActiveWorkbook();
            return;
        }
        unknown(member);
    }

private:
    // The office has no window to show; the user gets a copy of the active
    // workbook, kept where it outlives the office, opened by the program.
    void showActiveWorkbook() {
        const auto book = session_->activeBook();
        if (!book) return;
        const std::filesystem::path directory = session_->options().recoveryDirectory.empty()
                                                    ? DefaultRecoveryDirectory()
                                                    : session_->options().recoveryDirectory;
        std::error_code ec;
        if (std::filesystem::create_directories(directory, ec))
            std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
        if (KindOfPath(PathUtf8(directory)) != PathKind::Directory)
            throw DispatchError("cannot create the directory \"" + PathUtf8(directory) + "\"");

        const std::filesystem::path original = Utf8Path(book->path);
        std::string extension = book->path.empty() ? ".xlsx" : PathUtf8(original.extension());
        if (!FilterForPath("x" + extension)) extension = ".xlsx";
        const std::string stem = book->path.empty() ? "new workbook" : PathUtf8(original.stem());
        const std::string base = stem + " " + timestamp();
        std::string copy = PathUtf8(directory / Utf8Path(base + extension));
        for (int n = 2; KindOfPath(copy) != PathKind::Missing; ++n)
            copy = PathUtf8(directory / Utf8Path(base + " (" + std::to_string(n) + ")" + extension));

        std::vector<css::beans::PropertyValue> properties{property("Overwrite", Any(false))};
        if (const auto filter = FilterForPath(copy)) properties.push_back(property("FilterName", Any(*filter)));
        // A copy: the workbook keeps its own name and location.
        Reference<css::frame::XStorable>(book->component, UNO_QUERY_THROW)
            ->storeToURL(FileUrl(copy), sequenceOf(properties));
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard<std::mutex> lock(handlerMutex);
            handler = showHandler();
        }
        if (handler) handler(copy);
    }
};

}  // namespace

Variant CalcObject::get(std::string_view member, const Args& args) {
    return session_->guard(context(member), [&] { return onGet(lower(member), args); });
}

Variant CalcObject::call(std::string_view member, const Args& args) {
    return session_->guard(context(member), [&] { return onGet(lower(member), args); });
}

void CalcObject::put(std::string_view member, const Args& args, const Variant& value) {
    session_->guard(context(member), [&] { onPut(lower(member), args, value); });
}

void CalcObject::onPut(const std::string& member, const Args&, const Variant&) { unknown(member); }

void CalcObject::unknown(const std::string& member) const {
    throw DispatchError(std::string("unknown member ") + type_ + "." + member);
}

std::string CalcObject::context(std::string_view member) const {
    return std::string(type_) + "." + std::string(member);
}

DispatchPtr MakeApplication(std::shared_ptr<OfficeSession> session) {
    return std::make_shared<Application>(std::move(session));
}

void SetShowDocumentHandler(std::function<void(const std::string& utf8Path)> handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    showHandler() = std::move(handler);
}

}  // namespace excel::uno
