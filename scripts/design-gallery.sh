#!/usr/bin/env bash
# Shows the design gallery (or another program that prints "ready" and
# "scheme light|dark" as it does) under Xvfb with a private session bus and a
# stand-in Settings portal, switches the desktop from light to dark while it
# runs and takes a screenshot of each:
#   scripts/design-gallery.sh [build dir] [output dir] [program] [name]
# The program is relative to the build dir (default
# editor/design/klipo_design_gallery); writes <name>-light.png and
# <name>-dark.png (default gallery-…) into the output dir (default build/gallery).
#   scripts/design-gallery.sh build/test build/timeline editor/timeline/klipo_timeline_demo timeline
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/dev}")"
out="$(realpath -m "${2:-$root/build/gallery}")"
program="${3:-editor/design/klipo_design_gallery}"
name="${4:-gallery}"

source "$root/scripts/screenshot-helpers.sh"
enter_screen_session 1180x800x24 "$build" "$out" "$program" "$name"

portal="$build/editor/design/klipo_fake_settings_portal"
gallery="$build/$program"
require_programs "$portal" "$gallery"
mkdir -p "$out"
logs="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap cleanup EXIT

"$portal" 2 >"$logs/portal" 2>&1 &
pids+=($!)
await "$logs/portal" ready

QT_QPA_PLATFORM=xcb "$gallery" >"$logs/gallery" 2>&1 &
pids+=($!)
await "$logs/gallery" ready
import -window root "$out/$name-light.png"

set_scheme 1
await "$logs/gallery" "scheme dark"
import -window root "$out/$name-dark.png"

set_scheme 2
await "$logs/gallery" "scheme light"
echo "screenshots in $out"
