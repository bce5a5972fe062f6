#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12; does
# nothing when everything is there already.
set -euo pipefail

# The MinGW-w64 compiler and Wine: the Windows build and its tests under Wine;
# NSIS and icoutils: its installer and icon, unzip to check its zip.
# libadplug-dev only for the tests and benchmarks: its Nuked OPL3 core is the
# reference our own chip core is compared with. librtmidi-dev with the JACK
# and ALSA headers: the MIDI input; jackd2: the MIDI end-to-end test's server.
packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsdl2-dev libgtk-3-dev console-setup-linux zlib1g-dev libsndfile1-dev
  librtmidi-dev libjack-jackd2-dev libasound2-dev
  libgtest-dev googletest libadplug-dev
  xvfb xdotool x11-apps x11-utils x11-xserver-utils openbox sox jackd2
  librsvg2-bin desktop-file-utils appstream shared-mime-info libglib2.0-bin
  man-db groff-base dpkg-dev fakeroot file
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine nsis icoutils unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
