#!/usr/bin/env bash
# Builds the static MinGW-w64 x86_64 libraries that the Windows programs link
# and that Debian ships for Linux only: libdeflate, libpng and libtiff (with
# zlib from Debian's libz-mingw-w64-dev and libdeflate; no other codecs),
# sqlite3, PROJ (no network, no TIFF grids) with its database proj.db, and
# libgeotiff.
# Sources are Debian's own source packages at the versions pinned below,
# fetched with `apt-get source` through a private source list and state
# folder (the machine's apt settings are never read for sources nor
# changed); apt checks every file against the signed archive index.
#
# Prints one line on standard output: the prefix that holds
#   include/, lib/ (static .a only, zlib's too), lib/cmake/ and
#   lib/pkgconfig/ as the libraries install them, share/proj/ with
#   proj.db, and
#   share/licenses/<name>/ with each library's licence texts.
# Progress goes to standard error. A completed prefix is reused at once.
#
# The prefix: $PENTREL_WINDOWS_DEPS when set, else a folder under
# ${XDG_CACHE_HOME:-$HOME/.cache}/pentrel/windows-deps/ named by a key that
# changes with the pinned versions and with this script's content.
set -euo pipefail

# Standard output carries the prefix only; everything else goes to stderr.
exec 3>&1 1>&2

# Source package = versions, the preferred first. Debian's security archive
# may no longer serve an older security version, or not yet be reachable
# from a mirror: the next version (the same upstream release with the fixes
# of the last point release) is taken then, and named in the stamp.
PINS=(
  "libdeflate=1.14-1"
  "libpng1.6=1.6.39-2+deb12u6 1.6.39-2+deb12u5"
  "tiff=4.5.0-6+deb12u5 4.5.0-6+deb12u4"
  "sqlite3=3.40.1-2+deb12u2 3.40.1-2+deb12u1"
  "proj=9.1.1-1"
  "libgeotiff=1.7.1-2 1.7.4-1"
)
# libgeotiff: the mirror may not serve bookworm's 1.7.1 files although the
# index names them; trixie's 1.7.4 (the same library with fixes, building
# against PROJ 9.1) is taken then. The trixie index is read for it alone.
FALLBACK_SUITE=trixie
SUITE=bookworm
MIRROR=http://deb.debian.org
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
HOST=x86_64-w64-mingw32
CC_WIN=$HOST-gcc-posix
MINGW_SYSROOT=/usr/$HOST
JOBS=2

say() { echo "windows-deps: $*"; }
die() { say "$*"; exit 1; }

script_path=$(readlink -f "${BASH_SOURCE[0]}")
key="deflate1.14-png1.6.39-tiff4.5.0-sqlite3.40.1-proj9.1.1-geotiff1.7-$(sha256sum "$script_path" | cut -c1-12)"
prefix=${PENTREL_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/pentrel/windows-deps/$key}
stamp=$prefix/.pentrel-windows-deps-complete

if [ -f "$stamp" ]; then
  echo "$prefix" >&3
  exit 0
fi

for tool in "$CC_WIN" "$HOST-g++-posix" "$HOST-ar" "$HOST-objdump" cmake make apt-get dpkg-source \
  flock cc tclsh sqlite3; do
  command -v "$tool" >/dev/null || die "$tool is missing (bash scripts/setup.sh installs it)"
done
[ -f "$MINGW_SYSROOT/lib/libz.a" ] || die "$MINGW_SYSROOT/lib/libz.a is missing (package libz-mingw-w64-dev)"
[ -f "$KEYRING" ] || die "$KEYRING is missing (package debian-archive-keyring)"

# One build at a time for a prefix; a second caller waits and reuses it.
mkdir -p "$(dirname "$prefix")"
exec 4>"$prefix.lock"
flock 4
if [ -f "$stamp" ]; then
  echo "$prefix" >&3
  exit 0
fi

