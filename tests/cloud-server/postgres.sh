#!/usr/bin/env bash
# A private PostgreSQL for the server's suites: initdb and pg_ctl in a folder
# of the build, listening only on a socket in that folder and on a loopback
# port, run as an unprivileged user (the "postgres" account when started by
# root, else the caller). No system service is involved.
#
#   postgres.sh start DIR PORT   writes DIR/url (a postgresql:// URL)
#   postgres.sh stop DIR
set -euo pipefail
action=$1 dir=$2 port=${3:-25432}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x $bin/initdb ]] || { echo "PostgreSQL server binaries are missing" >&2; exit 1; }

as_owner=()
owner=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
    owner=postgres
    as_owner=(runuser -u postgres --)
fi

case $action in
start)
    "$0" stop "$dir" 2>/dev/null || true
    rm -rf "$dir"
    mkdir -p "$dir"
    chown "$owner" "$dir"
    chmod 700 "$dir"
    "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U qova --auth=trust -E UTF8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -c listen_addresses=127.0.0.1 -p $port -c fsync=on -c max_connections=200" start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    # Sockets in a folder only the owner may enter: let the suites in.
    chmod 755 "$dir"
    "${as_owner[@]}" "$bin/createdb" -h "$dir" -p "$port" -U qova qova
    echo "postgresql://qova@127.0.0.1:$port/qova" >"$dir/url"
    echo "postgresql://qova@localhost:$port/qova?host=$dir" >"$dir/socket-url"
    ;;
stop)
    [[ -d $dir/data ]] || exit 0
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop DIR [PORT]" >&2
    exit 2
    ;;
esac
