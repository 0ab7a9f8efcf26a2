#!/usr/bin/python3
"""Workbooks whose macros, once allowed to run, write a marker file: the
proof that the program opens workbooks with macros off. Made with the
office's own API (Debian's python3-uno).

  macro_workbooks.py make DIR MARKER   DIR/auto_open.xlsm and DIR/auto_open.xls
  macro_workbooks.py armed FILE        opens FILE with macros allowed and runs
                                       its open macros (the check that the
                                       workbook's code is live)

Each call starts a private headless office and ends it again.
"""

import os
import re
import sys
import zipfile

sys.path.append("/usr/lib/libreoffice/program")
import uno  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from private_office import PrivateOffice, prop  # noqa: E402
from com.sun.star.script import ModuleInfo  # noqa: E402
from com.sun.star.script.ModuleType import DOCUMENT as DOCUMENT_MODULE  # noqa: E402
from com.sun.star.script.ModuleType import NORMAL as NORMAL_MODULE  # noqa: E402

ALWAYS_EXECUTE_NO_WARN = 4  # com.sun.star.document.MacroExecMode

FILTERS = {
    ".xlsm": "Calc MS Excel 2007 VBA XML",
    ".xls": "MS Excel 97",
}


class Office(PrivateOffice):
    def __init__(self):
        super().__init__("planogram-macros-")


def basic_string(text):
    return '"' + text.replace('"', '""') + '"'


def writes_marker(marker, header, sub):
    return "\n".join([
        header,
        "Option VBASupport 1",
        "%s()" % sub,
        "    Open %s For Output As #1" % basic_string(marker),
        "    Print #1, \"%s ran\"" % sub,
        "    Close #1",
        "End Sub",
        "",
    ])


def add_module(library, name, module_type, source):
    info = ModuleInfo()
    info.ModuleType = module_type
    library.insertModuleInfo(name, info)
    library.insertByName(name, source)


def set_code_name(path):
    """The office does not write the workbook's code name to .xlsm, and
    without it Excel does not find ThisWorkbook's Workbook_Open."""
    patched = path + ".tmp"
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(patched, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "xl/workbook.xml":
                data = re.sub(rb"<workbookPr\b", b'<workbookPr codeName="ThisWorkbook"', data, count=1)
            target.writestr(item, data)
    os.replace(patched, path)


def make(directory, marker):
    """Both of Excel's ways to run code on open: Workbook_Open of
    ThisWorkbook and Auto_Open of a standard module."""
    office = Office()
    try:
        for extension, filter_name in FILTERS.items():
            doc = office.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                      (prop("Hidden", True),))
            doc.setPropertyValue("CodeName", "ThisWorkbook")
            doc.Sheets.getByIndex(0).getCellByPosition(0, 0).setString("macro test")
            libraries = doc.BasicLibraries
            libraries.VBACompatibilityMode = True
            # The VBA project that the export writes is the library of this name.
            libraries.ProjectName = "Standard"
            if not libraries.hasByName("Standard"):
                libraries.createLibrary("Standard")
            library = libraries.getByName("Standard")
            add_module(library, "ThisWorkbook", DOCUMENT_MODULE,
                       writes_marker(marker, "Rem Attribute VBA_ModuleType=VBADocumentModule",
                                     "Private Sub Workbook_Open"))
            add_module(library, "Module1", NORMAL_MODULE,
                       writes_marker(marker, "Rem Attribute VBA_ModuleType=VBAModule", "Sub Auto_Open"))
            path = os.path.join(directory, "auto_open" + extension)
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(path)),
                           (prop("FilterName", filter_name), prop("Overwrite", True)))
            doc.close(True)
            if extension == ".xlsm":
                set_code_name(path)
            print(path)
    finally:
        office.close()


def armed(path):
    """Opens the workbook with macros allowed and runs its open macros by
    name: the marker then appears, so the workbook carries live code."""
    office = Office()
    try:
        doc = office.desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
            (prop("Hidden", True), prop("MacroExecutionMode", ALWAYS_EXECUTE_NO_WARN)))
        if doc is None:
            raise RuntimeError("cannot load " + path)
        provider = doc.getScriptProvider()
        for name in ("Standard.ThisWorkbook.Workbook_Open", "Standard.Module1.Auto_Open"):
            script = provider.getScript(
                "vnd.sun.star.script:%s?language=Basic&location=document" % name)
            script.invoke((), (), ())
        doc.close(True)
    finally:
        office.close()


def main(argv):
    if len(argv) == 4 and argv[1] == "make":
        make(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "armed":
        armed(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
