#!/usr/bin/env bash
# Converts the bundled example normal map into build/demo/, with its height
# file, shows the tool's output and says what the two results are and how to
# look at them.
set -euo pipefail
binary=$(realpath "${1:-build/dunerise}")
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/build/demo"
mkdir -p "$demo"
cp "$root/examples/bumps_normal.tga" "$demo/bumps_normal.tga"
cd "$demo"
"$binary" -heightfile 1 bumps_normal.tga
cat <<TEXT

Written into $demo/:
  bumps_normal.tga         the normal map with the depth in its alpha channel
                           (many viewers hide alpha: show its alpha channel)
  bumps_normal_height.png  the depth as a 16-bit grey height picture, which
                           any image viewer shows: high is light

The program is $binary. Convert a map of your own with
  $binary -heightfile 1 wall.png
which writes wall.tga and wall_height.png beside it; for a map whose green
points up (OpenGL: Blender, Maya), add -invertflags 4. --help lists every option.
TEXT
