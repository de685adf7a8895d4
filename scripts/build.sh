#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> <build type> [targets...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; type="$2"; shift 2
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
cmake --build "$root/$dir" --parallel "$(nproc)" ${1:+--target "$@"}
