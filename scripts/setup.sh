#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the
# demo need, but only those that are missing. Runs apt-get directly as root,
# through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libproj-dev proj-data
  nlohmann-json3-dev libcli11-dev
  hyperfine time locales
  xvfb xauth imagemagick fonts-dejavu-core
  # scripts/screenshot.sh: a window manager, finding the window, waiting for the X server
  openbox xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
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
