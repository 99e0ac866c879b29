#!/usr/bin/env python3
"""Times the real bookcat binary from outside, as a user meets it.

    bench/whole_process.py [BINARY [OTHER]] [--sizes N ...] [--runs R] [--dir D]
                           [--only OPERATION ...] [--wine-prefix P]

BINARY defaults to build/bookcat. Each operation is a whole process: start,
load, login, the command, quit, with the answers read from a file. Each is
timed in the same rounds as its floor, a plain command that does the least
the operation has to do with the same bytes:

  operation         answers               floor
  start and quit    pw 0                  cat text.txt >/dev/null
  insert one book   pw 1 BOOK 0 0         cp text.txt copy, then sync copy
  delete one book   pw 4 LAST 0           the same
  listing           pw 2 0 | cat          cat PRINTED | cat, PRINTED holding the
                                          bytes the program printed
  listing           pw 2 0 >/dev/null     cat PRINTED >/dev/null
  beyond start-up   the listing less "pw 0" written to the same place in the
                    same round; its floor is the listing's

Start and quit and the listing run in C (a GBK console) and C.UTF-8; insert
and delete in C. BOOK gets the number after the last one, and LAST is the
last one: both walk the whole list. Before each insert, delete or their floor
the catalogue is copied back from a pristine copy, untimed. Within a round
the commands run in rotating order; each figure is the median of the rounds.

With OTHER, every operation also runs OTHER in the same rounds, and the table
shows its median and the median of its per-round ratios to BINARY (for the
listing beyond start-up, a difference, the ratio of the medians).

A Windows build (a BINARY or OTHER ending in .exe) runs under wine, in the
wine prefix beside it (build-windows/wineprefix, or --wine-prefix), with a
wineserver kept up for the whole run and stopped at its end, and wine in
zh_CN.UTF-8 so that the program's code page is 936, as on a Chinese
Windows; on a UTF-8 console it runs its twin NAME.utf8.exe, which the
Windows tests' build makes beside it, in code page 65001. --only names the
operations timed: start (start and quit), insert, delete, listing. Beside
the start and quit of an empty catalogue it then times, in the same rounds,
an empty program (bench/empty_program.c, built with the Windows build's
compiler, x86_64-w64-mingw32-gcc-posix) started and ended under wine: the
least any start there costs, wine's own part of every figure.

Catalogues are built in a temporary folder (in --dir, or $BOOKCAT_BENCH_DIR,
or /tmp) and removed at the end. The table goes to standard output, progress
to standard error.
"""

import argparse
import os
import platform
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PASSWORD = b"pw"
IMAGE_SIZE = 108
LOCALES = ("C", "C.UTF-8")

# Book texts as a Chinese library has them, the same pool the in-process
# benchmark uses: titles, authors and publishers in Chinese (GBK in the
# file), dates and prices in ASCII.
TITLES = ["数据结构", "计算机网络", "操作系统", "红楼梦", "三国演义", "C++程序设计", "算法导论", "西游记"]
AUTHORS = ["严蔚敏", "谢希仁", "汤小丹", "曹雪芹", "罗贯中", "谭浩强", "吴承恩"]
PUBLISHERS = ["清华大学出版社", "电子工业出版社", "人民文学出版社", "高等教育出版社", "机械工业出版社"]


def gbk(text):
    return text.encode("gbk")


def field(data, width):
    if len(data) > width - 1:
        raise SystemExit(f"field {data!r} is wider than {width - 1} bytes")
    return data.ljust(width, b"\0")


def catalogue_bytes(count):
    """text.txt of `count` books numbered 1 to count, in ascending order."""
    titles = [gbk(t) for t in TITLES]
    authors = [field(gbk(a), 8) for a in AUTHORS]
    publishers = [field(gbk(p), 50) for p in PUBLISHERS]
    pack = struct.Struct("<i20s8si50s8s10si").pack
    images = []
    for i in range(count):
        title = titles[i % len(titles)] + str(i % 1000).encode()
        date = b"%d.%02d" % (1980 + i % 45, i % 12 + 1)
        price = b"%d.%02d" % (10 + i % 90, i % 100)
        images.append(pack(i + 1, title, authors[i % len(authors)], i % 100 + 1,
                           publishers[i % len(publishers)], date, price, 0))
    return b"".join(images)


