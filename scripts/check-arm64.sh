#!/usr/bin/env bash
# Cross-builds the core and render libraries, the editor's models and their
# tests for arm64 with Debian's cross compiler and :arm64 packages, runs the
# tests under qemu-user and prints a summary. Idempotent; runs as root or
# through sudo. Builds into build/arm64.
#   scripts/check-arm64.sh [extra ctest arguments, e.g. -R Frame]
# KLIPO_ARM64_EDITOR=0 leaves the editor's models out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/arm64"
jobs=${KLIPO_JOBS:-3}
editor=${KLIPO_ARM64_EDITOR:-1}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_install() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"; }

# What the core and render libraries, their tests and the editor's models
# link. libvips-dev is missing: its arm64 build needs libopenslide0:arm64,
# which is not multiarch and would remove the amd64 one (see below).
dev=(libgtest-dev libgmock-dev libfmt-dev libicu-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libpixman-1-dev libcairo2-dev libpng-dev libjpeg62-turbo-dev liblcms2-dev libtiff-dev libdeflate-dev
  libharfbuzz-dev libfreetype-dev libfontconfig-dev libfftw3-dev libplist-dev zlib1g-dev libxxhash-dev
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libglib2.0-dev)
if [ "$editor" = 1 ]; then dev+=(qt6-base-dev qt6-svg-dev qt6-multimedia-dev libarchive-dev); fi
vips_private=(libvips42 libopenslide0)
host=(crossbuild-essential-arm64 qemu-user qemu-user-binfmt cmake ninja-build pkgconf ccache qt6-base-dev-tools)

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
fi
wanted=("${host[@]}")
for p in "${dev[@]}"; do wanted+=("$p:arm64"); done
# libvips' own libraries, but for the two its arm64 build cannot share with
# amd64's, which are unpacked below instead.
mapfile -t vips_deps < <(apt-get install -s --no-install-recommends libvips42:arm64 2>/dev/null |
  sed -n 's/^Inst \([^ ]*:arm64\) .*/\1/p' | grep -vE '^(libvips42|libopenslide0):')
wanted+=("${vips_deps[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qx 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}…"
  $SUDO apt-get update -qq
  # An :arm64 package that is not multiarch replaces its amd64 twin: refuse
  # rather than take the build machine's own libraries away.
  removed=$(apt-get install -s --no-install-recommends "${missing[@]}" | sed -n 's/^Remv \([^ ]*\).*/\1/p')
  if [ -n "$removed" ]; then
    echo "check-arm64: installing would remove: $removed" >&2
    exit 1
  fi
  apt_install "${missing[@]}"
fi

# libvips and libopenslide for arm64, unpacked beside the build rather than
# installed, with a vips.pc of our own that names only what they need.
vips="$build/vips"
vips_lib="$vips/usr/lib/aarch64-linux-gnu"
if [ ! -e "$vips_lib/libvips.so" ]; then
  mkdir -p "$vips/debs"
  (cd "$vips/debs" && apt-get download "${vips_private[@]/%/:arm64}")
  for deb in "$vips"/debs/*.deb; do dpkg-deb -x "$deb" "$vips"; done
  ln -sf libvips.so.42 "$vips_lib/libvips.so"
  mkdir -p "$vips/pkgconfig"
  version=$(dpkg-deb -f "$(ls "$vips"/debs/libvips42_*.deb)" Version)
  cat >"$vips/pkgconfig/vips.pc" <<EOF
libdir=$vips_lib
Name: vips
Description: Image processing library (arm64, unpacked)
Version: ${version%%-*}
Requires: glib-2.0 gio-2.0 gobject-2.0
Libs: -L\${libdir} -lvips
Cflags: -I/usr/include
EOF
fi
export PKG_CONFIG_PATH="$vips/pkgconfig"

# Tests start the programs built beside them (the picture reader): the kernel
# runs arm64 programs through qemu once binfmt_misc knows them.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  [ -e /proc/sys/fs/binfmt_misc/register ] || $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
  # qemu-user-binfmt names the handler for systemd-binfmt, which a machine
  # without systemd running never starts.
  $SUDO sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register' 2>/dev/null || true
fi
spawn_note=""
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  spawn_note="binfmt_misc is not available: tests that start an arm64 program of their own fail here"
  echo "check-arm64: $spawn_note" >&2
fi

cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLIPO_BUILD_BENCH=OFF \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath-link,$vips_lib" >/dev/null

pattern='KlipoCore_[a-z0-9]*_tests\|KlipoRender_[a-z0-9]*_tests\|KlipoRender_devicescene_goldens'
if [ "$editor" = 1 ]; then pattern="$pattern\|EditorDomain_[a-z0-9]*_tests"; fi
mapfile -t targets < <(cmake --build "$build" --target help | sed -n "s/^\($pattern\): .*/\1/p")
# A target that fails to build (or a generator that fails under qemu) leaves
# the others to be built and run; the summary names it.
build_status=0
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" -- -k 0 >"$build/arm64-build.log" 2>&1 ||
  build_status=$?

cd "$build"
# The tests' programs find the unpacked libvips; qemu gives the variable to
# them, and programs of the build machine pass over arm64 libraries.
export LD_LIBRARY_PATH="$vips_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# libvips finds its format modules (HEIF, PDF …) under VIPSHOME then.
export VIPSHOME="$vips/usr/lib"
export QT_QPA_PLATFORM=offscreen
# Only the test programs built above: their libraries' labels, and the lit
# phone's golden renders (prefixed by their rasterizer threads).
labels='^(KlipoCore|KlipoRender)$'
if [ "$editor" = 1 ]; then labels='^(KlipoCore|KlipoRender|EditorDomain)$'; fi
status=0
log="$build/arm64-tests.log"
{
  ctest --parallel "$jobs" --timeout 600 --output-on-failure -L "$labels" "$@" || status=$?
  ctest --parallel "$jobs" --timeout 600 --output-on-failure -R '^lp[0-9]+\.' "$@" || status=$?
} >"$log" 2>&1
echo "== arm64 tests under $(qemu-aarch64 --version | head -1)"
if [ "$build_status" != 0 ]; then
  status=$build_status
  sed -n 's/^FAILED: \([^ ]*\).*/not built: \1/p' "$build/arm64-build.log"
fi
grep -E 'tests passed, .* tests failed out of' "$log" || true
sed -n 's/^ *[0-9]* - \(.*\)$/failed: \1/p' "$log" || true
[ -z "$spawn_note" ] || echo "note: $spawn_note"
echo "log: $log"
exit "$status"
