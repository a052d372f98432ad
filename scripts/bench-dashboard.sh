#!/usr/bin/env bash
# How long the dashboard's fleet page takes in headless Chromium with 10,000
# probes in the database: signed in, from asking for the page to its table
# drawn, for the first page, a page deep in the list and a search by the four
# words. A benchmark, not a test: it prints figures and judges nothing.
#
#   scripts/bench-dashboard.sh [BUILD_DIR] [PROBES]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lab/bench-common.sh
build=${1:-build} probes=${2:-10000}
bin=$PWD/$build/bin/qova-cloud
[[ -x $bin ]] || { echo "build qova-cloud into $build first" >&2; exit 1; }
work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
bench_certificates "$work"
"$bin" admin --data "$work/data" add-tenant "Bench Ltd" bench bench-password-0123456789 >/dev/null
token=$("$bin" admin --data "$work/data" create-admin bench)
# The probes straight into the database, as 10,000 first polls would leave them.
/usr/bin/python3 - "$work/data/qova-cloud.sqlite" "$probes" <<'PY'
import json, sqlite3, sys, time, uuid
db = sqlite3.connect(sys.argv[1])
now = int(time.time() * 1000)
words = ["apple", "river", "stone", "blue", "cedar", "moon", "frost", "lamp", "oak", "tide"]
rows = []
for i in range(int(sys.argv[2])):
    four = [words[i % 10], words[(i // 10) % 10], words[(i // 100) % 10], words[(i // 1000) % 10]]
    rows.append((str(uuid.UUID(int=i + 1, version=4)), 1, now, now - (i % 7) * 60000,
                 "192.0.2.%d" % (i % 250 + 1), "2.0.3", "Linux", "%04X-%04X" % (i, i * 7 % 65536),
                 " ".join(four), " ".join(sorted(four)), json.dumps({"v_site": "site %d" % i}),
                 "site %d" % i))
db.executemany("INSERT INTO probes (code, tenant_id, first_seen_ms, last_seen_ms, last_address,"
               " version, os, hash_text, words, words_key, tags, test_note)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
db.commit()
PY
port=$((20000 + RANDOM % 20000))
"$bin" serve --data "$work/data" --cert "$work/server.crt" --key "$work/server.key" \
    --listen 127.0.0.1 --port $((port + 1)) --dashboard-port $port >"$work/cloud.log" 2>&1 &
server_pid=$!
for ((i = 0; i < 100; i++)); do grep -q "dashboard on port" "$work/cloud.log" && break; sleep 0.1; done
spki=$(openssl x509 -in "$work/server.crt" -pubkey -noout |
    openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)
HOME=$work /usr/bin/python3 - "https://127.0.0.1:$port" "$token" "$spki" "$work/chromium" "$probes" <<'PY'
import statistics, sys, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait
url, token, spki, profile, probes = sys.argv[1:6]
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
             "--user-data-dir=" + profile, "--ignore-certificate-errors-spki-list=" + spki):
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
wait = WebDriverWait(driver, 30, poll_frequency=0.01)
try:
    driver.get(url + "/#/fleet")
    wait.until(ec.presence_of_element_located((By.ID, "signin-name"))).send_keys("bench")
    driver.find_element(By.ID, "signin-token").send_keys(token)
    driver.find_element(By.ID, "signin-submit").click()
    wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "#fleet-table tbody tr")))
    print("fleet page with %s probes, 100 rows a page, headless Chromium (ms, median of 7);"
          " 'table' is from the navigation's start to the table drawn, as the page measures it,"
          " 'api' the page's two API calls:" % probes)
    for label, fragment in (("first page", "#/fleet"),
                            ("page 100", "#/fleet?offset=%d" % (int(probes) - 100)),
                            ("search by four words", "#/fleet?q=blue%20oak%20moon%20lamp")):
        times, tables, apis = [], [], []
        for _ in range(7):
            driver.get("about:blank")
            started = time.perf_counter()
            driver.get(url + "/" + fragment)
            wait.until(lambda d: d.execute_script("return document.body.dataset.fleetReadyAt"))
            times.append((time.perf_counter() - started) * 1000)
            tables.append(float(driver.execute_script("return document.body.dataset.fleetReadyAt")))
            apis.append(float(driver.execute_script("return document.body.dataset.fleetMs")))
        print("  %-22s table %5.0f (min %4.0f, max %4.0f)   api %4.0f   as WebDriver saw it %5.0f" % (
            label, statistics.median(tables), min(tables), max(tables), statistics.median(apis),
            statistics.median(times)))
        # Where the last load's time went: each request as the browser saw it
        # (the verdicts that follow the drawn table left out).
        for name, duration in driver.execute_script(
                "return performance.getEntriesByType('navigation').concat("
                "performance.getEntriesByType('resource'))"
                ".filter((e) => !e.name.includes('/readiness'))"
                ".map((e) => [e.name.replace(/^https:[/][/][^/]+/, ''), e.duration])"):
            print("      %-58s %6.0f" % (name[:58], duration))
finally:
    driver.quit()
PY