def session(*answers):
    return b"\n".join(answers) + b"\n"


def environment(locale):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE", "TERM")}
    env["LC_ALL"] = locale
    return env


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def restore(pristine, target):
    """Copies the pristine catalogue back, and flushes it so that the timed
    run does not pay for writing it out."""
    shutil.copyfile(pristine, target)
    with open(target, "rb") as f:
        os.fsync(f.fileno())


class Wine:
    """How a Windows build of the program runs here: under wine, in its
    prefix, with the locale that gives it code page 936."""

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)
        self.locales = os.path.join(os.path.dirname(self.prefix), "locales")
        self.server = None

    def environment(self, locale):
        env = environment(locale)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   LOCPATH=self.locales, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
        return env

    def start(self):
        """Makes the locale wine runs in and starts the wineserver that every
        run then shares."""
        if not os.path.isfile(os.path.join(self.prefix, "system.reg")):
            raise SystemExit(f"no wine prefix in {self.prefix}; build and test the Windows build "
                             "first: bash scripts/windows/build.sh")
        made = os.path.join(self.locales, "zh_CN.UTF-8")
        if not os.path.exists(os.path.join(made, "LC_CTYPE")):
            os.makedirs(self.locales, exist_ok=True)
            subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", made],
                           stderr=subprocess.DEVNULL)
        env = self.environment("C")
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=env)

    def stop(self):
        if self.server:
            subprocess.run(["wineserver", "-k"], env=self.environment("C"),
                           stderr=subprocess.DEVNULL)
            self.server.wait()


def empty_program(folder):
    """bench/empty_program.c built for Windows in `folder`; None, with a line
    saying so, where the machine has no compiler for it."""
    compiler = shutil.which("x86_64-w64-mingw32-gcc-posix") or shutil.which("x86_64-w64-mingw32-gcc")
    if not compiler:
        print("no x86_64-w64-mingw32-gcc here: an empty program under wine is not timed",
              file=sys.stderr)
        return None
    exe = os.path.join(folder, "empty_program.exe")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "empty_program.c")
    subprocess.run([compiler, "-O2", "-o", exe, source], check=True)
    return exe


def launch(binary, locale, wine):
    """The command and environment that run `binary` in `locale`: a Windows
    build through wine, its UTF-8 twin on a UTF-8 console."""
    if not binary.endswith(".exe"):
        return [binary], environment(locale)
    if locale.endswith("UTF-8"):
        twin = binary[:-len(".exe")] + ".utf8.exe"
        if not os.path.isfile(twin):
            raise SystemExit(f"{twin} is missing: it is built with the Windows tests "
                             "(bash scripts/windows/build.sh)")
        binary = twin
    return ["wine", binary], wine.environment(locale)


def run(argv, cwd, stdin_path=None, env=None, stdout=subprocess.DEVNULL):
    with open(stdin_path or os.devnull, "rb") as stdin:
        done = subprocess.run(argv, cwd=cwd, stdin=stdin, stdout=stdout, env=env)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} in {cwd}: exit status {done.returncode}")
    return done


def spread(times):
    """The interquartile range of some timings."""
    if len(times) < 2:
        return 0.0
    quartiles = statistics.quantiles(times, n=4)
    return quartiles[2] - quartiles[0]


def timed(action):
    start = time.perf_counter_ns()
    action()
    return (time.perf_counter_ns() - start) / 1e6


def piped(argv, cwd, stdin_path, env):
    """argv | cat >/dev/null, waiting for both."""
    def action():
        with open(stdin_path or os.devnull, "rb") as stdin:
            first = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, env=env)
            second = subprocess.Popen(["cat"], stdin=first.stdout, stdout=subprocess.DEVNULL)
            first.stdout.close()
            status = first.wait(), second.wait()
        if status != (0, 0):
            raise SystemExit(f"{' '.join(argv)} | cat: exit status {status}")
    return action


