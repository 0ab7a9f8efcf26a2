#!/usr/bin/python3
"""Workbooks for the planogram tests against LibreOffice, made and read with
the office's own API (Debian's python3-uno), because the program's adapter
offers no borders or merged cells.

  planogram_workbooks.py make DIR        planograms, stock tables, prices, sales
  planogram_workbooks.py dump FILE...    cells, formatting, comments, links,
                                         validation and conditional formats as JSON
  planogram_workbooks.py dump-active FILE...   the same of the sheet that opens active

Each call starts a private headless office and ends it again.
"""

import json
import os
import shutil
import sys
import zipfile

sys.path.append("/usr/lib/libreoffice/program")
import uno  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from private_office import PrivateOffice, prop  # noqa: E402
from com.sun.star.table import BorderLine2, CellAddress  # noqa: E402
from com.sun.star.sheet import CellFlags  # noqa: E402

FILTERS = {
    ".xlsx": "Calc MS Excel 2007 XML",
    ".xls": "MS Excel 97",
}

# Rows and columns the planogram uses, and a margin around them.
DUMP_ROWS = 22
DUMP_COLUMNS = 28  # A to AB

PLACE_FILL = 0xDDDDDD   # price cells, in the office's 0xRRGGBB
HEADER_FILL = 0xB4C7DC
TITLE_FILL = 0xFFF5CE

# Occupied places of the planogram: number -> (first cell, name). A first
# cell of None leaves the place unoccupied.
PLACES = {
    1: (1, "nokia 3310"),           # part of a key, another case: kept
    2: (2, "SAMSUNG GALAXY"),       # kept
    3: (3, "Тел. Nokia 3310"),      # the prefix is in no key: emptied
    4: (4, ""),                     # no name: emptied
    5: (None, "Apple iPhone 11"),   # first cell empty: left alone
    6: (" ", "Apple iPhone 11"),    # a blank first cell is occupied: emptied
    10: (10, "Apple iPhone 11"),
    11: (11, "Apple iPhone 11"),
    14: (14, "Apple iPhone 11"),
    15: (15, "Чехол для Nokia"),
    41: (41, "Apple"),
    43: (43, "Apple iPhone 11"),    # group K, shelf 11, third column: M11
    65: (65, "Realme C11"),
    96: (96, "Xiaomi Redmi 9"),
}

# Stock table rows: code, name, count.
STOCK = [
    (1001, "Тел. Nokia 3310", 3),
    (1002, "Тел. Samsung Galaxy A12", 2),
    (1003, "Тел. Apple iPhone 11", 0),
    (1004, "Тел. Xiaomi Redmi 9", 5),
    (1005, "Тел. Honor 8X", 4),
    (1006, "Тел. Vivo Y11", 1),
    ("4600000000007", "Тел. Realme C11", 6),
    (1008, "Чехол для Nokia", 5),
    (1009, "Тел. Motorola G9", 7),
    (1010, "Тел. ZTE Blade", 8),
    (1011, "Тел. Alcatel 1", 9),
]

PRICES = [(1001, 100), (1002, 200), (1003, 150), (1004, 50), (1005, 30), (1006, 40),
          (4600000000007, 70), (1009, 60), (1010, 20), (1011, 10), (2000, 999)]

# Sales of two dates; the first date's order is the range table's order.
SALES = {
    "01.11.2013": [(1002, 4), (1001, 3), (1004, 2), (1005, 1), (1006, 1), (4600000000007, 2),
                   (1003, 5), (1010, 1), (1011, 2)],
    "02.11.2013": [(1001, 1), (1002, 2), (1010, 3)],
}


class Office(PrivateOffice):
    def __init__(self):
        super().__init__("planogram-workbooks-")


def store(doc, path, password=None):
    props = [prop("FilterName", FILTERS[os.path.splitext(path)[1]]), prop("Overwrite", True)]
    if password:
        props.append(prop("Password", password))
    doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)), tuple(props))


