#!/usr/bin/env bash
# Two qova-cloud instances sharing one private PostgreSQL, behind Debian's
# HAProxy (TCP passthrough: each instance ends its own TLS), all on
# loopback. HAProxy checks each instance through its metrics port and takes
# a dead one out of the rotation.
#
#   multi-instance.sh start DIR QOVA_CLOUD_BINARY [BASE_PORT]
#       writes DIR/lab.env: FRONT_PORT, A_PORT, B_PORT, A_PID, B_PID,
#       HAPROXY_PID, DATABASE_URL, CA_FILE, TENANT_USER, TENANT_PASSWORD
#   multi-instance.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
action=${1:?start or stop} dir=${2:?folder}

stop_pid() {
    local pid=$1
    [[ -n $pid ]] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in {1..100}; do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
}

if [[ $action == stop ]]; then
    if [[ -f $dir/lab.env ]]; then
        # shellcheck disable=SC1091
        source "$dir/lab.env"
        stop_pid "${HAPROXY_PID:-}"
        stop_pid "${A_PID:-}"
        stop_pid "${B_PID:-}"
    fi
    "$here/tests/cloud-server/postgres.sh" stop "$dir/pg" >/dev/null 2>&1 || true
    exit 0
fi

binary=${3:?qova-cloud binary}
base=${4:-18720}
front=$base a_port=$((base + 1)) b_port=$((base + 2)) a_metrics=$((base + 3)) b_metrics=$((base + 4))
"$0" stop "$dir"
rm -rf "$dir"
mkdir -p "$dir"
chmod 755 "$dir"
(
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 -subj /CN=lab-ca
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
        -days 1 -extfile ext
) >/dev/null 2>&1
"$here/tests/cloud-server/postgres.sh" start "$dir/pg" $((base + 5)) >/dev/null
url=$(cat "$dir/pg/url")
password=lab-tenant-password-0123456789
"$binary" admin --database "$url" add-tenant Lab lab "$password" >/dev/null

start_instance() {
    local name=$1 port=$2 metrics=$3
    "$binary" --database "$url" --cert "$dir/server.crt" --key "$dir/server.key" \
        --listen 127.0.0.1 --port "$port" --metrics-port "$metrics" --workers 4 \
        --connections-per-address 10000 >"$dir/$name.log" 2>&1 &
    echo $!
}
a_pid=$(start_instance a "$a_port" "$a_metrics")
b_pid=$(start_instance b "$b_port" "$b_metrics")
cat >"$dir/haproxy.cfg" <<CFG
global
    # Two descriptors a connection, under the hard limit of open files.
    maxconn 9000
defaults
    mode tcp
    timeout connect 2s
    timeout client 90s
    timeout server 90s
frontend probes
    bind 127.0.0.1:$front
    default_backend cloud
backend cloud
    balance leastconn
    option httpchk GET /metrics
    http-check expect status 200
    server a 127.0.0.1:$a_port check port $a_metrics inter 500ms fall 2 rise 2
    server b 127.0.0.1:$b_port check port $b_metrics inter 500ms fall 2 rise 2
CFG
haproxy -f "$dir/haproxy.cfg" -db >"$dir/haproxy.log" 2>&1 &
haproxy_pid=$!
cat >"$dir/lab.env" <<ENV
FRONT_PORT=$front
A_PORT=$a_port
B_PORT=$b_port
A_PID=$a_pid
B_PID=$b_pid
HAPROXY_PID=$haproxy_pid
DATABASE_URL=$url
CA_FILE=$dir/ca.crt
TENANT_USER=lab
TENANT_PASSWORD=$password
ENV
for name in a b; do
    for _ in {1..300}; do grep -q listening "$dir/$name.log" && break; sleep 0.1; done
    grep -q listening "$dir/$name.log" || { cat "$dir/$name.log" >&2; exit 1; }
done
