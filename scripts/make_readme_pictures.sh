#!/usr/bin/env bash
# Makes the README's pictures from the tool's own output. Needs ImageMagick.
# - docs/bumps_normal.png, docs/bumps_depth.png: the bundled example and the
#   depth written into its alpha channel, as grey;
# - docs/bricks_normal.png, docs/bricks_depth_right.png,
#   docs/bricks_depth_wrong.png: a made brick wall in the green-down
#   convention, converted with the flag that reads it (-invertflags 6) and
#   with the one for green-up maps (-invertflags 4);
# - docs/bricks_tilted_depth.png, docs/bricks_tilted_detilt.png: the wall
#   with a net slope bias, converted without and with -detilt 1;
# - docs/bricks_tiling_normal.png, docs/bricks_tiling_depth_2x2.png,
#   docs/bricks_tiling_tile_2x2.png: the wall made to repeat, and its depth
#   converted without and with -tile 1, laid out 2 x 2 as a game would.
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
cp bricks_tiling_normal.tga tiling.tga
cp bricks_tiling_normal.tga tiled.tga
"$root/build/dunerise" right.tga -invertflags 4 wrong.tga -invertflags 6 tilted.tga -detilt 1 detilted.tga \
  -detilt 0 tiling.tga -tile 1 tiled.tga
magick_png right.tga -alpha extract "$root/docs/bricks_depth_right.png"
magick_png wrong.tga -alpha extract "$root/docs/bricks_depth_wrong.png"
magick_png tilted.tga -alpha extract "$root/docs/bricks_tilted_depth.png"
magick_png detilted.tga -alpha extract "$root/docs/bricks_tilted_detilt.png"
magick_png bricks_tiling_normal.tga -auto-orient "$root/docs/bricks_tiling_normal.png"
# Four copies side by side and above each other, where the seams show.
for name in tiling tiled; do
  magick_png "$name.tga" -auto-orient -alpha extract \( +clone \) +append \( +clone \) -append +repage "$name.png"
done
cp tiling.png "$root/docs/bricks_tiling_depth_2x2.png"
cp tiled.png "$root/docs/bricks_tiling_tile_2x2.png"
echo "Written: docs/bumps_*.png docs/bricks_*.png"
