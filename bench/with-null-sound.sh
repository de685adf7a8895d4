#!/usr/bin/env bash
# Runs a command with a private sound server whose only output is a null
# sink that plays in real time, for benches on machines without speakers.
# Usage: bench/with-null-sound.sh build/release/bench/klipo_bench_preview
set -euo pipefail
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --load="module-null-sink sink_name=klipo_null" --load="module-native-protocol-unix" >"$runtime/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"$@"
