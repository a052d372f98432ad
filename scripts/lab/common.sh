# Shared by scripts/run.sh, scripts/soak.sh and scripts/screenshots.sh: the
# local lab of one machine. The probe is built with provider host names of
# its own (*.lab.qova.example), which a hosts file and a dnsmasq resolve to the
# lab's server side, where the standalone test server (all six protocols),
# the cloud simulator (client API, ingester, kill switches, hash map) and the
# name server run.
#
# Two forms:
#   namespace  (root)  tests/lab/lab.sh puts the probe behind two routers, the
#                      first one masquerading; servers at 198.18.2.2.
#   loopback   (anyone) a private network namespace of an unprivileged user
#                      namespace (unshare -rnm): everything on its own
#                      loopback, 127.0.0.1, so the fixed test ports and port 53
#                      are free and the hosts file can be replaced.
#
# Settings, all optional: LAB_NAME (namespace prefix, default "lr"),
# LAB_PORT (simulator port, default 18443), LAB_BUILD_DIR (default build-lab),
# LAB_OUT (output folder, default out/lab-<time>), LAB_LOSS (percent of UDP
# datagrams dropped each way, default 0), LAB_NAT_TIMEOUT (seconds after which
# the NAT forgets an idle UDP mapping, default 10).
# shellcheck shell=bash

LAB_NAME=${LAB_NAME:-lr}
LAB_PORT=${LAB_PORT:-18443}
LAB_BUILD_DIR=${LAB_BUILD_DIR:-build-lab}
LAB_LOSS=${LAB_LOSS:-0}
LAB_NAT_TIMEOUT=${LAB_NAT_TIMEOUT:-10}
LAB_DOMAIN=${LAB_DOMAIN:-lab.qova.example}
LAB_PASSWORD=${LAB_PASSWORD:-qova-lab-password}
LAB_PIDS=()
LAB_NAMESPACES_UP=0
LAB_TYPES=(traceroute netinfo icmpping udpping dns natbindingtimeout natbindingstress sipalg
    udpstream bandwidth reversetraceroute tcp)

