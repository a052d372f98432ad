#!/usr/bin/env bash
# qova-cloud's dashboard in headless Chromium, against the real probe daemon
# on a private loopback (as the cloud's end-to-end suite runs them): an
# operator signs in, finds the probe by its four words, orders a UDP ping and
# watches the result arrive, engages and releases the probe's kill switch and
# signs out; a read-only operator sees no order or kill-switch buttons and the
# API refuses them; a change without the CSRF token is refused.
#
#   dashboard-browser.sh BUILD_DIR [SCREENSHOT_DIR]
#
# With SCREENSHOT_DIR, a lab run comes first (the twelve test types ordered
# and reported, as scripts/run.sh does), and the fleet, probe and orders
# pages are saved there.
set -euo pipefail
build=$(cd "$1" && pwd)
shots=${2:-}
[[ -n $shots ]] && { mkdir -p "$shots"; shots=$(cd "$shots" && pwd); }
cd "$(dirname "$0")/../.."
export LAB_BUILD_DIR=$build LAB_DOMAIN=qova.example LAB_PORT=443 LAB_DASHBOARD_PORT=8443
export LAB_OUT=${LAB_OUT:-$build/cloud-dashboard}
source scripts/lab/common.sh
source scripts/lab/cloud.sh

if [[ ${LAB_INSIDE:-} != 1 ]]; then
    for tool in chromium chromedriver; do
        command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
    rm -rf "$LAB_OUT"
    mkdir -p "$LAB_OUT"
fi
lab_enter_loopback "$0" "$@"

trap 'lab_down' EXIT
lab_up loopback
lab_start_test_servers
lab_start_cloud
viewer_token=$(lab_cloud_admin add-operator viewer read-only)
lab_start_probe daemon
code=$(lab_probe_code)
lab_cloudctl wait-probe --probe "$code" --seconds 120
if [[ -n $shots ]]; then
    lab_order_and_watch
    started=$SECONDS
    while (($(lab_reported_types | wc -l) < ${#LAB_TYPES[@]} && SECONDS - started < 300)); do
        sleep 2
    done
    lab_log "lab run: $(lab_reported_types | wc -l) of ${#LAB_TYPES[@]} test types reported"
fi

# Chromium trusts the server by its key alone (the test's own, made above for
# this run), not by ignoring certificate errors in general.
spki=$(openssl x509 -in "$LAB_OUT/certs/server.crt" -pubkey -noout |
    openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)
args=(--url "https://$LAB_SERVER_IP:$LAB_DASHBOARD_PORT" --ca "$LAB_OUT/certs/ca.crt"
    --spki "$spki" --probe "$code" --admin "$LAB_ADMIN" --admin-token "$LAB_TOKEN"
    --viewer viewer --viewer-token "$viewer_token" --profile "$LAB_OUT/chromium"
    --css server/dashboard/assets/style.css)
[[ -n $shots ]] && args+=(--screenshots "$shots")
HOME=$LAB_OUT /usr/bin/python3 tests/cloud-dashboard/dashboard_browser.py "${args[@]}" ||
    { lab_log "FAILED; last lines of qova-cloud's log:"; tail -n 20 "$LAB_OUT/cloud.log" >&2; exit 1; }
lab_log "PASSED"
