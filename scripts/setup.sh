#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run Tamboro Virtual.
# Idempotent: runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config git python3
  juce-modules-source libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libfreetype-dev libasound2-dev libcurl4-gnutls-dev
  portaudio19-dev libportmidi-dev libsndfile1-dev librubberband-dev
  libtinyxml-dev libtinyxml2-dev libboost-dev
  ladspa-sdk tap-plugins swh-plugins mcp-plugins cmt fil-plugins
  fonts-liberation2 xvfb xauth libxtst-dev xdotool imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  ccache stress-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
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

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
