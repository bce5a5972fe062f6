#!/usr/bin/env bash
# CPU cost of the chip view (F10): tracker_prompt with the view against
# without it, side by side on one private X server, so a neighbour's build
# slows both alike. Run by hand; the figures go into reports.
#
#   bench/chip_view_cpu.sh [BUILD_DIR]      (default: build-release)
#
# Needs in BUILD_DIR: tracker_prompt, libfmport.so, bench/make_cpu_song and
# bench/screen_text.
#
# Settings from the environment:
#   ROUNDS=3       rounds; each measures all five programs at once
#   MEASURE_S=15.36 seconds measured per round: two passes of the song
#                  (64 rows at speed 6), whose chord is loud and dying away
#                  for the first two seconds of each and held after
#   SETTLE_S=3     seconds between reaching a state and measuring it
#   SIZE=1280x800  window size of every program
#   DRIVER=dummy   SDL_AUDIODRIVER (dummy or disk)
#
# Five programs run together: playing the nine-voice chord song (speed 6)
# in the pattern view and in the chip view, and idle (never played) in the
# pattern view and in the chip view; for scale, the chord song at speed 1,
# whose pattern view moves on every tick, 50 times a second, as the chip
# view redraws. CPU is the sum of the process's
# threads' run time (/proc/PID/task/*/schedstat) over the wall time, in % of
# one core.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-release}" && pwd)
ROUNDS=${ROUNDS:-3}
MEASURE_S=${MEASURE_S:-15.36}
SETTLE_S=${SETTLE_S:-3}
SIZE=${SIZE:-1280x800}
DRIVER=${DRIVER:-dummy}

tracker=$build/tracker_prompt
song_maker=$build/bench/make_cpu_song
screen_text=$build/bench/screen_text
readonly deadline_s=30
desktop_screen=4000x2000
desktop_deadline_s=$deadline_s
# shellcheck source=bench/desktop.sh
source "$here/desktop.sh"
readonly key_delay_ms=60
readonly groups="play_plain play_view play_fast idle_plain idle_view"


for program in "$tracker" "$song_maker" "$screen_text"; do
    [[ -x $program ]] || die "missing $program (build it first)"
done
for tool in Xvfb openbox xdotool xwd xprop xdpyinfo xset setxkbmap; do
    command -v "$tool" >/dev/null || die "missing $tool"
done

tmp=$(mktemp -d /tmp/chip-view-cpu-XXXXXX)
work=$tmp/work
logs=$tmp/logs
mkdir -p "$work" "$logs" "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
results=$tmp/results.txt
: >"$results"

started=()
declare -A pid_of window_of

