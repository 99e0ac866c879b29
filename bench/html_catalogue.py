#!/usr/bin/python3
"""The HTML catalogue's costs, at 100,000 and 1,000,000 books.

For each size: bookcat-export -o to an .html file against the same program
to a .csv file (medians of interleaved rounds, the goal being at most 2
times), the page's size against the CSV's (goal: at most 1.3 times); then,
in Debian's chromium, headless, through python3-selenium, the time from the
start of loading to the first page of books made and painted (goal at
100,000: 1 s), to the figures drawn, and what a search takes from the typed
text to its results laid out (goal at 100,000: 50 ms), for a Chinese, a
Latin and a number search. The catalogues are those of bench/whole_process.py, made in
/tmp (or BOOKCAT_BENCH_DIR, or --dir) and removed afterwards.

    bench/html_catalogue.py [--export build/bookcat-export] [--sizes 100000 1000000] [--runs 7]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests")]
import whole_process  # noqa: E402  (the catalogues, the machine's description)
from headless_browser import browser_start  # noqa: E402

SEARCHES = [("Chinese", "红楼梦"), ("Latin", "c++"), ("number", "4711")]


def export_time(binary, folder, name):
    started = time.perf_counter()
    subprocess.run([binary, "-o", name], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, LC_ALL="C.UTF-8"))
    return (time.perf_counter() - started) * 1000


MARK = "return performance.getEntriesByName(arguments[0])[0]?.startTime ?? null"

# Types the text as one input event and lays the page out; the time it took.
SEARCH = """
const box = document.getElementById('search');
const started = performance.now();
box.value = arguments[0];
box.dispatchEvent(new Event('input'));
document.body.offsetHeight;
const took = performance.now() - started;
const found = Number(document.getElementById('count').dataset.count);
box.value = '';
box.dispatchEvent(new Event('input'));
return [took, found];
"""


# Sorts by a column, the first time (its order made) and again (kept).
SORT = """
const button = document.querySelector("#books th button[data-column='" + arguments[0] + "']");
const started = performance.now();
button.click();
document.body.offsetHeight;
const first = performance.now() - started;
button.click();
button.click();
const again = performance.now();
button.click();
document.body.offsetHeight;
return [first, performance.now() - again];
"""
SORTS = [("title", 1), ("price", 6)]


def page_times(driver, path, runs):
    made, loads, figures, searches = [], [], [], {name: [] for name, _ in SEARCHES}
    found = {}
    for _ in range(runs):
        driver.get("file://" + path)
        deadline = time.time() + 120
        while driver.execute_script(MARK, "catalogue-search-ready") is None:
            if time.time() > deadline:
                raise SystemExit("the page never made its search ready")
            time.sleep(0.05)
        made.append(driver.execute_script(MARK, "catalogue-first-page"))
        loads.append(driver.execute_script(MARK, "catalogue-first-page-shown"))
        figures.append(driver.execute_script(MARK, "catalogue-figures"))
        for name, text in SEARCHES:
            took, count = driver.execute_script(SEARCH, text)
            searches[name].append(took)
            found[name] = count
    sorts = {name: driver.execute_script(SORT, column) for name, column in SORTS}
    return made, loads, figures, searches, found, sorts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--export", default="build/bookcat-export")
    parser.add_argument("--sizes", type=int, nargs="+", default=[100000, 1000000])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", default=os.environ.get("BOOKCAT_BENCH_DIR", "/tmp"))
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.export)
    root = tempfile.mkdtemp(prefix="bookcat-html-bench-", dir=arguments.dir)
    print(f"machine: {whole_process.machine()}; {arguments.runs} rounds, medians in ms")
    try:
        driver = browser_start(os.path.join(root, "profile"))
        try:
            for count in arguments.sizes:
                folder = os.path.join(root, str(count))
                os.mkdir(folder)
                with open(os.path.join(folder, "text.txt"), "wb") as out:
                    out.write(whole_process.catalogue_bytes(count))
                csv_times, html_times = [], []
                for _ in range(arguments.runs):
                    csv_times.append(export_time(binary, folder, "books.csv"))
                    html_times.append(export_time(binary, folder, "books.html"))
                csv_ms, html_ms = statistics.median(csv_times), statistics.median(html_times)
                csv_size = os.path.getsize(os.path.join(folder, "books.csv"))
                html_size = os.path.getsize(os.path.join(folder, "books.html"))
                print(f"\n{count:,} books")
                print(f"  export: CSV {csv_ms:.1f}, HTML {html_ms:.1f}: {html_ms / csv_ms:.2f} times"
                      f" (goal 2)")
                print(f"  size: CSV {csv_size:,} bytes, HTML {html_size:,}:"
                      f" {html_size / csv_size:.3f} times (goal 1.3)")
                made, loads, figures, searches, found, sorts = page_times(
                    driver, os.path.join(folder, "books.html"), arguments.runs)
                print(f"  first page made {statistics.median(made):.0f}, painted"
                      f" {statistics.median(loads):.0f}"
                      f" (from {min(loads):.0f} to {max(loads):.0f}), figures drawn"
                      f" {statistics.median(figures):.0f}")
                for name, text in SEARCHES:
                    times = searches[name]
                    print(f"  search, {name} ({text!r}, {found[name]:,} found):"
                          f" {statistics.median(times):.1f} (from {min(times):.1f} to"
                          f" {max(times):.1f})")
                for name, (first, again) in sorts.items():
                    print(f"  sort by {name}: {first:.0f} the first time, {again:.0f} again")
                shutil.rmtree(folder)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
