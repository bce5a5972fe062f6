#!/usr/bin/env bash
# Builds the Windows zip and installer of a Windows build folder and checks
# them: the zip holds the programs; under Wine the installer puts them in
# Program Files with Start menu entries and .pis/.ins opening in tracker.exe,
# and its uninstaller takes all of it away again.
#   scripts/windows-package-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
fail() { echo "windows-package-check: $*" >&2; exit 1; }

rm -f "$build"/tracker-*-win64.zip "$build"/tracker-*-win64.exe
(cd "$build" && cpack > cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
zip=$(ls "$build"/tracker-*-win64.zip)
installer=$(ls "$build"/tracker-*-win64.exe)
listing=$(unzip -Z1 "$zip")
for f in tracker.exe tracker_prompt.exe tracker-render.exe README.txt LICENSE.txt examples/intro.pis examples/effects.pis examples/expression.pis examples/examples.sb; do
  grep -q "/$f\$" <<< "$listing" || fail "$f is missing from $(basename "$zip")"
done
# The read-me is Windows' own: Windows' paths, no apt, no Markdown.
readme=$(unzip -p "$zip" '*/README.txt' | tr -d '\r')
grep -q 'C:\\Program Files\\FM Tracker' <<< "$readme" || fail "README.txt names no Windows folder"
! grep -qE '(^|[^a-z])apt([^a-z]|$)|sudo|~/|\]\(|^#|```' <<< "$readme" || fail "README.txt is not the Windows read-me"
! grep -q '^Format: https://www.debian.org' <<< "$(unzip -p "$zip" '*/LICENSE.txt')" ||
  fail "LICENSE.txt is Debian's copyright file"
# Each program names itself and its version in its file's properties.
version=$(basename "$zip" -win64.zip)
version=${version#tracker-}
for f in tracker.exe tracker_prompt.exe tracker-render.exe; do
  info=$(strings -el "$build/$f")
  [ "$(grep -A1 -x OriginalFilename <<< "$info" | tail -n 1)" = "$f" ] || fail "$f has no version information"
  [ "$(grep -A1 -x FileVersion <<< "$info" | tail -n 1)" = "$version" ] || fail "$f does not give version $version"
done
# A program that needs a DLL Windows does not have would not start there.
for f in tracker.exe tracker_prompt.exe tracker-render.exe; do
  extra=$(x86_64-w64-mingw32-objdump -p "$build/$f" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -vxE 'kernel32.dll|user32.dll|gdi32.dll|comdlg32.dll|ole32.dll|avrt.dll|msvcrt.dll|advapi32.dll|shell32.dll|winmm.dll|api-ms-win-.*' || true)
  [ -z "$extra" ] || fail "$f needs DLLs that are not Windows' own: $extra"
done

unset DISPLAY WAYLAND_DISPLAY
source scripts/wine-env.sh
timeout 120 wine "$installer" /S > /dev/null 2>&1 || fail "the installer failed"
timeout 60 wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/FM Tracker"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/FM Tracker"
for f in tracker.exe tracker_prompt.exe tracker-render.exe Uninstall.exe examples/intro.pis examples/examples.sb; do
  [ -f "$dir/$f" ] || fail "the installer left out $f"
done
version=$(timeout 60 wine "$dir/tracker-render.exe" --version 2>/dev/null | tr -d '\r' | head -n 1)
[[ $version == "tracker-render "* ]] || fail "the installed tracker-render.exe does not start: '$version'"
for f in "FM Tracker.lnk" "FM Tracker (typed file names).lnk" "Uninstall.lnk"; do
  [ -f "$menu/$f" ] || fail "no Start menu entry $f"
done
reg_value() { timeout 60 wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }
[ "$(reg_value 'HKLM\Software\Classes\.pis')" = FMTracker.Song ] || fail ".pis is not a tracker song"
[ "$(reg_value 'HKLM\Software\Classes\.ins')" = FMTracker.Instrument ] || fail ".ins is not a tracker instrument"
for type in Song Instrument; do
  [ "$(reg_value "HKLM\\Software\\Classes\\FMTracker.$type\\shell\\open\\command")" = \
    '"C:\Program Files\FM Tracker\tracker.exe" "%1"' ] || fail "FMTracker.$type does not open in tracker.exe"
done

reg_key() { timeout 60 wine reg query "$1" > /dev/null 2>&1; }
reg_key 'HKLM\Software\Tracker developers\FM Tracker' || fail "the installer wrote no key of its own"

timeout 120 wine 'C:\Program Files\FM Tracker\Uninstall.exe' /S '_?=C:\Program Files\FM Tracker' > /dev/null 2>&1 ||
  fail "the uninstaller failed"
timeout 60 wineserver -w
for f in tracker.exe tracker_prompt.exe tracker-render.exe; do
  [ ! -e "$dir/$f" ] || fail "the uninstaller left $f"
done
[ ! -e "$menu" ] || fail "the uninstaller left the Start menu folder"
[ -z "$(reg_value 'HKLM\Software\Classes\.pis')" ] || fail "the uninstaller left .pis"
[ -z "$(reg_value 'HKLM\Software\Classes\FMTracker.Song\shell\open\command')" ] || fail "the uninstaller left FMTracker.Song"
! reg_key 'HKLM\Software\Tracker developers' || fail "the uninstaller left HKLM\Software\Tracker developers"
echo "windows-package-check: $(basename "$zip") and $(basename "$installer") are sound"