stop_pid() {
    kill -TERM "$1" 2>/dev/null || return 0
    local end=$((SECONDS + 5))
    while kill -0 "$1" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup() {
    local status=$? i
    trap - EXIT INT TERM
    if [[ -n $sleeper ]]; then kill "$sleeper" 2>/dev/null || true; fi
    for ((i = ${#started[@]} - 1; i >= 0; --i)); do stop_pid "${started[i]}"; done
    if ((status != 0)); then log "work folder kept: $tmp"; else rm -rf "$tmp"; fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- desktop and programs -------------------------------------------------


find_window() {
    local name=$1 id size
    for id in $(xdotool search --onlyvisible --pid "${pid_of[$name]}" 2>/dev/null); do
        size=$(window_size "$id")
        if [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 640 && BASH_REMATCH[2] >= 400)); then
            window_of[$name]=$id
            return 0
        fi
    done
    return 1
}

size_is() { [[ $(window_size "${window_of[$1]}") == "$2" ]]; }
raise() { xdotool windowactivate --sync "${window_of[$1]}" 2>>"$logs/xdotool.log"; }
keys() {
    local name=$1
    shift
    raise "$name"
    xdotool key --delay "$key_delay_ms" "$@"
}

# shows NAME ROW COLUMN TEXT
shows() {
    local line
    raise "$1"
    line=$(xwd -id "${window_of[$1]}" -silent 2>/dev/null | "$screen_text" 2>/dev/null | sed -n "$(($2 + 1))p") ||
        return 1
    [[ ${line:$3:${#4}} == "$4" ]]
}

wait_screen() {
    local name=$1 what=$2
    shift 2
    poll_until "$deadline_s" shows "$name" "$@" || {
        xwd -id "${window_of[$name]}" -silent 2>/dev/null | "$screen_text" >"$logs/$name.screen" 2>&1 || true
        die "$name: $what never showed (last screen in $logs/$name.screen)"
    }
}

# start_tracker NAME X Y: the song loaded, the window at (X, Y), where it
# overlaps no other.
start_tracker() {
    local name=$1 song=${4:-speed6.pis}
    launch "$name" "$tracker" "$song"
    poll_until "$deadline_s" find_window "$name" || die "$name: no window"
    xdotool windowsize "${window_of[$name]}" "${SIZE%x*}" "${SIZE#*x}"
    xdotool windowmove "${window_of[$name]}" "$2" "$3"
    poll_until "$deadline_s" size_is "$name" "$SIZE" || die "$name: window never became $SIZE"
    wait_screen "$name" "the song" 28 3 "C-2 01 F0"
}

# --- measuring ------------------------------------------------------------

sched_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# The main thread's run time alone (the view draws there; the chip runs on
# the audio thread).
main_ns() { cut -d' ' -f1 /proc/"$1"/task/"$1"/schedstat; }
now_ns() { date +%s%N; }

measure_round() {
    local round=$1 name t0 t1
    local -A ns0 main0
    pause "$SETTLE_S"
    for name in $groups; do
        ns0[$name]=$(sched_ns "${pid_of[$name]}")
        main0[$name]=$(main_ns "${pid_of[$name]}")
    done
    t0=$(now_ns)
    pause "$MEASURE_S"
    t1=$(now_ns)
    for name in $groups; do
        kill -0 "${pid_of[$name]}" 2>/dev/null || die "$name ended while measured (see $logs/$name.log)"
        awk -v r="$round" -v n="$name" -v ns="$(($(sched_ns "${pid_of[$name]}") - ns0[$name]))" \
            -v main="$(($(main_ns "${pid_of[$name]}") - main0[$name]))" -v wall="$((t1 - t0))" \
            'BEGIN { printf "%s %s %.4f %.4f\n", r, n, 100 * ns / wall, 100 * main / wall }' >>"$results"
    done
    log "round $round: $(awk -v r="$round" '$1 == r { printf "%s %.2f%%  ", $2, $3 }' "$results")"
}

start_desktop
(cd "$work" && "$song_maker" speed6.pis 6 && "$song_maker" speed1.pis 1) || die "make_cpu_song failed"
start_tracker play_plain 0 0
start_tracker play_view 1320 0
start_tracker play_fast 2640 0 speed1.pis
start_tracker idle_plain 0 1000
start_tracker idle_view 1320 1000
keys play_plain space
keys play_fast space
keys play_view space F10
keys idle_view F10
wait_screen play_view "the chip view" 12 1 "Ch0"
wait_screen idle_view "the chip view" 12 1 "Ch0"
log "desktop $DISPLAY, windows $SIZE, SDL_AUDIODRIVER=$DRIVER; $ROUNDS rounds of ${MEASURE_S}s"
for ((round = 1; round <= ROUNDS; ++round)); do measure_round "$round"; done

awk -v rounds="$ROUNDS" '
    function median(a, n,    i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { sum[$2] += $3; mainSum[$2] += $4; cpu[$1, $2] = $3 }
    END {
        # A neighbour that slows the machine for a round moves both sides
        # of it, not always alike: the ratio of each round, and their median.
        for (r = 1; r <= rounds; ++r) {
            playRatio[r] = cpu[r, "play_plain"] > 0 ? cpu[r, "play_view"] / cpu[r, "play_plain"] : 0
            idleDiff[r] = cpu[r, "idle_view"] - cpu[r, "idle_plain"]
        }
        for (g in sum) mean[g] = sum[g] / rounds
        printf "\nCPU, %% of one core, mean of %d rounds (all five measured at the same time)\n", rounds
        printf "  playing nine channels, pattern view  %6.2f\n", mean["play_plain"]
        printf "  playing nine channels, chip view     %6.2f   ratio %.2fx (goal <= 1.3x)\n",
            mean["play_view"], (mean["play_plain"] > 0 ? mean["play_view"] / mean["play_plain"] : 0)
        printf "  for scale: speed 1, pattern view     %6.2f   (it redraws 50 times a second too)\n", mean["play_fast"]
        printf "  idle, pattern view                   %6.2f\n", mean["idle_plain"]
        printf "  idle, chip view                      %6.2f   difference %+.2f points (goal within 0.1)\n",
            mean["idle_view"], mean["idle_view"] - mean["idle_plain"]
        printf "Per round: playing, chip view / pattern view"
        for (r = 1; r <= rounds; ++r) printf " %.2f", playRatio[r]
        printf "; median %.2fx\n", median(playRatio, rounds)
        printf "Per round: idle, chip view - pattern view"
        for (r = 1; r <= rounds; ++r) printf " %+.2f", idleDiff[r]
        printf "; median %+.2f points\n", median(idleDiff, rounds)
        printf "Main thread alone (drawing):"
        for (g in mainSum) printf " %s %.2f", g, mainSum[g] / rounds
        printf "\n"
    }' "$results"
