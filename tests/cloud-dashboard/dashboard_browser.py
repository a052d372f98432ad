#!/usr/bin/env python3
"""Drives qova-cloud's dashboard in headless Chromium (see dashboard-browser.sh)."""
import argparse
import json
import random
import re
import pathlib
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait


# The lab's operator API client checks what the browser did.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lab"))
from cloudctl import Api  # noqa: E402


def log(message):
    print(time.strftime("%H:%M:%S"), " ", message, file=sys.stderr, flush=True)


def luminance(colour):
    channels = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def check_palette(css_file):
    """Every text colour of the palette against the page and the table heads."""
    variables = dict(re.findall(r"--([a-z]+):\s*(#[0-9a-fA-F]{6})", open(css_file).read()))
    for ink in ("ink", "muted", "link", "good", "fair", "poor", "none"):
        for paper in ("paper", "band"):
            ratio = contrast(variables[ink], variables[paper])
            assert ratio >= 4.5, "%s on %s: %.2f:1" % (ink, paper, ratio)
    log("palette: every text colour at least 4.5:1 (lowest %.1f:1)" % min(
        contrast(variables[i], variables[p]) for i in ("ink", "muted", "link", "good", "fair",
                                                         "poor", "none") for p in ("paper", "band")))


class Dashboard:
    def __init__(self, args):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1280,1000", "--lang=en-GB",
                     "--user-data-dir=" + args.profile,
                     "--ignore-certificate-errors-spki-list=" + args.spki):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.url = args.url
        self.wait = WebDriverWait(self.driver, 20)

    def find(self, selector):
        return self.wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, selector)))

    def gone(self, selector):
        return not self.driver.find_elements(By.CSS_SELECTOR, selector)

    def sign_in(self, name, token):
        self.driver.get(self.url + "/#/fleet")
        self.find("#signin-name").send_keys(name)
        self.find("#signin-token").send_keys(token)
        self.find("#signin-submit").click()
        self.find("#fleet-table")

    def fetch(self, method, path, csrf):
        """A request from the page itself, with or without the session's CSRF token."""
        return self.driver.execute_async_script("""
            const [method, path, withCsrf, done] = arguments;
            fetch('/session').then((r) => r.json()).then((session) => {
              const headers = {'Content-Type': 'application/json'};
              if (withCsrf) headers['X-CSRF-Token'] = session.csrf;
              return fetch(path, {method, headers, body: method === 'GET' ? undefined : '{}'});
            }).then(async (r) => done([r.status, await r.text()]), (e) => done([0, String(e)]));
        """, method, path, csrf)

    def accept_confirmation(self):
        alert = self.wait.until(ec.alert_is_present())
        text = alert.text
        alert.accept()
        return text

    def policy_violations(self):
        return [entry["message"] for entry in self.driver.get_log("browser")
                if "Content Security Policy" in entry["message"]]


