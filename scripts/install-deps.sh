#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# A no-op when they are all present, so both README commands can call it every time.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6network6 qcoro-qt6-dev
  libgl-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libssl-dev libarchive-dev libicu-dev
  libx11-dev libxrandr-dev libxtst-dev
  libgtest-dev libgmock-dev
  xvfb xauth
  libplist-dev libical-dev
  libatspi2.0-dev at-spi2-core libgtk-3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libx264-dev ffmpeg
  qt6-webengine-dev qt6-pdf-dev qt6-image-formats-plugins libheif-dev
  fonts-inter fonts-material-design-icons-iconfont fonts-noto-color-emoji fonts-noto-cjk
  xdg-utils desktop-file-utils libglib2.0-bin xdotool imagemagick procps strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
