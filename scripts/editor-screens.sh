#!/usr/bin/env bash
# Screenshots of the editor application under Xvfb, with a private home, a
# private session bus and a stand-in Settings portal:
#   scripts/editor-screens.sh [build dir] [output dir]
# Writes welcome-light.png, welcome-dark.png, welcome-menu.png, bubble.png, editor.png,
# alert.png, export-quit.png, agents-light.png, agents-dark.png and
# presets.png, and the Launch example at three times, launch-1.5s.png,
# launch-3.4s.png and launch-5.6s.png (default build/screens).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/dev}")"
out="$(realpath -m "${2:-$root/build/screens}")"

source "$root/scripts/screenshot-helpers.sh"
enter_screen_session 1440x900x24 "$build" "$out"

portal="$build/editor/design/klipo_fake_settings_portal"
screens="$build/editor/app/klipo_editor_screens"
require_programs "$portal" "$screens"
mkdir -p "$out"
private_session
mkdir -p "$HOME/Movies"
cp -r "$root/editor/app/tests/fixtures/Demo.klipocomp" "$HOME/Movies/Demo.klipocomp"
cp -r "$root/examples/Launch.klipocomp" "$HOME/Movies/Launch.klipocomp"
recents=()
for name in Launch "Summer Sale" Onboarding; do
  mkdir -p "$HOME/Movies/Reels/$name.klipocomp"
  recents+=("$HOME/Movies/Reels/$name.klipocomp")
done
recents+=("$HOME/Movies/Demo.klipocomp")
# Two agents present for the setup sheet, the other six not found.
mkdir -p "$HOME/.claude" "$HOME/.codex"


"$portal" 2 >"$work/portal" 2>&1 &
pids+=($!)
await "$work/portal" ready

# shot <scene> <file> [bundle]: one state, one screenshot.
shot() {
  local scene="$1" file="$2" bundle="${3:-}"
  QT_QPA_PLATFORM=xcb "$screens" "$scene" "$bundle" "${recents[@]}" >"$work/$scene" 2>&1 &
  local pid=$!
  await "$work/$scene" ready
  import -window root "$out/$file"
  if [ "$scene" = welcome ] || [ "$scene" = agents ]; then
    set_scheme 1
    await "$work/$scene" "scheme dark"
    import -window root "$out/$scene-dark.png"
    set_scheme 2
    await "$work/$scene" "scheme light"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

shot welcome welcome-light.png
shot menu welcome-menu.png
shot bubble bubble.png "$HOME/Movies"
shot editor editor.png "$HOME/Movies/Demo.klipocomp"
for at in 1.5 3.4 5.6; do
  shot "editor@$at" "launch-${at}s.png" "$HOME/Movies/Launch.klipocomp"
done
shot alert alert.png "$HOME/Movies/Demo.klipocomp"
shot export-quit export-quit.png "$HOME/Movies/Demo.klipocomp"
shot agents agents-light.png
shot presets presets.png
echo "screenshots in $out"