def column_index(letters):
    n = 0
    for c in letters:
        n = n * 26 + ord(c) - ord("A") + 1
    return n


def place_cell(num):
    """0-based column and row of a place's first cell."""
    i = num - 1
    base = [1, 10, 19][i // 32]  # columns before B, K and T, 1-based
    return base + i % 8, 7 + 3 * ((i % 32) // 8)


def thin():
    line = BorderLine2()
    line.OuterLineWidth = 26
    line.LineWidth = 26
    line.Color = 0x000000
    return line


def make_planogram(office, paths):
    doc = office.new()
    fill_planogram(doc.Sheets.getByIndex(0))
    for path in paths:
        store(doc, path)
    doc.close(True)


def fill_planogram(sheet):
    title = sheet.getCellRangeByName("B2:AA3")
    title.merge(True)
    sheet.getCellRangeByName("B2").setString("Планограмма витрины")
    title.CellBackColor = TITLE_FILL
    title.CharWeight = 150.0  # bold
    for letter, caption in (("B", "Стеллаж 1"), ("K", "Стеллаж 2"), ("T", "Стеллаж 3")):
        cell = sheet.getCellRangeByName(letter + "6")
        cell.setString(caption)
        cell.CellBackColor = HEADER_FILL
    for num in range(1, 97):
        col, row = place_cell(num)
        block = sheet.getCellRangeByPosition(col, row, col, row + 2)
        for side in ("TopBorder", "BottomBorder", "LeftBorder", "RightBorder"):
            setattr(block, side, thin())
        sheet.getCellByPosition(col, row + 2).CellBackColor = PLACE_FILL
    for num, (first, name) in PLACES.items():
        col, row = place_cell(num)
        if first is None:
            pass
        elif isinstance(first, str):
            sheet.getCellByPosition(col, row).setString(first)
        else:
            sheet.getCellByPosition(col, row).setValue(first)
        if name:
            sheet.getCellByPosition(col, row + 1).setString(name)
        sheet.getCellByPosition(col, row + 2).setValue(100 + num)


# The annotated planogram: what shops keep on their place cells besides the
# values. Every place of the first shelf has a comment on each of its three
# cells; place 7's number is a formula over place 6, so it is empty as soon
# as place 6 is emptied.
NOTED_PLACES = range(1, 17)
LINKED_PLACES = (2, 10)  # names with a hyperlink: place 2 is kept, 10 emptied
STYLED_PLACES = (1, 43)  # a named cell style on the three cells


def make_noted_planogram(office, paths):
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    fill_planogram(sheet)
    col, row = place_cell(7)
    sheet.getCellByPosition(col, row).setFormula('=IF(G9="";"";7)')
    sheet.getCellByPosition(col, row + 1).setString("Apple iPhone 11")
    sheet.getCellByPosition(col, row + 2).setValue(107)
    annotations = sheet.getAnnotations()
    for num in NOTED_PLACES:
        col, row = place_cell(num)
        for r in range(3):
            address = CellAddress()
            address.Sheet, address.Column, address.Row = 0, col, row + r
            annotations.insertNew(address, "Заметка %d.%d" % (num, r + 1))
    for num in LINKED_PLACES:
        col, row = place_cell(num)
        cell = sheet.getCellByPosition(col, row + 1)
        field = doc.createInstance("com.sun.star.text.TextField.URL")
        field.URL = "https://shop.example/goods/%d" % num
        field.Representation = cell.getString() or "ссылка"
        cell.setString("")
        cell.insertTextContent(cell.createTextCursor(), field, False)
    for num in STYLED_PLACES:
        col, row = place_cell(num)
        sheet.getCellRangeByPosition(col, row, col, row + 2).CellStyle = "Accent 3"
    # A list of the place numbers on the first shelf's number cells.
    numbers = sheet.getCellRangeByName("B8:I8")
    validation = numbers.Validation
    validation.Type = uno.Enum("com.sun.star.sheet.ValidationType", "LIST")
    validation.Formula1 = ";".join('"%d"' % n for n in range(1, 9))
    numbers.Validation = validation
    # Expensive goods stand out on the first shelf's price cells.
    prices = sheet.getCellRangeByName("B10:I10")
    entries = prices.ConditionalFormat
    entries.addNew((prop("Operator", uno.Enum("com.sun.star.sheet.ConditionOperator", "GREATER")),
                    prop("Formula1", "104"), prop("StyleName", "Bad")))
    prices.ConditionalFormat = entries
    # The shelf's place cells are left unlocked for the staff.
    protection = numbers.CellProtection
    protection.IsLocked = False
    sheet.getCellRangeByName("B8:I10").CellProtection = protection
    for path in paths:
        store(doc, path)
    doc.close(True)


def make_list(office, rows, path, header_rows, password=None):
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    for r, cells in enumerate(header_rows + rows):
        for c, value in cells.items():
            cell = sheet.getCellByPosition(c, r)
            if isinstance(value, str):
                cell.setString(value)
            else:
                cell.setValue(float(value))
    store(doc, path, password)
    doc.close(True)


def stock_rows(stock=STOCK):
    header = [{0: "Остатки товаров на складе"}, {}, {0: "Код", 3: "Наименование", 15: "Остаток"},
              {0: "1", 3: "2", 15: "13"}]
    return [{0: code, 3: name, 15: count} for code, name, count in stock], header


# The stock a day later: some goods sold, one delivered, one gone, one new.
STOCK_LATER = [(code, name, {1001: 1, 1004: 9, 1009: 0}.get(code, count))
               for code, name, count in STOCK if code != 1006] + [(1012, "Тел. Nokia 105", 4)]


def fill_list(sheet, rows):
    for r, cells in enumerate(rows):
        for c, value in cells.items():
            cell = sheet.getCellByPosition(c, r)
            if isinstance(value, str):
                cell.setString(value)
            else:
                cell.setValue(float(value))


# Workbooks whose second sheet is the active one, behind a first sheet that
# would read otherwise: last month's stock, every goods in stock, before the
# real stock table; a sheet of covers that no stock row names before the
# real planogram.
def make_second_sheet_active(office, directory):
    rows, header = stock_rows()
    last_month, _ = stock_rows([(code, name, 5) for code, name, _ in STOCK])
    doc = office.new()
    doc.Sheets.insertNewByName("Остатки", 1)
    doc.Sheets.getByIndex(0).Name = "Прошлый месяц"
    fill_list(doc.Sheets.getByIndex(0), header + last_month)
    fill_list(doc.Sheets.getByIndex(1), header + rows)
    store(doc, os.path.join(directory, "stock-second-active.xlsx"))
    doc.close(True)
    activate_second_sheet(os.path.join(directory, "stock-second-active.xlsx"))

    doc = office.new()
    doc.Sheets.insertNewByName("Витрина", 1)
    covers = doc.Sheets.getByIndex(0)
    covers.Name = "Чехлы"
    for num in range(1, 97):
        col, row = place_cell(num)
        covers.getCellByPosition(col, row).setValue(num)
        covers.getCellByPosition(col, row + 1).setString("Чехол %d" % num)
    fill_planogram(doc.Sheets.getByIndex(1))
    store(doc, os.path.join(directory, "planogram-second-active.xlsx"))
    doc.close(True)
    activate_second_sheet(os.path.join(directory, "planogram-second-active.xlsx"))


def activate_second_sheet(path):
    """Marks the second sheet as the one that opens, as Excel stores it; a
    hidden office keeps no view to store it from."""
    with zipfile.ZipFile(path) as source:
        parts = [(info, source.read(info)) for info in source.infolist()]
    edits = {
        "xl/workbook.xml": (b'activeTab="0"', b'activeTab="1"'),
        "xl/worksheets/sheet1.xml": (b'tabSelected="true"', b'tabSelected="false"'),
        "xl/worksheets/sheet2.xml": (b'tabSelected="false"', b'tabSelected="true"'),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in parts:
            if info.filename in edits:
                old, new = edits[info.filename]
                if old not in data:
                    raise RuntimeError("%s: no %s in %s" % (path, old, info.filename))
                data = data.replace(old, new, 1)
            target.writestr(info, data)


# A list whose name column wraps its texts, in rows that grow with them, and
# one row whose height was set by hand.
def make_wrapped(office, path):
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Columns.getByIndex(1).Width = 2000
    names = sheet.getCellRangeByName("B1:B8")
    names.IsTextWrapped = True
    for r in range(8):
        sheet.getCellByPosition(0, r).setValue(r + 1)
        sheet.getCellByPosition(1, r).setString("Тел. Samsung Galaxy A12 синий" if r % 2 else "Чехол")
    sheet.Rows.getByIndex(5).Height = 1500
    store(doc, path)
    doc.close(True)


def make(directory):
    os.makedirs(os.path.join(directory, "sales"), exist_ok=True)
    office = Office()
    try:
        make_planogram(office, [os.path.join(directory, "planogram" + ext) for ext in FILTERS])
        rows, header = stock_rows()
        make_noted_planogram(office, [os.path.join(directory, "planogram-noted" + ext) for ext in FILTERS])
        later_rows, _ = stock_rows(STOCK_LATER)
        make_second_sheet_active(office, directory)
        make_wrapped(office, os.path.join(directory, "wrapped.xlsx"))
        for ext in FILTERS:
            make_list(office, rows, os.path.join(directory, "stock" + ext), header)
            make_list(office, later_rows, os.path.join(directory, "stock-later" + ext), header)
        price_header = [{0: "Код", 2: "Цена"}]
        price_rows = [{0: code, 2: price} for code, price in PRICES]
        make_list(office, price_rows, os.path.join(directory, "price.xlsx"), price_header)
        for date, sales in SALES.items():
            make_list(office, [{0: code, 2: count} for code, count in sales],
                      os.path.join(directory, "sales", date + ".xlsx"), [{0: "Код", 2: "Продано"}])
        # Workbooks that exist but that no server opens without their
        # password. The office here cannot encrypt the 2007 format (its store
        # fails), so the ".xlsx" ones are the encrypted compound files that
        # Excel 97 writes, under that name: an encrypted .xlsx is a compound
        # file as well, and neither opens without the password.
        for name, source in (("stock-locked", "stock.xls"), ("price-locked", "price.xlsx"),
                             ("planogram-locked", "planogram.xls")):
            locked = os.path.join(directory, name + ".xls")
            doc = office.load(os.path.join(directory, source))
            store(doc, locked, "secret")
            doc.close(True)
            shutil.copyfile(locked, os.path.join(directory, name + ".xlsx"))
    finally:
        office.close()


def cell_name(col, row):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return "%s%d" % (letters, row + 1)


def enum_name(value):
    return getattr(value, "value", str(value))


def dump_sheet(doc, sheet):
    # One request per block of equal formatting, not per cell: the office
    # answers each request across a pipe.
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress
    rows = max(DUMP_ROWS, end.EndRow + 2)
    columns = max(DUMP_COLUMNS, end.EndColumn + 2)
    area = sheet.getCellRangeByPosition(0, 0, columns - 1, rows - 1)
    cells = {}
    for row, values in enumerate(area.getDataArray()):
        for col, value in enumerate(values):
            entry = {}
            if isinstance(value, float):
                entry["value"] = value
            elif value != "":
                entry["text"] = value
            cells[cell_name(col, row)] = entry

    def each(ranges):
        for address in ranges.getRangeAddresses():
            for row in range(address.StartRow, address.EndRow + 1):
                for col in range(address.StartColumn, address.EndColumn + 1):
                    yield col, row

    # The kind of content, as the office keeps it; later kinds win, so a
    # formula is a formula whatever its result.
    for kind, flag in (("value", CellFlags.VALUE), ("date", CellFlags.DATETIME),
                       ("text", CellFlags.STRING), ("formula", CellFlags.FORMULA)):
        for col, row in each(area.queryContentCells(flag)):
            cells[cell_name(col, row)]["kind"] = kind
    formulas = area.getFormulaArray()
    for col, row in each(area.queryContentCells(CellFlags.FORMULA)):
        cells[cell_name(col, row)]["formula"] = formulas[row][col]
    for col, row in each(area.queryContentCells(CellFlags.STRING)):
        fields = sheet.getCellByPosition(col, row).getTextFields().createEnumeration()
        links = []
        while fields.hasMoreElements():
            field = fields.nextElement()
            if field.getPropertySetInfo().hasPropertyByName("URL"):
                links.append(field.URL)
        if links:
            cells[cell_name(col, row)]["links"] = links
    annotations = sheet.getAnnotations()
    for i in range(annotations.getCount()):
        note = annotations.getByIndex(i)
        position = note.getPosition()
        name = cell_name(position.Column, position.Row)
        if name in cells:
            cells[name]["comment"] = note.getString()

    number_formats = doc.getNumberFormats()
    merged = set()
    formats = area.getCellFormatRanges()
    for i in range(formats.getCount()):
        block = formats.getByIndex(i)
        address = block.RangeAddress
        validation = block.Validation
        style = {
            "bg": block.CellBackColor,
            "borders": [block.TopBorder.OuterLineWidth, block.BottomBorder.OuterLineWidth,
                        block.LeftBorder.OuterLineWidth, block.RightBorder.OuterLineWidth],
            "bold": block.CharWeight > 100,
            "style": block.CellStyle,
            "numberformat": number_formats.getByKey(block.NumberFormat).FormatString,
            "locked": block.CellProtection.IsLocked,
            "validation": [enum_name(validation.Type), validation.Formula1],
        }
        for row in range(address.StartRow, address.EndRow + 1):
            for col in range(address.StartColumn, address.EndColumn + 1):
                cells[cell_name(col, row)].update(style)
        cursor = sheet.createCursorByRange(
            sheet.getCellByPosition(address.StartColumn, address.StartRow))
        cursor.collapseToMergedArea()
        m = cursor.RangeAddress
        if m.EndColumn > m.StartColumn or m.EndRow > m.StartRow:
            merged.add(cell_name(m.StartColumn, m.StartRow) + ":" + cell_name(m.EndColumn, m.EndRow))
    conditions = []
    for condition in sheet.ConditionalFormats.getConditionalFormats():
        conditions.append([condition.Range.getRangeAddressesAsString(), condition.getCount()])
    # Each row's height, and whether the office keeps it at the optimal one.
    heights = []
    for row in range(rows):
        line = sheet.Rows.getByIndex(row)
        heights.append([line.Height, line.OptimalHeight])
    return {"cells": cells, "merged": sorted(merged), "conditions": sorted(conditions), "rows": heights}


def dump(paths, active=False):
    office = Office()
    try:
        result = {}
        for path in paths:
            doc = office.load(path)
            sheet = doc.getCurrentController().getActiveSheet() if active else doc.Sheets.getByIndex(0)
            result[path] = dump_sheet(doc, sheet)
            if active:
                result[path]["sheet"] = sheet.Name
            doc.close(True)
        # UTF-8 whatever the locale of the calling process.
        sys.stdout.buffer.write(json.dumps(result, ensure_ascii=False).encode("utf-8"))
    finally:
        office.close()


def main(argv):
    if len(argv) >= 3 and argv[1] == "make":
        make(argv[2])
    elif len(argv) >= 3 and argv[1] == "dump":
        dump(argv[2:])
    elif len(argv) >= 3 and argv[1] == "dump-active":
        dump(argv[2:], active=True)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