work=$prefix.build
rm -rf "$prefix" "$work"
mkdir -p "$prefix"/{include,lib,share/licenses} "$work"
log=$work/build.log
: >"$log"
start_all=$SECONDS

# Runs a command with its output in the log; on failure shows the log's end.
run() {
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $*"
    tail -n 40 "$log"
    say "full log: $log"
    exit 1
  fi
}

# --- sources ------------------------------------------------------------------
apt_dir=$work/apt
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,parts}
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$KEYRING] $MIRROR/debian $SUITE main
deb-src [signed-by=$KEYRING] $MIRROR/debian $SUITE-updates main
deb-src [signed-by=$KEYRING] $MIRROR/debian-security $SUITE-security main
deb-src [signed-by=$KEYRING] $MIRROR/debian $FALLBACK_SUITE main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/dev/null"
  -o "APT::Sandbox::User=$(id -un)"
)
say "reading Debian's source index ($SUITE, -updates, -security; $FALLBACK_SUITE)"
run apt-get "${apt_options[@]}" update

# Fetches and unpacks source package $1 at the first of the versions $2...
# that the archive serves; sets `source_dir` and `source_version`.
fetch() {
  local name=$1 version
  shift
  for version in "$@"; do
    local dir=$work/src/$name-$version
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get "${apt_options[@]}" source "$name=$version") >>"$log" 2>&1; then
      source_dir=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      source_version=$version
      [ -n "$source_dir" ] || die "$name $version: no source tree after unpacking"
      say "source $name $version"
      return
    fi
    say "source $name $version is not served; trying the next pinned version"
  done
  die "none of the pinned versions of $name is served ($*)"
}

declare -A dirs versions
for pin in "${PINS[@]}"; do
  name=${pin%%=*}
  read -ra candidates <<<"${pin#*=}"
  fetch "$name" "${candidates[@]}"
  dirs[$name]=$source_dir
  versions[$name]=$source_version
done

# --- cross settings -------------------------------------------------------------
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC_WIN)
set(CMAKE_CXX_COMPILER $HOST-g++-posix)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_FIND_ROOT_PATH "$prefix" "$MINGW_SYSROOT")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake_build() {  # source dir, build dir, options...
  local source=$1 build=$2
  shift 2
  run cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    "${launcher[@]}" "$@"
  run cmake --build "$build" -j "$JOBS"
  run cmake --install "$build"
}
licence() {  # name, files...
  local name=$1
  shift
  mkdir -p "$prefix/share/licenses/$name"
  cp "$@" "$prefix/share/licenses/$name/"
}

