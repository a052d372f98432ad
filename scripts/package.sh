#!/usr/bin/env bash
# Builds the Debian packages: the probe's (build-package/qova-network-test_*.deb)
# and the provider's server's (build-package/qova-cloud_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."

# The server's libraries, and what its package check uses (curl, YAML).
scripts/install-deps.sh libboost-system-dev libssl-dev libsodium-dev libqt5sql5-psql \
    python3-yaml curl
build=${BUILD_DIR:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQOVA_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack && cpack --config CPackConfig-qova-cloud.cmake)
ls "$build"/*.deb
# What CI checks of the packages: their files, their control fields and (as
# root) that the probe's daemon and the server start.
bash tests/package/check-package.sh "$build"
bash tests/package/check-cloud-package.sh "$build"
