#include "sound/player.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fmport/chip.h"
#include "fmport/fmport.h"
#include "platform/platform.h"
#include "shell/song.h"
#include "sound/effects.h"
#include "sound/voice.h"

namespace player {

PlayState state;
SharedFlags shared;

namespace {

using Clock = std::chrono::steady_clock;
// Ticks lie on a grid of the chip's sample frames, the audio device's own
// clock: 960 frames a tick at 48 kHz. The thread wakes by the wall time the
// chip library maps each tick's frame to, and every write of the tick
// carries that frame, so the tempo is the device's and no tick moves when
// the thread wakes a little late.
constexpr int64_t framesPerTick = fmport::sampleRate / ticksPerSecond;
static_assert(framesPerTick * ticksPerSecond == fmport::sampleRate);
// A thread resumed further behind its grid than this starts a new grid
// rather than playing the missed ticks in a burst.
constexpr int64_t maxCatchUpFrames = 5 * framesPerTick;
// oplwritten's "no timed writer running".
constexpr int64_t noWriter = -1;
// oplsongend's "where a write made now sounds".
constexpr int64_t soundsNow = -1;

// Only the main thread starts, stops and joins the player thread.
std::thread playerThreadHandle;
// Lets stopPlayer wake a thread that sleeps until its next tick slot.
std::mutex wakeMutex;
std::condition_variable wakeUp;
// Frame of the next tick. Handed over with the thread: the thread owns it
// while it runs, the main thread after joining it.
int64_t nextTickFrame = 0;
// Depth of nested PlayerPauses (main thread only).
int32_t pauseDepth = 0;
// Set by the row tick that ends the song (F00), on whichever thread ticks.
bool endedBySong = false;

Clock::time_point deadlineOf(int64_t frame) {
    return Clock::time_point(std::chrono::nanoseconds(oplframens(frame)));
}

// A late tick is a late note: ask for real-time scheduling, and settle
// silently for the normal one where the system does not allow it.
void raisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        errno = 0;  // not allowed here: the normal priority will do
    }
}

// Runs the tick of nextTickFrame, its writes placed on its frame. Called
// with wakeMutex held; releases it meanwhile.
void runTick(std::unique_lock<std::mutex>& lock) {
    const int64_t frame = nextTickFrame;
    nextTickFrame += framesPerTick;
    lock.unlock();
    sound::setWriteFrame(frame);
    playerTick();
    sound::setWriteFrame(sound::noFrame);
    oplwritten(frame + framesPerTick);
    lock.lock();
}

void playerThread() {
    raisePriority();
    std::unique_lock<std::mutex> lock(wakeMutex);
    oplwritten(nextTickFrame);
    while (shared.stopRequested == 0) {
        if (Clock::now() >= deadlineOf(nextTickFrame)) {
            // Advance by one tick, never to now: a late thread catches up
            // tick by tick and no tick is skipped.
            runTick(lock);
        } else {
            const int64_t wakeFrame = nextTickFrame + quietTicksAhead() * framesPerTick;
            oplwritten(wakeFrame);  // the quiet ticks write nothing
            wakeUp.wait_until(lock, deadlineOf(wakeFrame), [] { return shared.stopRequested == 1; });
        }
    }
    // Stopped or paused: the quiet ticks already due count as played, as
    // they would have been had the thread woken for each. A song that ended
    // by itself plays no tick after its last.
    if (!endedBySong)
        while (quietTicksAhead() > 0 && Clock::now() >= deadlineOf(nextTickFrame)) runTick(lock);
    oplwritten(noWriter);
    // Ended by itself (F00): after the tick that ended it, as a render ends.
    if (endedBySong) oplsongend(nextTickFrame);
}

void endThread() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        shared.stopRequested = 1;
    }
    wakeUp.notify_all();
    if (playerThreadHandle.joinable()) playerThreadHandle.join();
}

// Starts the thread on the grid nextTickFrame belongs to.
void launchThread() {
    endThread();
    const int64_t now = oplclock();
    if (now - nextTickFrame > maxCatchUpFrames) nextTickFrame = now;
    shared.stopRequested = 0;
    endedBySong = false;
    playerThreadHandle = std::thread(playerThread);
}

void raiseFlag(SharedInt& flag) {
    flag = 1;
    platform::wakeCurrent();
}

