#!/usr/bin/env python3
"""Times bookcat's companions beside the general tools that do the same work,
on the same files, in the same rounds: the catalogue's rows written to .xlsx
(bookcat-export against xlsxwriter in its constant-memory mode, openpyxl in
its write-only mode, LibreOffice's headless convert and Gnumeric's
ssconvert, each from the CSV bookcat-export wrote), an .xlsx read (against
openpyxl's read-only mode), an .ods read (against odfpy) and a CSV put into a
table (against sqlite3's .import into a new database file).

    bench/peers.py [--build BUILD] [--books N] [--ods-books M] [--rounds R]
                   [--skip PEER ...] [--json OUT]

Each program runs whole, as a process of its own, from its start to its
reaping, with its peak resident memory from the kernel (ru_maxrss, which
takes in the children it waited for, such as LibreOffice's soffice.bin),
through build/bench/bookcat_bench --run-measured: the way the benchmark's
side_by_side measures the companions. A peer the machine lacks is skipped, with a line saying so;
`bash scripts/install-missing.sh peers` installs them all (the peers: line
of scripts/packages). The .ods is an .xlsx of bookcat-export's as
LibreOffice saves it, so the .ods rows need LibreOffice; they are timed on a
catalogue of M books (100,000), since odfpy holds a whole document as Python
objects: at 1,000,000 books it took 17 GB before the system ended it. Each
Python peer runs with its address space limited to 8 GiB, so that one
grown too large fails alone. At N = 1,000,000 books (the default) one round
takes about five minutes.

The peers also run as this script's own subcommands (`peers.py peer NAME
IN OUT`), in a Python that has the peer's module: this one, else Debian's
/usr/bin/python3, where the packages install them.
"""

import argparse
import csv
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import whole_process  # noqa: E402  (the catalogue's books and its first start)

TOP = os.path.dirname(HERE)
BENCH = None  # build/bench/bookcat_bench, which runs each program measured
NUMBER_COLUMNS = (0, 3)  # 登录号 and 分类号, numbers in bookcat's workbook too


# ---------------------------------------------------------------- the peers' work

def peer_xlsxwriter(source, target):
    import xlsxwriter
    book = xlsxwriter.Workbook(target, {"constant_memory": True})
    sheet = book.add_worksheet()
    with open(source, newline="", encoding="utf-8") as f:
        for row, values in enumerate(csv.reader(f)):
            for column, value in enumerate(values):
                if row > 0 and column in NUMBER_COLUMNS:
                    sheet.write_number(row, column, int(value))
                else:
                    sheet.write_string(row, column, value)
    book.close()
    return row + 1


def peer_openpyxl_write(source, target):
    import openpyxl
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet()
    rows = 0
    with open(source, newline="", encoding="utf-8") as f:
        for values in csv.reader(f):
            if rows > 0:
                for column in NUMBER_COLUMNS:
                    values[column] = int(values[column])
            sheet.append(values)
            rows += 1
    book.save(target)
    return rows


def peer_openpyxl_read(source, _):
    import openpyxl
    book = openpyxl.load_workbook(source, read_only=True)
    rows = 0
    for values in book.worksheets[0].iter_rows(values_only=True):
        rows += any(v is not None for v in values)
    book.close()
    return rows


def peer_odfpy(source, _):
    from odf import opendocument, table, teletype
    document = opendocument.load(source)
    rows = 0
    for sheet in document.spreadsheet.getElementsByType(table.Table)[:1]:
        for row in sheet.getElementsByType(table.TableRow):
            texts = [teletype.extractText(cell) for cell in row.getElementsByType(table.TableCell)]
            rows += any(texts)
    return rows


PEERS = {"xlsxwriter": (peer_xlsxwriter, "xlsxwriter"),
         "openpyxl-write": (peer_openpyxl_write, "openpyxl"),
         "openpyxl-read": (peer_openpyxl_read, "openpyxl"),
         "odfpy": (peer_odfpy, "odf")}


def peer_main(name, source, target):
    """The subcommand: does the peer's work and prints the rows it took."""
    import resource
    most = 8 << 30
    resource.setrlimit(resource.RLIMIT_AS, (most, most))
    rows = PEERS[name][0](source, target)
    print(rows)


# ---------------------------------------------------------------- timing

