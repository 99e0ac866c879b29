#!/usr/bin/python3
"""The Windows package's manuals, and its README.txt, hold no POSIX shell
command.

    windows_manuals.py ZIP_OR_HTML...
    windows_manuals.py --pages SOURCE_DIR OUTPUT_DIR CMAKE

The second form first makes the manuals from doc/*.1 and doc/zh_CN/*.1 as
the Windows package does (cmake/windows_manual.cmake, with mandoc), into
OUTPUT_DIR; it exits 77 (skipped) when mandoc is not installed, except
under CI, which installs it (the windows: line of scripts/packages).

Reads each HTML manual (every manual/*.html of a .zip given, and its
README.txt), as a browser shows it, or a text file's lines, its commands
being those indented by eight blanks or more, and fails naming each line that a Command Prompt would not take
as a user types it: a POSIX shell's command (bash, rm, cp, printf, man, grep
...) at the start of a line of an example or of a command in bold, and
anywhere a home folder (~/), a command substitution ($(...)), a variable
set before a command (LC_ALL=...), a POSIX path (/dev/, /usr/, /etc/, /tmp/)
or a pipe into a POSIX tool. Exits 0 when every manual is clean, 1 with the
lines otherwise.
"""

import glob
import html
import html.parser
import os
import re
import shutil
import subprocess
import sys
import zipfile

SKIPPED = 77

COMMANDS = {"bash", "sh", "rm", "cp", "mv", "ls", "cat", "grep", "printf", "echo", "chmod", "man", "sudo", "apt", "apt-get", "export", "libreoffice", "ln", "touch",
            "locale", "ulimit", "clear"}
ANYWHERE = [
    (re.compile(r"(^|[\s(\"'])~/"), "a home folder as a POSIX shell writes it"),
    (re.compile(r"\$\("), "a command substitution"),
    (re.compile(r"(?<!set)(^|\s)[A-Z_]+=\S+\s+\S"), "a variable set before a command"),
    (re.compile(r"\bmkdir -p\b"), "mkdir as a POSIX shell's"),
    (re.compile(r"(^|[\s(\"'])/(dev|usr|etc|tmp|proc)/"), "a POSIX path"),
    (re.compile(r"\|\s*(grep|sed|awk|less|head|tail|sort)\b"), "a pipe into a POSIX tool"),
    (re.compile(r"(^|\s)'[^'\s]+'(\s|$)"), "an argument in single quotes"),
]


class Commands(html.parser.HTMLParser):
    """Collects the text of <pre> blocks by line, and of <b> and <code>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = {"pre": 0, "b": 0, "code": 0}
        self.pieces = []  # (kind, text)
        self.text = []

    def handle_starttag(self, tag, attrs):
        if tag in self.depth:
            self.depth[tag] += 1
            self.text.append("")

    def handle_endtag(self, tag):
        if tag in self.depth and self.depth[tag] > 0:
            self.depth[tag] -= 1
            text = self.text.pop() if self.text else ""
            if self.text:
                self.text[-1] += text
            self.pieces.append((tag, text))

    def handle_data(self, data):
        if self.text:
            self.text[-1] += data


def plain_text(page):
    text = re.sub(r"<[^>]+>", "", page)
    return html.unescape(text)


def faults(name, page):
    found = []
    parser = Commands()
    if name.endswith(".txt"):
        parser.pieces = [("an indented command", line) for line in page.splitlines()
                         if line.startswith(" " * 8)]
        page = html.escape(page)
    else:
        parser.feed(page)
    for kind, text in parser.pieces:
        for line in text.splitlines():
            words = line.strip().split()
            if words and words[0] in COMMANDS:
                found.append("%s: a POSIX command in %s: %s" % (name, kind, line.strip()))
    # The text as one line, so that a line break between words hides nothing.
    text = " ".join(plain_text(page).split())
    for pattern, what in ANYWHERE:
        for match in pattern.finditer(text):
            found.append("%s: %s: ...%s..." % (name, what, text[max(0, match.start() - 30):match.end() + 30]))
    return found


def windows_pages(source, output, cmake):
    """The Windows HTML manuals made from the pages; their paths."""
    mandoc = shutil.which("mandoc")
    if mandoc is None:
        if os.environ.get("CI") == "true":
            raise SystemExit("mandoc is not installed, and CI needs it")
        print("mandoc is not installed; skipped")
        sys.exit(SKIPPED)
    made = []
    for page in sorted(glob.glob(os.path.join(source, "doc", "*.1")) +
                       glob.glob(os.path.join(source, "doc", "zh_CN", "*.1"))):
        folder = "zh_CN" if os.path.basename(os.path.dirname(page)) == "zh_CN" else ""
        html_path = os.path.join(output, "manual", folder,
                                 os.path.basename(page)[:-2] + ".html")
        subprocess.run([cmake, "-DMANDOC=" + mandoc, "-DSOURCE=" + page, "-DOUTPUT=" + html_path,
                        "-P", os.path.join(source, "cmake", "windows_manual.cmake")], check=True)
        made.append(html_path)
    return made + [os.path.join(source, "doc", "windows", "README.txt")]


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    paths = sys.argv[1:]
    if paths[0] == "--pages":
        if len(paths) != 4:
            raise SystemExit(__doc__)
        paths = windows_pages(*paths[1:])
    found = []
    pages = 0
    for path in paths:
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                for member in archive.namelist():
                    if re.search(r"/manual/(zh_CN/)?[^/]+\.html$|/README\.txt$", member):
                        pages += 1
                        found += faults(member, archive.read(member).decode("utf-8-sig"))
        else:
            pages += 1
            with open(path, encoding="utf-8-sig") as f:
                found += faults(path, f.read())
    for fault in found:
        print(fault)
    if pages == 0:
        print("no manual found in " + " ".join(paths))
        return 1
    print("%d manuals read, %d lines a Command Prompt would not take" % (pages, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
