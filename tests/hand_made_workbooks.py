#!/usr/bin/python3
"""Workbooks as a librarian makes them, through the programs they are made in.

A sheet written as such a workbook holds it: a first sheet of notes (说明),
then the books under a title row, the header in the common names
(作者, 出版社, 出版日期, 价格（元）) with blanks around one, a column of
notes (备注) and an empty last column that has a style, date cells in
出版日期, number cells in text columns (a title 1984, a date 2009.1) and a
price in a currency format. LibreOffice, started headless, opens it and
saves it as .xlsx and .ods; Gnumeric's ssconvert opens the same workbook
written in Gnumeric's own XML and saves it as .xlsx and .ods. Each of the four files is given
to `bookcat-import --dry-run`, whose messages and listing must be exactly
those expected, then imported for real, after which text.txt must hold the
books byte for byte; `--sheet` picks the sheet of books, or a sheet without
a header, which is refused.

    hand_made_workbooks.py BOOKCAT BOOKCAT_IMPORT

Exits 77 (skipped) when LibreOffice (soffice) or Gnumeric (ssconvert) is not
installed; CI installs both from the `spreadsheet:` line of scripts/packages.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import record_images

SKIPPED = 77
PASSWORD = "secret"


def cell_text(text):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p>'
            '</table:table-cell>' % text)


def cell_number(value):
    return ('<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p>'
            '</table:table-cell>' % (value, value))


def cell_date(date):
    return ('<table:table-cell table:style-name="cedate" office:value-type="date" '
            'office:date-value="%s"><text:p>%s</text:p></table:table-cell>' % (date, date))


def cell_money(value):
    return ('<table:table-cell table:style-name="cemoney" office:value-type="currency" '
            'office:currency="CNY" office:value="%s"><text:p>¥%s</text:p></table:table-cell>'
            % (value, value))


EMPTY = "<table:table-cell/>"
STYLED_EMPTY = '<table:table-cell table:style-name="ceempty"/>'


def row(cells):
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"


def hand_made_sheet(path):
    """The workbook as flat OpenDocument XML, which LibreOffice opens."""
    books = ('<table:table table:name="书目">'
             '<table:table-column table:number-columns-repeated="9"/>'
             + row([cell_text("二〇二四年新书")])
             + row([cell_text(" 登录号"), cell_text("书名"), cell_text("作者"), cell_text("分类号"),
                    cell_text("出版社"), cell_text("出版日期"), cell_text("价格（元）"),
                    cell_text("备注"), STYLED_EMPTY])
             + row([cell_number(1013), cell_text("子夜"), cell_text("茅盾"), cell_number(246),
                    cell_text("人民文学出版社"), cell_date("1980-01-15"), cell_money("14.2"),
                    cell_text("初版"), STYLED_EMPTY])
             + row([cell_number(1014), cell_number(1984), cell_text("奥威尔"), cell_number(561),
                    cell_text("上海译文出版社"), cell_number("2009.1"), cell_money("28"), EMPTY,
                    STYLED_EMPTY])
             + row([cell_number(1015), cell_text("家"), cell_text("巴金"), cell_number(246),
                    cell_text("人民文学出版社"), cell_date("1999-10-01"), cell_text("9.80"), EMPTY,
                    STYLED_EMPTY])
             + "</table:table>")
    notes = ('<table:table table:name="说明">' + row([cell_text("第二张工作表是新书的目录。")])
             + "</table:table>")
    document = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
        'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
        'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
        '<office:automatic-styles>'
        '<number:date-style style:name="ndate"><number:year number:style="long"/>'
        '<number:text>-</number:text><number:month number:style="long"/>'
        '<number:text>-</number:text><number:day number:style="long"/></number:date-style>'
        '<number:currency-style style:name="nmoney"><number:currency-symbol number:language="zh" '
        'number:country="CN">¥</number:currency-symbol><number:number number:decimal-places="2" '
        'number:min-integer-digits="1"/></number:currency-style>'
        '<style:style style:name="cedate" style:family="table-cell" style:data-style-name="ndate"/>'
        '<style:style style:name="cemoney" style:family="table-cell" '
        'style:data-style-name="nmoney"/>'
        '<style:style style:name="ceempty" style:family="table-cell">'
        '<style:table-cell-properties fo:background-color="#ffff00"/></style:style>'
        '</office:automatic-styles>'
        '<office:body><office:spreadsheet>' + notes + books + '</office:spreadsheet></office:body>'
        '</office:document>')
    with open(path, "w", encoding="utf-8") as f:
        f.write(document)


def gnumeric_sheet(path):
    """The same workbook in Gnumeric's own XML, which ssconvert opens: the
    dates as day numbers in a date format, the prices in a currency format,
    the last column empty with a background."""
    text, number = 60, 40  # Gnumeric's value types

    def cell(r, c, value, kind):
        return '<gnm:Cell Row="%d" Col="%d" ValueType="%d">%s</gnm:Cell>' % (r, c, kind, value)

    def styled(r, c, style, to_row=None):
        return ('<gnm:StyleRegion startCol="%d" startRow="%d" endCol="%d" endRow="%d">'
                '<gnm:Style %s/></gnm:StyleRegion>' % (c, r, c, r if to_row is None else to_row,
                                                        style))

    rows = [
        [(0, "二〇二四年新书", text)],
        [(0, " 登录号", text), (1, "书名", text), (2, "作者", text), (3, "分类号", text),
         (4, "出版社", text), (5, "出版日期", text), (6, "价格（元）", text), (7, "备注", text)],
        # 29235 is 1980-01-15 and 36434 1999-10-01, as day numbers of 1900.
        [(0, "1013", number), (1, "子夜", text), (2, "茅盾", text), (3, "246", number),
         (4, "人民文学出版社", text), (5, "29235", number), (6, "14.2", number), (7, "初版", text)],
        [(0, "1014", number), (1, "1984", number), (2, "奥威尔", text), (3, "561", number),
         (4, "上海译文出版社", text), (5, "2009.1", number), (6, "28", number)],
        [(0, "1015", number), (1, "家", text), (2, "巴金", text), (3, "246", number),
         (4, "人民文学出版社", text), (5, "36434", number), (6, "9.80", text)],
    ]
    cells = "".join(cell(r, c, v, k) for r, row in enumerate(rows) for c, v, k in row)
    styles = (styled(2, 5, 'Format="yyyy-mm-dd"') + styled(4, 5, 'Format="yyyy-mm-dd"')
              + styled(2, 6, 'Format="[$¥-804]#,##0.00"') + styled(3, 6, 'Format="[$¥-804]#,##0.00"')
              + styled(1, 8, 'Back="FFFF:FFFF:0000" Shade="1"', to_row=4))
    document = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
        '<gnm:SheetNameIndex><gnm:SheetName>说明</gnm:SheetName><gnm:SheetName>书目</gnm:SheetName>'
        '</gnm:SheetNameIndex><gnm:Sheets>'
        '<gnm:Sheet><gnm:Name>说明</gnm:Name><gnm:MaxCol>0</gnm:MaxCol><gnm:MaxRow>0</gnm:MaxRow>'
        '<gnm:Cells>' + cell(0, 0, "第二张工作表是新书的目录。", text) + '</gnm:Cells></gnm:Sheet>'
        '<gnm:Sheet><gnm:Name>书目</gnm:Name><gnm:MaxCol>8</gnm:MaxCol><gnm:MaxRow>4</gnm:MaxRow>'
        '<gnm:Styles>' + styles + '</gnm:Styles><gnm:Cells>' + cells + '</gnm:Cells></gnm:Sheet>'
        '</gnm:Sheets></gnm:Workbook>')
    with open(path, "w", encoding="utf-8") as f:
        f.write(document)


BOOKS = [
    (1013, "子夜", "茅盾", 246, "人民文学出版社", "1980.01", "¥14.20"),
    (1014, "1984", "奥威尔", 561, "上海译文出版社", "2009.1", "¥28.00"),
    (1015, "家", "巴金", 246, "人民文学出版社", "1999.10", "9.80"),
]


def taken(name, passed=True):
    """What the import says of the header it takes, and of the column it
    leaves out."""
    above = ("the rows above it, and the sheets before it (说明), have none and are not read"
             if passed else "the rows above it are not read")
    return ("bookcat-import: %s: sheet 书目, row 2 is taken as the header; %s\n"
            "bookcat-import: %s: column \"备注\" (H2) is not imported: the catalogue has no such "
            "column\n" % (name, above, name))


def listing(money):
    """The dry run's listing: the typed cells, then the books. `money` is
    what the price cells are called: Gnumeric's .ods writes them as numbers
    in a currency's style, not as currency cells."""
    return (
        "sheet 书目, F3 (出版时间): the date 1980-01-15 taken as \"1980.01\"\n"
        "sheet 书目, G3 (价格): the %s cell taken as shown, \"¥14.20\"\n"
        "sheet 书目, B4 (书名): the number cell taken as shown, \"1984\"\n"
        "sheet 书目, F4 (出版时间): the number cell taken as shown, \"2009.1\"; if it stands for "
        "2009.10, make the cell text and type 2009.10 again (a number keeps no zero at its end)\n"
        "sheet 书目, G4 (价格): the %s cell taken as shown, \"¥28.00\"\n"
        "sheet 书目, F5 (出版时间): the date 1999-10-01 taken as \"1999.10\"\n"
        "would add 1013 \"子夜\"\nwould add 1014 \"1984\"\nwould add 1015 \"家\"\n"
        "3 books would be added; the catalogue would then hold 3; nothing changed (a dry run).\n"
        % (money, money))


