#!/usr/bin/env python3
"""velcor-line's page in headless Chromium (selenium + chromedriver).

Checks: the page goes live; each station's figures for today and the totals
equal the yield computed from velcor-cli's own listing of the records; a
search by serial number finds its chip; a code with markup shows as the text
it is and runs nothing; new records appear without a reload; the page stays
under 1 MB transferred; each panel's question asked on its own, one at a
time; both languages. Screenshots go to LINE_SHOTS.
"""
import json
import os
import subprocess
import sys
from datetime import datetime, timezone

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BASE = os.environ["LINE_BASE"]
def cli_records(text):
    """The records of `velcor-cli records --format json`: one JSON object a line, the records as "record" events."""
    return [r for r in (json.loads(l) for l in text.splitlines() if l.startswith("{")) if r.get("event") == "record"]


RECORDS = cli_records(open(os.environ["LINE_RECORDS"]).read())
MARKUP = os.environ["LINE_MARKUP"]
SHOTS = os.environ["LINE_SHOTS"]


def yield_text(ok, total):
    return "%.1f%%" % (100.0 * ok / total) if total else "-"


def today_local_midnight_utc():
    now = datetime.now().astimezone()
    return now.replace(hour=0, minute=0, second=0, microsecond=0).astimezone(timezone.utc)


def expected(records):
    """Per station and overall (ok, total) of today's records, as velcor-cli lists them."""
    since = today_local_midnight_utc()
    per = {}
    for r in records:
        started = datetime.strptime(r["started_at"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)
        if started < since:
            continue
        ok, total = per.get(r["station"], (0, 0))
        per[r["station"]] = (ok + (r["outcome"] == "ok"), total + 1)
    return per


def main():
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--window-size=1366,768", "--disable-gpu", "--disable-dev-shm-usage",
              "--no-first-run", "--lang=en-GB"):
        opts.add_argument(a)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    # The office screen: a 1366x768 viewport, whatever the headless window's frame takes.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": False})
    try:
        run(driver)
    finally:
        driver.quit()


def wait(driver, what, cond, timeout=30):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.25).until(lambda d: cond(d))
    except Exception:
        state = driver.execute_script("return document.getElementById('state').textContent")
        driver.save_screenshot(os.path.join(SHOTS, "line-failed.png"))
        raise AssertionError("%s (page state: %s)" % (what, state))


def figures(driver):
    """The station cards' figures and the totals as the page shows them."""
    return driver.execute_script("""
        const out = {total: document.getElementById('today-total').textContent,
                     ok: document.getElementById('today-ok').textContent,
                     yield: document.getElementById('today-yield').textContent, stations: {}};
        for (const c of document.querySelectorAll('#stations .card')) {
          const dd = c.querySelector('dd.today');
          out.stations[c.dataset.station] = [Number(dd.dataset.ok), Number(dd.dataset.total), dd.dataset.yield];
        }
        return out;""")


def check_figures(driver, records):
    want = expected(records)
    ok = sum(v[0] for v in want.values())
    total = sum(v[1] for v in want.values())
    wanted = {"total": str(total), "ok": str(ok), "yield": yield_text(ok, total),
              "stations": {s: [o, t, yield_text(o, t)] for s, (o, t) in want.items()}}
    try:
        wait(driver, "figures", lambda d: figures(d) == wanted, 20)
    except AssertionError:
        raise AssertionError("page shows %s, velcor-cli's records give %s" % (figures(driver), wanted))
    return total


