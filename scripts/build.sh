#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> <build type> [targets...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; type="$2"; shift 2
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
# An up-to-date tree builds without a word: ninja's lines for that (the check
# of globbed folders it makes every time, "no work to do") are left out, and a
# real build still shows its progress and its errors. A dry run cannot tell:
# it stops at that check.
cmake --build "$root/$dir" --parallel "$(nproc)" ${1:+--target "$@"} |
  { grep --line-buffered -v -x -e '\[0/[0-9]*\] Re-checking globbed directories\.\.\.' -e 'ninja: no work to do\.' || true; }