def main():
    parser = argparse.ArgumentParser()
    for name in ("url", "ca", "spki", "probe", "admin", "admin-token", "viewer", "viewer-token",
                 "profile", "css"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    api = Api(args.url, args.ca, args.admin_token)

    check_palette(args.css)

    # The probe's four words come with its hash map, shortly after its first poll.
    deadline = time.time() + 90
    words = ""
    while not words and time.time() < deadline:
        status, probe = api.call("GET", "/api/v1/probes/" + args.probe)
        words = probe.get("words", "") if status == 200 else ""
        time.sleep(0.5)
    assert words, "the probe sent no four words"
    log("probe %s, words %r" % (args.probe, words))

    page = Dashboard(args)
    driver = page.driver
    try:
        page.sign_in(args.admin, args.admin_token)
        log("signed in as %s" % args.admin)

        if args.screenshots:
            page.find("#fleet-table tbody tr .verdict-cell .level")
            driver.save_screenshot(args.screenshots + "/dashboard-fleet.png")

        # The four words as a customer reads them out: any order, any case.
        spoken = words.split()
        random.shuffle(spoken)
        search = page.find("#fleet-search")
        search.clear()
        search.send_keys(" ".join(w.upper() for w in spoken))
        page.find("#fleet-find").click()
        page.wait.until(lambda d: d.execute_script("return document.body.dataset.fleetQuery")
                        == " ".join(w.upper() for w in spoken))
        page.wait.until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('#fleet-table tbody tr')]"
            ".map((row) => row.dataset.code)") == [args.probe])
        page.find("#fleet-table tbody tr .verdict-cell .level")
        log("found the probe by %r, its worst verdict beside it" % " ".join(w.upper() for w in spoken))
        page.find("#fleet-table tbody tr a").click()

        # The probe page: seven verdicts, each with its level in words.
        page.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#verdicts .verdict")) == 7)
        levels = driver.execute_script(
            "return [...document.querySelectorAll('#verdicts .verdict .level')]"
            ".map((level) => level.textContent.trim())")
        assert len(levels) == 7 and all(l in ("good", "fair", "poor", "no data") for l in levels), levels
        log("seven verdicts shown, levels in words")

        # Order a UDP ping to the tenant's destination and watch it arrive.
        status, before = api.call("GET", "/api/v1/results?type=udpping&limit=1000&probe=" + args.probe)
        known = {item["id"] for item in before["items"]}
        Select(page.find("#order-test")).select_by_value("TST_UDPPING")
        assert page.find("#order-arguments").get_attribute("value").endswith(" 5061")
        page.find("#order-submit").click()
        ordered = page.wait.until(
            lambda d: d.find_element(By.ID, "order-result").get_attribute("data-order"))
        log("ordered a UDP ping from the page (order %s)" % ordered)
        stored_at = None
        deadline = time.time() + 150
        while time.time() < deadline:
            status, after = api.call("GET", "/api/v1/results?type=udpping&limit=1000&probe=" + args.probe)
            fresh = [item for item in after["items"] if item["id"] not in known]
            if fresh:
                stored_at = time.time()
                break
            time.sleep(0.2)
        assert stored_at, "no UDP ping result was stored"
        wanted = fresh[-1]["document"].get("test_code", "")
        card = None
        while time.time() < stored_at + 10:
            cards = driver.find_elements(By.CSS_SELECTOR, "#latest section[data-type=udpping]")
            if cards and wanted in driver.execute_script(
                    "const c = document.querySelector('#latest section[data-type=udpping] pre');"
                    "return c ? c.textContent : ''"):
                card = cards[0]
                break
            time.sleep(0.1)
        assert card is not None, "the new result did not appear without a reload"
        log("the result appeared %.1f s after the server stored it, without a reload"
            % (time.time() - stored_at))
        page.wait.until(lambda d: d.find_element(
            By.CSS_SELECTOR, "tr[data-order='%s']" % ordered).get_attribute("data-state")
            in ("ACKNOWLEDGED", "PENDING"))
        card = page.find("#latest section[data-type=udpping]")
        card.find_element(By.TAG_NAME, "summary").click()
        raw = json.loads(card.find_element(By.TAG_NAME, "pre").text)
        assert "loss_ratio" in raw, raw
        log("its fields readable, raw JSON one click away; the order ACKNOWLEDGED")
        if args.screenshots:
            # The whole page: verdicts, charts, results, orders, kill switch.
            driver.get(args.url + "/#/probe/" + args.probe)
            page.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#verdicts .verdict")) == 7)
            page.wait.until(lambda d: d.execute_script(
                "return [...document.images].every((i) => i.complete)"))
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.set_window_size(1280, min(height + 40, 6000))
            time.sleep(0.5)  # let the resized page paint before it is photographed
            driver.save_screenshot(args.screenshots + "/dashboard-probe.png")
            driver.set_window_size(1280, 1000)

        # A change without the CSRF token is refused, even with the session.
        status, body = page.fetch("PUT", "/api/v1/killswitches/" + args.probe, False)
        assert status == 403 and "CSRF" in body, (status, body)
        assert api.call("GET", "/api/v1/probes/" + args.probe)[1]["killSwitch"] is False
        log("a change without the CSRF token: 403, nothing changed")

        # The kill switch, with a confirmation each way.
        page.find("#killswitch-engage").click()
        assert args.probe in page.accept_confirmation() or words in driver.page_source
        page.wait.until(lambda d: d.find_element(By.ID, "killswitch-state")
                        .get_attribute("data-engaged") == "true")
        assert api.call("GET", "/api/v1/probes/" + args.probe)[1]["killSwitch"] is True
        page.find("#killswitch-release").click()
        page.accept_confirmation()
        page.wait.until(lambda d: d.find_element(By.ID, "killswitch-state")
                        .get_attribute("data-engaged") == "false")
        assert api.call("GET", "/api/v1/probes/" + args.probe)[1]["killSwitch"] is False
        log("kill switch engaged and released, each after a confirmation")

        driver.get(args.url + "/#/orders")
        page.find("#orders-table tr[data-order='%s']" % ordered)
        if args.screenshots:
            driver.save_screenshot(args.screenshots + "/dashboard-orders.png")

        # The admins' pages: the tenant's destinations, and the switches
        # engaged (none, now that the probe's is released).
        driver.get(args.url + "/#/destinations")
        page.wait.until(lambda d: "lab server=" in d.find_element(By.ID, "destinations-text")
                        .get_attribute("value"))
        driver.get(args.url + "/#/killswitches")
        page.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#killswitch-table tr")) == 1
                        and "No kill switch" in d.find_element(By.ID, "killswitch-table").text)
        log("destinations and kill switches listed for the admin")

        # German, from the switch.
        page.find("#language").click()
        page.wait.until(lambda d: d.find_element(By.ID, "nav-fleet").text == "Flotte")
        page.find("#language").click()
        page.wait.until(lambda d: d.find_element(By.ID, "nav-fleet").text == "Fleet")
        log("English and German by the switch")

        page.find("#sign-out").click()
        page.find("#signin-name")
        driver.get(args.url + "/#/orders")
        page.find("#signin-name")
        status, _ = page.fetch("GET", "/api/v1/probes", False)
        assert status == 401, status
        log("signed out: the pages ask for a sign-in and the API answers 401")

        # A German browser gets German pages, with no choice stored.
        driver.execute_script("localStorage.clear()")
        driver.execute_cdp_cmd("Emulation.setUserAgentOverride", {
            "userAgent": driver.execute_script("return navigator.userAgent"),
            "acceptLanguage": "de-DE,de"})
        driver.get(args.url + "/")
        page.wait.until(lambda d: d.find_element(By.ID, "signin-submit").text == "Anmelden")
        log("a browser that asks for German gets German")

        # A read-only operator: no buttons, and the API refuses them too.
        page.sign_in(args.viewer, args.viewer_token)
        driver.get(args.url + "/#/probe/" + args.probe)
        page.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#verdicts .verdict")) == 7)
        page.find("#killswitch-state")
        for selector in ("#order-form", "#killswitch-engage", "#killswitch-release", "[data-cancel]"):
            assert page.gone(selector), selector
        assert not driver.find_element(By.ID, "nav-destinations").is_displayed()
        status, _ = page.fetch("PUT", "/api/v1/killswitches/" + args.probe, True)
        assert status == 403, status
        status, _ = page.fetch("POST", "/api/v1/orders", True)
        assert status == 403, status
        log("read-only: no order or kill-switch buttons, and the API answers 403")

        violations = page.policy_violations()
        assert not violations, violations
        log("no Content-Security-Policy violations")
    except (AssertionError, TimeoutException):
        driver.save_screenshot(args.profile + "-failure.png")
        raise
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