# The operations --only chooses among.
OPERATIONS = ("start", "insert", "delete", "listing")

# Where a listing is written, and how a table row names it.
PLACES = (("pipe", "listing to a pipe"), ("null", "listing to /dev/null"))


def to_place(argv, cwd, stdin_path, env, place):
    """argv writing to `place`: "pipe" for | cat >/dev/null, "null" for
    >/dev/null."""
    if place == "pipe":
        return piped(argv, cwd, stdin_path, env)
    return lambda: run(argv, cwd, stdin_path, env)


class Catalogue:
    """A folder with text.txt of `count` books, bookcat.conf, a pristine copy
    of text.txt beside it, and the session inputs."""

    def __init__(self, root, count, binary):
        self.count = count
        self.folder = os.path.join(root, f"books-{count}")
        os.makedirs(self.folder)
        self.data = os.path.join(self.folder, "text.txt")
        self.pristine = os.path.join(root, f"pristine-{count}.txt")
        self.copy = os.path.join(root, f"copy-{count}.txt")
        data = catalogue_bytes(count)
        write_file(self.pristine, data)
        write_file(self.data, data)
        # The first start asks for a new password twice, then logs in.
        first = self.input("first", session(PASSWORD, PASSWORD, PASSWORD, b"0"))
        run([binary], self.folder, first, environment("C"))
        if not os.path.isfile(os.path.join(self.folder, "bookcat.conf")):
            raise SystemExit(f"{binary} made no bookcat.conf in {self.folder}")
        self.quit = self.input("quit", session(PASSWORD, b"0"))
        self.password = self.input("password", PASSWORD)
        self.listing = self.input("listing", session(PASSWORD, b"2", b"0"))
        book = b" ".join([b"%d" % (count + 1), gbk("算法导论"), gbk("谭浩强"), b"73",
                          gbk("高等教育出版社"), b"2024.05", b"45.00"])
        # Entry ends with 0 to "continue?", then 0 quits from the menu.
        self.insert = self.input("insert", session(PASSWORD, b"1", book, b"0", b"0"))
        self.delete = self.input("delete", session(PASSWORD, b"4", b"%d" % count, b"0"))
        self.listing_bytes = {}

    def input(self, name, data):
        path = os.path.join(os.path.dirname(self.folder), f"{name}-{self.count}.in")
        write_file(path, data)
        return path

    def capture_listing(self, binary, locale):
        """The bytes the listing session prints, kept in a file for its floor."""
        path = os.path.join(os.path.dirname(self.folder), f"listing-{self.count}-{locale}.out")
        with open(path, "wb") as out:
            run([binary], self.folder, self.listing, environment(locale), stdout=out)
        with open(path, "rb") as f:
            printed = f.read()
        says = f"共有{self.count}条图书记录".encode("utf-8" if locale == "C.UTF-8" else "gbk")
        if says not in printed:
            raise SystemExit(f"{binary} did not list {self.count} books in {locale}")
        return path


def measure(jobs, runs):
    """jobs: (key, prepare or None, action). Runs every job once untimed, then
    `runs` rounds in rotating order. Returns {key: [ms per round]}."""
    for _, prepare, action in jobs:
        if prepare:
            prepare()
        action()
    times = {key: [] for key, _, _ in jobs}
    for r in range(runs):
        for i in range(len(jobs)):
            key, prepare, action = jobs[(r + i) % len(jobs)]
            if prepare:
                prepare()
            times[key].append(timed(action))
    return times


