# Shared by the CPU comparisons (compare_cpu.sh, chip_view_cpu.sh), which
# source it: messages, a sleep a signal cuts short, polling with a deadline,
# a private X desktop and the programs started on it.
# The sourcing script sets: tmp, logs, work (folders), DRIVER (SDL's audio
# driver), desktop_screen (WxH), desktop_deadline_s, and the arrays
# `started` and `pid_of` (declare -A).

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
die() {
    log "error: $*"
    exit 1
}

# A sleep that a signal cuts short: bash runs a trap only once the command
# in the foreground has ended, but `wait` gives way at once.
sleeper=
pause() {
    sleep "$1" &
    sleeper=$!
    wait "$sleeper" || true
    sleeper=
}

# Runs "$@" until it succeeds or `deadline` seconds have passed.
poll_until() {
    local deadline=$1
    shift
    local end=$((SECONDS + deadline))
    until "$@"; do
        ((SECONDS < end)) || return 1
        pause 0.2
    done
}

display_file_ready() { [[ -s $tmp/display ]] && grep -q '^[0-9][0-9]*$' "$tmp/display"; }
x_answers() { xdpyinfo >/dev/null 2>&1; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST 2>/dev/null | grep -q '_NET_CLIENT_LIST(WINDOW)'; }

start_desktop() {
    # -displayfd: Xvfb takes a free display and writes its number once it
    # accepts clients.
    Xvfb -displayfd 3 -screen 0 "${desktop_screen}x24" -nolisten tcp -noreset 3>"$tmp/display" \
        >"$logs/xvfb.log" 2>&1 &
    started+=($!)
    poll_until "$desktop_deadline_s" display_file_ready || die "Xvfb reported no display (see $logs/xvfb.log)"
    DISPLAY=:$(cat "$tmp/display")
    export DISPLAY
    export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/home/.config \
        XDG_CACHE_HOME=$tmp/home/.cache XDG_DATA_HOME=$tmp/home/.local/share
    export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=$DRIVER NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=disabled:
    unset WAYLAND_DISPLAY
    poll_until "$desktop_deadline_s" x_answers || die "display $DISPLAY does not answer"
    xset r off
    # Note keys are read by position and xdotool types a character on the
    # key that carries it: the layout is set so that the characters the
    # scripts type land on the keys they mean (the piano's C is left of X).
    setxkbmap us
    openbox >"$logs/openbox.log" 2>&1 &
    started+=($!)
    poll_until "$desktop_deadline_s" wm_ready || die "openbox did not start (see $logs/openbox.log)"
    log "desktop $DISPLAY ($desktop_screen), SDL_AUDIODRIVER=$DRIVER"
}

# launch NAME PROGRAM [ARG...]: starts it in the work folder, its sound (disk
# driver) in NAME.raw.
launch() {
    local name=$1
    shift
    (cd "$work" && SDL_DISKAUDIOFILE="$tmp/$name.raw" exec "$@") >"$logs/$name.log" 2>&1 &
    started+=($!)
    pid_of[$name]=$!
}

window_size() {
    xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w "x" h }'
}
