#!/usr/bin/env bash
# Installs every Debian package vixplay needs to build, test and run. Idempotent: quiet and quick
# when everything is already there. New dependencies are added to this list and nowhere else.
set -euo pipefail

packages=(
  # toolchain
  g++ clang cmake ninja-build ccache pkg-config python3
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # formats and codecs
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libpng-dev libmpg123-dev libvorbis-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  # text
  libicu-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-liberation2 fonts-dejavu-core
  # window, input, audio output
  libsdl2-dev
  # printing
  libcups2-dev
  # the private print server the printing test starts, with its PDF queue
  cups printer-driver-cups-pdf
  # video export: H.264, VP9 and Opus encoders behind libavcodec
  libx264-164 libvpx7 libopus0
  # the OpenGL drawer: GL through libepoxy, headless contexts through EGL on Mesa
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  # independent references used by the tests
  libjpeg-turbo-progs lame mpg123 vorbis-tools sox libsox-fmt-mp3 ffmpeg
  fonts-lohit-deva python3-pil python3-fonttools libharfbuzz-bin poppler-utils
  # desktop integration: entry validation, MIME database, man pages, the Debian package
  desktop-file-utils shared-mime-info man-db dpkg-dev file
  # window smoke tests: a virtual X server, key presses, screenshots
  xvfb xdotool x11-apps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