lab_log() { printf '%s  %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

# The form the lab takes unless told: namespaces for root, loopback otherwise.
lab_default_mode() { [[ $(id -u) -eq 0 ]] && echo namespace || echo loopback; }

# Installs the packages and builds the probe with the lab's host names, and
# the two servers, into LAB_BUILD_DIR.
lab_build() {
    scripts/install-deps.sh
    local host_port="$LAB_DOMAIN:$LAB_PORT"
    cmake -S . -B "$LAB_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DQOVA_API_HOST="api.$host_port" -DQOVA_STATIC_HOST="static.$host_port" \
        -DQOVA_PREQUAL_HOST="prequal.$host_port" -DQOVA_PARTNER_HOST="partner.$host_port" \
        -DQOVA_SIP_REGISTRATION_HOST="sip.$LAB_DOMAIN" -DQOVA_DOMAIN="$LAB_DOMAIN" \
        -DQOVA_ROUTE_PROBE_HOST="route.$LAB_DOMAIN" >/dev/null
    cmake --build "$LAB_BUILD_DIR" -j2 --target qova-network-test qova-test-server qova-cloud-sim \
        qova-readiness qova-cloud
}

# Re-runs the calling script inside a private network and mount namespace
# when the loopback form is wanted and it is not there yet. Everything the
# script does afterwards (and every process it starts) lives there.
lab_enter_loopback() {
    if [[ ${LAB_INSIDE:-} != 1 ]]; then
        command -v unshare >/dev/null || { echo "unshare (util-linux) is missing" >&2; exit 1; }
        LAB_INSIDE=1 exec unshare --user --map-root-user --net --mount -- "$@"
    fi
    ip link set lo up
}

# Brings up the namespaces or the private loopback and the name files of
# both sides. Sets LAB_SERVER_IP, LAB_SERVER_RUN and LAB_PROBE_RUN.
lab_up() {
    local mode=$1
    mkdir -p "$LAB_OUT/etc"
    if [[ $mode == namespace ]]; then
        LAB_SERVER_IP=198.18.2.2
        LAB_SERVER_RUN=(ip netns exec "$LAB_NAME-server")
        LAB_PROBE_RUN=(ip netns exec "$LAB_NAME-probe")
        LAB_NAMESPACES_UP=1
        # The probe's NAT forgets an idle UDP mapping after 10 s (unless
        # LAB_NAT_TIMEOUT says otherwise), so the NAT binding timeout test
        # finds a real, short figure.
        tests/lab/lab.sh up "$LAB_NAME" --routers 2 --nat-timeout "$LAB_NAT_TIMEOUT" \
            --loss "$LAB_LOSS"
        lab_name_files
        local side
        for side in probe server; do
            mkdir -p "/etc/netns/$LAB_NAME-$side"
            cp "$LAB_OUT/etc/hosts" "$LAB_OUT/etc/resolv.conf" "/etc/netns/$LAB_NAME-$side/"
        done
    else
        LAB_SERVER_IP=127.0.0.1
        LAB_SERVER_RUN=()
        LAB_PROBE_RUN=()
        # A loopback has no gateway for the network information test to
        # name: give it one on a link that leads nowhere, and a route probe
        # host beyond it.
        ip link add lab0 type veth peer name lab1
        ip link set lab1 up
        ip link set lab0 up
        ip addr add 192.0.2.2/24 dev lab0
        ip route add default via 192.0.2.1
        ip neigh replace 192.0.2.1 lladdr 02:00:5e:00:02:01 dev lab0 nud permanent
        LAB_ROUTE_IP=198.51.100.1
        lab_name_files
        if ((LAB_LOSS > 0)); then
            tests/lab/lab.sh loss-rules input --loss "$LAB_LOSS" | nft -f -
        fi
        mount --bind "$LAB_OUT/etc/hosts" /etc/hosts
        mount --bind "$LAB_OUT/etc/resolv.conf" "$(readlink -f /etc/resolv.conf)"
    fi
}

lab_name_files() {
    {
        echo "127.0.0.1 localhost"
        echo "$LAB_SERVER_IP server.$LAB_DOMAIN api.$LAB_DOMAIN static.$LAB_DOMAIN" \
            "prequal.$LAB_DOMAIN partner.$LAB_DOMAIN sip.$LAB_DOMAIN $LAB_DOMAIN"
        echo "${LAB_ROUTE_IP:-$LAB_SERVER_IP} route.$LAB_DOMAIN"
    } >"$LAB_OUT/etc/hosts"
    echo "nameserver $LAB_SERVER_IP" >"$LAB_OUT/etc/resolv.conf"
}

# lab_start NAME COMMAND...: starts a program in the background, its output
# in LAB_OUT/NAME.log, and remembers its PID for lab_down.
lab_start() {
    local name=$1
    shift
    "$@" >"$LAB_OUT/$name.log" 2>&1 &
    LAB_PIDS+=($!)
    LAB_LAST_PID=$!
}

# Starts the name server and the test server (all six protocols); the
# bandwidth test's phases last BANDWIDTH_SECONDS (default 3).
lab_start_test_servers() {
    local bandwidth_seconds=${1:-3}
    local bin=$LAB_BUILD_DIR/bin

    # --group= keeps dnsmasq's group: in the loopback form's user namespace
    # it may not change groups.
    local dns=(dnsmasq --keep-in-foreground --no-resolv --no-hosts --bind-interfaces
        --listen-address="$LAB_SERVER_IP" --user=root --group= --pid-file="$LAB_OUT/dnsmasq.pid"
        --address="/$LAB_DOMAIN/$LAB_SERVER_IP"
        --srv-host="_sip._udp.sip.$LAB_DOMAIN,sip.$LAB_DOMAIN,5060"
        --host-record="server.$LAB_DOMAIN,$LAB_SERVER_IP" --log-queries --log-facility=-)
    if [[ $LAB_SERVER_IP != 127.0.0.1 ]]; then
        dns+=(--host-record="r1.$LAB_DOMAIN,198.18.1.1" --host-record="r2.$LAB_DOMAIN,198.18.3.2")
    fi
    lab_start dnsmasq "${LAB_SERVER_RUN[@]}" "$(command -v dnsmasq || echo /usr/sbin/dnsmasq)" \
        "${dns[@]:1}"

    local server=("$bin/qova-test-server" --bind "$LAB_SERVER_IP" --reversetraceroute-icmp
        --bandwidth-seconds "$bandwidth_seconds")
    # On one loopback there is no NAT to forget a binding: the server plays
    # one that forgets after 10 s, as the namespace lab's router does.
    [[ $LAB_SERVER_IP == 127.0.0.1 ]] && server+=(--nat-binding-faults "cut-off=$LAB_NAT_TIMEOUT")
    # LAB_NO_BANDWIDTH=1: no bandwidth server listens on its port, as when
    # the provider's is down.
    [[ ${LAB_NO_BANDWIDTH:-0} == 1 ]] && server+=(--bandwidth-port 5999)
    lab_start test-server "${LAB_SERVER_RUN[@]}" "${server[@]}"

    lab_wait_for "the test server" "qova-test-server listening" "$LAB_OUT/test-server.log"
}

# Starts the name server, the test server and the cloud simulator with the
# scenario template SCENARIO (its @SERVER@ and @API_PORT@ filled in). The
# simulator prints one line per posted result on the terminal.
lab_start_servers() {
    local scenario_template=$1 bandwidth_seconds=${2:-3}
    local bin=$LAB_BUILD_DIR/bin
    sed -e "s/@SERVER@/$LAB_SERVER_IP/g" -e "s/@API_PORT@/$LAB_PORT/g" "$scenario_template" \
        >"$LAB_OUT/scenario.json"
    mkdir -p "$LAB_OUT/killswitch"
    lab_start_test_servers "$bandwidth_seconds"

    local names=() name
    for name in api static prequal partner; do names+=(--cert-name "$name.$LAB_DOMAIN"); done
    # The simulator's log goes to its file; its summary lines (standard
    # error) to the terminal and to summary.txt.
    "${LAB_SERVER_RUN[@]}" "$bin/qova-cloud-sim" --bind "$LAB_SERVER_IP" --port "$LAB_PORT" \
        --cert-dir "$LAB_OUT/certs" "${names[@]}" --cert-name "$LAB_SERVER_IP" \
        --scenario "$LAB_OUT/scenario.json" --immediate-once \
        --killswitch-dir "$LAB_OUT/killswitch" --results-dir "$LAB_OUT/results" --summary \
        >"$LAB_OUT/cloud-sim.log" 2> >(tee -a "$LAB_OUT/summary.txt" >&2) &
    LAB_PIDS+=($!)
    lab_wait_for "the cloud simulator" "listening on port" "$LAB_OUT/cloud-sim.log"
}

# lab_wait_for WHAT TEXT FILE: waits up to 60 s for TEXT to appear in FILE.
lab_wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do
        grep -q "$2" "$3" 2>/dev/null && return 0
        sleep 0.1
    done
    lab_log "$1 did not start; its log:"
    cat "$3" >&2
    return 1
}

