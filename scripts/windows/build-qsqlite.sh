#!/usr/bin/env bash
# Builds SQLite and Qt's SQLite driver plugin (qsqlite) for 64-bit Windows
# (MinGW-w64) from Debian's own source packages, against the Qt for MinGW in
# QT_PREFIX, and keeps the result in a cache that outlives the checkout.
#
#   scripts/windows/build-qsqlite.sh QT_PREFIX
#
# Prints the folder that holds the result on its last line:
#   bin/sqlite3.dll                   SQLite, shared by the plugin and the
#                                     history reader (which interrupts runaway
#                                     queries through the driver's handle, so
#                                     both must use one SQLite)
#   include/sqlite3.h, lib/libsqlite3.dll.a
#   plugins/sqldrivers/qsqlite.dll
#   SOURCES                           the Debian source versions used
# The cache key is the Qt version and this script's own text: a changed
# script builds afresh; a newer Debian source needs the cache folder
# (QOVA_QSQLITE_CACHE, default ~/.cache/qova-qsqlite) emptied.
set -euo pipefail
qt=${1:?usage: build-qsqlite.sh QT_PREFIX}
here=$(cd "$(dirname "$0")" && pwd)
cache=${QOVA_QSQLITE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qova-qsqlite}
qt_version=$("$qt/bin/qmake" -query QT_VERSION)
key=qt$qt_version-$(sha256sum "$here/build-qsqlite.sh" | cut -c1-12)
result=$cache/$key
if [[ -f $result/plugins/sqldrivers/qsqlite.dll && -f $result/bin/sqlite3.dll ]]; then
    echo "$result"
    exit 0
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
# The native half of SQLite's build generates its single-file source with
# Tcl; dpkg-source applies Debian's patches (its security fixes among them).
"$here/../install-deps.sh" tcl dpkg-dev >&2
sources=/etc/apt/sources.list.d/debian.sources
if [[ -f $sources ]] && ! grep -q 'deb-src' "$sources"; then
    "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    "${sudo_cmd[@]}" apt-get update -q >&2
fi

started=$SECONDS
mkdir -p "$cache"
work=$(mktemp -d "$cache/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
fail() {
    tail -n 40 "$log" >&2
    echo "qsqlite build failed: $1 (log above)" >&2
    exit 1
}
cd "$work"
apt-get source --download-only sqlite3 qtbase-opensource-src >>"$log" 2>&1 || fail "apt-get source"
dpkg-source -x sqlite3_*.dsc sqlite-src >>"$log" 2>&1 || fail "unpacking SQLite"
# Only the driver's folder and the root .qmake.conf it includes are needed;
# the "+dfsg" tree has no bundled SQLite, so the plugin takes the one built
# here.
tar -xJf qtbase-opensource-src_*.orig.tar.xz --wildcards '*/.qmake.conf' '*/src/plugins/sqldrivers/*' ||
    fail "unpacking qtbase"
qt_src=$(echo "$work"/qtbase-everywhere-src-*)

out=$work/out
mkdir -p "$out"/{bin,include,lib,plugins/sqldrivers} sqlite-build plugin-build
# Debian's Makefile.in asks for the line-macro switch its configure.ac
# patch adds, and its shipped configure lacks: given here.
(cd sqlite-build && ../sqlite-src/configure --disable-tcl &&
    make -j"$(nproc)" sqlite3.c AMALGAMATION_LINE_MACROS=--linemacros=0) >>"$log" 2>&1 ||
    fail "generating sqlite3.c"
cp sqlite-build/sqlite3.h sqlite-build/sqlite3ext.h "$out/include/"
# Debian's own feature set, less extension loading: nothing here loads one,
# and a DLL that can load others from a file's say is better without it.
x86_64-w64-mingw32-gcc -O2 -s -fno-strict-aliasing -shared \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 \
    -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 \
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_JSON1 \
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 \
    -DSQLITE_ENABLE_STMTVTAB \
    sqlite-build/sqlite3.c -o "$out/bin/sqlite3.dll" -Wl,--out-implib,"$out/lib/libsqlite3.dll.a" \
    >>"$log" 2>&1 || fail "compiling SQLite"

# Qt's driver folder configures on its own against the installed Qt; only
# the SQLite driver is wanted.
(cd plugin-build &&
    "$qt/bin/qmake" "$qt_src/src/plugins/sqldrivers/sqldrivers.pro" -- -system-sqlite -no-sql-odbc \
        -no-sql-psql -no-sql-mysql -no-sql-db2 -no-sql-ibase -no-sql-oci -no-sql-tds -no-sql-sqlite2 \
        SQLITE_PREFIX="$out" &&
    make -j"$(nproc)" sub-sqlite) >>"$log" 2>&1 || fail "building the qsqlite plugin"
cp plugin-build/plugins/sqldrivers/qsqlite.dll "$out/plugins/sqldrivers/"
x86_64-w64-mingw32-strip --strip-unneeded "$out/plugins/sqldrivers/qsqlite.dll"
x86_64-w64-mingw32-objdump -p "$out/plugins/sqldrivers/qsqlite.dll" | grep -q 'DLL Name: sqlite3.dll' ||
    fail "the plugin does not use the SQLite built here"
(
    dpkg-parsechangelog -l sqlite-src/debian/changelog -S Version | sed 's/^/sqlite3 /'
    ls qtbase-opensource-src_*.dsc | sed 's/^qtbase-opensource-src_\(.*\)\.dsc$/qtbase-opensource-src \1/'
) >"$out/SOURCES"

# Another build may have finished first; either result is the same.
if ! mv -T "$out" "$result" 2>/dev/null; then
    [[ -f $result/plugins/sqldrivers/qsqlite.dll ]] || fail "storing the result in $result"
fi
# Results of older keys are of no further use.
find "$cache" -mindepth 1 -maxdepth 1 -name 'qt*' ! -name "$key" -exec rm -rf {} +
echo "SQLite and qsqlite for MinGW-w64 built in $((SECONDS - started)) s" >&2
echo "$result"
