#!/usr/bin/python3
"""The sample shop: a small mobile-phone shop whose workbooks are small enough
to read by eye. Every workbook is written by a private headless LibreOffice
through its own API (Debian's python3-uno), the spreadsheet server that the
program itself drives.

  make_shop.py DIR DATE...

DATE... are the eight dates from a week ago to today, oldest first, written
exactly as the program writes dates into the names of dated workbooks (the
sample_shop_dates tool prints them; scripts/sample-shop.sh passes them on).
The warehouse stock tables are named after the last two (yesterday and
today), the sales workbooks after all eight, so that the dates the window
shows on its first start find their workbooks. DIR gets:

  Витрина.xlsx               the planogram of the shop window, 96 places
  Склад/<date>.xlsx          warehouse stock tables of yesterday and today
  Прайс.xls                  the price workbook
  Продажи/<date>.xlsx        the sales of each of the eight dates
  settings.ini               examples/shop/settings.ini, paths made absolute

A date format with slashes (such as 3/1/24) names a workbook in nested
folders; they are made, since that is where the program looks.
"""

import os
import sys

sys.path.append("/usr/lib/libreoffice/program")
import uno  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from private_office import PrivateOffice, prop  # noqa: E402
from com.sun.star.lang import Locale  # noqa: E402
from com.sun.star.table import BorderLine2  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FILTERS = {".xlsx": "Calc MS Excel 2007 XML", ".xls": "MS Excel 97"}
DATES = 8

# Colours in the office's 0xRRGGBB.
TITLE_FILL = 0xFFF2CC
BLOCK_FILL = 0xDDEBF7
NUMBER_FILL = 0xF2F2F2
HEADER_FILL = 0xD9D9D9
GROUP_FILL = 0xEDEDED

# The goods: key, code, name in the stock table, unit price, stock today
# (None: not in today's table at all), sales of the eight dates, oldest first.
# Phones carry the "Тел." prefix in the stock table; accessories do not.
PHONES = [
    ("a1", 100101, "Тел. Альта A1 32 ГБ", 5490, 14, [1, 0, 2, 1, 0, 1, 1, 2]),
    ("a3", 100102, "Тел. Альта A3 64 ГБ", 7990, 12, [0, 1, 1, 0, 2, 0, 1, 1]),
    ("a5", 100103, "Тел. Альта A5 128 ГБ", 10990, 6, [0, 0, 1, 0, 0, 1, 0, 0]),
    ("a7", 100104, "Тел. Альта A7 256 ГБ", 16490, 3, [0] * 8),
    ("b4", 100201, "Тел. Бриз 4 64 ГБ", 8490, 9, [1, 0, 0, 1, 0, 0, 1, 0]),
    ("b6", 100202, "Тел. Бриз 6 Pro 256 ГБ", 24990, 3, [0, 0, 0, 1, 0, 0, 0, 1]),
    ("v2", 100301, "Тел. Вега X2 128 ГБ", 12990, 7, [1, 1, 0, 2, 1, 1, 0, 2]),
    ("vl", 100302, "Тел. Вега X2 Lite 64 ГБ", 9490, 11, [0, 1, 0, 0, 1, 0, 1, 1]),
    ("v5", 100303, "Тел. Вега X5 256 ГБ", 21990, 2, [0, 0, 1, 0, 0, 0, 0, 1]),
    ("g10", 100401, "Тел. Гелиос M10 64 ГБ", 6990, 0, [0, 1, 0, 0, 1, 0, 1, 1]),
    ("g20", 100402, "Тел. Гелиос M20 128 ГБ", 11490, 5, [0, 0, 1, 0, 0, 0, 0, 0]),
    ("k1", 100501, "Тел. Комета С1 кнопочный", 1990, 25, [3, 2, 4, 1, 2, 3, 2, 4]),
    ("k3", 100502, "Тел. Комета С3 кнопочный", 2790, 18, [1, 2, 0, 1, 1, 2, 0, 1]),
    ("l7", 100601, "Тел. Лира 7 128 ГБ", 15990, 4, [0, 0, 0, 1, 0, 1, 0, 0]),
    ("lp", 100602, "Тел. Лира 7 Plus 256 ГБ", 19990, None, [1, 0, 0, 0, 0, 0, 0, 1]),
    ("n9", 100701, "Тел. Нова 9 64 ГБ", 7490, 10, [1, 0, 1, 1, 0, 2, 0, 1]),
    ("ns", 100702, "Тел. Нова 9S 128 ГБ", 9990, 8, [0, 1, 0, 0, 1, 0, 0, 1]),
    ("n10", 100703, "Тел. Нова 10 128 ГБ", 11990, 6, [0] * 8),
    ("oz", 100801, "Тел. Орбита Z 256 ГБ", 34990, 1, [0, 0, 0, 0, 1, 0, 0, 0]),
    ("of", 100802, "Тел. Орбита Z Flip 256 ГБ", 49990, 0, [0, 0, 1, 0, 0, 0, 1, 0]),
    ("p4", 100901, "Тел. Пульсар P4 64 ГБ", 6490, 13, [1, 1, 0, 1, 0, 1, 1, 0]),
    ("p6", 100902, "Тел. Пульсар P6 128 ГБ", 8990, None, [0] * 8),
    ("s", 101001, "Тел. Сигма S 32 ГБ", 4490, 20, [2, 1, 2, 3, 1, 2, 1, 2]),
    ("sm", 101002, "Тел. Сигма S Max 64 ГБ", 5990, 15, [1, 0, 1, 1, 0, 1, 0, 1]),
    ("sn", 101003, "Тел. Сигма Смарт 128 ГБ", 8290, 7, [0, 0, 0, 0, 0, 0, 1, 2]),
]
ACCESSORIES = [
    ("c1", 200101, "Чехол-книжка для Вега X2", 790, 30, [2, 1, 0, 3, 1, 2, 0, 1]),
    ("c2", 200102, "Защитное стекло 6,5\"", 390, 55, [4, 3, 5, 2, 6, 3, 4, 5]),
    ("c3", 200103, "Зарядное устройство USB-C 20 Вт", 1290, 17, [1, 0, 2, 1, 1, 0, 1, 2]),
    ("c4", 200104, "Кабель USB-C 1 м", 349.9, 40, [3, 2, 2, 4, 1, 3, 2, 3]),
    ("c5", 200105, "Наушники беспроводные Бриз Buds", 2490, 9, [0, 1, 0, 1, 0, 0, 1, 1]),
    ("c6", 200106, "Карта памяти 64 ГБ", 689.5, 22, [1, 0, 1, 0, 2, 1, 0, 1]),
]
# Deliveries received today: they raise today's count above yesterday's.
DELIVERED_TODAY = {"s": 10, "n10": 6, "c2": 20}

