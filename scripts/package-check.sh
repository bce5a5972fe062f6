#!/usr/bin/env bash
# Checks what a built tree installs and packages:
#   scripts/package-check.sh BUILD_DIR
# Installs into a scratch prefix, validates the desktop entries, the
# metainfo, the MIME types and the manual pages, checks that every program
# finds libfmport.so through its run path and that nothing installed links
# libadplug, renders a song with tracker-render when that is built, then
# builds the Debian package with cpack and checks its control data, its file
# list and its extracted binaries.
#
# PACKAGE_CHECK_APT_INSTALL=1 (as root) also installs the package with apt-get
# and removes it again. It is off by default: it changes the machine for
# everyone building on it, and it fails whenever another apt or dpkg run
# holds the lock. By default apt only simulates the install.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR (a configured and built tree)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
work=$(mktemp -d)
installed_by_apt=""
cleanup() {
  if [ -n "$installed_by_apt" ]; then
    dpkg --purge "$installed_by_apt" > /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

checks=0
fail() { echo "package-check: FAIL: $*" >&2; exit 1; }
ok() { checks=$((checks + 1)); echo "  ok: $*"; }
skip() { echo "  skipped: $*"; }
need() {
  command -v "$1" > /dev/null || fail "$1 is missing (package $2; scripts/install-deps.sh installs it)"
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need update-mime-database shared-mime-info
need gio libglib2.0-bin
need cpack cmake
need dpkg-deb dpkg
need file file

# ldd_check FILE LIBDIR: every library resolves, libfmport.so from LIBDIR.
# tracker-render carries its own chip and opens no sound device: it needs
# no libfmport.so.
ldd_check() {
  local out fmport
  out=$(env -u LD_LIBRARY_PATH ldd "$1") || fail "ldd $1 failed"
  if grep -q 'not found' <<< "$out"; then
    fail "$1 misses libraries:"$'\n'"$(grep 'not found' <<< "$out")"
  fi
  [ "$(basename "$1")" = tracker-render ] && return 0
  fmport=$(awk '$1 == "libfmport.so" { print $3 }' <<< "$out")
  [ -n "$fmport" ] || fail "$1 does not link libfmport.so"
  [ "$(readlink -f "$fmport")" = "$(readlink -f "$2/libfmport.so")" ] ||
    fail "$1 takes libfmport.so from $fmport, not from $2"
}

echo "== install into a scratch prefix"
prefix=$work/install/usr
cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install $build"; }
share=$prefix/share
libdir=$prefix/lib/tracker
for f in bin/tracker bin/tracker_prompt lib/tracker/libfmport.so; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
ok "programs in bin/, libfmport.so in lib/tracker/"

render=""
if [ -x "$prefix/bin/tracker-render" ]; then
  render=$prefix/bin/tracker-render
fi
programs=(tracker tracker_prompt ${render:+tracker-render})

mapfile -t desktops < <(find "$share/applications" -name '*.desktop' | sort)
[ ${#desktops[@]} -eq 2 ] || fail "expected 2 desktop entries, found ${#desktops[@]}"
for d in "${desktops[@]}"; do
  # It exits 0 on errors it calls "fatal in the future": read what it says.
  said=$(desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $(basename "$d"):"$'\n'"$said"
  problems=$(grep -v ': hint: ' <<< "$said" || true)
  [ -z "$problems" ] || fail "desktop-file-validate $(basename "$d"):"$'\n'"$problems"
  exec_line=$(sed -n 's/^Exec=//p' "$d")
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "$(basename "$d"): Exec=$exec_line is not installed"
  grep -qx 'Terminal=false' "$d" || fail "$(basename "$d") runs in a terminal"
  icon=$(sed -n 's/^Icon=//p' "$d")
  for size in 48x48 256x256; do
    png=$share/icons/hicolor/$size/apps/$icon.png
    [ -f "$png" ] || fail "icon $icon.png is missing at $size"
    file "$png" | grep -q "PNG image data, ${size/x/ x }" || fail "$png is not a $size PNG"
  done
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon.svg is missing"
  ok "$(basename "$d"): valid, runs $exec_line, icon $icon in 48, 256 and scalable"
done
grep -qx 'Exec=tracker %f' "${desktops[@]}" || fail "no desktop entry runs 'tracker %f'"

mapfile -t metainfos < <(find "$share/metainfo" -name '*.metainfo.xml')
[ ${#metainfos[@]} -eq 1 ] || fail "expected 1 metainfo file, found ${#metainfos[@]}"
appstreamcli validate --no-net --strict "${metainfos[0]}" > "$work/appstream.log" ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate $(basename "${metainfos[0]}")"; }
for d in "${desktops[@]}"; do
  grep -q "<launchable type=\"desktop-id\">$(basename "$d")</launchable>" "${metainfos[0]}" ||
    fail "the metainfo does not launch $(basename "$d")"
done
while read -r id; do
  [ -f "$share/applications/$id" ] || fail "the metainfo launches $id, which is not installed"
done < <(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "${metainfos[0]}")
ok "$(basename "${metainfos[0]}"): valid, launches both desktop entries"

# A MIME database of our types alone must name a song and an instrument by
# their file names, and must know every type the desktop entries open.
mkdir -p "$work/mime/share/mime/packages" "$work/files"
cp "$share"/mime/packages/*.xml "$work/mime/share/mime/packages/"
update-mime-database "$work/mime/share/mime" 2> /dev/null
content_type() {
  XDG_DATA_DIRS=$work/mime/share XDG_DATA_HOME=$work/none \
    gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
}
# One track holding one note of instrument 1, and that instrument.
{
  printf '\x01\x01\x01\x00\x01'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x08\x10\x00'
  for _ in $(seq 63); do printf '\xc0\x00\x00'; done
  printf '\x01\x01\x10\x00\xf4\xf4\x44\x44\x00\x00\x00'
  printf 'K.W.'
} > "$work/files/song.pis"
printf '\x01\x01\x10\x00\xf4\xf4\x44\x44\x00\x00\x00' > "$work/files/organ.ins"
song_type=$(content_type "$work/files/song.pis")
instrument_type=$(content_type "$work/files/organ.ins")
for t in "$song_type" "$instrument_type"; do
  [[ "$t" == */x-* ]] || fail "our MIME package does not name $t files"
done
[ "$song_type" != "$instrument_type" ] || fail "songs and instruments share the type $song_type"
for d in "${desktops[@]}"; do
  for t in $(sed -n 's/^MimeType=//p' "$d" | tr ';' ' '); do
    [ -f "$work/mime/share/mime/${t}.xml" ] || fail "$(basename "$d") opens $t, which no MIME package declares"
  done
done
ok "MIME: .pis is $song_type, .ins is $instrument_type"

# Every installed program has its page; every page, installed or not yet,
# renders without a warning.
pages=()
for p in "${programs[@]}"; do
  page=$share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "no manual page for $p"
  pages+=("$page")
done
[ -n "$render" ] || pages+=("$build/packaging/man/tracker-render.1")
for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null) ||
    fail "man could not render $page"
  [ -z "$warnings" ] || fail "$page:"$'\n'"$warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null)
  grep -q '^EXIT STATUS' <<< "$text" || fail "$page has no EXIT STATUS section"
  case "$(basename "$page")" in tracker-render.1*)
    for word in 130 FLAC RF64; do grep -qw "$word" <<< "$text" || fail "$page does not mention $word"; done ;;
  esac
  ok "manual page $(basename "$page") renders without warnings"
done

# The editors' pages tell the keys of every editor, the instrument files and
# the recovery interval, and give the exit status the program gives: an
# unreadable song on the command line does not end it (it starts empty),
# a wrong option ends it with 2.
for p in tracker tracker_prompt; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$share/man/man1/$p.1.gz" 2> /dev/null)
  for word in Ctrl+Z Ctrl+Y Alt+M Alt+S SBI TRACKER_RECOVERY_SECONDS SIGNALS; do
    grep -qF -- "$word" <<< "$text" || fail "$p(1) does not mention $word"
  done
  exit_text=$(sed -n '/^EXIT STATUS/,/^SEE ALSO/p' <<< "$text")
  ! grep -qiE 'could not be (read|loaded)' <<< "$(grep -A2 -E '^ +1 ' <<< "$exit_text")" ||
    fail "$p(1) says status 1 is a song that could not be read; the program starts with the empty song"
  grep -qE '^ +2 ' <<< "$exit_text" || fail "$p(1) gives no exit status 2"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$p" --no-such-option > /dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "$p with an unknown option exits $status, not 2 as $p(1) says"
done
ok "tracker(1) and tracker_prompt(1) name undo, mute and solo, SBI, the recovery interval and signals; exit 2 holds"

for p in "${programs[@]}"; do
  ldd_check "$prefix/bin/$p" "$libdir"
done
ok "${programs[*]} find every library, libfmport.so through the run path"

# The chip core is our own: libadplug is the tests' reference only.
for f in "${programs[@]/#/$prefix/bin/}" "$libdir/libfmport.so"; do
  ! env -u LD_LIBRARY_PATH ldd "$f" | grep -q adplug || fail "$f links libadplug"
done
ok "neither the programs nor libfmport.so link libadplug"

if [ -n "$render" ]; then
  "$render" --version > "$work/render-version.txt" || fail "tracker-render --version failed"
  [ -s "$work/render-version.txt" ] || fail "tracker-render --version printed nothing"
  ok "tracker-render --version: $(head -n 1 "$work/render-version.txt")"
  (cd "$work/files" && "$render" song.pis -o song.wav --seconds 1) ||
    fail "tracker-render song.pis -o song.wav --seconds 1 failed"
  [ -s "$work/files/song.wav" ] || fail "tracker-render wrote no song.wav"
  if command -v sox > /dev/null; then
    peak=$(sox "$work/files/song.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="$peak" 'BEGIN { exit !(p > 0) }' || fail "the rendered song is silent"
  fi
  ok "tracker-render wrote a sounding second of a one-note song"
  status=0
  "$render" --no-such-option > /dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "tracker-render with an unknown option exits $status, not 2"
  status=0
  "$render" "$work/files/missing.pis" -o "$work/files/missing.wav" > /dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "tracker-render of a missing song exits $status, not 1"
  ok "tracker-render exits 2 on a usage error and 1 on a missing song"
else
  skip "tracker-render is not built in $build: no render, no --version"
fi

echo "== Debian package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
mapfile -t debs < <(find "$work/package" -maxdepth 1 -name '*.deb')
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages, expected 1"
deb=${debs[0]}
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "  $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
echo "  Depends: $depends"
wanted=$(sed -n 's/^TRACKER_PACKAGE_NAME:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$name" = "${wanted:-tracker}" ] || fail "the package is called $name, not ${wanted:-tracker}"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "the package is not in section sound"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "the package has no description"
[[ "$depends" == *libsdl2* ]] || fail "Depends does not name libsdl2: '$depends'"
[[ "$depends" != *fmport* ]] || fail "Depends names our own library: '$depends'"
[[ "$depends" != *adplug* ]] || fail "Depends names libadplug: '$depends'"
ok "control: $name $version, section sound, Depends computed from the binaries"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort > "$work/files.txt"
expected=(usr/bin/tracker usr/bin/tracker_prompt usr/lib/tracker/libfmport.so
  "usr/share/doc/$name/copyright" usr/share/man/man1/tracker.1.gz usr/share/man/man1/tracker_prompt.1.gz
  "usr/share/$name/examples/intro.pis" "usr/share/$name/examples/effects.pis" "usr/share/$name/examples/expression.pis" "usr/share/$name/examples/examples.sb")
[ -z "$render" ] || expected+=(usr/bin/tracker-render usr/share/man/man1/tracker-render.1.gz)
for f in "${expected[@]}"; do
  grep -qx "$f" "$work/files.txt" || fail "the package lacks $f"
done
# Anything else that some install() rule puts in must be one of ours.
strays=$(grep -Ev "^usr/(bin/tracker(_prompt|-render)?|lib/tracker/libfmport\.so|share/(applications/[^/]+\.desktop|metainfo/[^/]+\.metainfo\.xml|mime/packages/[^/]+\.xml|icons/hicolor/(48x48|256x256|scalable)/apps/[^/]+\.(png|svg)|man/man1/tracker[^/]*\.1\.gz|doc/$name/copyright|$name/examples/[a-z]+\.(pis|sb)))$" "$work/files.txt" || true)
[ -z "$strays" ] || fail "the package holds files that are not ours:"$'\n'"$strays"
ok "contents: $(wc -l < "$work/files.txt") files, all under /usr and all expected"

dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
  ldd_check "$work/root/usr/bin/$p" "$work/root/usr/lib/tracker"
done
ok "extracted programs find every library, libfmport.so in the package's /usr/lib/tracker"

apt-get install -s "$deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get cannot resolve the package's dependencies"; }
grep -q "^Inst $name " "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get would not install $name"; }
ok "apt-get resolves the dependencies (simulated)"

if [ "${PACKAGE_CHECK_APT_INSTALL:-0}" = 1 ]; then
  [ "$(id -u)" -eq 0 ] || fail "PACKAGE_CHECK_APT_INSTALL=1 needs root"
  if dpkg-query -W -f='${Status}' "$name" 2> /dev/null | grep -q 'ok installed'; then
    fail "a package called $name is installed already; not replacing it"
  fi
  installed_by_apt=$name
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install $deb"; }
  for p in "${programs[@]}"; do
    ldd_check "/usr/bin/$p" /usr/lib/tracker
  done
  [ "$(man -w tracker)" = /usr/share/man/man1/tracker.1.gz ] || fail "man does not find tracker(1)"
  dpkg --purge "$name" > /dev/null || fail "dpkg --purge $name"
  installed_by_apt=""
  dpkg-query -W "$name" > /dev/null 2>&1 && fail "dpkg still lists $name after the purge"
  if [ -e /usr/bin/tracker ] || [ -e /usr/lib/tracker ]; then
    fail "the purge left files behind"
  fi
  ok "apt-get installed the package, the installed programs resolve their libraries, dpkg --purge removed it"
else
  skip "real apt-get install (set PACKAGE_CHECK_APT_INSTALL=1 as root)"
fi

echo "package-check: all $checks checks passed"
