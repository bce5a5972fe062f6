#!/usr/bin/env bash
# Installs what is missing on Debian 12; does nothing when everything is
# there already.
#   install-deps.sh play   what building and running the programs need
#   install-deps.sh test   that and what the tests need (the default)
set -euo pipefail

what=${1:-test}
case "$what" in
  play|test) ;;
  *) echo "usage: $0 [play|test]" >&2; exit 2 ;;
esac

# The compiler, the window, keys and sound (SDL2), the file dialog (GTK 3),
# the console font the build embeds, libsndfile and zlib for tracker-render,
# RtMidi with the JACK and ALSA headers for the MIDI input.
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libgtk-3-dev console-setup-linux zlib1g-dev libsndfile1-dev
  librtmidi-dev libjack-jackd2-dev libasound2-dev
)

# Only for the tests. clang and its runtime: the sanitizer and fuzzing
# builds. libadplug-dev: its Nuked OPL3 core is the reference our own chip
# core is compared with. Xvfb, xdotool, openbox and the X tools: the
# end-to-end tests; sox measures their sound; jackd2 is the MIDI end-to-end
# test's server. The desktop, manual page and Debian package checks. The
# MinGW-w64 compiler, its zlib and Wine: the Windows build and its tests under Wine;
# NSIS and icoutils: its installer and icon, unzip to check its zip.
# universal-ctags: scripts/long_functions.sh measures functions with it.
if [ "$what" = test ]; then
  packages+=(
    clang libclang-rt-14-dev libgtest-dev googletest libadplug-dev
    xvfb xdotool x11-apps x11-utils x11-xserver-utils openbox sox jackd2
    librsvg2-bin desktop-file-utils appstream shared-mime-info libglib2.0-bin
    man-db groff-base dpkg-dev fakeroot file universal-ctags
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine nsis icoutils unzip
  )
fi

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
