#!/bin/sh
# The TLS side of the cloud suites under Wine, run natively on the host.
#
#   tls-front.sh start <folder> <first port>...
#   tls-front.sh stop <folder>
#
# start makes the test CA and its certificates in <folder> (the suites find
# them there and never start openssl from Wine), then starts stunnel on the
# loopback: for every suite's first port F, TRUSTED slots present the
# certificate the test CA signed and UNTRUSTED slots the self-signed one, slot
# i accepting TLS on F+2i and forwarding to the suite's plain HTTP server on
# F+2i+1 (the layout TlsFront in the test servers expects). The server sends
# the CA with its certificate: Schannel under Wine builds a chain only from
# what the peer sends, and then checks its root against the client's CAs.
# stop ends that stunnel by the PID it wrote.
set -eu
TRUSTED=6
UNTRUSTED=3

command=$1
folder=$2
shift 2
pidfile=$folder/stunnel.pid

stop() {
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    tries=50
    while [ $tries -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        tries=$((tries - 1))
    done
    rm -f "$pidfile"
}

# RSA: Wine checks ECDSA signatures wrongly when a signature's r or s is
# short (the CA's signature over this run's server certificate once began
# 02 20 00 a8: a 31-byte r), and then every suite of the run failed with
# "The signature of the certificate is invalid".
make_certificates() {
    key="-newkey rsa:2048 -nodes"
    cd "$folder"
    printf '%s\n' basicConstraints=critical,CA:FALSE \
        keyUsage=critical,digitalSignature,keyEncipherment extendedKeyUsage=serverAuth \
        subjectAltName=DNS:localhost,IP:127.0.0.1 >server.ext
    # shellcheck disable=SC2086
    {
        openssl req -x509 $key -keyout ca.key -out ca.crt -days 2 -subj "/CN=Qova Test CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
            openssl req $key -keyout server.key -out server.csr -subj /CN=localhost &&
            openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
                -out server.crt -days 2 -extfile server.ext &&
            openssl req -x509 $key -keyout untrusted.key -out untrusted.crt -days 2 \
                -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1
    } >openssl.log 2>&1 || { cat openssl.log >&2; exit 1; }
    cat server.crt ca.crt >server-chain.crt
    cd - >/dev/null
}

service() { # name, front port, certificate, key
    printf '[%s]\naccept = 127.0.0.1:%s\nconnect = 127.0.0.1:%s\ncert = %s\nkey = %s\n' \
        "$1" "$2" $(($2 + 1)) "$folder/$3" "$folder/$4"
}

case $command in
start)
    stop
    rm -rf "$folder"
    mkdir -p "$folder"
    folder=$(realpath "$folder")
    pidfile=$folder/stunnel.pid
    make_certificates
    {
        printf 'pid = %s\nforeground = no\noutput = %s\ndebug = 4\n' "$pidfile" "$folder/stunnel.log"
        for first in "$@"; do
            i=0
            while [ $i -lt $TRUSTED ]; do
                service "trusted-$first-$i" $((first + 2 * i)) server-chain.crt server.key
                i=$((i + 1))
            done
            while [ $i -lt $((TRUSTED + UNTRUSTED)) ]; do
                service "untrusted-$first-$i" $((first + 2 * i)) untrusted.crt untrusted.key
                i=$((i + 1))
            done
        done
    } >"$folder/stunnel.conf"
    stunnel "$folder/stunnel.conf" </dev/null >/dev/null 2>&1 || true
    tries=50
    while [ $tries -gt 0 ] && [ ! -s "$pidfile" ]; do
        sleep 0.1
        tries=$((tries - 1))
    done
    [ -s "$pidfile" ] || { cat "$folder/stunnel.log" >&2; exit 1; }
    ;;
stop) stop ;;
*)
    echo "usage: $0 start <folder> <first port>... | stop <folder>" >&2
    exit 2
    ;;
esac