void ownLevels(int32_t c, int32_t instrument) {
    sound::applyVolume(c, instrument, sound::ownLevelsBase, sound::ownLevelsBase);
}

void applySetVolume(int32_t c, int32_t instrument, int32_t volume) {
    sound::applyVolume(c, instrument, volume, sound::setVolumeBase);
    state.channels[c].channelVolume = volume;
}

void startNote(int32_t c, int32_t note, int32_t octave) {
    ChannelState& ch = state.channels[c];
    const int32_t fnum = tables::fnumTable[note];
    sound::noteOn(c, fnum, octave);
    ch.channelNote = note;
    ch.channelOctave = octave;
    ch.channelFnum = fnum;
}

// After an arpeggio row the channel would be left on whichever step played
// last; the base pitch comes back.
void restoreAfterArpeggio(int32_t c) {
    const ChannelState& ch = state.channels[c];
    if (ch.lastEffect == effects::arpeggio && ch.lastParam != 0)
        sound::setPitch(c, ch.channelFnum, ch.channelOctave);
}

void noteAndInstrumentStep(int32_t c, const song::TrackRow& row) {
    ChannelState& ch = state.channels[c];
    const bool hasNote = row.note >= 0 && row.note < song::noNote;
    const bool hasInstrument = row.instrument != 0;
    const bool setsVolume = row.effect == effects::setVolume;

    if (row.effect == effects::tonePortamento) {
        // Glides from the sounding note: no key-off, no note-on.
        if (hasInstrument) {
            sound::programSlotIfChanged(c, row.instrument);
            if (ch.channelVolume < fullVolume) ownLevels(c, row.instrument);
            ch.channelVolume = fullVolume;
        }
        if (hasNote) effects::setPortamentoTarget(c, row.note, row.octave);
        return;
    }

    if (hasInstrument && hasNote) {
        ch.lastParam = -1;
        sound::keyOff(c);
        if (setsVolume) {
            sound::programSlotIfChanged(c, row.instrument);
            applySetVolume(c, row.instrument, row.param);
        } else {
            if (!sound::programSlotIfChanged(c, row.instrument) && ch.channelVolume < fullVolume)
                ownLevels(c, row.instrument);
            ch.channelVolume = fullVolume;
        }
        startNote(c, row.note, row.octave);
        return;
    }

    if (hasInstrument) {
        if (sound::programSlotIfChanged(c, row.instrument)) {
            if (setsVolume) applySetVolume(c, row.instrument, row.param);
            else if (ch.channelVolume < fullVolume)
                sound::applyVolume(c, row.instrument, ch.channelVolume, sound::ownLevelsBase);
        } else if (setsVolume) {
            // Same instrument already in the channel: the volume still applies,
            // as it does on every other kind of row.
            applySetVolume(c, row.instrument, row.param);
        }
        restoreAfterArpeggio(c);
        return;
    }

    const int32_t current = sound::heldInstrument(c);
    if (hasNote) {
        ch.lastParam = -1;
        if (setsVolume && current >= 0) applySetVolume(c, current, row.param);
        else if (ch.channelVolume < fullVolume && current >= 0)
            sound::applyVolume(c, current, ch.channelVolume, sound::ownLevelsBase);
        // No key-off: a channel still sounding moves to the new pitch without a new attack.
        startNote(c, row.note, row.octave);
        return;
    }

    if (setsVolume && current >= 0) applySetVolume(c, current, row.param);
    restoreAfterArpeggio(c);
}

int32_t wrapPosition(int32_t position) { return position >= song::songLength ? 0 : position; }

// Moves to the next row, or where a loop, jump or break says. Returns
// whether the position changed.
bool advancePosition() {
    const int32_t old = song::shared.currentPosition;
    int32_t position = old;
    int32_t row = song::shared.currentRow;
    if (state.loopJumpPending == 1) {
        row = state.loopStartRow - 1;
        state.loopJumpPending = 0;
    }
    const int32_t jump = state.jumpPosition;
    const int32_t breakTo = state.breakRow;
    if (jump >= 0) {
        position = jump;  // beyond the song it plays once; the next change wraps
        row = breakTo >= 0 ? breakTo : 0;
        state.breakRow = -1;
        state.jumpPosition = -1;
    } else if (breakTo >= 0) {
        position = wrapPosition(position + 1);
        row = breakTo;
        state.breakRow = -1;
    } else if (++row >= song::rowsPerTrack) {
        row = 0;
        position = wrapPosition(position + 1);
    }
    if (position < 0 || position >= song::positionCount) position = 0;

    if (position == old) {
        song::shared.currentRow = row;
        return false;
    }
    song::moveToPosition(position, row);
    return true;
}

