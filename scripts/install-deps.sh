#!/usr/bin/env bash
# Installs what building, running and testing the probe need on Debian 12,
# and any further Debian packages named as arguments.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev dpkg-dev
    qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools libqt5svg5-dev libqt5charts5-dev
    libqt5network5 libqt5widgets5 libqt5sql5-sqlite
    libboost-dev libboost-system-dev libssl-dev libsodium-dev libqt5sql5-psql postgresql-15
    openssl ca-certificates stunnel4 zlib1g-dev libsqlite3-dev python3 python3-yaml
    iproute2 nftables conntrack iperf3 dnsmasq-base procps psmisc
    iputils-ping traceroute
    prometheus haproxy curl
    systemd util-linux
    chromium chromium-driver python3-selenium
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi
