#!/usr/bin/env bash
# Screenshots of the composition editor's inspector under Xvfb, on a bundle
# with generated media: General, Scene, each layer kind and the export
# sheet, light and dark; then an edit and export flow.
#   scripts/inspector-screens.sh [build dir] [output dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/dev}")"
out="$(realpath -m "${2:-$root/build/screens}")"

source "$root/scripts/screenshot-helpers.sh"
enter_screen_session 1440x900x24 "$build" "$out"

portal="$build/editor/design/klipo_fake_settings_portal"
screens="$build/editor/app/klipo_inspector_screens"
require_programs "$portal" "$screens" ffmpeg
mkdir -p "$out"
private_session

# The media: a still, a phone screen and a two-second clip.
bundle="$HOME/Inspector.klipocomp"
assets="$bundle/assets"
mkdir -p "$assets"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=640x360:rate=30" -t 2 -pix_fmt yuv420p "$assets/clip.mp4"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=600x400:rate=1" -frames:v 1 "$assets/photo.png"
ffmpeg -loglevel error -f lavfi -i "smptebars=size=590x1278:rate=1" -frames:v 1 "$assets/screen.png"
cat >"$bundle/composition.json" <<JSON
{
  "output": {"widthPx": 1920, "heightPx": 1080, "fps": 30},
  "background": {"kind": "gradient", "gradient": {"stops": [
    {"color": {"r": 0.12, "g": 0.13, "b": 0.2, "a": 1}, "location": 0},
    {"color": {"r": 0.03, "g": 0.04, "b": 0.09, "a": 1}, "location": 1}], "angleDegrees": 0}},
  "scenes": [
    {"id": "launch", "durationSec": 3, "transition": {"style": "fade", "durationSec": 0.4},
     "layers": [
       {"id": "headline", "kind": "text", "position": {"x": 960, "y": 200},
        "enter": {"durationSec": 0.5, "opacity": 0, "offset": {"x": 0, "y": 0.05}},
        "text": {"text": "<b>Ship</b> faster", "sizeFraction": 0.08, "fontWeight": "bold"}},
       {"kind": "image", "position": {"x": 400, "y": 700}, "image": {"path": "$assets/photo.png", "heightFraction": 0.3}},
       {"kind": "video", "video": {"path": "$assets/clip.mp4", "rect": {"x": 0.6, "y": 0.55, "width": 0.3, "height": 0.3}}},
       {"kind": "device", "position": {"x": 960, "y": 640}, "device": {"screen": {"kind": "still", "path": "$assets/screen.png"}}},
       {"kind": "shape", "shape": {"shape": "rect", "widthFraction": 0.2, "heightFraction": 0.05}}
     ]},
    {"id": "outro", "durationSec": 2,
     "layers": [{"kind": "text", "text": {"text": "Try it today"}}]}
  ]
}
JSON

"$portal" 2 >"$work/portal" 2>&1 &
pids+=($!)
await "$work/portal" ready

for scene in general scene text image video device shape sheet; do
  QT_QPA_PLATFORM=xcb "$screens" "$scene" "$bundle" >"$work/$scene" 2>&1 &
  pid=$!
  await "$work/$scene" ready
  import -window root "$out/inspector-$scene-light.png"
  set_scheme 1
  await "$work/$scene" "scheme dark"
  import -window root "$out/inspector-$scene-dark.png"
  set_scheme 2
  await "$work/$scene" "scheme light"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

QT_QPA_PLATFORM=xcb "$screens" flow "$bundle" "$out/flow.mp4" >"$work/flow" 2>&1 &
pid=$!
await "$work/flow" ready
import -window root "$out/inspector-flow.png"
for _ in $(seq 3000); do grep -qx "exported\|export failed" "$work/flow" && break; sleep 0.1; done
cat "$work/flow"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "screenshots in $out"
