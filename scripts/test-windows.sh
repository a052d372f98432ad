#!/usr/bin/env bash
# Cross-builds the probe and its Windows suites (scripts/build-windows.sh
# --tests), then runs the suites under Wine in a private prefix below the
# build folder. The reference servers and the HTTPS simulator the suites
# start listen on the loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-windows}
BUILD_DIR=$build scripts/build-windows.sh --tests

prefix=$(realpath "$build")/wineprefix
tls_front=$PWD/tests/windows/tls-front.sh
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The cloud suites' native TLS front normally stops as their last test.
stop() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    sh "$tls_front" stop "$(dirname "$prefix")/tls-front"
}
trap stop EXIT
# One start-up of the prefix before the suites, so that parallel suites do
# not race to create it.
started=$SECONDS
wineboot -i >/dev/null 2>&1 || true
wineserver -w
echo "Wine prefix ready in $((SECONDS - started)) s"

# The installer, silently, into the prefix: the program in Program Files and
# started at log-on; then the uninstaller leaves neither behind.
# What is shipped carries no debugging sections.
for binary in "$build"/qova-network-test/*.exe "$build"/qova-network-test/*.dll; do
    ! x86_64-w64-mingw32-objdump -h "$binary" | grep -q '\.debug_' ||
        { echo "Folder check: $(basename "$binary") is not stripped" >&2; exit 1; }
done

# The program carries its icon, version information and manifest: Explorer
# and the programs list show the first two, the loader reads the third.
exe=$build/qova-network-test/qova-network-test.exe
version=$(sed -n 's/^project(QovaNetworkTest VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
resource_types=$(x86_64-w64-mingw32-objdump -p "$exe" |
    sed -n '/Resource Directory section/,$s/^[0-9a-f]*   Entry: ID: \(0x[0-9a-f]*\).*/\1/p')
for type in 0x00000e 0x000010 0x000018; do # icon group, version, manifest
    grep -qx "$type" <<<"$resource_types" ||
        { echo "Resource check: no resource of type $type in the program" >&2; exit 1; }
done
utf16() { printf '%s' "$1" | sed 's/[.]/\\./g; s/\(\\\?.\)/\1\\x00/g'; }
grep -qaP "$(utf16 FileVersion)(\\x00\\x00)+$(utf16 "$version")\\x00\\x00" "$exe" ||
    { echo "Resource check: the version information does not say $version" >&2; exit 1; }
for setting in 'level="asInvoker"' '>true/PM<' '>PerMonitor<' '<longPathAware[^>]*>true<'; do
    grep -qa "$setting" "$exe" || { echo "Resource check: the manifest lacks $setting" >&2; exit 1; }
done
echo "Resource check: icon, version $version and manifest in the program"

