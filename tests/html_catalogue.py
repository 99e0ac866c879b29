#!/usr/bin/python3
"""The HTML catalogue in a real browser.

bookcat-export -o catalogue.html writes the page; Debian's chromium, headless
and driven through chromedriver by python3-selenium, opens it from the file
as a reader would. Every figure the page shows is checked against a model of
the catalogue made here: the count, the matches of searches in Chinese,
Latin letters of both cases and widths and numbers, the pinyin order of a
sort, an author's books, the pages, each figure's rows and totals, the rows
of the print view (print media emulated); hostile fields shown exactly as
they are in the CSV export, with no script run; no request beyond the file;
no console error; the keyboard alone; and axe-core, injected, finding no
serious or critical fault, in English and in Chinese.

    html_catalogue.py BOOKCAT_EXPORT AXE_JS [AXE_JS...]   (the first of them that is there)

Exits 77 (skipped) when chromium, chromedriver, selenium or axe-core is
missing (scripts/packages' browser: line, scripts/install-axe.sh); under CI
(CI=true) a missing one fails instead.
"""

import csv
import decimal
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import urllib.parse

from record_images import catalogue_bytes

SKIPPED = 77


def missing(what):
    print("html_catalogue.py: " + what, file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)


try:
    from headless_browser import CHROMIUM, DRIVER, browser_start
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    missing("python3-selenium is not installed (scripts/packages, browser:)")

EXPORT = sys.argv[1]
AXE = next((path for path in sys.argv[2:] if os.path.isfile(path)), sys.argv[2])
for program in (CHROMIUM, DRIVER):
    if not os.access(program, os.X_OK):
        missing(program + " is not installed (scripts/packages, browser:)")
if not os.path.isfile(AXE):
    missing(AXE + " is missing: run bash scripts/install-axe.sh")

WIDTHS = [None, 20, 8, None, 50, 8, 10]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED: " + what, file=sys.stderr)


