#!/usr/bin/env bash
# Builds the Debian package (build-package/qova-network-test_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${BUILD_DIR:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQOVA_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack)
ls "$build"/*.deb
# What CI checks of the package: its files, its control fields and (as root)
# that its daemon starts.
bash tests/package/check-package.sh "$build"
