#!/usr/bin/python3
"""Makes doc/catalogue.png, the README's picture of the HTML catalogue: the
sample catalogue (examples/text.txt) exported in Chinese, opened in Debian's
chromium, headless, sorted by title, the whole page at 1,000 pixels wide.

    doc/catalogue_picture.py [BOOKCAT_EXPORT]     (default build/bookcat-export)
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
export = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build", "bookcat-export"))
folder = tempfile.mkdtemp(prefix="bookcat-picture-")
try:
    shutil.copy(os.path.join(top, "examples", "text.txt"), folder)
    subprocess.run([export, "-o", "catalogue.html", "--title", "第二中学图书馆馆藏"], cwd=folder,
                   check=True, env=dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE="zh_CN"))
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                     "--window-size=1000,900", "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    try:
        driver.get("file://" + os.path.join(folder, "catalogue.html"))
        driver.find_element(By.CSS_SELECTOR, "th button[data-column='1']").click()
        driver.execute_script("document.activeElement.blur()")
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.set_window_size(1000, height + 20)
        shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                      {"format": "png", "captureBeyondViewport": True})
    finally:
        driver.quit()
    with open(os.path.join(top, "doc", "catalogue.png"), "wb") as out:
        out.write(base64.b64decode(shot["data"]))
finally:
    shutil.rmtree(folder, ignore_errors=True)
