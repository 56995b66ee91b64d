#!/usr/bin/env bash
# Makes tests/fixtures/jpeg: small JPEG files written by ImageMagick (baseline
# and progressive, colour and grey) and ImageMagick's own decode of each as a
# binary PPM or PGM, which the JPEG reader's tests compare against. The size
# is not a multiple of 8 or 16, so the files end in partial blocks. Needs
# ImageMagick (Debian's imagemagick package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/jpeg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Smooth ramps in red and green, a ripple in blue.
convert -size 45x37 xc:black \
  -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '0.5+0.4*sin(i*j/9)' +channel \
  "$work/source.ppm"

convert "$work/source.ppm" -strip -quality 85 "$out/magick_colour.jpg"
convert "$work/source.ppm" -strip -colorspace Gray -quality 85 "$out/magick_grey.jpg"
convert "$work/source.ppm" -strip -interlace JPEG -sampling-factor 2x1 -quality 80 "$out/magick_progressive.jpg"
convert "$work/source.ppm" -strip -colorspace Gray -interlace JPEG -quality 80 "$out/magick_progressive_grey.jpg"

for name in magick_colour magick_progressive; do
  convert "$out/$name.jpg" "ppm:$out/$name.ppm"
done
for name in magick_grey magick_progressive_grey; do
  convert "$out/$name.jpg" "pgm:$out/$name.pgm"
done
echo "Written: $(cd "$out" && ls | tr '\n' ' ')"
