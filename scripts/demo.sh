#!/usr/bin/env bash
# The demo: writes an NDVI-like sample image with mkida, shows what the
# rescaling will do (idainfo --plan) and a quick-look picture of it with the
# pixels it would turn missing, rescales it in batch mode (no window, no
# display needed) and shows both images.
# The sample is of image type 200, whose slope and intercept are the
# header's own; every other type is read with its type's default scaling,
# so a new scaling written into such an image shows only in its header bytes.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail

build=${1:-build}
bin=$build/bin
out=demo-out
input=$out/ndvi.img
output=$out/ndvi-rescaled.img
slope=0.005
intercept=-0.3

mkdir -p "$out"
"$bin/mkida" "$input" --type 200 --slope 0.01 --intercept -1 --projection 6 --rows 300 --columns 400 \
  --missing-fraction 0.05

picture=$out/ndvi-quicklook.png
if [ -x "$bin/idainfo" ]; then
  echo
  echo "\$ idainfo --plan $slope $intercept --png $picture $input"
  "$bin/idainfo" --plan "$slope" "$intercept" --png "$picture" "$input" | sed -n '/^Plan:/,$p'
  echo "(quick-look written to $picture: grey ramp of the values, missing pixels blue, pixels the plan turns missing red)"
fi

echo
echo "\$ pentrel $input $output $slope $intercept"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/pentrel" "$input" "$output" "$slope" "$intercept" || status=$?
echo "exit status $status"
[ "$status" -eq 0 ] || exit "$status"
echo

# The header's slope and intercept (fields at bytes 171 and 177, each a
# 6-byte real: exponent byte biased by 129, 39-bit fraction, sign in the
# top bit of the last byte).
header_scaling() {
  od -An -v -tu1 -j171 -N12 "$1" | tr -s ' \n' ' ' | awk '
    function real48(e, b1, b2, b3, b4, b5,    f, v) {
      if (e == 0) return 0
      f = b1 + b2 * 256 + b3 * 65536 + b4 * 16777216 + (b5 % 128) * 4294967296
      v = 2 ^ (e - 129) * (1 + f / 549755813888)
      return b5 >= 128 ? -v : v
    }
    { printf "slope %.15g, intercept %.15g", real48($1, $2, $3, $4, $5, $6), real48($7, $8, $9, $10, $11, $12) }'
}

if [ -x "$bin/idainfo" ]; then
  "$bin/idainfo" "$input"
  echo
  "$bin/idainfo" "$output"
else
  for f in "$input" "$output"; do
    echo "$f: $(stat -c %s "$f") bytes, header $(header_scaling "$f")"
  done
fi
