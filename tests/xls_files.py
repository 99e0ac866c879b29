#!/usr/bin/python3
"""Makes the LibreOffice workbook of tests/xls_test.cpp.

    xls_files.py libreoffice PATH

writes a workbook as a librarian makes one with openpyxl as .xlsx (a hidden
first sheet of notes, then the books: numbers in their formats, a formula, a
text column of numbers) and has LibreOffice, headless, save it as Excel
97-2003 (.xls) at PATH. Exits 77 when LibreOffice (soffice) is not
installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HEADER = ["登录号", "书名", "作者名", "分类号", "出版单位", "出版时间", "价格"]


def libreoffice(path):
    import openpyxl
    if shutil.which("soffice") is None:
        print("soffice (libreoffice-calc-nogui) is not installed; skipped")
        return SKIPPED
    book = openpyxl.Workbook()
    notes = book.active
    notes.title = "说明"
    notes["A1"] = "本表由图书馆填写"
    notes.sheet_state = "hidden"
    sheet = book.create_sheet("书目")
    sheet.append(HEADER)
    sheet.append([1013, "子夜", "茅盾", 246, "人民文学出版社", 1980.01, 14.2])
    sheet.append(["=1000+14", "中国小说史略", "鲁迅", 240, "北新书局", "1930.11", 9.5])
    sheet.append([1015, 1984, "奥威尔", 561, "上海译文出版社", 2009.1, 28])
    sheet["F2"].number_format = "0.00"
    sheet["G2"].number_format = "0.00"
    sheet["G4"].number_format = "#,##0.00"
    with tempfile.TemporaryDirectory() as base:
        source = os.path.join(base, "books.xlsx")
        book.save(source)
        profile = os.path.join(base, "profile")
        result = subprocess.run(["soffice", "-env:UserInstallation=file://" + profile,
                                 "--headless", "--convert-to", "xls:MS Excel 97", "--outdir",
                                 base, source], cwd=base, capture_output=True, timeout=300)
        made = os.path.join(base, "books.xls")
        if result.returncode != 0 or not os.path.exists(made):
            raise SystemExit("soffice failed: " + result.stderr.decode())
        shutil.move(made, path)
    return 0


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    kind, path = sys.argv[1:]
    if kind != "libreoffice":
        raise SystemExit(__doc__)
    return libreoffice(path)


if __name__ == "__main__":
    sys.exit(main())
