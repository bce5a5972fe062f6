#!/usr/bin/env bash
# CPU cost of tracker_prompt next to SDL programs that do the least the same
# work needs, measured side by side: in every round the programs compared run
# at the same time on one private X server, so a neighbour's build slows both
# alike. Run by hand; the figures go into reports.
#
#   bench/compare_cpu.sh [BUILD_DIR]      (default: build-release)
#
# Needs in BUILD_DIR: tracker_prompt and bench/{minimal_sdl,bare_core_sdl,
# make_cpu_song,screen_text}:
#   cmake --build BUILD_DIR -j2 --target tracker_prompt minimal_sdl \
#         bare_core_sdl make_cpu_song screen_text
#
# Settings from the environment:
#   ROUNDS=5         rounds; each measures every group once
#   MEASURE_S=15     seconds of CPU time taken per measurement
#   SETTLE_S=3       seconds between reaching a state and measuring it
#   DRIVER=disk      SDL_AUDIODRIVER of every program (disk or dummy); with
#                    disk the sound written while measuring is checked
#   SCREEN=3840x2160 the X screen
#   SMALL=1280x800   window size of the idle and playing groups
#   LARGE=3200x2000  window size of the large-scale group
#   KEEP=1           keep the work folder (logs, songs) after the run
#
# Groups, each one measurement per round with all its programs running:
#   idle:  tracker_prompt fresh; after playing a song and stopping it; after
#          entering a note; after an instrument-editor test note; minimal_sdl
#   play:  tracker_prompt playing nine voices at speed 6 and at speed 1;
#          bare_core_sdl sounding the same nine voices
#   scale: tracker_prompt playing at speed 6 and 1, at SMALL and at LARGE
# CPU is user plus system time of the whole process from /proc/PID/stat
# (10 ms ticks), and for finer figures the sum of /proc/PID/task/*/schedstat.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-release}" && pwd)
ROUNDS=${ROUNDS:-5}
MEASURE_S=${MEASURE_S:-15}
SETTLE_S=${SETTLE_S:-3}
DRIVER=${DRIVER:-disk}
SCREEN=${SCREEN:-3840x2160}
SMALL=${SMALL:-1280x800}
LARGE=${LARGE:-3200x2000}
KEEP=${KEEP:-0}

tracker=$build/tracker_prompt
minimal=$build/bench/minimal_sdl
bare=$build/bench/bare_core_sdl
song_maker=$build/bench/make_cpu_song
screen_text=$build/bench/screen_text

readonly window_deadline_s=30
readonly screen_deadline_s=20
readonly stop_deadline_s=5
desktop_screen=$SCREEN
desktop_deadline_s=$window_deadline_s
# shellcheck source=bench/desktop.sh
source "$here/desktop.sh"
readonly key_delay_ms=60
readonly played_s=2  # how long the song plays before it is stopped
# The piano's C on the US layout set in start_desktop: the key left of X,
# where a German keyboard has Y.
readonly note_c=z
clock_ticks=$(getconf CLK_TCK)
readonly clock_ticks


for program in "$tracker" "$minimal" "$bare" "$song_maker" "$screen_text"; do
    [[ -x $program ]] || die "missing $program (build it first, see the head of this script)"
done
for tool in Xvfb openbox xdotool xwd xprop xdpyinfo xset setxkbmap; do
    command -v "$tool" >/dev/null || die "missing $tool"
done
[[ $DRIVER == disk || $DRIVER == dummy ]] || die "DRIVER must be disk or dummy"

tmp=$(mktemp -d /tmp/compare-cpu-XXXXXX)
work=$tmp/work
logs=$tmp/logs
mkdir -p "$work" "$logs" "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
results=$tmp/results.txt
threads=$tmp/threads.txt
: >"$results"
: >"$threads"

