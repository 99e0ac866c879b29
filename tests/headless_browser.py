"""Debian's chromium, headless, driven by selenium, as the HTML catalogue's
test and its benchmark start it. The programs are found from
BOOKCAT_CHROMIUM and BOOKCAT_CHROMEDRIVER, else on PATH; the flags keep
chromium from reaching for a network this machine does not have, and
--no-sandbox is given only to root, whom chromium will not run sandboxed."""

import os
import shutil

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = os.environ.get("BOOKCAT_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = (
    os.environ.get("BOOKCAT_CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
)


def browser_start(profile, logs=False):
    """A new browser on a fresh profile folder; with `logs`, its console and
    network events kept for the driver's get_log."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,1000"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if logs:
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)
