#!/usr/bin/env bash
# Installs what is needed, builds the probe and runs it as a daemon with
# verbose logging until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$PWD/$build/run-home}
config="$XDG_CONFIG_HOME/BrenvikInc/Qova Network Test.conf"
mkdir -p "$(dirname "$config")"
[[ -f $config ]] || printf '[General]\nverbose=true\n' >"$config"
chmod 600 "$config"
exec "$build/bin/qova-network-test" -d