void rowTick() {
    const int32_t r = song::shared.currentRow;
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const song::TrackRow row = song::editRow(c, r);
        noteAndInstrumentStep(c, row);
        effects::effectStep(c, r, row.effect, row.param);
        state.channels[c].lastEffect = row.effect;
        state.channels[c].lastParam = row.param;
    }
    const bool moved = advancePosition();
    if (shared.viewsVisible == 1) {
        if (moved) raiseFlag(shared.redrawOrderFlag);
        raiseFlag(shared.redrawPatternFlag);
    }
    state.tickCounter = 0;
    if (state.songEnding == 1) {
        // Only now, with the position change done: an editor that sees the
        // song stopped may move the position without this thread racing it.
        state.songEnding = 0;
        song::shared.isPlaying = 0;
        shared.stopRequested = 1;
        endedBySong = true;
    }
}

void advanceClock() {
    shared.playTicks = shared.playTicks + 1;
    if (shared.playTicks < ticksPerSecond) return;
    shared.playTicks = 0;
    shared.playSeconds = shared.playSeconds + 1;
    if (shared.playSeconds >= 60) {
        shared.playSeconds = 0;
        shared.playMinutes = shared.playMinutes + 1;
    }
    raiseFlag(shared.redrawClockFlag);
}

void resetClock() {
    shared.playTicks = 0;
    shared.playSeconds = 0;
    shared.playMinutes = 0;
}

}  // namespace

void startPlayer() {
    endThread();
    nextTickFrame = oplclock();
    // Before the first tick's writes: the chip restarts under them.
    oplsongstart(nextTickFrame);
    launchThread();
}

void stopPlayer() { endThread(); }

int64_t quietTicksAhead() {
    for (const ChannelState& ch : state.channels)
        if (ch.slideStep != 0 || ch.portaSpeed != 0 || ch.arpeggioActive == 1) return 0;
    const int64_t beforeRow = song::shared.speed - 1 - state.tickCounter;
    const int64_t beforeSecond = ticksPerSecond - 1 - shared.playTicks;
    return std::max<int64_t>(0, std::min(beforeRow, beforeSecond));
}

void playerTick() {
    ++state.tickCounter;
    // "Reached" includes passing: a slower song may have left the count higher.
    if (state.tickCounter >= song::shared.speed) rowTick();
    else effects::effectTick();
    advanceClock();
}

PlayerPause::PlayerPause() : outermost(pauseDepth++ == 0) {
    if (!outermost) return;
    stopPlayer();
    resume = song::shared.isPlaying == 1;
}

PlayerPause::~PlayerPause() {
    --pauseDepth;
    // A song stopped inside the pause stays stopped.
    if (outermost && resume && song::shared.isPlaying == 1) launchThread();
}

void togglePlayback() {
    resetClock();
    if (song::shared.isPlaying == 0) {
        // A song that ended by itself (F00) may leave its thread to be
        // collected; the play state is the main thread's only after that.
        stopPlayer();
        song::storeEditBuffer();
        song::shared.isPlaying = 1;
        state.jumpPosition = -1;
        state.breakRow = -1;
        shared.viewsVisible = 1;
        startPlayer();
    } else {
        song::shared.isPlaying = 0;
        stopPlayer();
        resetClock();  // a tick may have run between the first reset and the stop
        sound::silenceAll();
        oplsongend(soundsNow);
    }
}

void stopPlayback() {
    stopPlayer();
    sound::silenceAll();
    song::shared.isPlaying = 0;
    oplsongend(soundsNow);
}

void startFromTop() {
    stopPlayback();
    song::shared.currentPosition = 0;
    song::shared.currentRow = 0;
    song::shared.speed = 6;
    song::computeTrackBases();
    song::loadEditBuffer();
}

void resetPlayer() {
    stopPlayer();
    state = {};
    shared = {};
}

}  // namespace player