# Starts the probe (daemon mode unless MODE is "interactive") with a private
# settings folder, pointed at the simulator. LAB_EXTRA_SETTINGS: more lines
# for its settings file.
lab_start_probe() {
    local mode=${1:-daemon}
    local home=$LAB_OUT/probe-home
    local config="$home/BrenvikInc/Qova Network Test.conf"
    mkdir -p "$(dirname "$config")"
    # Written once: a second start keeps the system code and what the
    # program has stored since.
    if [[ ! -f $config ]]; then
        (
            umask 077
            printf '[General]\nverbose=true\nextra_ca_file=%s\nclient_api_password=%s\n' \
                "$LAB_OUT/certs/ca.crt" "$LAB_PASSWORD" >"$config"
            # In the loopback form the test servers share the probe's
            # loopback, where a field probe refuses to aim a test.
            ((LAB_NAMESPACES_UP)) || printf 'allow_local_destinations=true\n' >>"$config"
            [[ -z ${LAB_EXTRA_SETTINGS:-} ]] || printf '%s\n' "$LAB_EXTRA_SETTINGS" >>"$config"
        )
    fi
    chmod 600 "$config"
    local base="https://api.$LAB_DOMAIN:$LAB_PORT/zezavive/"
    local args=()
    [[ $mode == daemon ]] && args=(-d)
    lab_start probe "${LAB_PROBE_RUN[@]}" env XDG_CONFIG_HOME="$home" \
        ZEZAVIVE_API_URL="${base}v2/" ZEZAVIVE_RESULT_INGESTER_URL="$base" \
        ZEZAVIVE_SYSCODE_HASHMAP_URL="$base" "$(cd "$LAB_BUILD_DIR" && pwd)/bin/qova-network-test" "${args[@]}"
}

# The probe's local history of this run.
lab_history() { echo "$LAB_OUT/probe-home/BrenvikInc/history.sqlite"; }

# Prints the readiness report of this run's history, and keeps an HTML copy
# beside the results.
lab_readiness() {
    local tool=$LAB_BUILD_DIR/bin/qova-readiness
    [[ -x $tool ]] || return 0
    echo >&2
    lab_log "voice readiness of this run ($tool --database $(lab_history)):"
    "$tool" --database "$(lab_history)" --since 24h --html "$LAB_OUT/readiness.html" >&2 || true
}

# The result names that have a document in the results folder.
lab_reported_types() {
    local type
    for type in "${LAB_TYPES[@]}"; do
        if compgen -G "$LAB_OUT/results/*-$type.json" >/dev/null; then echo "$type"; fi
    done
}

# Stops what the lab started, by PID, and takes its namespaces down.
lab_down() {
    local pid
    for pid in "${LAB_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${LAB_PIDS[@]}"; do
        for _ in {1..50}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    LAB_PIDS=()
    if ((LAB_NAMESPACES_UP)); then
        tests/lab/lab.sh down "$LAB_NAME"
        rm -rf "/etc/netns/$LAB_NAME-probe" "/etc/netns/$LAB_NAME-server"
        LAB_NAMESPACES_UP=0
    fi
}
