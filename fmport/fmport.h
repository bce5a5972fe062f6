#pragma once
// The FM chip library: an OPL2 with nine melodic channels, emulated and played
// on the sound device at 48000 frames a second. Bound at load time. Every
// call is safe from several threads at once.
#include "fmport/scope_view.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opens the sound device. Only the first call does anything.
int oplinit(void);
// Writes the low 8 bits of value to chip register reg (0x00..0xFF); other
// registers are ignored. The write sounds a fixed short delay after the call
// (one audio buffer and a margin for the device's jitter).
int oplout(int reg, int value);

// Frames of the stream, counted on the device's own sample clock.
// The frame at which a write made now with oplout would sound. Never
// decreases.
long long oplclock(void);
// Writes like oplout, sounding exactly at `frame`. A frame already past
// sounds as soon as possible, and no write sounds before one called earlier:
// call order stays sound order. A frame more than a second ahead of the
// stream counts as a second ahead.
int oploutat(int reg, int value, long long frame);
// The steady-clock time (nanoseconds of CLOCK_MONOTONIC, the clock of
// std::chrono::steady_clock) by which a write for `frame` must be made to
// land exactly: the device's sample clock mapped back to the wall, minus the
// write delay. A player that sleeps until oplframens(f) and then calls
// oploutat(..., f) keeps the device's tempo, fast or slow.
long long oplframens(long long frame);
// A song starts, its first writes timed for `frame`: there the chip, if
// silent, restarts its free-running parts (envelope steps, tremolo,
// vibrato, phases) from where a reset puts them, and it keeps emulating
// through silences until oplsongend. Every play of a song from a silence
// then gives the same samples, and the same as an offline render.
void oplsongstart(long long frame);
// The song has stopped: from `frame` on (-1: where a write made now with
// oplout would sound) a silent chip may stop emulating again.
void oplsongend(long long frame);
// Every timed write for a frame before `frame` has been made; -1: no timed
// writer runs. A device that is not played in real time (SDL's disk driver,
// which writes a file) waits for this rather than sound a write late.
void oplwritten(long long frame);
// NULL while sound plays on a device; otherwise one line saying why there is
// none, for the caller to show. Without a device the other calls work
// silently, on the steady clock as the sample clock.
const char* oplerror(void);

// 1: the chip keeps each channel's output from now on; 0 (the start): it
// keeps none and the sound costs nothing more.
void oplscope(int on);
// Copies what was kept. Never makes the sound wait; one reading thread.
void oplscoperead(struct OplScopeView* view);
// The next register write the chip takes calls `onWrite` once, on the thread
// that makes it (the sound's own thread while sound plays), so a reader that
// sleeps while the chip is still learns at once that it moves. `onWrite` must
// return at once and call nothing of this library. NULL: no call.
void oplscopenotify(void (*onWrite)(void));

#ifdef __cplusplus
}
#endif
