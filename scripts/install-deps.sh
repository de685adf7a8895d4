#!/usr/bin/env bash
# Installs every Debian package Klipo needs to build, test and run.
# Idempotent; runs as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config ccache git
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # core library
  nlohmann-json3-dev libfmt-dev libicu-dev
  # media input and output; ffmpeg itself only for the comparison benchmark
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
  # image engine: resampling, drawing, PNG and JPEG
  libpixman-1-dev libcairo2-dev libpng-dev libjpeg62-turbo-dev
  # every other picture a user can pick (HEIC through libheif with its HEVC
  # codecs, GIF, TIFF, WebP, PDF through poppler); lcms2, which it brings,
  # also makes the tests' Display P3 profile; libtiff and libdeflate, which
  # it brings too, check a TIFF's deflate strips; the library's own
  # command-line tool only for the comparison benchmark
  libvips-dev liblcms2-dev libtiff-dev libdeflate-dev libvips-tools
  # text: shaping, font files and matching; the system font and its fallback;
  # fc-scan for the font file tests
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fontconfig fonts-inter fonts-dejavu-core
  # music analysis transforms; brand extraction: property lists, icon inflation
  libfftw3-dev libplist-dev zlib1g-dev
  # the digest of a picture's bytes, which tells a file saved again from one
  # only touched
  libxxhash-dev
  # locale used by the locale-independence tests
  locales
  # editor toolchain: Qt Core, engine archive unpacking, the administrator
  # prompt for the system-wide install
  qt6-base-dev libarchive-dev pkexec
  # editor design system: Qt Widgets and SVG, the interface face and symbols
  qt6-svg-dev adwaita-icon-theme
  # design gallery screenshots: a display, a private session bus, a grabber
  xvfb xauth dbus dbus-x11 dbus-bin imagemagick
  # the lit 3D phone: EGL surfaceless + OpenGL 4.5 on Mesa's CPU rasterizer,
  # glm for its maths and tinygltf for the phone model
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libglm-dev libtinygltf-dev
  # preview player: Qt Core and Multimedia (QAudioSink)
  qt6-base-dev qt6-multimedia-dev
  # the preview bench's private sound server with a null output
  pulseaudio pulseaudio-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One query for the whole list: dpkg reads its database once, not once per
# package, so a machine that has everything is done at once.
declare -A installed=()
while read -r name state; do
  if [ "$state" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# apt and dpkg say several hundred lines; they are kept in a log that is shown
# only when the install fails, so the install is one line.
said=""
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Klipo's dependencies (${missing[*]})…"
  said=1
  log="$(mktemp)"
  if ! { $SUDO apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "Installing Klipo's dependencies failed." >&2
    exit 1
  fi
  rm -f "$log"
fi

# A German locale proves that number text never follows the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  [ -n "$said" ] || echo "Making the German locale Klipo's tests use…"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