def measured(argv, cwd, stdin_path=os.devnull):
    """Runs argv to its end through bookcat_bench --run-measured, as the
    side-by-side benchmark runs the companions: a fresh, small process forks
    it, so that its peak memory is its own and not this Python's (a child's
    peak counts the process it was forked from). (wall ms, peak resident
    bytes, standard output)."""
    program = shutil.which(argv[0])
    if not program:
        raise SystemExit(f"peers.py: no {argv[0]}")
    program = os.path.realpath(program)
    command = [program, *argv[1:]]
    # A script is run by its interpreter: the benchmark's harness starts a
    # program by fexecve, which cannot start a script.
    with open(program, "rb") as f:
        first = f.readline()
    if first.startswith(b"#!"):
        command = first[2:].decode().split() + command
    with tempfile.NamedTemporaryFile() as out:
        done = subprocess.run([BENCH, "--run-measured", cwd, stdin_path, out.name, *command],
                              stdout=subprocess.PIPE, text=True)
        printed = open(out.name, errors="replace").read()
    words = done.stdout.split()
    if done.returncode != 0 or len(words) != 3 or words[2] != "0":
        raise SystemExit(f"peers.py: {' '.join(argv)}: it failed ({done.stdout.strip()})")
    return int(words[0]) / 1e6, int(words[1]), printed


