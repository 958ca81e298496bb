#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velmora needs.
# Only packages that are missing are installed, so running it again is cheap.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake make pkg-config git
  googletest libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev
  libcdio-dev libcdio-paranoia-dev libcdio-utils libiso9660-dev cd-paranoia
  libjpeg62-turbo-dev
  ffmpeg mp3gain
  xvfb xauth xdotool x11-utils imagemagick webkit2gtk-driver
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-base gstreamer1.0-libav
  python3 time locales
  fp-utils
  clang libclang-rt-14-dev
  dbus-x11 at-spi2-core python3-pyatspi python3-dbus
  dpkg-dev fakeroot lintian appstream
  eslint gettext libqrencode-dev zbar-tools iproute2 dbus
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
