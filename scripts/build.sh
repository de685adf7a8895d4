#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> <build type> [targets...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; type="$2"; shift 2
announced=""
announce() {
  if [ -z "$announced" ]; then echo "Building Klipo…"; announced=1; fi
}
# Configure only a new tree or one of another build type: ninja runs cmake
# again by itself when a CMakeLists changes.
if [ ! -f "$root/$dir/build.ninja" ] ||
   ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$root/$dir/CMakeCache.txt" 2>/dev/null; then
  announce
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
# An up-to-date tree builds without a word: ninja's lines for that (the check
# of globbed folders it makes every time, "no work to do") are left out, and a
# real build says so once, then shows its progress and its errors. A dry run
# cannot tell: it stops at that check.
cmake --build "$root/$dir" --parallel "$(nproc)" ${1:+--target "$@"} |
  while IFS= read -r line; do
    case "$line" in
      '[0/'*'] Re-checking globbed directories...' | 'ninja: no work to do.') continue ;;
    esac
    announce
    printf '%s\n' "$line"
  done
