#!/usr/bin/env bash
# Runs the Blender add-on's tests in headless Blender, with the add-on loaded
# from the source tree through a scripts folder of the test's own (the user's
# Blender settings are neither read nor written).
#
#   tests/blender_addon_test.sh PROGRAM [ADDON_ZIP]
#
# Exits 77 (a skip for ctest) where Blender is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")
zip=${2:-}
if ! command -v blender > /dev/null; then
  echo "SKIPPED: blender is not installed (scripts/install-deps.sh blender installs it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/addons" "$work/config"
ln -s "$root/blender/dunerise_height" "$work/scripts/addons/dunerise_height"
# Blender's own output goes to a file, shown when a test failed; the tests'
# report is all that is printed otherwise.
status=0
BLENDER_USER_SCRIPTS="$work/scripts" BLENDER_USER_CONFIG="$work/config" TMPDIR="$work" \
  blender -b --factory-startup --python-exit-code 1 --python "$root/tests/blender_addon_test.py" -- \
  --program "$program" --source "$root" --zip "$zip" --work "$work" > "$work/blender.log" 2>&1 || status=$?
sed -n '/^=== add-on tests ===$/,$p' "$work/blender.log"
if [ "$status" -ne 0 ]; then
  echo "--- Blender's output ---"
  cat "$work/blender.log"
fi
exit "$status"