# The shop window, block by block (B, K, T), shelf by shelf, left to right;
# "-" is a free place (its number, no goods). Goods keys as above, shown
# under their stock name without the "Тел." prefix; "k1:Комета С1" shows a
# shorter name, which still finds its goods.
PLANOGRAM = [
    "k1:Комета С1  k1:Комета С1  k3:Комета С3  k3:Комета С3  s  s  sm  sm",
    "a1  a1  p6  p6  p6  a3  a3  g10",
    "p4  p4  n9  n9  -  g10  g10  ns",
    "k1  k3  s  sm  a1  p4  n9  -",
    "v2  v2  vl  vl  g20  g20  a5  a5",
    "oz  oz  of  of  b6:Бриз 6 Pro  b6:Бриз 6 Pro  v5  v5",
    "l7  l7  lp  lp  lp  v2  v2  ns",
    "b4  b4  n9  ns  vl  a5  g20  -",
    "b4  b4  b4  a3  a3  n9  ns  ns",
    "of  lp  l7  p6  p6  vl  vl  g20",
    "g10  -  v2  a5  a5  b4  p4  p4",
    "s  s  sm  sm  k1  k1  k3  -",
]
BLOCKS = [("B", "Стеллаж 1 (у входа)"), ("K", "Стеллаж 2 (центральный)"), ("T", "Стеллаж 3 (у кассы)")]
SHELF_ROWS = [8, 11, 14, 17]
SHOP = "Салон связи «Сигнал»"

def office_environment():
    """The office writes file names in its locale's character set: a locale
    that this machine lacks (the region chosen only for the date names)
    would leave it unable to write Cyrillic names."""
    env = dict(os.environ)
    for name in [n for n in env if n.startswith("LC_")] + ["LANG", "LANGUAGE"]:
        env.pop(name, None)
    env["LC_ALL"] = "C.UTF-8"
    return env


class Office(PrivateOffice):
    """A private headless office that ends with this script."""

    def __init__(self):
        super().__init__("planogram-sample-shop-", env=office_environment())


