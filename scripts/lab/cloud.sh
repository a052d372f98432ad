# qova-cloud in the lab's server place, for scripts/run.sh and the cloud's
# end-to-end suite (sourced after common.sh). The server keeps its data in
# LAB_OUT/cloud (SQLite) or in LAB_DATABASE (a postgresql:// URL; in the
# namespace form through a socket folder, which every namespace sees).
# shellcheck shell=bash

LAB_TOKEN=
LAB_PROBE_CODE=
# The dashboard's own HTTPS port beside the probes' one.
LAB_DASHBOARD_PORT=${LAB_DASHBOARD_PORT:-8443}

# A test CA and a server certificate for the provider's lab names and the
# server's address, made with openssl; the probe trusts the CA through its
# extra_ca_file setting.
lab_cloud_certificates() {
    local dir=$LAB_OUT/certs
    [[ -f $dir/server.crt ]] && return 0
    mkdir -p "$dir"
    local names="DNS:localhost,IP:127.0.0.1,IP:$LAB_SERVER_IP" name
    for name in api static prequal partner; do names+=",DNS:$name.$LAB_DOMAIN"; done
    (
        cd "$dir"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
            -subj "/CN=Qova Lab CA" &&
            openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
                -subj "/CN=api.$LAB_DOMAIN" &&
            printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$names" >server.ext &&
            openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
                -out server.crt -days 2 -extfile server.ext
    ) >"$LAB_OUT/openssl.log" 2>&1 || { cat "$LAB_OUT/openssl.log" >&2; return 1; }
}

lab_cloud_database() {
    if [[ -n ${LAB_DATABASE:-} ]]; then
        printf '%s\n' --database "$LAB_DATABASE"
    else
        printf '%s\n' --data "$LAB_OUT/cloud"
    fi
}

# qova-cloud admin ARGS...: the terminal side of the lab's server.
lab_cloud_admin() {
    local db
    mapfile -t db < <(lab_cloud_database)
    "${LAB_SERVER_RUN[@]}" "$LAB_BUILD_DIR/bin/qova-cloud" admin "${db[@]}" "$@"
}

# Creates the lab's tenant (its probes' user "zlk" and the lab password), its
# one test destination and an admin token (LAB_TOKEN), then starts the
# server on the simulator's port.
lab_start_cloud() {
    lab_cloud_certificates
    lab_cloud_admin add-tenant Lab zlk "$LAB_PASSWORD" >"$LAB_OUT/tenant.txt"
    lab_cloud_admin destinations Lab "lab server=$LAB_SERVER_IP"
    LAB_ADMIN="lab-$$"
    LAB_TOKEN=$(lab_cloud_admin create-admin "$LAB_ADMIN")
    local db
    mapfile -t db < <(lab_cloud_database)
    lab_start cloud "${LAB_SERVER_RUN[@]}" "$LAB_BUILD_DIR/bin/qova-cloud" "${db[@]}" \
        --cert "$LAB_OUT/certs/server.crt" --key "$LAB_OUT/certs/server.key" \
        --listen "$LAB_SERVER_IP" --port "$LAB_PORT" --dashboard-port "$LAB_DASHBOARD_PORT"
    LAB_CLOUD_PID=$LAB_LAST_PID
    lab_wait_for "qova-cloud" "qova-cloud listening" "$LAB_OUT/cloud.log"
}

# Where the lab's dashboard answers and who may sign in (the admin made above).
lab_dashboard_hint() {
    lab_log "dashboard: https://$LAB_SERVER_IP:$LAB_DASHBOARD_PORT/ (trust $LAB_OUT/certs/ca.crt)"
    lab_log "  sign in as $LAB_ADMIN with the token $LAB_TOKEN"
}

# The operator API through scripts/lab/cloudctl.py, from the server's side.
lab_cloudctl() {
    "${LAB_SERVER_RUN[@]}" python3 scripts/lab/cloudctl.py --api "https://$LAB_SERVER_IP:$LAB_PORT" \
        --ca "$LAB_OUT/certs/ca.crt" --token "$LAB_TOKEN" "$@"
}

# The probe's system code, once it has written its settings (up to 60 s).
lab_probe_code() {
    local config="$LAB_OUT/probe-home/BrenvikInc/Qova Network Test.conf" i code
    for ((i = 0; i < 600; i++)); do
        code=$(sed -n 's/^system_test_code=//p' "$config" 2>/dev/null)
        [[ -n $code ]] && { echo "$code"; return 0; }
        sleep 0.1
    done
    lab_log "the probe wrote no system code"
    return 1
}

# Waits for the probe to reach the server, then orders the twelve test types
# at once and a UDP ping every 120 s through the operator API, and prints
# each result as the server stores it (and keeps it in LAB_OUT/results).
lab_order_and_watch() {
    LAB_PROBE_CODE=$(lab_probe_code)
    lab_cloudctl wait-probe --probe "$LAB_PROBE_CODE" --seconds 120
    lab_log "probe $LAB_PROBE_CODE reached qova-cloud; ordering the twelve test types"
    lab_cloudctl order-lab --probe "$LAB_PROBE_CODE" --server "$LAB_SERVER_IP" \
        --tcp-port "$LAB_PORT" >"$LAB_OUT/orders.txt"
    lab_cloudctl watch --probe "$LAB_PROBE_CODE" --out "$LAB_OUT/results" \
        > >(tee -a "$LAB_OUT/summary.txt" >&2) 2>"$LAB_OUT/watch.log" &
    LAB_PIDS+=($!)
}

# The server's verdicts for the lab's probe, compared with the probe's own
# report (the JSON form of qova-readiness) verdict by verdict.
lab_cloud_readiness() {
    [[ -n $LAB_PROBE_CODE && -n $LAB_TOKEN ]] || return 0
    local tool=$LAB_BUILD_DIR/bin/qova-readiness
    "$tool" --database "$(lab_history)" --json >"$LAB_OUT/readiness.json" 2>/dev/null || true
    echo >&2
    lab_cloudctl readiness --probe "$LAB_PROBE_CODE" --compare "$LAB_OUT/readiness.json" >&2
}
