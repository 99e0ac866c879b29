#!/usr/bin/env python3
"""Makes the figures of bench/README.md: runs, one after the other on one
build, the benchmarks that hold each of bookcat's speed aims against its
floor in the same run, and writes their table, with the date and the
machine, between the README's two figure marks; the benchmarks' whole
outputs go to bench/figures.txt beside it.

    bench/figures.py [--build BUILD] [--windows EXE] [--runs R] [--no-peers] [--no-write]

BUILD is the build folder (build by default), configured with
-DBOOKCAT_BENCH=ON; it times the reference implementation of Argon2 only
where the machine has libargon2-dev (the build: line of scripts/packages).
EXE, a Windows build's bookcat.exe (build-windows/bookcat.exe when it is
there and wine is installed), adds the Windows rows, timed under wine in
the same rounds as the Linux build, beside an empty program's start under
wine. R is the rounds of bench/whole_process.py (15). bench/peers.py then
times the companions beside the general tools that do the same work
(xlsxwriter, openpyxl, LibreOffice, Gnumeric, odfpy, sqlite3: those the
machine has; --no-peers leaves them out). With --no-write the table goes to
standard output alone. A run takes about a quarter of an hour: the
in-process benchmarks at 1,000,000 books (the listings per byte, the
companions side by side, the peak memory, the password hashes), the whole
programs timed from outside, then the peers (about ten minutes of it).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from whole_process import machine  # noqa: E402  (the machine, as every figure names it)
TOP = os.path.dirname(HERE)
README = os.path.join(HERE, "README.md")
OUTPUTS = os.path.join(HERE, "figures.txt")
BEGIN = "<!-- figures: written by bench/figures.py, from here -->"
END = "<!-- figures: to here -->"


def run(argv, log):
    """Runs a benchmark, its output kept for figures.txt; returns standard output."""
    print("figures.py: " + " ".join(argv), file=sys.stderr)
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    log.append("$ " + " ".join(os.path.relpath(a, TOP) if a.startswith(TOP) else a for a in argv))
    log.append(done.stdout)
    if done.returncode != 0:
        raise SystemExit(f"{argv[0]}: exit status {done.returncode}")
    return done.stdout


def in_process(build, log):
    """The in-process benchmarks: counters by benchmark name, and the
    password hashes by method."""
    bench = os.path.join(build, "bench", "bookcat_bench")
    if not os.access(bench, os.X_OK):
        raise SystemExit(f"no {bench}: configure with -DBOOKCAT_BENCH=ON and build first")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        printed = run([bench, "--benchmark_filter=^(listing_per_byte/1000000|side_by_side/)",
                       "--benchmark_counters_tabular=true", "--benchmark_out=" + out.name,
                       "--benchmark_out_format=json"], log)
        results = json.load(open(out.name))
    counters = {b["name"].split("/")[0]: b for b in results["benchmarks"]}
    hashes, memory = {}, {}
    for line in printed.splitlines():
        words = line.split()
        if not words or words[0] not in ("password_hash", "peak_memory"):
            continue
        fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        if words[0] == "password_hash":
            hashes[fields["method"]] = fields
        else:
            memory = fields
    return counters, hashes, memory


def whole(build, other, runs, log):
    """bench/whole_process.py at 0 and 1,000,000 books, start and listing."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = [sys.executable, os.path.join(HERE, "whole_process.py"),
                os.path.join(build, "bookcat")]
        if other:
            argv.append(other)
        run(argv + ["--sizes", "0", "1000000", "--only", "start", "listing", "--runs",
                    str(runs), "--json", out.name], log)
        return json.load(open(out.name))