class Table:
    def __init__(self, compare):
        self.compare = compare
        self.rows = []

    def add(self, operation, count, locale, mine, floor, other=None, paired=True):
        """mine, floor, other: ms per round. Against the other build the ratio
        is the median of the rounds' ratios when `paired`, else the ratio of
        the medians (for differences, which can be near zero or below)."""
        row = [operation, f"{count:,}", locale, statistics.median(mine), statistics.median(floor)]
        row.append(row[3] / row[4])
        if self.compare:
            row.append(statistics.median(other))
            row.append(statistics.median(o / m for o, m in zip(other, mine)) if paired
                       else row[-1] / row[3])
        self.rows.append(row)

    def print(self, out):
        heads = ["operation", "books", "locale", "median ms", "floor ms", "ratio"]
        if self.compare:
            heads += ["other ms", "other/this"]
        cells = [heads] + [[c if isinstance(c, str) else (f"{c:.2f}" if c < 100 else f"{c:.1f}")
                            for c in row] for row in self.rows]
        widths = [max(len(r[i]) for r in cells) for i in range(len(heads))]
        for r in cells:
            text = [r[i].ljust(widths[i]) if i < 3 else r[i].rjust(widths[i])
                    for i in range(len(heads))]
            print("  ".join(text).rstrip(), file=out)


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} cores, Linux {platform.release()}"


def file_system(path):
    done = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = done.stdout.split()
    return lines[-1] if done.returncode == 0 and len(lines) > 1 else "unknown"


