#!/usr/bin/python3
"""The sample shop for the Windows program on real workbooks, on the host
(run with Debian's /usr/bin/python3, which has the uno module).

  host_shop.py windows LINUX_SHOP WINDOWS_SHOP_ON_HOST WINDOWS_SHOP
      copies the sample shop LINUX_SHOP (made by scripts/sample-shop.sh) to
      WINDOWS_SHOP_ON_HOST, the host's name of the folder that the wine
      prefix calls WINDOWS_SHOP (C:\\...), with its settings.ini as a Windows
      user's: the paths on that drive, CR LF line ends.

  host_shop.py compare LINUX_OUT WINDOWS_OUT NAME...
      opens each workbook NAME of both folders in a private office and
      compares them cell by cell over the used area of every sheet: the
      kind, the value or text, the formula, the number format, the fill
      colour and the comment. Prints every difference; exits 1 when there
      is any, or when a workbook is missing.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from private_office import PrivateOffice  # noqa: E402

KEYS = {"Planogram", "Sklad", "Price", "Dir", "DirReport", "ResultPlanogram", "ResultSklad", "ResultRange"}


def windows(linux_shop, host_folder, windows_folder):
    linux_shop = os.path.abspath(linux_shop)
    shutil.rmtree(host_folder, ignore_errors=True)
    shutil.copytree(linux_shop, host_folder)
    lines = []
    with open(os.path.join(linux_shop, "settings.ini"), encoding="utf-8") as source:
        for text in source.read().splitlines():
            name, sep, value = text.partition("=")
            if sep and name.strip() in KEYS and os.path.isabs(value.strip()):
                relative = os.path.relpath(value.strip(), linux_shop)
                value = windows_folder if relative == "." else windows_folder + "\\" + relative.replace("/", "\\")
                text = name.strip() + "=" + value
            lines.append(text)
    with open(os.path.join(host_folder, "settings.ini"), "w", encoding="utf-8", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    return 0


def cells(doc):
    """Every cell of the used area of every sheet: (sheet, row, column) ->
    what a user sees of it and what the program may have written. Read in
    blocks: contents by range, formatting by the ranges that share it,
    comments from the sheet's list of them."""
    formats = doc.NumberFormats
    found = {}
    sheets = doc.Sheets
    for index in range(sheets.Count):
        sheet = sheets.getByIndex(index)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        last_row, last_column = cursor.RangeAddress.EndRow, cursor.RangeAddress.EndColumn
        area = sheet.getCellRangeByPosition(0, 0, last_column, last_row)
        data, formulas, texts = area.DataArray, area.FormulaArray, [
            [sheet.getCellByPosition(c, r).String if formulas_row[c] else "" for c in range(last_column + 1)]
            for r, formulas_row in enumerate(area.FormulaArray)]
        style = {}
        for group in area.UniqueCellFormatRanges:
            first = group.getByIndex(0)
            key = first.NumberFormat
            shown = (formats.getByKey(key).FormatString if key else "General",
                     None if first.IsCellBackgroundTransparent else "%06X" % (first.CellBackColor & 0xFFFFFF))
            for address in group.RangeAddresses:
                for row in range(address.StartRow, address.EndRow + 1):
                    for column in range(address.StartColumn, address.EndColumn + 1):
                        style[(row, column)] = shown
        comments = {}
        for n in range(sheet.Annotations.Count):
            note = sheet.Annotations.getByIndex(n)
            comments[(note.Position.Row, note.Position.Column)] = note.String
        for row in range(last_row + 1):
            for column in range(last_column + 1):
                formula, value = formulas[row][column], data[row][column]
                kind = ("EMPTY" if formula == "" else "FORMULA" if formula.startswith("=")
                        else "VALUE" if isinstance(value, float) else "TEXT")
                number_format, fill = style.get((row, column), ("General", None))
                found[(sheet.Name, row + 1, column + 1)] = (
                    kind,
                    value if kind in ("VALUE", "FORMULA") else None,
                    texts[row][column],
                    formula if kind == "FORMULA" else None,
                    number_format,
                    fill,
                    comments.get((row, column), ""),
                )
    return found


FIELDS = ("kind", "value", "text", "formula", "number format", "fill", "comment")


def column_name(column):
    name = ""
    while column:
        column, rest = divmod(column - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def compare(linux_out, windows_out, names):
    differences = []
    office = PrivateOffice("planogram-compare-")
    try:
        for name in names:
            paths = [os.path.join(linux_out, name), os.path.join(windows_out, name)]
            missing = [p for p in paths if not os.path.isfile(p)]
            if missing:
                differences.append("%s: missing %s" % (name, ", ".join(missing)))
                continue
            books = [office.load(p) for p in paths]
            try:
                linux, windows_cells = cells(books[0]), cells(books[1])
            finally:
                for book in books:
                    book.close(True)
            if not any(cell[0] != "EMPTY" for cell in linux.values()):
                differences.append("%s: the Linux program's result is empty" % name)
            compared = 0
            for place in sorted(set(linux) | set(windows_cells)):
                empty = ("EMPTY", None, "", None, "General", None, "")
                a, b = linux.get(place, empty), windows_cells.get(place, empty)
                compared += 1
                for field, x, y in zip(FIELDS, a, b):
                    if x != y:
                        differences.append("%s %s!%s%d %s: Linux %r, Windows %r"
                                           % (name, place[0], column_name(place[2]), place[1], field, x, y))
            print("%s: %d cells compared" % (name, compared))
    finally:
        office.close()
    for line in differences:
        print(line)
    return 1 if differences else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "windows":
        return windows(argv[2], argv[3], argv[4])
    if len(argv) >= 5 and argv[1] == "compare":
        return compare(argv[2], argv[3], argv[4:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
