#!/usr/bin/env bash
# Makes the README's pictures from the tool's own output. Needs ImageMagick.
# - docs/bumps_normal.png, docs/bumps_depth.png: the bundled example and the
#   depth written into its alpha channel, as grey;
# - docs/bricks_normal.png, docs/bricks_depth_right.png,
#   docs/bricks_depth_wrong.png: a made brick wall in the green-down
#   convention, converted with the flag that reads it (-invertflags 6) and
#   with the one for green-up maps (-invertflags 4);
# - docs/bricks_tilted_depth.png, docs/bricks_tilted_detilt.png: the wall
#   with a net slope bias, converted without and with -detilt 1.
# - docs/slope_alpha_8bit.png, docs/slope_height_16bit.png: a close-up of one
#   gentle slope of a 16-bit PNG dome, contrast stretched, as the alpha byte
#   and as the height file of -heightfile 1.
# The brick maps come from examples/make_real_style.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A PNG without the time it was written, so that the same picture gives the same file.
magick_png() { convert "${@:1:$#-1}" -define png:exclude-chunks=date,time "${@: -1}"; }
make -C "$root" demo
mkdir -p "$root/docs"
converted="$root/build/demo/bumps_normal.tga"
magick_png "$converted" -alpha off "$root/docs/bumps_normal.png"
magick_png "$converted" -alpha extract "$root/docs/bumps_depth.png"

work="$root/build/pictures"
rm -rf "$work"
mkdir -p "$work"
python3 "$root/examples/make_real_style.py" "$work"
cd "$work"
# ImageMagick hands a TGA's rows over in file order unless told to orient them.
magick_png bricks_normal.tga -auto-orient "$root/docs/bricks_normal.png"
cp bricks_normal.tga right.tga
cp bricks_normal.tga wrong.tga
cp bricks_tilted_normal.tga tilted.tga
cp bricks_tilted_normal.tga detilted.tga
"$root/build/dunerise" right.tga -invertflags 4 wrong.tga -invertflags 6 tilted.tga -detilt 1 detilted.tga
magick_png right.tga -alpha extract "$root/docs/bricks_depth_right.png"
magick_png wrong.tga -alpha extract "$root/docs/bricks_depth_wrong.png"
magick_png tilted.tga -alpha extract "$root/docs/bricks_tilted_depth.png"
magick_png detilted.tga -alpha extract "$root/docs/bricks_tilted_detilt.png"

# A gentle dome as a 16-bit PNG normal map (green down, as -invertflags 6 reads it).
python3 - dome_normal.png <<'PY'
import math, struct, sys, zlib
side = 512
rows = bytearray()
for y in range(side):
    rows.append(0)
    for x in range(side):
        u, v = (x - side / 2) / side, (y - side / 2) / side
        # h = 6 exp(-6 (u^2 + v^2)) pixels; its slopes per pixel
        h = 6.0 * math.exp(-6.0 * (u * u + v * v))
        gx, gy = -12.0 * u * h / side, -12.0 * v * h / side
        n = (-gx, gy, 1.0)
        length = math.sqrt(sum(c * c for c in n))
        for c in n:
            rows += struct.pack(">H", int(round((c / length + 1.0) * 32767.5)))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 16, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
PY
"$root/build/dunerise" -heightfile 1 dome_normal.png
# 64 x 64 pixels near the dome's top, stretched to their own range (34 levels
# of the byte, some 2900 of the height file) and shown 6 times as large.
closeup=(-crop 64x64+280+200 +repage -normalize -filter point -resize 600%)
magick_png dome_normal.tga -auto-orient -alpha extract "${closeup[@]}" "$root/docs/slope_alpha_8bit.png"
magick_png dome_normal_height.png "${closeup[@]}" -depth 8 "$root/docs/slope_height_16bit.png"
echo "Written: docs/bumps_*.png docs/bricks_*.png docs/slope_*.png"