def shown(path):
    """A path as short as it reads well: relative when below the current folder."""
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(os.path.dirname(here), "build", "bookcat"))
    parser.add_argument("other", nargs="?", help="a second build, timed in the same rounds")
    parser.add_argument("--sizes", type=int, nargs="+", default=[0, 1000, 100000, 1000000],
                        help="catalogue sizes in books (0: start and quit only)")
    parser.add_argument("--runs", type=int, default=7, help="timed rounds per operation")
    parser.add_argument("--dir", default=os.environ.get("BOOKCAT_BENCH_DIR", tempfile.gettempdir()),
                        help="where the catalogues are made")
    parser.add_argument("--only", nargs="+", choices=OPERATIONS, default=list(OPERATIONS),
                        help="the operations timed")
    parser.add_argument("--wine-prefix", help="the wine prefix of a Windows build "
                        "(default: wineprefix beside the .exe)")
    parser.add_argument("--json", help="also write the figures to this file as JSON "
                        "(for bench/figures.py)")
    args = parser.parse_args()

    binaries = [os.path.abspath(args.binary)]
    if args.other:
        binaries.append(os.path.abspath(args.other))
    for b in binaries:
        if not os.access(b, os.X_OK):
            raise SystemExit(f"{b} is not an executable; build first: "
                             "cmake -S . -B build && cmake --build build -j")
    this = binaries[0]
    if this.endswith(".exe"):
        raise SystemExit("the first build is the one the catalogues are made with: "
                         "give the Windows build second")
    wine = None
    if any(b.endswith(".exe") for b in binaries):
        wine = Wine(args.wine_prefix or os.path.join(os.path.dirname(binaries[-1]), "wineprefix"))
        wine.start()
    table = Table(len(binaries) > 1)
    # (locale, ms per round) of the empty program under wine.
    empty = []
    # (count, operation, C ms, its start-up spread, C.UTF-8 ms, its spread),
    # beyond start-up
    beyond = []
    # The start of an empty catalogue is mostly the login's hash: it is held
    # against the reference implementation of Argon2 hashing the same
    # password at the same cost, its four lanes on four threads, a whole
    # process too (build/bench/argon2_reference, built where the machine has
    # libargon2-dev; Debian's argon2 command checks each hash it makes
    # again, so it costs two).
    # (locale, start and quit ms, the reference's ms)
    hashed = []
    hash_peer = None
    reference = os.path.join(os.path.dirname(this), "bench", "argon2_reference")
    if os.access(reference, os.X_OK):
        hash_peer = [reference, "bookcat salt 16b"]
    elif 0 in args.sizes and "start" in args.only:
        print(f"no {shown(reference)} (it needs libargon2-dev): the hash's peer is not timed",
              file=sys.stderr)
    root = tempfile.mkdtemp(prefix="bookcat-whole-", dir=args.dir)
    fs = file_system(root)
    empty_exe = empty_program(root) if wine and 0 in args.sizes and "start" in args.only else None
    started = time.time()
    try:
        for count in args.sizes:
            print(f"{count:,} books: building the catalogue", file=sys.stderr)
            c = Catalogue(root, count, this)
            for locale in LOCALES if "start" in args.only else ():
                print(f"{count:,} books: start and quit, {locale}", file=sys.stderr)
                jobs = []
                for i, b in enumerate(binaries):
                    argv, env = launch(b, locale, wine)
                    jobs.append((i, None, lambda argv=argv, env=env: run(argv, c.folder, c.quit, env)))
                jobs.append(("floor", None, lambda: run(["cat", c.data], c.folder)))
                if count == 0 and hash_peer:
                    jobs.append(("hash", None, lambda: run(hash_peer, c.folder, c.password)))
                if count == 0 and empty_exe:
                    argv, env = launch(empty_exe, "C", wine)
                    jobs.append(("empty", None,
                                 lambda argv=argv, env=env: run(argv, c.folder, c.quit, env)))
                t = measure(jobs, args.runs)
                table.add("start and quit", count, locale, t[0], t["floor"], t.get(1))
                if "empty" in t:
                    empty.append((locale, t["empty"]))
                if "hash" in t:
                    hashed.append((locale, statistics.median(t[0]), statistics.median(t["hash"]),
                                   min(t[0]), min(t["hash"])))
            if count == 0:
                continue

            for key, name, answers, change in (("insert", "insert one book", c.insert, 1),
                                               ("delete", "delete one book", c.delete, -1)):
                if key not in args.only:
                    continue
                print(f"{count:,} books: {name}", file=sys.stderr)

                def program(b, answers=answers, change=change, name=name):
                    argv, env = launch(b, "C", wine)
                    run(argv, c.folder, answers, env)
                    if os.path.getsize(c.data) != (count + change) * IMAGE_SIZE:
                        raise SystemExit(f"{b}: {name} left text.txt of the wrong size")

                def floor():
                    run(["cp", c.data, c.copy], c.folder)
                    run(["sync", c.copy], c.folder)

                def unlink_copy():
                    if os.path.exists(c.copy):
                        os.unlink(c.copy)

                def prepare_floor():
                    restore(c.pristine, c.data)
                    unlink_copy()

                jobs = [(i, lambda: restore(c.pristine, c.data), lambda b=b: program(b))
                        for i, b in enumerate(binaries)]
                jobs.append(("floor", prepare_floor, floor))
                t = measure(jobs, args.runs)
                restore(c.pristine, c.data)
                table.add(name, count, "C", t[0], t["floor"], t.get(1))
                unlink_copy()

            figures = {}
            # Both consoles in the same rounds, so that the load of the
            # machine falls on the GBK and the UTF-8 listing alike.
            locales = LOCALES if "listing" in args.only else ()
            printed = {locale: c.capture_listing(this, locale) for locale in locales}
            for place, operation in PLACES if locales else ():
                print(f"{count:,} books: {operation}", file=sys.stderr)
                jobs = []
                for locale in locales:
                    for i, b in enumerate(binaries):
                        argv, env = launch(b, locale, wine)
                        jobs.append((("listing", locale, i), None,
                                     to_place(argv, c.folder, c.listing, env, place)))
                        jobs.append((("quit", locale, i), None,
                                     to_place(argv, c.folder, c.quit, env, place)))
                    jobs.append((("floor", locale), None,
                                 to_place(["cat", printed[locale]], c.folder, None, None, place)))
                t = measure(jobs, args.runs)
                for locale in locales:
                    listing = [t[("listing", locale, i)] for i in range(len(binaries))]
                    rest = [[a - q for a, q in zip(t[("listing", locale, i)],
                                                   t[("quit", locale, i)])]
                            for i in range(len(binaries))]
                    other = len(binaries) > 1
                    floor = t[("floor", locale)]
                    table.add(operation, count, locale, listing[0], floor,
                              listing[1] if other else None)
                    table.add("  beyond start-up", count, locale, rest[0], floor,
                              rest[1] if other else None, paired=False)
                    figures[(place, locale)] = (statistics.median(rest[0]),
                                                spread(t[("quit", locale, 0)]),
                                                os.path.getsize(printed[locale]))
            for path in printed.values():
                os.unlink(path)
            for place, operation in PLACES if figures else ():
                beyond.append((count, operation) + figures[(place, "C")] +
                              figures[(place, "C.UTF-8")])
            shutil.rmtree(c.folder)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if wine:
            wine.stop()

    print(f"bookcat whole-process benchmark, {time.strftime('%Y-%m-%d %H:%M', time.localtime(started))}")
    print(f"binary: {shown(this)}")
    if len(binaries) > 1:
        print(f"other:  {shown(binaries[1])}")
    print(f"machine: {machine()}; catalogues on {fs}")
    print(f"median of {args.runs} rounds; floors timed in the same rounds; "
          f"ratio = median ms / floor ms")
    print()
    table.print(sys.stdout)
    for locale, times in empty:
        print(f"\nan empty program under wine, beside start and quit in {locale}: "
              f"{statistics.median(times):.1f} ms (best {min(times):.1f} ms)")
    for locale, start_ms, hash_ms, start_best, hash_best in hashed:
        print(f"\nstart and quit, empty catalogue, {locale}: {start_ms:.1f} ms against "
              f"{hash_ms:.1f} ms for the reference implementation's Argon2id on 4 threads "
              f"alone, ratio {start_ms / hash_ms:.2f} (aim: within 1.2); the best rounds "
              f"{start_best:.1f} against {hash_best:.1f} ms, ratio {start_best / hash_best:.2f}")
    if beyond:
        print()
        print("listing beyond start-up, C.UTF-8 against C (UTF-8 console against GBK):")
        for count, operation, gbk_ms, gbk_spread, gbk_bytes, utf8_ms, utf8_spread, utf8_bytes \
                in beyond:
            # A difference no larger than the spread of the start-up it was
            # taken from is noise, not a cost.
            clear = gbk_ms > gbk_spread and utf8_ms > utf8_spread
            ratio = f"ratio {utf8_ms / gbk_ms:.2f}" if clear else \
                "no ratio: within the spread of start-up"
            print(f"  {count:>9,} books, {operation + ':':21} {utf8_ms:6.1f} ms against "
                  f"{gbk_ms:6.1f} ms, {ratio}")
            if clear:
                # Per byte printed: a UTF-8 console gets three bytes for a
                # Chinese character where GBK gets two.
                utf8_ns, gbk_ns = utf8_ms * 1e6 / utf8_bytes, gbk_ms * 1e6 / gbk_bytes
                print(f"  {'':>9}        {'per byte printed:':21} {utf8_ns:6.2f} ns against "
                      f"{gbk_ns:6.2f} ns, ratio {utf8_ns / gbk_ns:.2f} (aim: within 1.15)")
    print(f"\nrun time {time.time() - started:.0f} s")
    if args.json:
        import json
        heads = ["operation", "books", "locale", "median_ms", "floor_ms", "ratio", "other_ms",
                 "other_ratio"]
        with open(args.json, "w") as out:
            json.dump({"machine": machine(), "file_system": fs, "runs": args.runs,
                       "binaries": [shown(b) for b in binaries],
                       "rows": [dict(zip(heads, row)) for row in table.rows],
                       "wine_empty": [{"locale": locale, "ms": statistics.median(times),
                                       "best_ms": min(times)} for locale, times in empty],
                       "hashed": [dict(zip(["locale", "start_ms", "hash_ms", "start_best_ms",
                                            "hash_best_ms"], h)) for h in hashed],
                       "beyond": [dict(zip(["books", "operation", "gbk_ms", "gbk_spread",
                                            "gbk_bytes", "utf8_ms", "utf8_spread", "utf8_bytes"], b))
                                  for b in beyond]}, out, indent=1)


if __name__ == "__main__":
    main()