def peers(build, log):
    """bench/peers.py at 1,000,000 books, one round."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run([sys.executable, os.path.join(HERE, "peers.py"), "--build", build, "--json",
             out.name], log)
        return json.load(open(out.name))


def row_of(figures, operation, books, locale, after=None):
    """The row of whole_process.py's table; with `after`, the row of that
    operation that follows the row named `after` (a listing's beyond
    start-up)."""
    rows = figures["rows"]
    for i, row in enumerate(rows):
        if row["operation"] == (after or operation) and row["books"] == books and \
                row["locale"] == locale:
            if not after:
                return row
            for later in rows[i + 1:]:
                if later["operation"] == operation and later["locale"] == locale:
                    return later
    return None


def ms(value):
    return f"{value:.0f} ms" if value >= 100 else f"{value:.1f} ms"


def seconds(value_ms):
    return f"{value_ms / 1000:.2f} s"


def aim(ratio, most):
    return f"{ratio:.2f} (aim {most}: {'held' if ratio <= most else 'not held'})"


def table(counters, hashes, memory, linux, windows, peer_figures=None):
    """The README's block: the aims against their floors, then the other
    figures of the same run."""
    lines = []
    side = counters.get("side_by_side", {})
    per_byte = counters.get("listing_per_byte", {})
    lines.append("| aim | measured | its floor, same run | ratio |")
    lines.append("| --- | --- | --- | --- |")
    for h in linux["hashed"]:
        lines.append(f"| start and quit, empty catalogue, {h['locale']} (whole program, median; "
                     f"the best round) | {ms(h['start_ms'])}; {ms(h['start_best_ms'])} | the "
                     f"reference implementation's Argon2id (libargon2, 4 lanes on 4 threads), a "
                     f"whole process: {ms(h['hash_ms'])}; {ms(h['hash_best_ms'])} | "
                     f"{aim(h['start_ms'] / h['hash_ms'], 1.2)}; the best rounds "
                     f"{h['start_best_ms'] / h['hash_best_ms']:.2f} |")
    if per_byte:
        lines.append(f"| UTF-8 listing per byte printed, 1,000,000 books (in the process, best "
                     f"of {per_byte['iterations']}) | {per_byte['utf8_ns_B']:.3f} ns "
                     f"({ms(per_byte['utf8_ms'])}) | the GBK listing, {per_byte['gbk_ns_B']:.3f} ns "
                     f"({ms(per_byte['gbk_ms'])}) | {aim(per_byte['x_gbk_per_byte'], 1.15)} |")
    for b in linux["beyond"]:
        if b["books"] != 1000000 or b["gbk_ms"] <= b["gbk_spread"] or b["utf8_ms"] <= b["utf8_spread"]:
            continue
        utf8 = b["utf8_ms"] * 1e6 / b["utf8_bytes"]
        gbk = b["gbk_ms"] * 1e6 / b["gbk_bytes"]
        lines.append(f"| UTF-8 {b['operation']} beyond start-up, per byte printed, 1,000,000 "
                     f"books (whole program, median) | {utf8:.2f} ns | the GBK listing, "
                     f"{gbk:.2f} ns | {aim(utf8 / gbk, 1.15)} |")
    if "xlsx_floor_ms" in side:
        lines.append(f"| .xlsx import, 1,000,000 books | {seconds(side['xlsx_import_ms'])} | "
                     f"its sheet inflated by libzip and parsed by expat with empty handlers, "
                     f"{seconds(side['xlsx_floor_ms'])} | "
                     f"{aim(side['x_xlsx_import_floor'], 1.3)} |")
    if "ods_floor_ms" in side:
        lines.append(f"| .ods import, 1,000,000 books | {seconds(side['ods_import_ms'])} | "
                     f"its content inflated and parsed the same, {seconds(side['ods_floor_ms'])} | "
                     f"{aim(side['x_ods_import_floor'], 1.5)} |")
    if windows:
        for place in ("a pipe", "/dev/null"):
            operation = "listing to " + place
            for locale in ("C", "C.UTF-8"):
                row = row_of(windows, operation, "1,000,000", locale)
                rest = row_of(windows, "  beyond start-up", "1,000,000", locale, after=operation)
                if not row:
                    continue
                lines.append(f"| the Windows build's listing under wine, to {place}, 1,000,000 "
                             f"books, {locale}: the whole program (median of the rounds' "
                             f"ratios) | {ms(row['other_ms'])} | the Linux build, "
                             f"{ms(row['median_ms'])} | {aim(row['other_ratio'], 1.5)} |")
                if rest and rest["median_ms"] > 0:
                    lines.append(f"| the same beyond start-up (less a start and quit of each "
                                 f"to the same place) | {ms(rest['other_ms'])} | "
                                 f"{ms(rest['median_ms'])} | {aim(rest['other_ratio'], 1.5)} |")
    lines.append("")
    lines.append("Other figures of the same run:")
    lines.append("")
    lines.append("| what | figure |")
    lines.append("| --- | --- |")
    names = {"argon2id": "Argon2id m=65536,t=3,p=4 through libgcrypt, lanes on threads (new passwords)",
             "argon2id_one_thread": "the same, the lanes one after the other",
             "argon2id_reference": "the same through libargon2, on 4 threads",
             "yescrypt": "yescrypt, libxcrypt's default (earlier builds)"}
    for method in ("argon2id", "argon2id_one_thread", "argon2id_reference", "yescrypt"):
        if method in hashes:
            h = hashes[method]
            lines.append(f"| one password check, {names[method]} (best of 5, a fresh process) | "
                         f"{h['ms']} ms, peak {h['peak_rss_MB']} MB |")
    if side:
        lines.append(f"| CSV import, 1,000,000 books, its save flushed | "
                     f"{ms(side['csv_import_ms'])}, {side['x_csv_import_dd']:.1f} times `dd "
                     f"conv=fsync` ({ms(side['dd_ms'])}); peak memory "
                     f"{side['peak_csv_import_hashed_x_file']:.2f} times text.txt with the "
                     f"password's hash at the cost new passwords get (its 64 MiB work area), "
                     f"{side['peak_csv_import_x_file']:.2f} at the least cost |")
        lines.append(f"| .xlsx import, 1,000,000 books, the password's hash at the least cost | "
                     f"peak memory {side['peak_xlsx_import_x_file']:.2f} times text.txt |")
        if "peak_ods_import_x_file" in side:
            lines.append(f"| .ods import, 1,000,000 books, the same | peak memory "
                         f"{side['peak_ods_import_x_file']:.2f} times text.txt |")
        lines.append(f"| CSV export, .xlsx export, 1,000,000 books | {ms(side['csv_export_ms'])}, "
                     f"{seconds(side['xlsx_export_ms'])} (peak memory "
                     f"{side['peak_xlsx_export_x_file']:.2f} times text.txt) |")
        lines.append(f"| the exported workbook | {side['xlsx_file_mb']:.1f} MB; its sheet's "
                     f"{side['sheet_xml_mb']:.0f} MB of XML deflated by libxlsxwriter (zlib "
                     f"level 6) to {side['sheet_level6_mb']:.1f} MB, at zlib's fastest level to "
                     f"{side['sheet_deflated_mb']:.1f} MB ({ms(side['deflate_fastest_ms'])}) |")
    if memory:
        lines.append(f"| peak memory of the console at 1,000,000 books, logged in | "
                     f"{float(memory['x_file']):.2f} times text.txt |")
    if windows:
        for e in windows.get("wine_empty", []):
            lines.append(f"| an empty program (bench/empty_program.c) started and ended under "
                         f"wine, in the rounds of start and quit in {e['locale']}: the least "
                         f"any start there costs | {ms(e['ms'])} (best {ms(e['best_ms'])}) |")
        for h in windows["rows"]:
            if h["operation"] == "start and quit":
                lines.append(f"| start and quit under wine, {h['books']} books, {h['locale']} | "
                             f"{ms(h['other_ms'])}, {h['other_ratio']:.2f} times the Linux "
                             f"build's {ms(h['median_ms'])} |")
    if peer_figures:
        lines += peer_lines(peer_figures)
    return lines


def peer_lines(figures):
    """bookcat beside the general tools, each work's tools in the same round."""
    sizes = figures["sizes"]
    files = (f"text.txt {sizes['text_mb']:.0f} MB, its CSV {sizes['csv_mb']:.0f} MB, its "
             f".xlsx {sizes['xlsx_mb']:.0f} MB")
    if "ods_mb" in sizes:
        files += (f"; the .ods read is the .xlsx of a catalogue of {sizes['ods_books']:,} "
                  f"books saved by LibreOffice, {sizes['ods_mb']:.1f} MB, since odfpy holds a "
                  f"whole document as Python objects (at 1,000,000 books it took 17 GB before "
                  f"the system ended it)")
    lines = ["", f"bookcat beside the general tools that do the same work, "
             f"{figures['books']:,} books ({files}), each a whole process run by "
             f"`bench/peers.py` in one round, its peak memory from the kernel; the imports "
             f"include bookcat's password check (Argon2id with its 64 MiB work area), and the "
             f"peers that write .xlsx read the CSV:", "",
             "| work | tool | time | peak memory | its time against bookcat's |",
             "| --- | --- | --- | --- | --- |"]
    for row in figures["rows"]:
        lines.append(f"| {row['work']} | {row['tool']} | {seconds(row['ms'])} | "
                     f"{row['peak_mb']:.0f} MB | {row['x_bookcat']:.2f} |")
    for line in figures.get("skipped", []):
        lines.append(f"| skipped | {line} | | | |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--windows", help="a Windows build's bookcat.exe, timed under wine")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--no-peers", action="store_true",
                        help="leave out bench/peers.py's general tools")
    parser.add_argument("--no-write", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    exe = args.windows
    if exe is None:
        guess = os.path.join(TOP, "build-windows", "bookcat.exe")
        if os.path.isfile(guess) and shutil.which("wine"):
            exe = guess
    started = time.time()
    log = []
    counters, hashes, memory = in_process(build, log)
    linux = whole(build, None, args.runs, log)
    windows = whole(build, os.path.abspath(exe), args.runs, log) if exe else None
    peer_figures = None if args.no_peers else peers(build, log)
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(started))
    block = [BEGIN, "",
             f"Measured {when} on {machine()} ({linux['file_system']}), by `bench/figures.py` "
             f"in {time.time() - started:.0f} s on one build; whole programs "
             f"the median of {args.runs} rounds, each beside its floor in the same rounds. "
             f"The benchmarks' own outputs are in `bench/figures.txt`.", ""]
    block += table(counters, hashes, memory, linux, windows, peer_figures)
    block += ["", END]
    text = "\n".join(block) + "\n"
    if args.no_write:
        sys.stdout.write(text)
        return
    with open(OUTPUTS, "w") as out:
        out.write(f"bench/figures.py, {when}, {machine()}\n\n" + "\n".join(log))
    with open(README) as f:
        readme = f.read()
    if BEGIN not in readme or END not in readme:
        raise SystemExit(f"{README} has no figure marks ({BEGIN} ... {END})")
    head, rest = readme.split(BEGIN, 1)
    tail = rest.split(END, 1)[1]
    with open(README, "w") as f:
        f.write(head + text.rstrip("\n") + tail)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
