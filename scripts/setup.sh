#!/usr/bin/env bash
# Installs every Debian package the project needs. Quick when all are present.
# --fuzz also installs the optional tools for the libFuzzer build (docs/fuzzing.md).
set -euo pipefail
PKGS=(
  cmake pkg-config g++ make
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-wqy-zenhei
  libpng-dev libjpeg62-turbo-dev libgif-dev libimgui-dev
  xvfb xauth xfonts-base xdotool imagemagick x11-utils openbox
  libpixman-1-0
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libsndfile1-dev libvorbis-dev libmpg123-dev libsoxr-dev libfluidsynth-dev timgm6mb-soundfont sox espeak-ng
  xdg-utils
  libluajit-5.1-dev
  libespeak-ng-dev libspeechd-dev dpkg-dev lintian appstream desktop-file-utils
)
FUZZ_PKGS=(clang libclang-rt-14-dev)
for arg in "$@"; do
  case "$arg" in
    --fuzz) PKGS+=("${FUZZ_PKGS[@]}") ;;
    *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
