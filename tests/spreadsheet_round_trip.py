#!/usr/bin/python3
"""The catalogue through a real spreadsheet program and back.

bookcat-export writes the catalogue as .xlsx; LibreOffice, started headless,
opens that workbook as a librarian's spreadsheet would and saves it again as
.ods, as .xlsx, as .xls (Excel 97-2003), and as CSV in GB18030, in GBK and in UTF-8 with semicolons.
Each of those files goes back with `bookcat-import --replace` into a copy of
the catalogue's folder, and text.txt must come back byte for byte.

    spreadsheet_round_trip.py BOOKCAT BOOKCAT_EXPORT BOOKCAT_IMPORT

Exits 77 (skipped) when LibreOffice (soffice, Debian's libreoffice-calc-nogui)
is not installed; CI installs it from the `spreadsheet:` line of
scripts/packages.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import record_images

SKIPPED = 77
PASSWORD = "secret"

# Books as the console could have typed them: text that a spreadsheet reads
# as numbers, dates or formulas when it can, and the widest fields the
# console keeps (one byte less than each field's width).
BOOKS = [
    (1, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1999.10", "59.70"),
    (2, "1984", "奥威尔", 561, "上海译文出版社", "2009.1", "1,000"),
    (3, "3/4", "A.B", 0, "=1+1", "1-2", "0012"),
    (17, "一二三四五六七八九", "abcdefg", -5, "出" * 24 + "x", "2020.01", "123456789"),
    (2147483647, "TRUE", "-1", 2147483647, "1E5", "+86", "￥9"),
    (-2147483648, "@home", "'q", -2147483648, "\"引号\"", "0.0", "$9"),
]

# Characters that GBK lacks and GB18030 holds, for the catalogue that only
# the GB18030 files and the workbooks can carry.
WIDE_BOOKS = [
    (40, "𠀀𠀀", "㐀", 1, "𡘙出版社", "2001.01", "9.90"),
]

WIDTHS = {"title": 20, "author": 8, "publisher": 50, "pub_date": 8, "price": 10}


def run(command, cwd, stdin=b""):
    return subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=300)


def folder_make(base, name, bookcat, books):
    folder = os.path.join(base, name)
    os.mkdir(folder)
    first = (PASSWORD + "\n") * 3 + "0\n"
    result = run([bookcat], folder, first.encode())
    if result.returncode != 0:
        raise SystemExit("bookcat did not start in " + folder + ": " + result.stderr.decode())
    with open(os.path.join(folder, "text.txt"), "wb") as f:
        f.write(record_images.kept_catalogue_bytes(books))
    return folder


def soffice_convert(profile, source, target_dir, to):
    command = ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
               "--convert-to", to, "--outdir", target_dir, source]
    result = run(command, target_dir)
    if result.returncode != 0:
        raise SystemExit("soffice failed: " + result.stderr.decode())


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    bookcat, export, importer = (os.path.abspath(p) for p in sys.argv[1:])
    if shutil.which("soffice") is None:
        # CI installs it, and must never pass this test by skipping it.
        if os.environ.get("CI") == "true":
            raise SystemExit("soffice (libreoffice-calc-nogui) is not installed, and CI needs it")
        print("soffice (libreoffice-calc-nogui) is not installed; skipped")
        return SKIPPED

    failures = []
    with tempfile.TemporaryDirectory() as base:
        profile = os.path.join(base, "profile")
        # The CSV filter's options: the separator and the quote as
        # character codes, the character set as LibreOffice numbers them
        # (85 GB18030, 61 Windows code page 936, the GBK that a Chinese
        # Windows saves, 76 UTF-8), then the defaults up to the ninth, true:
        # cells saved as they are shown. Each case names how its file must
        # begin, so that a filter that falls back to another encoding or
        # separator is caught rather than passing.
        header_gbk = "登录号,书名".encode("gbk")
        csv_filter = "csv:Text - txt - csv (StarCalc):%d,34,%d,1,,0,false,true,false,false"
        cases = [
            ("ods", "ods", BOOKS + WIDE_BOOKS, b"PK"),
            ("xlsx", "xlsx:Calc MS Excel 2007 XML", BOOKS + WIDE_BOOKS, b"PK"),
            ("xls", "xls:MS Excel 97", BOOKS + WIDE_BOOKS, b"\xd0\xcf\x11\xe0"),
            ("gb18030.csv", csv_filter % (44, 85), BOOKS + WIDE_BOOKS, header_gbk),
            ("gbk.csv", csv_filter % (44, 61), BOOKS, header_gbk),
            ("utf8-semicolon.csv", csv_filter % (59, 76), BOOKS + WIDE_BOOKS,
             "登录号;书名".encode("utf-8")),
        ]
        for index, (name, filter_name, books, starts) in enumerate(cases):
            source = folder_make(base, "source-%d" % index, bookcat, books)
            workbook = os.path.join(source, "books.xlsx")
            result = run([export, "-o", workbook], source)
            if result.returncode != 0:
                failures.append("%s: bookcat-export -o books.xlsx failed: %s" % (name, result.stderr.decode()))
                continue
            converted = os.path.join(base, "converted-%d" % index)
            os.mkdir(converted)
            soffice_convert(profile, workbook, converted, filter_name)
            made = [f for f in os.listdir(converted) if not f.startswith(".")]
            if len(made) != 1:
                failures.append("%s: soffice made %s" % (name, made))
                continue
            made_path = os.path.join(base, "books." + name)
            os.rename(os.path.join(converted, made[0]), made_path)
            with open(made_path, "rb") as f:
                begins = f.read(len(starts))
            if begins != starts:
                failures.append("%s: soffice wrote a file beginning %r, not %r" % (name, begins, starts))
                continue

            # A copy of the folder, with its text.txt, to replace into.
            target = os.path.join(base, "target-%d" % index)
            shutil.copytree(source, target)
            os.remove(os.path.join(target, "books.xlsx"))
            expected = record_images.kept_catalogue_bytes(books)
            with open(os.path.join(target, "text.txt"), "wb") as f:
                f.write(record_images.kept_catalogue_bytes([(9, "旧书", "旧", 1, "旧", "1", "1")]))
            result = run([importer, "--replace", made_path], target, (PASSWORD + "\n").encode())
            if result.returncode != 0:
                failures.append("%s: bookcat-import --replace failed (%d): %s" %
                                (name, result.returncode, result.stderr.decode()))
                continue
            with open(os.path.join(target, "text.txt"), "rb") as f:
                got = f.read()
            if got != expected:
                failures.append("%s: text.txt differs after the round trip" % name)
            else:
                print("%s: the catalogue came back byte for byte" % name)

    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