# The books. A field is text (stored in GB18030) or bytes as they are.
SPECIAL = [
    (1, "阿Q正传", "鲁迅", 242, "人民文学出版社", "1981.01", "0.73"),
    (2, "边城", "沈从文", 246, "北岳文艺出版社", "2002.01", "14.00"),
    (3, "春", "巴金", 246, "人民文学出版社", "1981.05", "１６.４"),
    (4, "大海", "冰心", 101, "", "19xx", "1,000"),
    (5, "鹅", "骆宾王", 101, "中华书局", "", ""),
    (6, "飞鸟集", "泰戈尔", 102, "上海译文出版社", "２０２０", "￥9"),
    (7, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70"),
    (8, "家", "巴金", 246, "人民文学出版社", "1981.05", "16.40"),
    (9, "骆驼祥子", "老舍", 246, "人民文学出版社", "1955.01", "15.00"),
    (10, "呐喊", "鲁迅", 246, "人民文学出版社", "1973.03", "12.50"),
    (11, "围城", "钱钟书", 246, "人民文学出版社", "1991.02", "19.80"),
    (12, "子夜", "茅盾", 246, "人民文学出版社", "1933.01", "9999999999"),
    (13, "The Old Man", "Hemingwa", 813, "Scribner", "1952.09", "12.345"),
    (14, "Old Songs", "Smith", 813, "Ｏｘｆｏｒｄ　Ｐｒｅｓｓ", "1999.10", "8"),
    (15, "ｶﾀｶﾅ入门", "山田", 813, "ｶﾀｶﾅ出版", "2010.04", "30."),
    (242, "242号房间", "佚名", 1007, "群众出版社", "2001.01", "9.9"),
    (1007, "第1007夜", "佚名", 5, "群众出版社", "2001.01", "9.90"),
    (-7, "负数", "佚名", -242, "群众出版社", "2001.01", "0.001"),
    # Hostile fields: markup, a script's end, the lines ends of JavaScript,
    # quotes and escapes, controls, bytes that do not decode, full width.
    (666, "</script><b>x</b>", "<i>&amp;", 1, "<img src=x onerror=window.bad=1>",
     "\u2028\u2029", "\"'\\u003c"),
    (667, b"\xffabc\x81", "a\rb\nc\td", 1, "<!--<script>window.bad=2</script>", "&lt;", "<"),
    (668, "x" * 20, "y" * 8, 1, "z" * 50, "1" * 8, "2" * 10),
]
CHINESE_IN_PINYIN = ["阿Q正传", "边城", "春", "大海", "鹅", "飞鸟集", "红楼梦", "家", "骆驼祥子",
                     "呐喊", "围城", "子夜"]

# Ten presses with many books each, at counts no other press reaches, so
# that the largest ten are these whatever the order of equal counts.
PRESSES = [("作家出版社", 40), ("科学出版社", 35), ("商务印书馆", 30), ("三联书店", 26),
           ("译林出版社", 22), ("岳麓书社", 19), ("重庆出版社", 16), ("外文出版社", 13),
           ("Penguin", 11), ("海豚出版社", 9)]
AUTHORS = ["鲁迅", "巴金", "老舍", "茅盾", "冰心", "Smith", "ｓｍｉｔ"]


def generated():
    books = []
    i = 0
    for press, many in PRESSES:
        for _ in range(many):
            price = "非卖品" if i % 13 == 0 else "" if i % 17 == 0 else "%d.%02d" % (i * 37 % 500, i % 100)
            date = "%d.%02d" % (1950 + i * 7 % 70, 1 + i % 12)
            books.append((2000 + i, "书目%d" % i, AUTHORS[i % len(AUTHORS)], 242 if i % 29 == 0 else i % 17,
                          press, date, price))
            i += 1
    return books


BOOKS = SPECIAL + generated()




def run_export(folder, arguments, language=None):
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    environment.pop("LANGUAGE", None)
    if language:
        environment["LANGUAGE"] = language
    done = subprocess.run([EXPORT] + arguments, cwd=folder, env=environment, capture_output=True)
    return done


# The page's rules, as a reader is told them.
WIDE = re.compile("[\u3000\uFF01-\uFFEF]")


def fold(text):
    return (unicodedata.normalize("NFKC", text) if WIDE.search(text) else text).lower()


def search_model(rows, query):
    query = fold(query.strip())
    if query == "":
        return [row[0] for row in rows]
    number = int(query) if re.fullmatch(r"[+-]?[0-9]{1,10}", query) else None
    return [row[0] for row in rows
            if query in fold(row[1] + "\n" + row[2] + "\n" + row[4]) or number in (row[0], row[3])]


def price_of(text):
    found = re.fullmatch(r"([0-9]{1,10})(?:\.([0-9]{0,9}))?", fold(text).strip())
    if not found:
        return None
    return decimal.Decimal(found.group(1) + "." + (found.group(2) or "0")), len(found.group(2) or "")


class Sum:
    def __init__(self):
        self.value = decimal.Decimal(0)
        self.digits = 0

    def add(self, price):
        self.value += price[0]
        self.digits = max(self.digits, price[1])

    def text(self):
        return "%.*f" % (max(2, self.digits), self.value)


def figures_model(rows, texts):
    total = Sum()
    odd = 0
    groups = {"class": {}, "decade": {}, "press": {}}
    for row in rows:
        price = price_of(row[6])
        if price is None:
            odd += 1
        else:
            total.add(price)
        year = re.match("[0-9]{4}", fold(row[5]))
        keys = {"class": row[3], "decade": int(year.group(0)) // 10 * 10 if year else "",
                "press": row[4]}
        for name, key in keys.items():
            books, value = groups[name].setdefault(key, [0, Sum()])
            groups[name][key][0] += 1
            if price is not None:
                value.add(price)
    figures = {}
    for name, found in groups.items():
        def order(item):
            key = item[0]
            if name == "decade":
                return (-item[1][0], key == "", key if key != "" else 0)
            return (-item[1][0], key if name == "class" else 0)
        ranked = sorted(found.items(), key=order)
        # The largest ten decades are shown in time, the books of no year last.
        top = ranked[:10] if name != "decade" else sorted(
            ranked[:10], key=lambda item: (item[0] == "", item[0] if item[0] != "" else 0))
        shown = []
        for key, (books, value) in top:
            label = (str(key) if name == "class" else
                     texts["no_year"] if key == "" and name == "decade" else
                     texts["decade"].replace("%s", str(key)) if name == "decade" else
                     texts["no_press"] if key == "" else key)
            shown.append((label, books, value.text()))
        if len(ranked) > 10:
            rest = Sum()
            books = 0
            for key, (many, value) in ranked[10:]:
                books += many
                rest.value += value.value
                rest.digits = max(rest.digits, value.digits)
            shown.append((texts["figure_rest"].replace("%s", str(len(ranked) - 10)), books, rest.text()))
        figures[name] = shown
    return {"books": len(rows), "value": total.text(), "odd": odd, "groups": figures}


def rows_shown(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#rows tr'), r =>"
         " Array.from(r.cells, c => c.textContent)).filter(r => r.length === 7);")


def count_shown(driver):
    return int(driver.find_element(By.ID, "count").get_attribute("data-count"))


def search(driver, text):
    box = driver.find_element(By.ID, "search")
    box.clear()
    driver.execute_script("arguments[0].dispatchEvent(new Event('input'))", box)
    if text:
        box.send_keys(text)


def all_rows(driver):
    Select(driver.find_element(By.ID, "page-size")).select_by_visible_text("500")
    return rows_shown(driver)


def run_axe(driver, what):
    with open(AXE, encoding="utf-8") as source:
        driver.execute_script(source.read())
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations),"
        " e => done([{id: 'axe failed', impact: 'critical', help: String(e), nodes: []}]));")
    faults = [v for v in result if v["impact"] in ("serious", "critical")]
    for fault in faults:
        print("axe (%s): %s %s: %s on %s" % (what, fault["impact"], fault["id"], fault["help"],
                                            [n["target"] for n in fault["nodes"]][:3]), file=sys.stderr)
    check(not faults, "axe finds no serious or critical fault (%s)" % what)


