# Sourced by the screenshot scripts: waiting for a program's log line and
# switching the stand-in Settings portal between light and dark.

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