def python_with(module):
    """A Python that can import `module`, or None."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.access(python, os.X_OK) and subprocess.run(
                [python, "-c", f"import {module}"], stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


class Job:
    """One program's part of a round: `work` names what it does (the row of
    the table), `tool` the program; `prepare` runs untimed before each run,
    `check` looks at what it made after it."""

    def __init__(self, work, tool, argv, cwd, stdin=os.devnull, prepare=None, check=None):
        self.work, self.tool, self.argv, self.cwd, self.stdin = work, tool, argv, cwd, stdin
        self.prepare, self.check = prepare, check
        self.walls, self.peaks = [], []

    def run(self):
        if self.prepare:
            self.prepare()
        wall, peak, printed = measured(self.argv, self.cwd, self.stdin)
        if self.check:
            self.check(printed)
        self.walls.append(wall)
        self.peaks.append(peak)


def removed(*paths):
    def prepare():
        for path in paths:
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.unlink(path)
    return prepare


def rows_are(expected, what):
    def check(printed):
        got = int(printed.split()[-1]) if printed.split() else -1
        if got != expected:
            raise SystemExit(f"peers.py: {what} took {got} rows, not {expected}")
    return check


def file_made(path, what):
    def check(_):
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise SystemExit(f"peers.py: {what} made no {path}")
    return check


def same_as(path, pristine, what):
    def check(_):
        with open(path, "rb") as a, open(pristine, "rb") as b:
            if a.read() != b.read():
                raise SystemExit(f"peers.py: {what} gave another text.txt than the catalogue's")
    return check


def soffice_argv(profile, *arguments):
    # A profile of its own, so that no LibreOffice already running takes the
    # work over, and none that runs later is given this one.
    return ["soffice", "--headless", "--norestore", "--nologo",
            "-env:UserInstallation=file://" + profile, *arguments]


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "peer":
        return peer_main(*sys.argv[2:])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--books", type=int, default=1000000)
    parser.add_argument("--ods-books", type=int, default=100000,
                        help="the books of the .ods read (odfpy holds all of it in memory)")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--skip", nargs="*", default=[],
                        help="peers left out: xlsxwriter openpyxl libreoffice gnumeric odfpy sqlite3")
    parser.add_argument("--json", help="also write the figures to this file, as JSON")
    parser.add_argument("--dir", help="where the files are made (a new folder in it; "
                        "default BOOKCAT_BENCH_DIR or /tmp)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    export = os.path.join(build, "bookcat-export")
    import_ = os.path.join(build, "bookcat-import")
    global BENCH
    BENCH = os.path.join(build, "bench", "bookcat_bench")
    for program in (os.path.join(build, "bookcat"), export, import_, BENCH):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"peers.py: no {program}: build first (with -DBOOKCAT_BENCH=ON)")
    root = tempfile.mkdtemp(prefix="bookcat-peers-",
                            dir=args.dir or os.environ.get("BOOKCAT_BENCH_DIR") or "/tmp")
    skipped = []
    try:
        figures = side_by_side(args, build, export, import_, root, skipped)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    figures["skipped"] = skipped
    print_figures(figures)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)


def side_by_side(args, build, export, import_, root, skipped):
    def skip(line):
        print("peers.py: " + line, file=sys.stderr)
        skipped.append(line)

    n = args.books
    print(f"peers.py: {n:,} books: making the catalogue and its files", file=sys.stderr)
    catalogue = whole_process.Catalogue(root, n, os.path.join(build, "bookcat"))
    folder = catalogue.folder
    files = os.path.join(root, "files")
    out = os.path.join(root, "out")
    target = os.path.join(root, "import")
    for path in (files, out, target):
        os.makedirs(path)
    shutil.copyfile(os.path.join(folder, "bookcat.conf"), os.path.join(target, "bookcat.conf"))
    data = os.path.join(target, "text.txt")
    books_csv = os.path.join(files, "books.csv")
    books_xlsx = os.path.join(files, "books.xlsx")
    measured([export, "-o", books_csv], folder)
    measured([export, "-o", books_xlsx], folder)
    rows = n + 1  # and the header

    soffice = shutil.which("soffice") if "libreoffice" not in args.skip else None
    profile = os.path.join(root, "libreoffice-profile")
    if soffice:
        # The smaller catalogue's workbook saved as .ods by LibreOffice
        # (which makes its profile too), before any timing.
        small = whole_process.Catalogue(root, args.ods_books, os.path.join(build, "bookcat"))
        small_xlsx = os.path.join(root, "small.xlsx")
        measured([export, "-o", small_xlsx], small.folder)
        measured(soffice_argv(profile, "--convert-to", "ods", "--outdir", files, small_xlsx), root)
        books_ods = os.path.join(files, "small.ods")
        if not os.path.isfile(books_ods):
            raise SystemExit("peers.py: LibreOffice made no .ods of the workbook")
        os.unlink(small_xlsx)
        small_target = os.path.join(root, "import-small")
        os.makedirs(small_target)
        shutil.copyfile(os.path.join(small.folder, "bookcat.conf"),
                        os.path.join(small_target, "bookcat.conf"))
        small_data = os.path.join(small_target, "text.txt")
    elif "libreoffice" not in args.skip:
        skip("no LibreOffice here (soffice; the peers: line of scripts/packages): its .xlsx "
             "export and both .ods reads skipped")

    jobs = []
    # The rows written to .xlsx.
    work = "rows written to .xlsx"
    made = os.path.join(out, "bookcat.xlsx")
    jobs.append(Job(work, "bookcat-export", [export, "-o", made], folder,
                    prepare=removed(made), check=file_made(made, "bookcat-export")))
    python_peers = (("xlsxwriter", "xlsxwriter", "xlsxwriter (constant memory)"),
                    ("openpyxl-write", "openpyxl", "openpyxl (write-only)"))
    for name, module, tool in python_peers:
        if module.split("-")[0] in args.skip or name.split("-")[0] in args.skip:
            continue
        python = python_with(module)
        if not python:
            skip(f"no {module} for Python here (the peers: line of scripts/packages): "
                 f"{tool} skipped")
            continue
        made = os.path.join(out, name + ".xlsx")
        jobs.append(Job(work, tool, [python, __file__, "peer", name, books_csv, made], out,
                        prepare=removed(made), check=rows_are(rows, tool)))
    if soffice:
        # The CSV as UTF-8 with its columns as the workbook's: text but for
        # the two number columns.
        types = "/".join(f"{c + 1}/{1 if c in NUMBER_COLUMNS else 2}" for c in range(7))
        made = os.path.join(out, "books.xlsx")
        jobs.append(Job(work, "LibreOffice (headless convert)",
                        soffice_argv(profile, "--infilter=CSV:44,34,76,1," + types,
                                     "--convert-to", "xlsx", "--outdir", out, books_csv), root,
                        prepare=removed(made), check=file_made(made, "LibreOffice")))
    if "gnumeric" not in args.skip:
        if shutil.which("ssconvert"):
            made = os.path.join(out, "gnumeric.xlsx")
            jobs.append(Job(work, "Gnumeric (ssconvert)",
                            ["ssconvert", "--import-encoding=UTF-8", books_csv, made], root,
                            prepare=removed(made), check=file_made(made, "ssconvert")))
        else:
            skip("no Gnumeric here (ssconvert; the peers: line of scripts/packages): skipped")

    password = catalogue.password
    same = same_as(data, catalogue.pristine, "bookcat-import")
    # An .xlsx read.
    jobs.append(Job(".xlsx read", "bookcat-import", [import_, books_xlsx], target, password,
                    prepare=removed(data), check=same))
    if "openpyxl" not in args.skip:
        python = python_with("openpyxl")
        if python:
            jobs.append(Job(".xlsx read", "openpyxl (read-only)",
                            [python, __file__, "peer", "openpyxl-read", books_xlsx, "-"], out,
                            check=rows_are(rows, "openpyxl")))
        else:
            skip("no openpyxl for Python here (the peers: line of scripts/packages): skipped")
    # An .ods read.
    if soffice:
        work = f".ods read, {args.ods_books:,} books"
        jobs.append(Job(work, "bookcat-import", [import_, books_ods], small_target,
                        small.password, prepare=removed(small_data),
                        check=same_as(small_data, small.pristine, "bookcat-import")))
        if "odfpy" not in args.skip:
            python = python_with("odf")
            if python:
                jobs.append(Job(work, "odfpy",
                                [python, __file__, "peer", "odfpy", books_ods, "-"], out,
                                check=rows_are(args.ods_books + 1, "odfpy")))
            else:
                skip("no odfpy for Python here (python3-odf, the peers: line of "
                     "scripts/packages): skipped")
    # CSV into a table.
    jobs.append(Job("CSV into a table", "bookcat-import", [import_, books_csv], target, password,
                    prepare=removed(data), check=same))
    if "sqlite3" not in args.skip:
        if shutil.which("sqlite3"):
            database = os.path.join(out, "books.db")
            jobs.append(Job("CSV into a table", "sqlite3 (.import into a new database file)",
                            ["sqlite3", database, f".import --csv {books_csv} books"], out,
                            prepare=removed(database), check=file_made(database, "sqlite3")))
        else:
            skip("no sqlite3 here (the peers: line of scripts/packages): skipped")

    for r in range(args.rounds):
        for job in jobs:
            print(f"peers.py: round {r + 1}: {job.work}: {job.tool}", file=sys.stderr)
            job.run()

    sizes = {"csv_mb": os.path.getsize(books_csv) / 1e6, "xlsx_mb": os.path.getsize(books_xlsx) / 1e6,
             "text_mb": os.path.getsize(catalogue.pristine) / 1e6}
    if soffice:
        sizes["ods_mb"] = os.path.getsize(books_ods) / 1e6
        sizes["ods_books"] = args.ods_books
    rows_out = []
    for job in jobs:
        mine = next(j for j in jobs if j.work == job.work and j.tool.startswith("bookcat"))
        rows_out.append({"work": job.work, "tool": job.tool, "ms": statistics.median(job.walls),
                         "peak_mb": max(job.peaks) / 1e6,
                         "x_bookcat": statistics.median(job.walls) / statistics.median(mine.walls)})
    return {"books": n, "rounds": args.rounds, "rows": rows_out, "sizes": sizes,
            "machine": whole_process.machine()}


def print_figures(figures):
    print(f"bookcat beside general tools, {figures['books']:,} books, median of "
          f"{figures['rounds']} round(s), {figures['machine']}")
    sizes = figures["sizes"]
    print("files: text.txt {text_mb:.0f} MB, CSV {csv_mb:.0f} MB, .xlsx {xlsx_mb:.0f} MB".format(
        **sizes) + (f"; .ods of {sizes['ods_books']:,} books {sizes['ods_mb']:.1f} MB"
                    if "ods_mb" in sizes else ""))
    print(f"{'work':<22} {'tool':<44} {'seconds':>9} {'peak MB':>9} {'x bookcat':>10}")
    for row in figures["rows"]:
        print(f"{row['work']:<22} {row['tool']:<44} {row['ms'] / 1000:9.2f} "
              f"{row['peak_mb']:9.0f} {row['x_bookcat']:10.2f}")
    for line in figures["skipped"]:
        print("skipped: " + line)


if __name__ == "__main__":
    main()