def check_quiet(driver, url, what):
    """No console error and no request but the file itself."""
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    check(not errors, "no console error (%s): %s" % (what, errors))
    requested = set()
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        # Those of the page; the browser's own pages ask for theirs.
        if (message["method"] == "Network.requestWillBeSent" and
                message["params"].get("documentURL") == url):
            requested.add(message["params"]["request"]["url"])
    check(requested <= {url}, "no request beyond the file (%s): %s" % (what, requested - {url}))


def open_page(driver, path):
    """Opens the file, the browser's log of what came before left behind."""
    driver.get_log("browser")
    driver.get_log("performance")
    url = "file://" + urllib.parse.quote(path)
    driver.get(url)
    WebDriverWait(driver, 20).until(
        lambda d: d.execute_script("return document.body.dataset.figures === 'drawn'"))
    return url


def english_page(driver, folder, rows):
    url = open_page(driver, os.path.join(folder, "catalogue.html"))
    WebDriverWait(driver, 20).until(
        lambda d: d.execute_script("return document.body.dataset.figures === 'drawn'"))
    texts = driver.execute_script("return JSON.parse(document.getElementById('texts').textContent)")
    check(driver.execute_script("return document.documentElement.lang") == "en", "lang is en")
    check(driver.title == "Library catalogue", "the default title: " + driver.title)

    # The embedded books are the CSV export's rows, field by field.
    data = driver.execute_script("return JSON.parse(document.getElementById('books-data').textContent)")
    embedded = [data[i:i + 7] for i in range(0, len(data), 7)]
    check(embedded == rows, "the page holds the CSV export's fields")

    # The count, the first page in the catalogue's order, the next page.
    check(count_shown(driver) == len(rows), "the count is the catalogue's")
    check(texts["count_all"].replace("%s", str(len(rows))) ==
          driver.find_element(By.ID, "count").text, "the count says how many")
    first = rows_shown(driver)
    check([int(r[0]) for r in first] == [r[0] for r in rows[:50]], "the first page in file order")
    driver.find_element(By.ID, "page-next").click()
    check([int(r[0]) for r in rows_shown(driver)] == [r[0] for r in rows[50:100]], "the next page")
    driver.find_element(By.ID, "page-first").click()

    # Hostile fields shown as typed, and nothing of them run.
    by_number = {r[0]: r for r in rows}
    shown = {int(r[0]): r for r in first}
    for number in (666, 667, 668):
        check(shown[number] == [str(v) for v in by_number[number]],
              "book %d shown as the CSV export has it: %r" % (number, shown[number]))
    check(shown[667][1] == "\ufffdabc\ufffd", "bytes that do not decode shown as U+FFFD")
    check(driver.execute_script(
        "return window.bad === undefined && document.querySelectorAll('main img, main b, main i,"
        " main script').length === 0"), "no markup of a field made, no script of one run")

    # Searches, each against the model, across all pages.
    for query in ("鲁迅", "人民文学", "old", "OLD MAN", "ｏｌｄ", "oxford", "ＰＲＥＳＳ", "press",
                  "カタカナ", "ｶﾀｶﾅ", "smith", "smit", "ＳＭＩＴ", "242", "１００７", "-242", "-7", "2001", "</script>",
                  "&amp;", "\u00e9", "书目1", "  巴金  "):
        search(driver, query)
        expected = search_model(rows, query)
        check(count_shown(driver) == len(expected),
              "search %r: %d found, %d expected" % (query, count_shown(driver), len(expected)))
        Select(driver.find_element(By.ID, "page-size")).select_by_visible_text("500")
        check([int(r[0]) for r in rows_shown(driver)] == expected, "search %r: the books" % query)
        Select(driver.find_element(By.ID, "page-size")).select_by_visible_text("50")
    search(driver, "")

    # Sorting: Chinese titles in pinyin order, both ways; numbers by value.
    title = driver.find_element(By.CSS_SELECTOR, "th button[data-column='1']")
    title.click()
    titles = [r[1] for r in all_rows(driver)]
    check([t for t in titles if t in CHINESE_IN_PINYIN] == CHINESE_IN_PINYIN,
          "titles in pinyin order: %s" % [t for t in titles if t in CHINESE_IN_PINYIN])
    check(title.find_element(By.XPATH, "..").get_attribute("aria-sort") == "ascending",
          "the sorted column says so")
    title.click()
    titles = [r[1] for r in all_rows(driver)]
    check([t for t in titles if t in CHINESE_IN_PINYIN] == CHINESE_IN_PINYIN[::-1],
          "titles in pinyin order, descending")
    driver.find_element(By.CSS_SELECTOR, "th button[data-column='0']").click()
    check([int(r[0]) for r in all_rows(driver)] == sorted(r[0] for r in rows), "numbers by value")
    # Prices that are numbers by value, then the rest.
    driver.find_element(By.CSS_SELECTOR, "th button[data-column='6']").click()
    prices = [price_of(r[6]) for r in all_rows(driver)]
    numbers = [p[0] for p in prices if p is not None]
    check(prices[:len(numbers)] == [p for p in prices if p is not None] and
          numbers == sorted(numbers), "prices by value, those that are no numbers after")

    # The print view: every book as sorted, no controls, the figures apart.
    driver.find_element(By.CSS_SELECTOR, "th button[data-column='1']").click()
    Select(driver.find_element(By.ID, "page-size")).select_by_visible_text("20")
    order = [int(r[0]) for r in all_rows(driver)]
    Select(driver.find_element(By.ID, "page-size")).select_by_visible_text("20")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    WebDriverWait(driver, 5).until(
        lambda d: d.execute_script("return document.querySelectorAll('#print-rows tr').length > 0"))
    printed = driver.execute_script(
        "return Array.from(document.querySelectorAll('#print-rows tr'), r => Number(r.cells[0].textContent))")
    check(printed == order, "the print view lists every book as sorted: %s... against %s..." %
          (printed[:5], order[:5]))
    for control in ("search", "pages", "books", "page-size"):
        check(not driver.find_element(By.ID, control).is_displayed(), "%s not printed" % control)
    check(driver.find_element(By.ID, "print-list").is_displayed(), "the shelf list printed")
    check(driver.execute_script(
        "return getComputedStyle(document.getElementById('figures')).breakBefore") == "page",
        "the figures on a page of their own")
    check(driver.execute_script(
        "return getComputedStyle(document.querySelector('#print-list thead')).display") ==
        "table-header-group", "the list's heading on each page")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    check(not driver.find_element(By.ID, "print-list").is_displayed(), "the shelf list only printed")

    # The figures against the model.
    model = figures_model(rows, texts)
    value = lambda id: driver.find_element(By.ID, id).get_attribute("data-value")
    check(int(value("total-books")) == model["books"], "the figures' books")
    check(value("total-value") == model["value"],
          "the total value: %s, expected %s" % (value("total-value"), model["value"]))
    check(int(value("total-not-numbers")) == model["odd"], "the prices that are not numbers")
    for name in ("class", "decade", "press"):
        shown = driver.execute_script(
            "return Array.from(document.querySelectorAll('#figure-%s tbody tr'), r =>"
            " [r.cells[0].textContent, Number(r.cells[1].dataset.value), r.cells[2].dataset.value])"
            % name)
        check([tuple(r) for r in shown] == model["groups"][name],
              "the figure by %s: %s, expected %s" % (name, shown, model["groups"][name]))
        check(sum(r[1] for r in shown) == len(rows), "the figure by %s counts every book" % name)
        bars = driver.execute_script(
            "return document.querySelectorAll('#figure-%s svg rect').length" % name)
        check(bars == len(shown), "the figure by %s has a bar for each row" % name)

    # An author clicked: all their books; then every book again.
    driver.find_element(By.CSS_SELECTOR, "th button[data-column='0']").click()
    driver.find_element(By.XPATH, "//tbody[@id='rows']//button[text()='鲁迅']").click()
    check(count_shown(driver) == sum(1 for r in rows if r[2] == "鲁迅"), "the author's books")
    check(driver.find_element(By.ID, "filter").is_displayed(), "the author's filter shown")
    driver.find_element(By.ID, "filter-clear").click()
    check(count_shown(driver) == len(rows), "every book again")
    press = driver.find_element(By.XPATH, "//tbody[@id='rows']//button[text()='群众出版社']")
    press.click()
    check(count_shown(driver) == sum(1 for r in rows if r[4] == "群众出版社"), "the press's books")
    driver.find_element(By.ID, "filter-clear").click()

    # The keyboard alone: Tab to the search, type, Tab to an author, Enter.
    driver.refresh()
    WebDriverWait(driver, 20).until(
        lambda d: d.execute_script("return document.body.dataset.figures === 'drawn'"))
    body = driver.find_element(By.TAG_NAME, "body")
    for _ in range(10):
        if driver.switch_to.active_element.get_attribute("id") == "search":
            break
        driver.switch_to.active_element.send_keys(Keys.TAB) if _ else body.send_keys(Keys.TAB)
    check(driver.switch_to.active_element.get_attribute("id") == "search", "Tab reaches the search")
    driver.switch_to.active_element.send_keys("老舍")
    check(count_shown(driver) == len(search_model(rows, "老舍")), "typed from the keyboard")
    for _ in range(30):
        driver.switch_to.active_element.send_keys(Keys.TAB)
        if driver.switch_to.active_element.get_attribute("class") == "link":
            break
    check(driver.switch_to.active_element.text == "老舍", "Tab reaches an author")
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    check(driver.find_element(By.ID, "filter").is_displayed() and
          count_shown(driver) == sum(1 for r in rows if r[2] == "老舍"), "Enter shows the author's books")

    run_axe(driver, "English")
    check_quiet(driver, url, "English")