# Every process this script starts, for the clean-up.
started=()
declare -A pid_of window_of audio_end

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    if [[ -n $sleeper ]]; then kill "$sleeper" 2>/dev/null || true; fi
    local i
    for ((i = ${#started[@]} - 1; i >= 0; --i)); do
        kill -TERM "${started[i]}" 2>/dev/null || true
    done
    for ((i = ${#started[@]} - 1; i >= 0; --i)); do
        stop_pid "${started[i]}"
    done
    if [[ $KEEP == 1 || $status -ne 0 ]]; then
        log "work folder kept: $tmp"
    else
        rm -rf "$tmp"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [[ -n $state && $state != Z ]]
}

gone() { ! alive "$1"; }

stop_pid() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || return 0
    poll_until "$stop_deadline_s" gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# --- the desktop --------------------------------------------------------

# --- programs and their windows -------------------------------------------

# The program's visible window of at least 640x400 (SDL may map helpers).
find_window() {
    local name=$1 id size
    alive "${pid_of[$name]}" || return 1
    for id in $(xdotool search --onlyvisible --pid "${pid_of[$name]}" 2>/dev/null); do
        size=$(window_size "$id")
        if [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 640 && BASH_REMATCH[2] >= 400)); then
            window_of[$name]=$id
            return 0
        fi
    done
    return 1
}

wait_window() {
    poll_until "$window_deadline_s" find_window "$1" || die "$1: no window (see $logs/$1.log)"
}

screen_of() { xwd -id "${window_of[$1]}" -silent 2>/dev/null | "$screen_text" 2>/dev/null; }

# shows NAME ROW COLUMN TEXT: the screen holds TEXT at (COLUMN, ROW), 0-based.
shows() {
    local line
    line=$(screen_of "$1" | sed -n "$(($2 + 1))p") || return 1
    [[ ${line:$3:${#4}} == "$4" ]]
}

wait_screen() {
    local name=$1 what=$2
    shift 2
    poll_until "$screen_deadline_s" shows "$name" "$@" || {
        screen_of "$name" >"$logs/$name.screen" || true
        die "$name: $what never showed (last screen in $logs/$name.screen)"
    }
}

size_is() { [[ $(window_size "${window_of[$1]}") == "$2" ]]; }

resize() {
    local name=$1 size=$2
    xdotool windowsize "${window_of[$name]}" "${size%x*}" "${size#*x}"
    poll_until "$window_deadline_s" size_is "$name" "$size" || die "$name: window never became $size"
}

keys() {
    local name=$1
    shift
    raise "$name"
    xdotool key --delay "$key_delay_ms" "$@"
}

type_text() {
    raise "$1"
    xdotool type --delay "$key_delay_ms" "$2"
}

# The cursor row's number (the pattern view's middle line).
cursor_row() { screen_of "$1" | sed -n '29p' | cut -c1-2; }

# A capture shows what covers the window too: bring it to the top first.
raise() { xdotool windowactivate --sync "${window_of[$1]}" 2>>"$logs/xdotool.log"; }

moving() {
    local before after
    before=$(cursor_row "$1")
    pause 0.3
    after=$(cursor_row "$1")
    [[ -n $before && -n $after && $before != "$after" ]]
}

standing() {
    local before after
    before=$(cursor_row "$1")
    pause 0.5
    after=$(cursor_row "$1")
    [[ -n $before && $before == "$after" ]]
}

start_tracker() {
    local name=$1 size=$2
    launch "$name" "$tracker"
    wait_window "$name"
    resize "$name" "$size"
    wait_screen "$name" "the pattern editor" 3 59 "Pattern Editor"
}

start_reference() {
    local name=$1 program=$2 size=$3
    launch "$name" "$program"
    wait_window "$name"
    resize "$name" "$size"
}

# load_song NAME SPEED: the chord song of that speed, written by make_cpu_song.
load_song() {
    local name=$1 speed=$2
    keys "$name" F4
    wait_screen "$name" "the load prompt" 49 0 "Load from file:"
    type_text "$name" "speed$speed.pis"
    keys "$name" Return
    # Row 00 of the five channels on screen: the chord, and the speed on channel 0.
    wait_screen "$name" "the loaded song" 28 3 \
        "$(printf 'C-2 01 F%02X#E-2 01 ...#G-2 01 ...#C-3 01 ...#E-3 01 ...' "$speed")"
}

start_playing() {
    keys "$1" space
    poll_until "$screen_deadline_s" moving "$1" || die "$1: the song does not play"
}

# The loudest sample NAME wrote in the last second before `mark_audio NAME`
# (the disk driver's file: 48 kHz, stereo, 16 bits, host order).
readonly second_bytes=$((48000 * 4))
mark_audio() { audio_end[$1]=$(stat -c %s "$tmp/$1.raw"); }
peak() {
    local end=${audio_end[$1]}
    head -c "$end" "$tmp/$1.raw" | tail -c "$second_bytes" | od -An -v -td2 |
        awk '{ for (i = 1; i <= NF; ++i) { v = $i < 0 ? -$i : $i; if (v > p) p = v } } END { print p + 0 }'
}

# --- measuring ------------------------------------------------------------

stat_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
sched_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# One line per thread: id, run time in ns, name.
thread_ns() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat")" "$(tr ' ' _ <"$task/comm")"
    done 2>/dev/null
}
now_ns() { date +%s%N; }

# measure GROUP NAME...: CPU of each program over the same MEASURE_S seconds,
# as % of one core, appended to the results with the load average before and
# after and the peak of the sound's last second (disk driver; "-" without).
measure() {
    local group=$1 name
    shift
    local -A ticks0 ns0
    pause "$SETTLE_S"
    local load0 load1 t0 t1
    load0=$(cut -d' ' -f1 /proc/loadavg)
    for name in "$@"; do
        ticks0[$name]=$(stat_ticks "${pid_of[$name]}")
        ns0[$name]=$(sched_ns "${pid_of[$name]}")
        thread_ns "${pid_of[$name]}" >"$tmp/threads0.$name"
    done
    t0=$(now_ns)
    pause "$MEASURE_S"
    t1=$(now_ns)
    load1=$(cut -d' ' -f1 /proc/loadavg)
    local -A ticks ns
    for name in "$@"; do
        alive "${pid_of[$name]}" || die "$name ended while measured (see $logs/$name.log)"
        ticks[$name]=$(($(stat_ticks "${pid_of[$name]}") - ticks0[$name]))
        ns[$name]=$(($(sched_ns "${pid_of[$name]}") - ns0[$name]))
        # Where the time went, per thread that lived through the measurement.
        # The main thread is called "main"; the others by their names, summed.
        thread_ns "${pid_of[$name]}" |
            awk -v r="$round" -v n="$name" -v pid="${pid_of[$name]}" -v wall="$((t1 - t0))" '
                NR == FNR { before[$1] = $2; next }
                $1 in before { used[$1 == pid ? "main" : $3] += $2 - before[$1] }
                END { for (t in used) printf "%s %s %s %.4f\n", r, n, t, 100 * used[t] / wall }' \
                "$tmp/threads0.$name" - >>"$threads"
        [[ $DRIVER == disk ]] && mark_audio "$name"
    done
    for name in "$@"; do
        local loudest=-
        [[ $DRIVER == disk ]] && loudest=$(peak "$name")
        awk -v r="$round" -v g="$group" -v n="$name" -v t="${ticks[$name]}" -v hz="$clock_ticks" \
            -v ns="${ns[$name]}" -v wall="$((t1 - t0))" -v l0="$load0" -v l1="$load1" -v p="$loudest" \
            'BEGIN { printf "%s %s %s %.4f %.4f %s %s %s\n", r, g, n, 100 * t / hz * 1e9 / wall, 100 * ns / wall, l0, l1, p }' \
            >>"$results"
    done
    log "  $group measured (load ${load0} -> ${load1})"
}

# The songs still play after their measurement: the cursor moves.
check_moving() {
    local name
    for name in "$@"; do
        raise "$name"
        # Two reads a loop of the song apart see the same row: look again.
        poll_until "$screen_deadline_s" moving "$name" || die "$name stopped playing while measured"
    done
}

# With the disk driver: the chord was loud at the end of the measurement.
readonly loud_peak=1000
check_loud() {
    [[ $DRIVER == disk ]] || return 0
    local name loudest
    for name in "$@"; do
        loudest=$(awk -v r="$round" -v n="$name" '$1 == r && $3 == n { print $8 }' "$results")
        ((loudest >= loud_peak)) || die "$name was quiet while measured (peak $loudest)"
    done
}

stop_group() {
    local name
    for name in "$@"; do
        stop_pid "${pid_of[$name]}"
        rm -f "$tmp/$name.raw"
    done
}

idle_group() {
    log " idle group"
    start_tracker idle_fresh "$SMALL"

    start_tracker idle_played "$SMALL"
    load_song idle_played 6
    start_playing idle_played
    pause "$played_s"
    keys idle_played space
    poll_until "$screen_deadline_s" standing idle_played || die "idle_played: the song does not stop"

    start_tracker idle_note "$SMALL"
    keys idle_note "$note_c"
    wait_screen idle_note "the entered note" 27 3 "C-2"

    start_tracker idle_testnote "$SMALL"
    keys idle_testnote F3
    wait_screen idle_testnote "the instrument editor" 14 59 "Instr. Editor"
    keys idle_testnote space
    pause 0.5
    keys idle_testnote F2
    wait_screen idle_testnote "the pattern editor again" 3 59 "Pattern Editor"

    start_reference idle_minimal "$minimal" "$SMALL"

    local names=(idle_fresh idle_played idle_note idle_testnote idle_minimal)
    measure idle "${names[@]}"
    stop_group "${names[@]}"
}

start_player() {
    local name=$1 size=$2 speed=$3
    start_tracker "$name" "$size"
    load_song "$name" "$speed"
    start_playing "$name"
}

play_group() {
    log " play group"
    start_player play_speed6 "$SMALL" 6
    start_player play_speed1 "$SMALL" 1
    start_reference play_bare "$bare" "$SMALL"
    local names=(play_speed6 play_speed1 play_bare)
    measure play "${names[@]}"
    check_moving play_speed6 play_speed1
    check_loud "${names[@]}"
    stop_group "${names[@]}"
}

scale_group() {
    log " scale group"
    start_player scale_small6 "$SMALL" 6
    start_player scale_large6 "$LARGE" 6
    start_player scale_small1 "$SMALL" 1
    start_player scale_large1 "$LARGE" 1
    local names=(scale_small6 scale_large6 scale_small1 scale_large1)
    measure scale "${names[@]}"
    check_moving "${names[@]}"
    check_loud "${names[@]}"
    stop_group "${names[@]}"
}

# --- the report -----------------------------------------------------------

# min / median / max of the numbers on stdin.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f / %.3f / %.3f", v[1], m, v[NR] }'
}

# per_round COLUMN A B OP: for each round, A's figure OP B's figure.
per_round() {
    awk -v col="$1" -v a="$2" -v b="$3" -v op="$4" '
        $3 == a { x[$1] = $col } $3 == b { y[$1] = $col }
        END { for (r in x) if (r in y) {
            if (op == "a") print x[r]
            else if (op == "b") print y[r]
            else if (op == "-") print x[r] - y[r]
            else if (y[r] > 0) print x[r] / y[r]
        } }' "$results"
}

# One line per comparison: "title|tracker|reference|goal".
readonly comparisons=(
    "idle, fresh start|idle_fresh|idle_minimal|within 0.1 points"
    "idle, after play + stop|idle_played|idle_minimal|within 0.1 points"
    "idle, after note entry (C-2)|idle_note|idle_minimal|within 0.1 points"
    "idle, after test note (F3 Space F2)|idle_testnote|idle_minimal|within 0.1 points"
    "playing 9 voices, speed 6|play_speed6|play_bare|at most 1.1x"
    "playing 9 voices, speed 1|play_speed1|play_bare|(no goal)"
    "speed 6, $LARGE vs $SMALL|scale_large6|scale_small6|at most 1.5x"
    "speed 1, $LARGE vs $SMALL|scale_large1|scale_small1|(no goal)"
)

print_table() {
    local column=$1 heading=$2 entry title a b goal
    printf '\n%s\n' "$heading"
    printf '%-38s %-25s %-25s %-25s %-25s %s\n' "comparison (tracker vs reference)" \
        "tracker % (min/med/max)" "reference %" "ratio" "difference (points)" "goal"
    for entry in "${comparisons[@]}"; do
        IFS='|' read -r title a b goal <<<"$entry"
        printf '%-38s %-25s %-25s %-25s %-25s %s\n' "$title" \
            "$(per_round "$column" "$a" "$b" a | spread)" "$(per_round "$column" "$a" "$b" b | spread)" \
            "$(per_round "$column" "$a" "$b" / | spread)" "$(per_round "$column" "$a" "$b" - | spread)" "$goal"
    done
}

report() {
    local loads
    loads=$(awk '{ print $6; print $7 }' "$results" | sort -g | awk '{ v[NR] = $1 } END { printf "%s .. %s", v[1], v[NR] }')
    printf '\nCPU of tracker_prompt against reference programs, %% of one core\n'
    printf '%s rounds of %s s each, every comparison measured at the same time on one Xvfb %s\n' \
        "$ROUNDS" "$MEASURE_S" "$SCREEN"
    printf 'SDL_AUDIODRIVER=%s, windows %s (idle and play groups), %s vs %s (scale group)\n' \
        "$DRIVER" "$SMALL" "$LARGE" "$SMALL"
    printf 'load average (1 min) during the measurements: %s; %s cores\n' "$loads" "$(nproc)"
    print_table 4 "From /proc/PID/stat utime+stime (1 tick = $(awk -v s="$MEASURE_S" -v hz="$clock_ticks" 'BEGIN { printf "%.3f", 100 / hz / s }') points):"
    print_table 5 "From /proc/PID/task/*/schedstat (run time in ns):"
    printf '\nmedian per thread (schedstat, %% of one core; main: the main thread, others by name):\n'
    local name thread
    awk '{ print $2 }' "$threads" | sort -u | while read -r name; do
        printf '  %-15s' "$name"
        awk -v n="$name" '$2 == n { print $3 }' "$threads" | sort -u | while read -r thread; do
            printf ' %s %s' "$thread" \
                "$(awk -v n="$name" -v t="$thread" '$2 == n && $3 == t { print $4 }' "$threads" | spread | awk '{ print $3 }')"
        done
        printf '\n'
    done
    printf '\nraw figures: round group program stat%% sched%% load-before load-after sound-peak\n'
    cat "$results"
}

# --- the run --------------------------------------------------------------

"$song_maker" "$work/speed6.pis" 6
"$song_maker" "$work/speed1.pis" 1
start_desktop
for ((round = 1; round <= ROUNDS; ++round)); do
    log "round $round of $ROUNDS"
    idle_group
    play_group
    scale_group
done
report
