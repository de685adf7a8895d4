#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> <build type> [targets...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; type="$2"; shift 2
progress="$root/scripts/build-progress.sh"
# Configure only a new tree or one of another build type: ninja runs cmake
# again by itself when a CMakeLists changes. Its output goes through the same
# one line as the build's, which an up-to-date tree leaves unsaid.
{
  if [ ! -f "$root/$dir/build.ninja" ] ||
     ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$root/$dir/CMakeCache.txt" 2>/dev/null; then
    echo "[0/1] Configuring"
    cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
  fi
  cmake --build "$root/$dir" --parallel "$(nproc)" ${1:+--target "$@"}
} 2>&1 | "$progress"