def chinese_page(driver, folder, rows):
    url = open_page(driver, os.path.join(folder, "中文.html"))
    check(driver.execute_script("return document.documentElement.lang") == "zh-CN", "lang is zh-CN")
    title = "<i>馆藏</i> & \"书目\""
    check(driver.title == title, "the title as given: %r" % driver.title)
    check(driver.find_element(By.ID, "heading").text == title, "the heading as given")
    check(driver.find_element(By.ID, "count").text == "图书：%d" % len(rows),
          "the count in Chinese: " + driver.find_element(By.ID, "count").text)
    check(driver.find_element(By.CSS_SELECTOR, "label[for='search']").text == "检索", "the label in Chinese")
    run_axe(driver, "Chinese")
    check_quiet(driver, url, "Chinese")


def empty_page(driver, folder):
    """A catalogue of no books: said so, every figure zero, nothing failing."""
    url = open_page(driver, os.path.join(folder, "empty", "catalogue.html"))
    check(count_shown(driver) == 0, "no books counted")
    check(driver.find_element(By.ID, "rows").text == "The catalogue holds no books.",
          "an empty catalogue said so")
    check(driver.find_element(By.ID, "total-value").get_attribute("data-value") == "0.00",
          "an empty catalogue's value")
    search(driver, "鲁迅")
    check(count_shown(driver) == 0, "nothing found in an empty catalogue")
    check_quiet(driver, url, "empty")


