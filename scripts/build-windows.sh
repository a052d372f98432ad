#!/usr/bin/env bash
# Cross-builds the probe for 64-bit Windows on Debian and makes its installer.
#
#   scripts/build-windows.sh [--tests]
#
# Leaves in $BUILD_DIR (default build-windows):
#   qova-network-test/               the program and qova-readiness with the Qt
#                                    DLLs and plugins they load (SQLite's among
#                                    them), translations and autoupdater/
#   qova-network-test-setup.exe      the NSIS installer of that folder
# With --tests the test suites are built too, for scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

tests=OFF
[[ ${1:-} == --tests ]] && tests=ON
build=${BUILD_DIR:-build-windows}
qt=${QOVA_QT_MINGW_PREFIX:-/opt/qt5-mingw64}
# The toolchain script lives in the shared folder beside the repository.
qt_script=${QOVA_QT_MINGW_SCRIPT:-$source/../shared/tools/qt-mingw.sh}

scripts/install-deps.sh nsis
if [[ ! -x $qt/bin/qmake ]]; then
    [[ -f $(dirname "$qt_script")/qt5-mingw64-5.15.8.tar.xz ]] ||
        echo "No prebuilt Qt for MinGW-w64 beside $qt_script: building it (about 35 minutes)."
fi
bash "$qt_script" "$qt"
# Qt's SQLite driver and SQLite itself, which the Windows Qt lacks: built
# from Debian's sources once, then taken from the cache.
sqlite_started=$SECONDS
sqlite=$(scripts/windows/build-qsqlite.sh "$qt" | tail -n 1)
echo "SQLite driver ready in $((SECONDS - sqlite_started)) s: $sqlite"

started=$SECONDS
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
    -DQOVA_QT_MINGW_PREFIX="$qt" -DQOVA_SQLITE_MINGW_PREFIX="$sqlite" \
    -DCMAKE_BUILD_TYPE=Release -DQOVA_BUILD_TESTS=$tests \
    -DQt5LinguistTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools
cmake --build "$build" -j"$(nproc)"

# windeployqt does not run on Linux: copy what the program loads.
folder=$build/qova-network-test
rm -rf "$folder"
mkdir -p "$folder"/{platforms,styles,imageformats,bearer,sqldrivers,lang,autoupdater}
cp "$build/bin/qova-network-test.exe" "$build/bin/qova-readiness.exe" "$folder/"
x86_64-w64-mingw32-strip "$folder/qova-network-test.exe" "$folder/qova-readiness.exe"
cp "$build"/bin/lang/*.qm "$folder/lang/"
for dll in Qt5Core Qt5Gui Qt5Network Qt5Sql Qt5Widgets; do
    cp "$qt/bin/$dll.dll" "$folder/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$folder/imageformats/"
cp "$qt/plugins/bearer/qgenericbearer.dll" "$folder/bearer/"
cp "$sqlite/plugins/sqldrivers/qsqlite.dll" "$folder/sqldrivers/"
cp "$sqlite/bin/sqlite3.dll" "$folder/"
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" "$folder/"
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$folder/"
# Debian's MinGW runtime DLLs carry their debugging sections (about 22 MB);
# stripped of what no caller needs, every export stays.
x86_64-w64-mingw32-strip --strip-unneeded "$folder"/lib*.dll
# The provider's updater and its description are placed here by the
# provider's update channel; the probe only starts what it finds.
cp "$source/packaging/windows/autoupdater-readme.txt" "$folder/autoupdater/README.txt"

# The uninstaller removes exactly the files the installer wrote.
filelist=$build/uninstall-files.nsh
(
    cd "$folder"
    find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) >"$filelist"

version=$(sed -n 's/^project(QovaNetworkTest VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
makensis -V2 -DVERSION="$version" -DSOURCE="$(realpath "$folder")" \
    -DOUTFILE="$(realpath "$build")/qova-network-test-setup.exe" -DFILELIST="$(realpath "$filelist")" \
    packaging/windows/qova-network-test.nsi
echo "Windows build and installer took $((SECONDS - started)) s:"
ls -l "$build/qova-network-test-setup.exe"
du -sh "$folder"
