#!/usr/bin/env bash
# Makes docs/window.png: the window as a user sees it under a window manager,
# with its analysis panel on a sample image and a scaling typed in. Runs the
# program on a virtual X server (Xvfb) with openbox, so no display is needed.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG]
# SCREENSHOT_DISPLAY chooses the virtual display (default :99); pick one that
# no other X server uses.
set -euo pipefail

build=${1:-build}
out=${2:-docs/window.png}
bin=$(cd "$build/bin" && pwd)
display=${SCREENSHOT_DISPLAY:-:99}
for tool in Xvfb openbox xdotool xdpyinfo import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (make setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pentrel-screenshot.XXXXXX")
pids=()
cleanup() {
  # The program first, then the window manager, then the X server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The program and its window module in a folder of their own, so that the
# window reads and writes its settings file there and not in the build. The
# paths in the boxes are relative to that folder, where the program runs.
cp "$bin/pentrel" "$bin/libpentrel-window.so" "$tmp/"
"$bin/mkida" --type 6 --rows 600 --columns 800 "$tmp/ndvi.img" >/dev/null
cat > "$tmp/pentrel.ini" <<INI
[files]
edit1=ndvi.img
edit2=0.004
edit3=-0.2
edit4=ndvi-rescaled.img
INI

if DISPLAY=$display xdpyinfo >/dev/null 2>&1; then
  echo "screenshot: display $display is taken; set SCREENSHOT_DISPLAY to a free one" >&2
  exit 1
fi
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "screenshot: Xvfb did not start on $display" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=$display
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd "$tmp" && exec ./pentrel) >/dev/null 2>&1 &
pids+=($!)

window=$(timeout 20 xdotool search --sync --name "Pentrel for IDA images" | head -1)
# The window places itself once its frame is known, and reads the image.
sleep 2
mkdir -p "$(dirname "$out")"
import -frame -window "$window" "$out"
echo "screenshot: wrote $out"