def main():
    folder = tempfile.mkdtemp(prefix="bookcat-html-")
    try:
        with open(os.path.join(folder, "text.txt"), "wb") as out:
            out.write(catalogue_bytes(BOOKS))
        done = run_export(folder, ["-o", "catalogue.csv"])
        assert done.returncode == 0, done.stderr
        with open(os.path.join(folder, "catalogue.csv"), encoding="utf-8", newline="") as source:
            rows = list(csv.reader(source))[1:]
        rows = [[int(r[0]), r[1], r[2], int(r[3]), r[4], r[5], r[6]] for r in rows]
        done = run_export(folder, ["-o", "catalogue.html"])
        check(done.returncode == 0 and done.stderr == b"", "the English export: %r" % done.stderr)
        done = run_export(folder, ["-o", "中文.html", "--title", "<i>馆藏</i> & \"书目\""], "zh_CN")
        check(done.returncode == 0 and done.stderr == b"", "the Chinese export: %r" % done.stderr)
        os.mkdir(os.path.join(folder, "empty"))
        open(os.path.join(folder, "empty", "text.txt"), "wb").close()
        done = run_export(os.path.join(folder, "empty"), ["-o", "catalogue.html"])
        check(done.returncode == 0 and done.stderr == b"", "the empty export: %r" % done.stderr)
        with open(os.path.join(folder, "catalogue.html"), "rb") as page:
            html = page.read()
        data = html[html.index(b'id="books-data">'):]
        data = data[:data.index(b"</script>")]
        for needle in (b"<", b"\xe2\x80\xa8", b"\xe2\x80\xa9", b"\r"):
            check(needle not in data[len(b'id="books-data">'):], "%r escaped in the data" % needle)
        driver = browser_start(os.path.join(folder, "profile"), logs=True)
        try:
            english_page(driver, folder, rows)
            chinese_page(driver, folder, rows)
            empty_page(driver, folder)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if FAILURES:
        print("%d checks failed" % len(FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
