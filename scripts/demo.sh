#!/usr/bin/env bash
# Converts the bundled example normal map into build/demo/ and shows the tool's output.
set -euo pipefail
binary=$(realpath "${1:-build/dunerise}")
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/build/demo"
mkdir -p "$demo"
cp "$root/examples/bumps_normal.tga" "$demo/bumps_normal.tga"
cd "$demo"
"$binary" -smoothsteps 50 bumps_normal.tga
echo
echo "Written: $demo/bumps_normal.tga (the normal map, with the depth in its alpha channel)"