def run(driver):
    driver.get(BASE)
    wait(driver, "the page goes live", lambda d: d.find_element(By.ID, "state").get_attribute("data-state") == "live")
    assert driver.execute_script("return typeof Chart") == "function", "Chart.js did not load from the program"
    total = check_figures(driver, RECORDS)
    print("figures: %d chips today, as velcor-cli lists them" % total)

    # The markup code: in the newest records as text, nothing ran.
    def markup_cells(d):
        return d.execute_script(
            "return [...document.querySelectorAll('#recent-table td.code')].map(c => c.textContent)")
    wait(driver, "the markup record in the newest records", lambda d: MARKUP in markup_cells(d))
    assert driver.execute_script("return window.__pwned === undefined"), "markup from the records ran"
    assert not driver.find_elements(By.CSS_SELECTOR, "#recent-table img, #recent-table script"), "markup became elements"
    assert driver.execute_script("return document.documentElement.scrollWidth") <= 1366, "wider than 1366 px"
    driver.save_screenshot(os.path.join(SHOTS, "line-en.png"))

    # Search by serial number: the chip with that number, its station and socket.
    chip = next(r for r in RECORDS if r["serial_number"] is not None)
    box = driver.find_element(By.ID, "search-q")
    box.clear()
    box.send_keys(str(chip["serial_number"]))
    driver.find_element(By.CSS_SELECTOR, "#search-form button").click()
    def hits(d):
        # In one step (the table is replaced when an answer comes), as textContent: the text
        # as put in (a soft line break of a long code is not part of it).
        return d.execute_script("return [...document.querySelectorAll('#search-table tbody tr')]"
                                ".map(tr => [...tr.cells].map(td => td.textContent))")
    wait(driver, "search results", lambda d: len(hits(d)) > 0)
    row = hits(driver)[0]
    assert row[1] == chip["station"] and row[2] == "C%d" % chip["channel"] and row[4] == str(chip["serial_number"]), row
    assert row[6] == chip["sha256_main"][:16], row
    # And by the markup code: found, shown as text.
    box.clear()
    box.send_keys(MARKUP)
    driver.find_element(By.CSS_SELECTOR, "#search-form button").click()
    wait(driver, "search by code", lambda d: any(h[5] == MARKUP for h in hits(d)))
    assert driver.execute_script("return window.__pwned === undefined"), "markup from a search ran"
    driver.find_element(By.ID, "search-close").click()

    # New records without a reload: a marker in the page survives.
    driver.execute_script("window.__noReload = 42;")
    subprocess.run(os.environ["LINE_MORE"], shell=True, check=True, timeout=150)
    records = cli_records(subprocess.run(
        [os.environ["LINE_CLI"], "--app-dir", os.environ["LINE_WORK"], "--records", os.environ["LINE_URL"],
         "records", "--format", "json"], check=True, capture_output=True, timeout=60, text=True).stdout)
    assert len(records) == len(RECORDS) + 2, (len(records), len(RECORDS))
    newer = check_figures(driver, records)
    assert newer == total + 2, (newer, total)
    assert driver.execute_script("return window.__noReload") == 42, "the page reloaded"
    wait(driver, "new rows marked", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#recent-table tr.new")) >= 2)
    print("new records shown without a reload")

    # Under 1 MB transferred, nothing from another origin.
    sizes = driver.execute_script("""
        const e = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
        return e.map(x => [x.name, x.transferSize || x.encodedBodySize || 0]);""")
    page = sum(s for n, s in sizes if not n.startswith(BASE + "api/"))
    assert page < 1024 * 1024, ("page weight", page, sizes)
    foreign = [n for n, _ in sizes if not n.startswith(BASE)]
    assert not foreign, foreign
    print("page: %d bytes without the API answers" % page)

    # A question a panel, one at a time: the page never asks the combined
    # overview, and none of its polling questions overlaps another.
    polls = driver.execute_script("""
        return performance.getEntriesByType('resource').filter(x => x.name.includes('/api/') && !x.name.includes('/api/search'))
          .map(x => [x.name, x.startTime, x.responseEnd]).sort((a, b) => a[1] - b[1]);""")
    asked = {n[len(BASE):].split("?")[0] for n, _, _ in polls}
    assert "api/overview" not in asked, asked
    assert {"api/stations", "api/yield", "api/failures", "api/serials", "api/recent"} <= asked, asked
    overlaps = [(a[0], b[0]) for a, b in zip(polls, polls[1:]) if b[1] < a[2] - 1]
    assert not overlaps, ("questions asked at once", overlaps[:3])
    print("polls: %d questions, one at a time" % len(polls))

    # Chinese captions.
    driver.find_element(By.ID, "lang").click()
    wait(driver, "Chinese captions", lambda d: d.find_element(By.CSS_SELECTOR, "[data-t=todayYield]").text == "今日良率")
    check_figures(driver, records)
    driver.save_screenshot(os.path.join(SHOTS, "line-zh.png"))


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
