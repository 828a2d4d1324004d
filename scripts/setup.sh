#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the
# demo use, but only those that are missing: with everything installed it
# prints nothing. Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
  # Building: compiler, CMake, make; pkg-config finds PROJ for its tests.
  build-essential cmake make pkg-config
  # The batch program, mkida and idainfo: command lines and JSON.
  libcli11-dev nlohmann-json3-dev
  # idainfo's PNG pictures of an image.
  libpng-dev
  # ida2tiff and the export layer: libtiff writes the files and their
  # GeoTIFF keys, libdeflate the tiles compressed on several threads; PROJ
  # gives the coordinate systems their WKT text.
  libtiff-dev libdeflate-dev libproj-dev
  # tiff2ida reads the GeoTIFF keys of files from other software with
  # libgeotiff (its library and headers only; nothing it suggests).
  libgeotiff-dev
  # The window: Qt widgets and its platform plugins (offscreen for the
  # tests), and the OpenGL headers that Qt's CMake package asks for.
  qt6-base-dev qt6-qpa-plugins libgl-dev
  # The window's text in tests and screenshots: a font.
  fonts-dejavu-core
  # Test suites: GoogleTest; PROJ for the cross-check of the projections;
  # localedef for the comma locale of the number texts.
  libgtest-dev libproj-dev proj-data locales
  # The Python module and its tests.
  python3-dev pybind11-dev python3-numpy python3-pytest
  # Archives from Python: the xarray engine, Dask arrays over many files,
  # Dask's distributed scheduler (dask-scheduler, dask-worker) for the
  # cluster tests and benchmarks.
  python3-xarray python3-dask python3-distributed
  # The exported GeoTIFF files checked by independent readers: tifffile
  # (pixels, tiles, tags), listgeo (keys), pyproj and PROJ's programs
  # (positions), tiffinfo/tiffdump by hand; the import's test files made
  # with tifffile (tiffcp compresses one as JPEG), checked with pyproj.
  python3-tifffile geotiff-bin python3-pyproj proj-bin libtiff-tools
  # Benchmarks: Google Benchmark, hyperfine and GNU time (peak memory).
  libbenchmark-dev hyperfine time
  # Screenshots of the window as a user sees it (scripts/screenshot.sh): a
  # virtual display, a window manager, finding the window (xdotool), waiting
  # for the X server (xdpyinfo) and the capture (import).
  xvfb openbox xdotool x11-utils imagemagick
  # The Windows build: MinGW-w64 (the posix thread model, which std::thread
  # needs), zlib built for MinGW, Wine to run the programs and their tests
  # (wine64 for 64-bit programs, fonts-wine for the window's captions), and
  # for scripts/windows-deps.sh, which builds libdeflate, libpng and libtiff
  # for MinGW from Debian's source packages: dpkg-source (dpkg-dev) unpacks
  # them, the archive keyring checks the source index. GoogleTest's
  # sources build the Windows suites; zip packs the programs.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 fonts-wine dpkg-dev debian-archive-keyring googletest zip
  # windows-deps.sh also builds sqlite3, PROJ and libgeotiff for MinGW:
  # tclsh joins sqlite3's sources into the one file that is cross-compiled,
  # and PROJ's database proj.db is made from its SQL by the machine's own
  # sqlite3 program.
  tcl sqlite3
)

# One query for all: the packages installed in full.
# (dpkg-query fails when it knows a package not at all.)
installed=" $({ dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$NF == "installed" && $(NF - 1) == "ok" { printf "%s ", $1 }')"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo)
else
  echo "setup: missing packages (${missing[*]}); run as root or with sudo to install them" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