def store(doc, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    props = (prop("FilterName", FILTERS[os.path.splitext(path)[1]]), prop("Overwrite", True))
    doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)), props)


def column_index(letters):
    n = 0
    for c in letters:
        n = n * 26 + ord(c) - ord("A") + 1
    return n


def line(width=26):
    border = BorderLine2()
    border.OuterLineWidth = width
    border.LineWidth = width
    border.Color = 0x000000
    return border


def frame(cells, width=26):
    for side in ("TopBorder", "BottomBorder", "LeftBorder", "RightBorder"):
        setattr(cells, side, line(width))


def grid(cells):
    frame(cells)
    table = cells.TableBorder2
    table.HorizontalLine = line()
    table.IsHorizontalLineValid = True
    table.VerticalLine = line()
    table.IsVerticalLineValid = True
    cells.TableBorder2 = table


def number_format(doc, code):
    formats = doc.NumberFormats
    locale = Locale()  # the document's own language
    key = formats.queryKey(code, locale, False)
    return key if key != -1 else formats.addNew(code, locale)


def fit_on_one_page(doc, sheet, landscape):
    style = doc.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
    if landscape and not style.IsLandscape:
        width, height = style.Width, style.Height
        style.IsLandscape = True
        style.Width, style.Height = max(width, height), min(width, height)
    style.HeaderIsOn = False
    style.FooterIsOn = False
    style.ScaleToPagesX = 1
    style.ScaleToPagesY = 1
    style.CenterHorizontally = True


def set_cell(sheet, col, row, value):
    """0-based column and row."""
    cell = sheet.getCellByPosition(col, row)
    if isinstance(value, str):
        cell.setString(value)
    else:
        cell.setValue(float(value))
    return cell


def goods_by_key():
    return {g[0]: g for g in PHONES + ACCESSORIES}


def shown_name(goods):
    return goods[2][len("Тел. "):] if goods[2].startswith("Тел. ") else goods[2]


def make_planogram(office, path, today):
    goods = goods_by_key()
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Витрина"
    price_format = number_format(doc, "#,##0.00")
    columns = sheet.Columns
    columns.getByIndex(0).Width = 1500
    for c in range(1, 28):
        columns.getByIndex(c).Width = 2150
    for letter in ("J", "S"):  # the gaps between the blocks
        columns.getByIndex(column_index(letter) - 1).Width = 500

    title = sheet.getCellRangeByName("B2:AA3")
    title.merge(True)
    set_cell(sheet, 1, 1, "Планограмма витрины — " + SHOP)
    title.CellBackColor = TITLE_FILL
    title.CharWeight = 150.0
    title.CharHeight = 14.0
    title.HoriJustify = 2  # centre
    title.VertJustify = 2
    frame(title, 35)
    set_cell(sheet, 1, 3, "Раскладка на " + today + "; цены в рублях")

    for letter, caption in BLOCKS:
        first = column_index(letter) - 1
        block = sheet.getCellRangeByPosition(first, 5, first + 7, 5)
        block.merge(True)
        set_cell(sheet, first, 5, caption)
        block.CellBackColor = BLOCK_FILL
        block.CharWeight = 150.0
        block.HoriJustify = 2
        frame(block)

    for shelf, row in enumerate(SHELF_ROWS):
        label = sheet.getCellRangeByPosition(0, row - 1, 0, row + 1)
        label.merge(True)
        set_cell(sheet, 0, row - 1, "Полка %d" % (shelf + 1))
        label.VertJustify = 2
        label.HoriJustify = 2
        label.IsTextWrapped = True
        label.CharWeight = 150.0
        sheet.Rows.getByIndex(row).Height = 950  # the name row, two lines

    # One request per shelf of a block rather than per cell: the office
    # answers each request across a pipe.
    num = 1
    for block, (letter, _) in enumerate(BLOCKS):
        base = column_index(letter) - 1
        for shelf, row in enumerate(SHELF_ROWS):
            shown = PLANOGRAM[block * 4 + shelf].split("  ")
            assert len(shown) == 8, shown
            numbers, names, prices = [], [], []
            for entry in shown:
                numbers.append(float(num))
                if entry == "-":
                    names.append("")
                    prices.append("")
                else:
                    key, _, name = entry.partition(":")
                    names.append(name or shown_name(goods[key]))
                    prices.append(float(goods[key][3]))
                num += 1
            places = sheet.getCellRangeByPosition(base, row - 1, base + 7, row + 1)
            places.setDataArray((tuple(numbers), tuple(names), tuple(prices)))
            # Each place is framed: the shelf's outline and the lines between
            # its columns.
            frame(places)
            borders = places.TableBorder2
            borders.VerticalLine = line()
            borders.IsVerticalLineValid = True
            places.TableBorder2 = borders
            number_row = sheet.getCellRangeByPosition(base, row - 1, base + 7, row - 1)
            number_row.CellBackColor = NUMBER_FILL
            number_row.HoriJustify = 2
            number_row.CharWeight = 150.0
            name_row = sheet.getCellRangeByPosition(base, row, base + 7, row)
            name_row.IsTextWrapped = True
            name_row.HoriJustify = 2
            name_row.VertJustify = 2
            name_row.TopBorder = line(10)
            name_row.CharHeight = 9.0
            sheet.getCellRangeByPosition(base, row + 1, base + 7, row + 1).NumberFormat = price_format
    fit_on_one_page(doc, sheet, landscape=True)
    store(doc, path)
    doc.close(True)


