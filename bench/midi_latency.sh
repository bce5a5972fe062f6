#!/usr/bin/env bash
# MIDI-in to first sample: a JACK server with the dummy backend (48 kHz,
# PERIOD frames), the test sender playing NOTES notes GAP ms apart into
# tracker_prompt on Xvfb (SDL's dummy audio driver, paced in real time), and
# a shim that times each key-on write and the frame it sounds at.
#   bench/midi_latency.sh [BUILD_DIR] [NOTES] [PERIOD] [GAP_MS]
# NICE=-10 runs the program (and its JACK and audio threads) at a higher
# priority, to tell its own latency from a busy machine's.
# Prints the median and the 99th percentile of (first sample - start of the
# JACK cycle that carried the note-on), and the part up to the key-on write.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
count=${2:-300}
period=${3:-256}
gap=${4:-60}
cmake --build "$build" -j2 --target tracker_prompt midi_send midi_latency_shim > /dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
    wait 2> /dev/null || true
    [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER=midibench$$ JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p "$period" > "$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done

notes=()
for i in $(seq 0 $((count - 1))); do notes+=($((48 + i % 24))); done
"$build/tests/e2e/midi_send" benchkeys "$work/go" "$work/sent.log" "$gap" "${notes[@]}" &
pids+=($!)
for _ in $(seq 100); do jack_lsp 2> /dev/null | grep -q benchkeys:out && break; sleep 0.1; done

Xvfb :$((200 + $$ % 500)) -screen 0 800x600x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=:$((200 + $$ % 500))
sleep 1
SDL_AUDIODRIVER=dummy MIDI_LATENCY_LOG="$work/keyon.log" LD_PRELOAD="$build/bench/libmidi_latency_shim.so" \
    nice -n "${NICE:-0}" "$build/tracker_prompt" --midi benchkeys > "$work/tracker.log" 2>&1 &
tracker=$!
pids+=($tracker)
for _ in $(seq 100); do jack_lsp 2> /dev/null | grep -q tracker_prompt && break; sleep 0.1; done
sleep 2  # the window is up and the editor waits for keys
touch "$work/go"
for _ in $(seq $((count * gap / 100 + 100))); do grep -q done "$work/sent.log" 2> /dev/null && break; sleep 0.1; done
sleep 0.5

python3 - "$work/sent.log" "$work/keyon.log" "$period" << 'PY'
import sys
sent = [l.split() for l in open(sys.argv[1])]
offset_us = int(next(l[1] for l in sent if l[0] == "clock"))  # JACK clock - CLOCK_MONOTONIC
ons = [int(l[2]) - offset_us for l in sent if l[0] == "on"]
keyons = [tuple(map(int, l.split()[1:])) for l in open(sys.argv[2])]
# Each note-on with the first key-on written after it and before the next
# note-on; a note without one (JACK dropped it, the program missed it) counts
# as lost.
pairs, k = [], 0
if len(keyons) == len(ons):
    pairs, ons = list(zip(ons, keyons)), []
for i, on in enumerate(ons):
    end = ons[i + 1] * 1000 if i + 1 < len(ons) else float("inf")
    while k < len(keyons) and keyons[k][0] < on * 1000:
        k += 1
    if k < len(keyons) and keyons[k][0] < end:
        pairs.append((on, keyons[k]))
        k += 1
lost = len(ons) - len(pairs) if ons else 0
def stats(values):
    v = sorted(values)
    return v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.99))], v[0], v[-1]
total = [(s - on * 1000) / 1e6 for on, (_, s) in pairs]
write = [(c - on * 1000) / 1e6 for on, (c, _) in pairs]
period = int(sys.argv[3])
print(f"JACK period {period} frames ({period / 48:.2f} ms) at 48 kHz, {len(pairs) + lost} notes sent, {lost} without a key-on, "
      f"JACK clock offset {offset_us} us")
print("MIDI-in to first sample: median %.2f ms, p99 %.2f ms (min %.2f, max %.2f)" % stats(total))
print("MIDI-in to key-on write: median %.2f ms, p99 %.2f ms (min %.2f, max %.2f)" % stats(write))
PY
