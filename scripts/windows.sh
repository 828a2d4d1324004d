#!/usr/bin/env bash
# make windows: cross-builds the Windows programs with MinGW-w64 into
# BUILD (build-windows), checks that they import nothing but system DLLs,
# and packs dist/pentrel-<version>-windows-x86_64.zip: the programs, the
# window module where it is built, PROJ's database in the folder proj, the
# README with the pages it links, and the licence texts of everything
# linked into them.
#
# Usage: scripts/windows.sh [BUILD] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || {
    echo "windows: $tool is missing (package g++-mingw-w64-x86-64-posix; make setup installs it)" >&2
    exit 1
  }
done

# libpng, libtiff, libdeflate, sqlite3, PROJ and libgeotiff for MinGW,
# cross-built once and cached by scripts/windows-deps.sh, which prints their
# prefix. Without that script the programs that need them (idainfo,
# ida2tiff, tiff2ida) are left out, and the others go without PROJ.
deps_args=(-DPENTREL_WITH_IMAGE_LIBRARIES=OFF)
deps=""
if [ -x scripts/windows-deps.sh ] || [ -f scripts/windows-deps.sh ]; then
  deps=$(bash scripts/windows-deps.sh | tail -n 1)
  deps_args=(-DPENTREL_WINDOWS_DEPS="$deps" -DPENTREL_WITH_IMAGE_LIBRARIES=ON -DPENTREL_WITH_EXPORT=ON
             -DPENTREL_WITH_PROJ=ON -DPENTREL_WITH_IMPORT=ON)
else
  echo "windows: scripts/windows-deps.sh not found: building without idainfo, ida2tiff and tiff2ida" >&2
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" --log-level=WARNING \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64.cmake" \
  "${launcher[@]}" "${deps_args[@]}" "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"

# Nothing but DLLs that every Windows has.
system_dlls='^(kernel32|user32|gdi32|comdlg32|comctl32|shell32|advapi32|ole32|oleaut32|msvcrt|ws2_32|bcrypt|shlwapi|uxtheme|dwmapi|imm32|winmm|version|secur32|crypt32|api-ms-win-.*)\.dll$'
programs=()
for name in pentrel idainfo mkida ida2tiff tiff2ida; do
  [ -f "$build/bin/$name.exe" ] && programs+=("$build/bin/$name.exe")
done
[ -f "$build/bin/pentrel-window.dll" ] && programs+=("$build/bin/pentrel-window.dll")
for file in "${programs[@]}"; do
  while read -r dll; do
    if ! [[ ${dll,,} =~ $system_dlls ]]; then
      echo "windows: $file imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }')
done

version=$(sed -n 's/^project(pentrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=pentrel-$version-windows-x86_64
stage=$build/dist/$name
rm -rf "$stage"
mkdir -p "$stage/licenses" dist
cp "${programs[@]}" "$stage/"
# PROJ's database, where the programs look for it: the folder proj beside them.
if [ -f "$build/bin/proj/proj.db" ]; then
  mkdir -p "$stage/proj"
  cp "$build/bin/proj/proj.db" "$stage/proj/"
fi
for file in "$stage"/*.exe "$stage"/*.dll; do
  [ -f "$file" ] && x86_64-w64-mingw32-strip "$file"
done
cp README.md "$stage/README.md"
# The pages the README links, so that its links work in the unzipped folder.
mkdir -p "$stage/docs"
cp docs/*.md docs/*.png "$stage/docs/"
[ -f LICENSE ] && cp LICENSE "$stage/LICENSE.txt"
# What the programs carry of others: the C and C++ runtimes of GCC and
# MinGW-w64, zlib, the header-only CLI11 and nlohmann-json, and the
# libraries that windows-deps.sh built.
for package in gcc-mingw-w64-base mingw-w64-common libz-mingw-w64 libcli11-dev nlohmann-json3-dev; do
  if [ -f "/usr/share/doc/$package/copyright" ]; then
    cp "/usr/share/doc/$package/copyright" "$stage/licenses/$package.txt"
  fi
done
if [ -n "$deps" ] && [ -d "$deps/share/licenses" ]; then
  cp -r "$deps/share/licenses/." "$stage/licenses/"
fi
rm -f "dist/$name.zip"
(cd "$build/dist" && zip -qr -X "$OLDPWD/dist/$name.zip" "$name")
echo "windows: dist/$name.zip ($(cd "$stage" && ls *.exe *.dll 2>/dev/null | tr '\n' ' '))"
