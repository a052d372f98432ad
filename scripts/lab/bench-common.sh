# What the server benchmarks share: a release build of the targets they
# time, through the compiler cache CI keeps, and a throw-away CA with a
# server certificate for localhost. Sourced from the repository's root.

# bench_build BUILD_DIR TARGET...: a release build without the tests.
bench_build() {
    local build=$1
    shift
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/qova-ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOVA_BUILD_TESTS=OFF \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
}

# bench_certificates DIR: DIR/ca.crt, and DIR/server.crt and server.key for
# localhost and 127.0.0.1, valid for a day. BENCH_KEY=ec gives the server an
# ECDSA P-256 key: a full handshake then costs the server a fraction of an
# RSA-2048 one, which decides how fast a whole fleet can connect.
bench_certificates() {
    local key=(-newkey rsa:2048)
    [[ ${BENCH_KEY:-rsa} == ec ]] && key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256)
    (
        cd "$1"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 -subj /CN=bench
        openssl req "${key[@]}" -nodes -keyout server.key -out server.csr -subj /CN=localhost
        printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >ext
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
            -days 1 -extfile ext
    ) >/dev/null 2>&1
}
