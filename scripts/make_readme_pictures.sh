#!/usr/bin/env bash
# Makes the README's pictures from the tool's own output on the bundled example:
# docs/bumps_normal.png (the normal map's colours) and docs/bumps_depth.png
# (the depth written into its alpha channel, as grey). Needs ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
make -C "$root" demo
mkdir -p "$root/docs"
converted="$root/build/demo/bumps_normal.tga"
convert "$converted" -alpha off "$root/docs/bumps_normal.png"
convert "$converted" -alpha extract "$root/docs/bumps_depth.png"
echo "Written: docs/bumps_normal.png docs/bumps_depth.png"
