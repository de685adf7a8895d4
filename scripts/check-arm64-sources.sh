#!/usr/bin/env bash
# Fails when code only x86 compiles reaches a build for another processor:
# compiles the sources of the libraries, tools and benchmarks below Qt with
# the arm64 cross compiler, unoptimised, with the flags of a host tree (see
# cmake/CrossCompileCheck.cmake). A few minutes; installs the compiler when
# it is missing.
#   scripts/check-arm64-sources.sh [HOST_BUILD_DIR]   (default build/test)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${1:-$root/build/test}"
compiler=aarch64-linux-gnu-g++
if ! command -v "$compiler" >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends g++-aarch64-linux-gnu
fi
# Configured afresh, so that the list of sources is today's.
if [ -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" >/dev/null
else
  cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
check="$root/build/arm64-sources"
mkdir -p "$check"
cmake -D COMPILE_COMMANDS="$host/compile_commands.json" -D SOURCE_DIR="$root" -D COMPILER="$compiler" \
  -D OUTPUT="$check/build.ninja" -P "$root/cmake/CrossCompileCheck.cmake"
ninja -C "$check" -k 0 -j "${KLIPO_JOBS:-$(nproc)}"