# --- zlib: Debian's MinGW build, copied so that the prefix stands alone -----------
cp "$MINGW_SYSROOT/include/zlib.h" "$MINGW_SYSROOT/include/zconf.h" "$prefix/include/"
cp "$MINGW_SYSROOT/lib/libz.a" "$prefix/lib/"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo unknown)
zlib_options=(-DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")

# --- libdeflate (a plain Makefile) ------------------------------------------------
t=$SECONDS
say "building libdeflate ${versions[libdeflate]}"
d=${dirs[libdeflate]}
run make -C "$d" -j "$JOBS" CC="${launcher:+ccache }$CC_WIN" AR="$HOST-ar" CFLAGS=-O2 libdeflatestatic.lib
cp "$d/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$d/libdeflate.h" "$prefix/include/"
mkdir -p "$prefix/lib/pkgconfig"
deflate_upstream=${versions[libdeflate]%-*}
sed -e "s|@PREFIX@|$prefix|" -e "s|@INCDIR@|$prefix/include|" -e "s|@LIBDIR@|$prefix/lib|" \
  -e "s|@VERSION@|$deflate_upstream|" "$d/libdeflate.pc.in" >"$prefix/lib/pkgconfig/libdeflate.pc"
licence libdeflate "$d/COPYING" "$d/debian/copyright"
say "libdeflate done in $((SECONDS - t)) s"

# --- libpng ----------------------------------------------------------------------
t=$SECONDS
say "building libpng ${versions[libpng1.6]}"
d=${dirs[libpng1.6]}
cmake_build "$d" "$work/build-png" "${zlib_options[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
licence libpng "$d/LICENSE" "$d/debian/copyright"
say "libpng done in $((SECONDS - t)) s"

# --- libtiff: zlib and libdeflate for deflate, no other outside codec -------------
t=$SECONDS
say "building libtiff ${versions[tiff]}"
d=${dirs[tiff]}
cmake_build "$d" "$work/build-tiff" "${zlib_options[@]}" \
  -DDeflate_LIBRARY="$prefix/lib/libdeflate.a" -DDeflate_INCLUDE_DIR="$prefix/include" \
  -Dzlib=ON -Dlibdeflate=ON -Dpixarlog=ON \
  -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
  -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dtiff-opengl=OFF -Dsphinx=OFF
licence libtiff "$d/LICENSE.md" "$d/debian/copyright"
say "libtiff done in $((SECONDS - t)) s"

# --- sqlite3: the single-file form of its sources, made on this machine -----------
t=$SECONDS
say "building sqlite3 ${versions[sqlite3]}"
d=${dirs[sqlite3]}
native=$work/build-sqlite-native
mkdir -p "$native"
(cd "$native" && run "$d/configure" --disable-tcl --disable-readline)
run make -C "$native" -j "$JOBS" sqlite3.c
# Without loading extensions at run time (PROJ loads none).
run ${launcher:+ccache} "$CC_WIN" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 \
  -c "$native/sqlite3.c" -o "$work/sqlite3.o"
run "$HOST-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$native/sqlite3.h" "$native/sqlite3ext.h" "$prefix/include/"
licence sqlite3 "$d/LICENSE.md" "$d/debian/copyright"
say "sqlite3 done in $((SECONDS - t)) s"

# --- PROJ: static, no network, no TIFF grids, no programs --------------------------
# proj.db is made from PROJ's SQL by the machine's sqlite3 program.
t=$SECONDS
say "building PROJ ${versions[proj]}"
d=${dirs[proj]}
cmake_build "$d" "$work/build-proj" \
  -DSQLITE3_INCLUDE_DIR="$prefix/include" -DSQLITE3_LIBRARY="$prefix/lib/libsqlite3.a" \
  -DEXE_SQLITE3="$(command -v sqlite3)" \
  -DENABLE_TIFF=OFF -DENABLE_CURL=OFF -DBUILD_APPS=OFF -DBUILD_TESTING=OFF
[ -f "$prefix/share/proj/proj.db" ] || die "PROJ installed no share/proj/proj.db"
licence proj "$d/COPYING" "$d/debian/copyright"
say "PROJ done in $((SECONDS - t)) s"

# --- libgeotiff: with libtiff and PROJ, no programs ----------------------------------
# Its configure step links a test program against libtiff alone, which the
# static libtiff cannot do without libdeflate and zlib: the two functions
# it looks for are known to be there (the check program below links them).
t=$SECONDS
say "building libgeotiff ${versions[libgeotiff]}"
d=${dirs[libgeotiff]}
cmake_build "$d" "$work/build-geotiff" "${zlib_options[@]}" \
  -DPROJ_DIR="$prefix/lib/cmake/proj" \
  -DHAVE_TIFFOPEN=1 -DHAVE_TIFFMERGEFIELDINFO=1 \
  -DWITH_UTILITIES=OFF -DWITH_TIFF=ON -DWITH_ZLIB=OFF -DWITH_JPEG=OFF \
  -DBUILD_MAN=OFF -DBUILD_DOC=OFF
licence libgeotiff "$d/LICENSE" "$d/debian/copyright"
say "libgeotiff done in $((SECONDS - t)) s"

# Static libraries only, no programs, no manual pages.
rm -rf "$prefix/bin" "$prefix/share/man" "$prefix/share/doc"
find "$prefix/lib" \( -name '*.dll.a' -o -name '*.dll' -o -name '*.la' \) -delete

# --- check: a program linked with all of them writes and reads back a TIFF with ---
# GeoTIFF keys and a PNG, and takes a position from EPSG:4326 to EPSG:3857 with
# proj.db from the folder proj beside it.
say "checking the libraries"
check=$work/check
mkdir -p "$check"
cat >"$check/check.c" <<'EOF'
/* Writes a deflate-compressed 8-bit TIFF with GeoTIFF keys and a PNG of a
   37 x 19 gradient, reads both back and compares every pixel, reads the
   keys' system (on WGS 84, ellipsoid 7030) through PROJ's database, and
   takes a position to EPSG:3857; prints "ok" on success. */
#include <geo_normalize.h>
#include <geotiffio.h>
#include <xtiffio.h>
#include <libdeflate.h>
#include <math.h>
#include <png.h>
#include <proj.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <tiffio.h>
#include <zlib.h>
enum { W = 37, H = 19 };
static unsigned char pixel(int x, int y) { return (unsigned char)(x * 7 + y * 13); }
static int tiff_round_trip(const char *path) {
  TIFF *t = XTIFFOpen(path, "w"); /* libtiff with the GeoTIFF tags known */
  if (!t) return 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
  GTIF *g = GTIFNew(t);
  if (!g) return 7;
  GTIFKeySet(g, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
  GTIFKeySet(g, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32633); /* UTM zone 33 N */
  GTIFWriteKeys(g);
  GTIFFree(g);
  unsigned char row[W];
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) row[x] = pixel(x, y);
    if (TIFFWriteScanline(t, row, y, 0) < 0) return 2;
  }
  XTIFFClose(t);
  t = XTIFFOpen(path, "r");
  if (!t) return 3;
  unsigned short compression = 0;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_ADOBE_DEFLATE) return 4;
  for (int y = 0; y < H; ++y) {
    if (TIFFReadScanline(t, row, y, 0) < 0) return 5;
    for (int x = 0; x < W; ++x)
      if (row[x] != pixel(x, y)) return 6;
  }
  /* The keys read back, and the system they name set up from proj.db. */
  g = GTIFNew(t);
  if (!g) return 8;
  PJ_CONTEXT *ctx = proj_context_create();
  const char *paths[] = {"proj"};
  proj_context_set_search_paths(ctx, 1, paths);
  GTIFAttachPROJContext(g, ctx);
  GTIFDefn defn;
  int ok = GTIFGetDefn(g, &defn) && defn.Model == ModelTypeProjected && defn.PCS == 32633 &&
           defn.Ellipsoid == 7030;
  GTIFFree(g);
  proj_context_destroy(ctx);
  XTIFFClose(t);
  return ok ? 0 : 9;
}
/* Longitude 10 degrees, latitude 0 on EPSG:3857: x = 6378137 m x 10 pi / 180. */
static int proj_position(void) {
  PJ_CONTEXT *ctx = proj_context_create();
  const char *paths[] = {"proj"};
  proj_context_set_search_paths(ctx, 1, paths);
  PJ *way = proj_create_crs_to_crs(ctx, "EPSG:4326", "EPSG:3857", NULL);
  if (!way) return 31;
  PJ *plain = proj_normalize_for_visualization(ctx, way);
  if (!plain) return 32;
  PJ_COORD c = proj_trans(plain, PJ_FWD, proj_coord(10, 0, 0, 0));
  proj_destroy(plain);
  proj_destroy(way);
  proj_context_destroy(ctx);
  if (fabs(c.xy.x - 6378137.0 * 10 * M_PI / 180) > 1e-6 || fabs(c.xy.y) > 1e-6) return 33;
  return sqlite3_libversion_number() >= 3011000 ? 0 : 34;
}
static int png_round_trip(const char *path) {
  png_image image;
  unsigned char buffer[W * H], back[W * H];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) buffer[y * W + x] = pixel(x, y);
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = W;
  image.height = H;
  image.format = PNG_FORMAT_GRAY;
  if (!png_image_write_to_file(&image, path, 0, buffer, W, NULL)) return 11;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return 12;
  image.format = PNG_FORMAT_GRAY;
  if (image.width != W || image.height != H) return 13;
  if (!png_image_finish_read(&image, NULL, back, W, NULL)) return 14;
  return memcmp(buffer, back, sizeof back) ? 15 : 0;
}
static int deflate_round_trip(void) {
  unsigned char in[4096], packed[8192], out[4096];
  for (size_t i = 0; i < sizeof in; ++i) in[i] = (unsigned char)(i % 251);
  struct libdeflate_compressor *c = libdeflate_alloc_compressor(6);
  size_t n = libdeflate_zlib_compress(c, in, sizeof in, packed, sizeof packed);
  libdeflate_free_compressor(c);
  uLongf size = sizeof out;
  if (n == 0 || uncompress(out, &size, packed, n) != Z_OK) return 21;
  return size == sizeof in && !memcmp(in, out, sizeof in) ? 0 : 22;
}
int main(void) {
  int r = deflate_round_trip();
  if (!r) r = proj_position();
  if (!r) r = tiff_round_trip("check.tif");
  if (!r) r = png_round_trip("check.png");
  if (r) {
    printf("failed: %d\n", r);
    return r;
  }
  printf("ok\n");
  return 0;
}
EOF
# PROJ is C++: the program is linked as C++, with its runtime linked in.
run "$CC_WIN" -O2 -DPROJ_DLL= -I"$prefix/include" -c "$check/check.c" -o "$check/check.o"
run "$HOST-g++-posix" -static -static-libgcc -static-libstdc++ "$check/check.o" -o "$check/check.exe" \
  -L"$prefix/lib" -lgeotiff -lproj -lsqlite3 -ltiff -lpng16 -ldeflate -lz -lole32 -lshell32
