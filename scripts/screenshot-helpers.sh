# Sourced by the screenshot scripts: their private X screen and session bus,
# waiting for a program's log line and switching the stand-in Settings portal
# between light and dark.

# Runs the calling script again, with the arguments given after the screen
# size (WxHxD), inside a private session bus and an Xvfb screen of that size,
# unless it already runs there.
enter_screen_session() {
  local size="$1"
  shift
  [ -z "${KLIPO_SCREENS_SESSION:-}" ] || return 0
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 $size" env KLIPO_SCREENS_SESSION=1 "${BASH_SOURCE[-1]}" "$@"
}

# Stops the script unless each program is a built file or a command on PATH.
require_programs() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || [ -x "$program" ] || { echo "missing $program: build or install it first" >&2; exit 1; }
  done
}

# Waits until a log holds a line, up to 20 seconds.
await() {
  local file="$1" line="$2"
  for _ in $(seq 200); do
    grep -qx "$line" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$line' in $file" >&2
  cat "$file" >&2 || true
  return 1
}

# 1 prefers dark, 2 prefers light.
set_scheme() {
  dbus-send --session --type=method_call --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.klipo.FakePortal.SetColorScheme "uint32:$1"
}

# A private home, runtime folder and scratch folder `work` for one run; they
# and every program whose pid is added to `pids` go when the script exits.
private_session() {
  work="$(mktemp -d)"
  pids=()
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