installed="$prefix/drive_c/Program Files/Qova Network Test"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
# A folder given on the command line is ignored: only Program Files is
# guarded against ordinary users.
settings_key='HKCU\Software\BrenvikInc\Qova Network Test'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QovaNetworkTest'
password=0123456789abcdef0123456789abcdef
# The installed program's processes in this prefix, by their Unix PIDs.
running() {
    local dir
    for dir in /proc/[0-9]*; do
        { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" || continue
        { tr '\0' ' ' <"$dir/cmdline"; } 2>/dev/null |
            grep -qF 'Program Files\Qova Network Test\qova-network-test.exe' && echo "${dir#/proc/}"
    done
    return 0
}
wait_running() {
    local _
    for _ in $(seq 300); do
        [[ -n $(running) ]] && return 0
        sleep 0.1
    done
    return 1
}
wine reg delete "$settings_key" /f >/dev/null 2>&1 || true
# /D= is the last parameter, as NSIS takes the rest of the line for it.
wine "$build/qova-network-test-setup.exe" /S /USER=probe7 "/PASSWORD=$password" '/D=C:\Qova'
setting() { wine reg query "$settings_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v k="$1" '$1 == k { print $3 }'; }
[[ $(setting client_api_user) == probe7 && $(setting client_api_password) == "$password" ]] ||
    { echo "Installer check: the credentials given are not in the user's settings" >&2; exit 1; }
wine reg query "$uninstall_key" /v EstimatedSize >/dev/null 2>&1 ||
    { echo "Installer check: no estimated size in the programs list" >&2; exit 1; }
[[ ! -e $prefix/drive_c/Qova ]] ||
    { echo "Installer check: installed outside Program Files" >&2; exit 1; }
[[ -f $installed/qova-network-test.exe && -f $installed/platforms/qwindows.dll ]] ||
    { echo "Installer check: the program is not in Program Files" >&2; exit 1; }
wine reg query "$run_key" /v "Qova Network Test" >/dev/null 2>&1 ||
    { echo "Installer check: not started at log-on" >&2; exit 1; }
wait_running || { echo "Installer check: the program was not started after installing" >&2; exit 1; }
first=$(running)

# An upgrade while the program runs, to a higher version whose program
# differs from the running one: the old program is ended, every file is
# replaced and the new program runs. Without credentials it keeps the
# probe's own.
upgrade=$build/upgrade
rm -rf "$upgrade"
mkdir -p "$upgrade"
cp -a "$build/qova-network-test" "$upgrade/folder"
printf 'upgrade' >>"$upgrade/folder/qova-network-test.exe"
higher=$((${version%%.*} + 1)).0.0
makensis -V1 -DVERSION="$higher" -DSOURCE="$(realpath "$upgrade/folder")" \
    -DOUTFILE="$(realpath "$upgrade")/setup.exe" -DFILELIST="$(realpath "$build/uninstall-files.nsh")" \
    packaging/windows/qova-network-test.nsi
wine "$upgrade/setup.exe" /S
[[ $(setting client_api_password) == "$password" ]] ||
    { echo "Installer check: an upgrade lost the password" >&2; exit 1; }
cmp -s "$upgrade/folder/qova-network-test.exe" "$installed/qova-network-test.exe" &&
    cmp -s "$upgrade/folder/Qt5Core.dll" "$installed/Qt5Core.dll" ||
    { echo "Installer check: the upgrade did not replace the running program's files" >&2; exit 1; }
wine reg query "$uninstall_key" /v DisplayVersion | grep -qF "$higher" ||
    { echo "Installer check: the programs list does not show $higher" >&2; exit 1; }
wait_running || { echo "Installer check: the program was not started after the upgrade" >&2; exit 1; }
for pid in $first; do
    [[ ! -e /proc/$pid ]] || { echo "Installer check: the old program still runs" >&2; exit 1; }
done

# Uninstalling while the program runs ends it and leaves only the user's
# settings.
wine "$installed/uninstall.exe" /S
timeout 120 wineserver -w
[[ -z $(running) ]] || { echo "Installer check: the program still runs after uninstalling" >&2; exit 1; }
[[ ! -e $installed ]] || { echo "Installer check: files left behind" >&2; exit 1; }
! wine reg query "$run_key" /v "Qova Network Test" >/dev/null 2>&1 ||
    { echo "Installer check: log-on start left behind" >&2; exit 1; }
[[ $(setting client_api_password) == "$password" ]] ||
    { echo "Installer check: uninstalling removed the user's settings" >&2; exit 1; }

# Told to, the uninstaller removes the user's settings and the log folder the
# program makes in the local application data when its own folder takes no
# file.
wine "$build/qova-network-test-setup.exe" /S "/PASSWORD=$password"
[[ $(setting client_api_password) == "$password" ]] ||
    { echo "Installer check: the reinstallation did not keep the password given" >&2; exit 1; }
local_log="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")"
local_log="${local_log%/}/BrenvikInc/Qova Network Test"
mkdir -p "$local_log"
printf 'log\n' >"$local_log/zelk.log"
wait_running || { echo "Installer check: the program was not started after reinstalling" >&2; exit 1; }
wine "$installed/uninstall.exe" /S /REMOVESETTINGS
timeout 120 wineserver -w
[[ ! -e $installed ]] || { echo "Installer check: files left behind" >&2; exit 1; }
! wine reg query "$settings_key" >/dev/null 2>&1 ||
    { echo "Installer check: /REMOVESETTINGS left the user's settings" >&2; exit 1; }
[[ ! -e $local_log ]] || { echo "Installer check: /REMOVESETTINGS left the log folder" >&2; exit 1; }
wine reg delete "$settings_key" /f >/dev/null 2>&1 || true
rm -rf "$upgrade"
echo "Installer check: installs into Program Files only with the credentials given, starts the program, upgrades and uninstalls it while it runs, keeping the user's settings unless told otherwise"

# The Wine lab run (tests/windows/wine-lab.sh) needs the Linux test server
# and cloud simulator: from the native build scripts/test.sh made, or made
# here with the same settings, so the two share their objects.
native=${QOVA_NATIVE_BUILD_DIR:-build-test}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
[[ -f $native/build.ninja ]] ||
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVA_SANITIZE=ON \
        "${launcher[@]}" >/dev/null
cmake --build "$native" --target qova-test-server qova-cloud-sim >/dev/null
QOVA_NATIVE_BUILD_DIR=$(realpath "$native")
export QOVA_NATIVE_BUILD_DIR

# Whichever wine process starts the server and Wine's own services hands
# them its output, and ctest waits for a suite's output to close: a suite
# that started them would time out after passing. So they start here, with
# their output elsewhere, and stay up until the trap above stops them.
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1 || true

cd "$build"
ctest --output-on-failure -j2 "$@"