mkdir -p "$check/proj"
cp "$prefix/share/proj/proj.db" "$check/proj/"
# Nothing but the system's own DLLs may be imported.
dlls=$("$HOST-objdump" -p "$check/check.exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ole32.dll | shell32.dll | api-ms-win-*) ;;
    *) die "the check program needs $dll, which is no system DLL" ;;
  esac
done
say "the check program imports only $(echo $dlls)"
if command -v wine >/dev/null; then
  say "running the check program under Wine"
  result=$(cd "$check" && WINEPREFIX=$check/wineprefix WINEDEBUG=-all wine ./check.exe 2>>"$log" | tr -d '\r') || true
  # The Wine prefix's server writes its files as it ends: wait for it
  # before the prefix is removed.
  WINEPREFIX=$check/wineprefix wineserver -w 2>>"$log" || true
  [ "$result" = ok ] || die "the check program under Wine: ${result:-no output} (log: $log)"
else
  say "wine is not installed: the check program was linked but not run"
fi

{
  echo "libdeflate ${versions[libdeflate]}"
  echo "libpng1.6 ${versions[libpng1.6]}"
  echo "tiff ${versions[tiff]}"
  echo "sqlite3 ${versions[sqlite3]}"
  echo "proj ${versions[proj]}"
  echo "libgeotiff ${versions[libgeotiff]}"
  echo "zlib (libz-mingw-w64-dev) $zlib_version"
} >"$prefix/share/licenses/VERSIONS"
cp "$prefix/share/licenses/VERSIONS" "$stamp"
rm -rf "$work" || say "could not remove all of $work"
say "done in $((SECONDS - start_all)) s: $prefix"
echo "$prefix" >&3