def yesterday_count(goods):
    """Today's count plus today's sales, less today's deliveries; None when
    the goods were not in yesterday's table (new today, or long gone)."""
    key, today, sales = goods[0], goods[4], goods[5]
    count = (today or 0) + sales[-1] - DELIVERED_TODAY.get(key, 0)
    if count == 0 and (today is None or key in DELIVERED_TODAY):
        return None
    return count


def make_stock_table(office, path, date, counts):
    """A warehouse stock report: a header block ending in the row that numbers
    the report's columns, then groups of goods rows, then a totals row.
    counts: goods key -> count; goods without a count are left out."""
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Остатки"
    # Code in A, name in D, count in P: the columns between are the report's
    # own, empty and hidden.
    widths = {0: 1800, 3: 7000, 15: 2000}
    columns = sheet.Columns
    for c in range(16):
        column = columns.getByIndex(c)
        column.Width = widths.get(c, 250)
        column.IsVisible = c in widths

    def merged(first, last, row, value):
        cells = sheet.getCellRangeByPosition(first, row, last, row)
        cells.merge(True)
        set_cell(sheet, first, row, value)
        return cells

    merged(0, 15, 0, SHOP).CharWeight = 150.0
    merged(0, 15, 1, "Остатки товаров на складе на " + date).CharHeight = 13.0
    merged(0, 15, 2, "Склад: основной; единица измерения: шт.")
    header = []
    for row, texts in ((4, ("Код", "Наименование", "Остаток")), (5, ("1", "2", "3"))):
        merged(0, 2, row, texts[0])
        merged(3, 14, row, texts[1])
        set_cell(sheet, 15, row, texts[2])
        header.append(sheet.getCellRangeByPosition(0, row, 15, row))
    header[0].CellBackColor = HEADER_FILL
    header[0].CharWeight = 150.0
    header[1].HoriJustify = 2
    header[1].CharHeight = 8.0

    def list_row(code, name, count):
        cells = [""] * 16
        cells[0], cells[3], cells[15] = code, name, float(count)
        return tuple(cells)

    rows, group_rows = [], []
    for group, goods_list in (("Мобильные телефоны", PHONES), ("Аксессуары", ACCESSORIES)):
        listed = [g for g in goods_list if counts.get(g[0]) is not None]
        # A group row: the group's name in the name column and its total.
        group_rows.append(6 + len(rows))
        rows.append(list_row("", group, sum(counts[g[0]] for g in listed)))
        rows.extend(list_row(float(g[1]), g[2], counts[g[0]]) for g in listed)
    row = 6 + len(rows)
    sheet.getCellRangeByPosition(0, 6, 15, row - 1).setDataArray(tuple(rows))
    for r in group_rows:
        whole = sheet.getCellRangeByPosition(0, r, 15, r)
        whole.CellBackColor = GROUP_FILL
        whole.CharWeight = 150.0
    table = sheet.getCellRangeByPosition(0, 4, 15, row - 1)
    frame(table)
    borders = table.TableBorder2
    borders.HorizontalLine = line()
    borders.IsHorizontalLineValid = True
    table.TableBorder2 = borders
    for col in (3, 15):  # the lines left of the name and the count
        sheet.getCellRangeByPosition(col, 4, col, row - 1).LeftBorder = line()
    # The totals row right below the list; its name cell is empty, which
    # ends the list.
    totals = sheet.getCellRangeByPosition(0, row, 14, row)
    totals.merge(True)
    set_cell(sheet, 0, row, "Итого")
    totals.HoriJustify = 3  # right
    total = sheet.getCellByPosition(15, row)
    total.setFormula("=" + "+".join("P%d" % (r + 1) for r in group_rows))
    whole = sheet.getCellRangeByPosition(0, row, 15, row)
    whole.CharWeight = 150.0
    frame(whole)
    fit_on_one_page(doc, sheet, landscape=False)
    store(doc, path)
    doc.close(True)


