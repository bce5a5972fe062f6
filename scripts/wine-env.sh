# Sourced by the scripts that run Windows programs under Wine. Makes a fresh
# private 64-bit prefix in a new temporary folder (about 15 s), so nothing of
# the user's ~/.wine or of an earlier run is used, and removes it on exit.
# Sets WINE_HOME to that folder.
WINE_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tracker-wine.XXXXXX")
export WINEPREFIX="$WINE_HOME/prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installers on a new prefix: they would ask and download.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_cleanup() {
  timeout 30 wineserver -k > /dev/null 2>&1 || true
  rm -rf "$WINE_HOME"
}
trap wine_cleanup EXIT
if ! timeout 180 sh -c 'wineboot --init && wineserver -w' > "$WINE_HOME/wineboot.log" 2>&1; then
  cat "$WINE_HOME/wineboot.log" >&2
  echo "$(basename "$0"): making the Wine prefix failed or took over 180 s" >&2
  exit 1
fi