def run(command, cwd, stdin=b""):
    env = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE="")
    return subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=300,
                          env=env)


def folder_make(base, name, bookcat):
    folder = os.path.join(base, name)
    os.mkdir(folder)
    first = (PASSWORD + "\n") * 3 + "0\n"
    result = run([bookcat], folder, first.encode())
    if result.returncode != 0:
        raise SystemExit("bookcat did not start in " + folder + ": " + result.stderr.decode())
    return folder


def converted(command, made, what):
    result = run(command, os.path.dirname(made))
    if result.returncode != 0 or not os.path.exists(made):
        raise SystemExit("%s failed (%d): %s" % (what, result.returncode, result.stderr.decode()))
    return made


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    bookcat, importer = (os.path.abspath(p) for p in sys.argv[1:])
    for program, package in (("soffice", "libreoffice-calc-nogui"), ("ssconvert", "gnumeric")):
        if shutil.which(program) is None:
            # CI installs both, and must never pass this test by skipping it.
            if os.environ.get("CI") == "true":
                raise SystemExit("%s (%s) is not installed, and CI needs it" % (program, package))
            print("%s (%s) is not installed; skipped" % (program, package))
            return SKIPPED

    failures = []
    checks = 0
    with tempfile.TemporaryDirectory() as base:
        profile = os.path.join(base, "profile")
        source = os.path.join(base, "books.fods")
        hand_made_sheet(source)
        gnumeric_source = os.path.join(base, "books.gnumeric")
        gnumeric_sheet(gnumeric_source)
        files = []
        for extension in ("xlsx", "ods"):
            out = os.path.join(base, "libreoffice")
            os.makedirs(out, exist_ok=True)
            made = converted(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                              "--convert-to", extension, "--outdir", out, source],
                             os.path.join(out, "books." + extension), "soffice")
            files.append(("LibreOffice", made, "currency"))
        for extension in ("xlsx", "ods"):
            out = os.path.join(base, "gnumeric")
            os.makedirs(out, exist_ok=True)
            made = converted(["ssconvert", gnumeric_source, os.path.join(out, "books." + extension)],
                             os.path.join(out, "books." + extension), "ssconvert")
            files.append(("Gnumeric", made, "currency" if extension == "xlsx" else "number"))

        for index, (program, made, money) in enumerate(files):
            what = "%s's %s" % (program, os.path.basename(made))
            folder = folder_make(base, "folder-%d" % index, bookcat)
            name = os.path.basename(made)
            shutil.copy(made, os.path.join(folder, name))
            checks += 1
            dry = run([importer, "--dry-run", name], folder)
            if (dry.returncode, dry.stderr.decode(), dry.stdout.decode()) != (
                    0, taken(name), listing(money)):
                failures.append("%s: the dry run gave status %d\n%s%s" % (
                    what, dry.returncode, dry.stderr.decode(), dry.stdout.decode()))
            checks += 1
            real = run([importer, name], folder, (PASSWORD + "\n").encode())
            with open(os.path.join(folder, "text.txt"), "rb") as f:
                got = f.read()
            if (real.returncode, real.stderr.decode(), real.stdout.decode(), got) != (
                    0, taken(name) + "Password: ", "3 books added; the catalogue now holds 3.\n",
                    record_images.kept_catalogue_bytes(BOOKS)):
                failures.append("%s: the import gave status %d\n%s%s" % (
                    what, real.returncode, real.stderr.decode(), real.stdout.decode()))
            else:
                print("%s: listed and imported as expected" % what)

        # The sheet of books named, and the sheet of notes, which has none.
        folder = folder_make(base, "named", bookcat)
        shutil.copy(files[0][1], os.path.join(folder, "books.xlsx"))
        checks += 2
        named = run([importer, "--dry-run", "--sheet", "书目", "books.xlsx"], folder)
        if (named.returncode, named.stderr.decode(), named.stdout.decode()) != (
                0, taken("books.xlsx", passed=False), listing("currency")):
            failures.append("--sheet 书目: status %d\n%s%s" % (
                named.returncode, named.stderr.decode(), named.stdout.decode()))
        notes = run([importer, "--dry-run", "--sheet", "说明", "books.xlsx"], folder)
        expected = ("bookcat-import: books.xlsx: sheet 说明, row 1: no header in rows 1 to 10: no "
                    "row names two of the columns 登录号, 书名, 作者名, 分类号, 出版单位, 出版时间, "
                    "价格; put the header at the top of the sheet\n"
                    "bookcat-import: books.xlsx: 1 error; nothing imported\n")
        if (notes.returncode, notes.stderr.decode(), notes.stdout.decode()) != (1, expected, ""):
            failures.append("--sheet 说明: status %d\n%s%s" % (
                notes.returncode, notes.stderr.decode(), notes.stdout.decode()))

    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