def make_price_list(office, path):
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Цены"
    price_format = number_format(doc, "#,##0.00")
    for col, (caption, width) in enumerate((("Код", 1800), ("Наименование", 7500), ("Цена, руб.", 2500))):
        set_cell(sheet, col, 0, caption)
        sheet.Columns.getByIndex(col).Width = width
    header = sheet.getCellRangeByPosition(0, 0, 2, 0)
    header.CellBackColor = HEADER_FILL
    header.CharWeight = 150.0
    rows = [(float(g[1]), g[2], float(g[3])) for g in PHONES + ACCESSORIES]
    row = 1 + len(rows)
    prices = sheet.getCellRangeByPosition(0, 1, 2, row - 1)
    prices.setDataArray(tuple(rows))
    sheet.getCellRangeByPosition(2, 1, 2, row - 1).NumberFormat = price_format
    grid(sheet.getCellRangeByPosition(0, 0, 2, row - 1))
    fit_on_one_page(doc, sheet, landscape=False)
    store(doc, path)
    doc.close(True)


def make_sales(office, path, date, day):
    """The sales of one date: code, name and count of every goods sold,
    then, below an empty row, the day's total."""
    doc = office.new()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Продажи"
    for col, (caption, width) in enumerate((("Код", 1800), ("Наименование", 7500),
                                            ("Продано, шт.", 2500))):
        set_cell(sheet, col, 0, caption)
        sheet.Columns.getByIndex(col).Width = width
    header = sheet.getCellRangeByPosition(0, 0, 2, 0)
    header.CellBackColor = HEADER_FILL
    header.CharWeight = 150.0
    rows = [(float(g[1]), g[2], float(g[5][day])) for g in PHONES + ACCESSORIES if g[5][day]]
    row = 1 + len(rows)
    sheet.getCellRangeByPosition(0, 1, 2, row - 1).setDataArray(tuple(rows))
    grid(sheet.getCellRangeByPosition(0, 0, 2, row - 1))
    set_cell(sheet, 1, row + 1, "Итого за " + date)
    sheet.getCellByPosition(2, row + 1).setFormula("=SUM(C2:C%d)" % row)
    sheet.getCellRangeByPosition(1, row + 1, 2, row + 1).CharWeight = 150.0
    store(doc, path)
    doc.close(True)


def write_settings(directory, today):
    """examples/shop/settings.ini with %TODAY% put in and its relative paths
    made absolute, for the shop in directory."""
    keys = {"Planogram", "Sklad", "Price", "Dir", "DirReport",
            "ResultPlanogram", "ResultSklad", "ResultRange"}
    lines = []
    with open(os.path.join(HERE, "settings.ini"), encoding="utf-8") as template:
        for text in template.read().splitlines():
            name, sep, value = text.partition("=")
            if sep and name.strip() in keys:
                value = value.strip().replace("%TODAY%", today)
                path = os.path.join(directory, value) if value != "." else directory
                text = name.strip() + "=" + os.path.normpath(path)
            lines.append(text)
    with open(os.path.join(directory, "settings.ini"), "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def make(directory, dates):
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    goods = PHONES + ACCESSORIES
    today = {g[0]: g[4] for g in goods}
    yesterday = {g[0]: yesterday_count(g) for g in goods}
    office = Office()
    try:
        make_planogram(office, os.path.join(directory, "Витрина.xlsx"), dates[-1])
        for date, counts in ((dates[-2], yesterday), (dates[-1], today)):
            make_stock_table(office, os.path.join(directory, "Склад", date + ".xlsx"), date, counts)
        make_price_list(office, os.path.join(directory, "Прайс.xls"))
        for day, date in enumerate(dates):
            make_sales(office, os.path.join(directory, "Продажи", date + ".xlsx"), date, day)
    finally:
        office.close()
    write_settings(directory, dates[-1])


def main(argv):
    if len(argv) != 2 + DATES or any(not d for d in argv[2:]):
        sys.stderr.write(__doc__)
        return 2
    make(argv[1], argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
