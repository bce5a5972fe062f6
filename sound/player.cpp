#include "sound/player.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "shell/song.h"
#include "sound/effects.h"
#include "sound/player_state.h"
#include "sound/voice.h"

namespace player {

SharedInt stopRequested{0};
SharedInt tickCounter{0};
SharedInt jumpPosition{-1};
SharedInt breakRow{-1};
SharedInt playTicks{0}, playSeconds{0}, playMinutes{0};
SharedInt redrawPatternFlag{0}, redrawOrderFlag{0}, redrawClockFlag{0};
SharedInt viewsVisible{0};

ChannelValues channelVolume{fullVolume, fullVolume, fullVolume, fullVolume, fullVolume,
                            fullVolume, fullVolume, fullVolume, fullVolume};
ChannelValues channelNote;
ChannelValues channelOctave;
ChannelValues channelFnum;
ChannelValues lastEffect;
ChannelValues lastParam;
SharedInt songEnding{0};

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration tickLength = std::chrono::milliseconds(20);
constexpr int32_t ticksPerSecond = 50;
constexpr int32_t ownLevelsBase = 64;
constexpr int32_t setVolumeBase = 62;  // effect C: volume 0 leaves the channel just short of silent

// Only the main thread starts, stops and joins the player thread.
std::thread playerThreadHandle;
// Lets stopPlayer wake a thread that sleeps until its next tick slot.
std::mutex wakeMutex;
std::condition_variable wakeUp;

void playerThread() {
    // Ticks lie on a fixed grid counted from here; the first one runs at once.
    Clock::time_point slot = Clock::now() - tickLength;
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (stopRequested == 0) {
        if (Clock::now() - slot >= tickLength) {
            // Advance by one tick, never to now: a late thread catches up
            // tick by tick and no tick is skipped.
            slot += tickLength;
            lock.unlock();
            playerTick();
            lock.lock();
        } else {
            wakeUp.wait_until(lock, slot + tickLength, [] { return stopRequested == 1; });
        }
    }
}

void endThread() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        stopRequested = 1;
    }
    wakeUp.notify_all();
    if (playerThreadHandle.joinable()) playerThreadHandle.join();
}

void raiseFlag(SharedInt& flag) {
    flag = 1;
    platform::wakeCurrent();
}

struct Row {
    int32_t note, octave, instrument, effect, param;
};

Row readRow(int32_t c, int32_t r) {
    return {song::editCell(c, r, song::fieldNote), song::editCell(c, r, song::fieldOctave),
            song::editCell(c, r, song::fieldInstrument), song::editCell(c, r, song::fieldEffect),
            song::editCell(c, r, song::fieldParam)};
}

void program(int32_t c, int32_t instrument) {
    sound::programBankInstrument(c, instrument);
    sound::channelInstrument[c] = instrument;
}

void programIfChanged(int32_t c, int32_t instrument) {
    if (sound::channelInstrument[c] != instrument) program(c, instrument);
}

void ownLevels(int32_t c, int32_t instrument) {
    sound::applyVolume(c, instrument, ownLevelsBase, ownLevelsBase);
}

void applySetVolume(int32_t c, int32_t instrument, int32_t volume) {
    sound::applyVolume(c, instrument, volume, setVolumeBase);
    channelVolume[c] = volume;
}

void startNote(int32_t c, int32_t note, int32_t octave) {
    const int32_t fnum = tables::fnumTable[note];
    sound::noteOn(c, fnum, octave);
    channelNote[c] = note;
    channelOctave[c] = octave;
    channelFnum[c] = fnum;
}

// After an arpeggio row the channel would be left on whichever step played
// last; the base pitch comes back.
void restoreAfterArpeggio(int32_t c) {
    if (lastEffect[c] == effects::arpeggio && lastParam[c] != 0)
        sound::noteOn(c, channelFnum[c], channelOctave[c]);
}

void noteAndInstrumentStep(int32_t c, const Row& row) {
    const bool hasNote = row.note >= 0 && row.note < 12;
    const bool hasInstrument = row.instrument != 0;
    const bool setsVolume = row.effect == effects::setVolume;

    if (row.effect == effects::tonePortamento) {
        // Glides from the sounding note: no key-off, no note-on.
        if (hasInstrument) {
            programIfChanged(c, row.instrument);
            if (channelVolume[c] < fullVolume) ownLevels(c, row.instrument);
            channelVolume[c] = fullVolume;
        }
        if (hasNote) effects::setPortamentoTarget(c, row.note, row.octave);
        return;
    }

    if (hasInstrument && hasNote) {
        lastParam[c] = -1;
        sound::keyOff(c);
        if (setsVolume) {
            programIfChanged(c, row.instrument);
            applySetVolume(c, row.instrument, row.param);
        } else {
            if (sound::channelInstrument[c] != row.instrument) program(c, row.instrument);
            else if (channelVolume[c] < fullVolume) ownLevels(c, row.instrument);
            channelVolume[c] = fullVolume;
        }
        startNote(c, row.note, row.octave);
        return;
    }

    if (hasInstrument) {
        if (sound::channelInstrument[c] != row.instrument) {
            program(c, row.instrument);
            if (setsVolume) applySetVolume(c, row.instrument, row.param);
            else if (channelVolume[c] < fullVolume)
                sound::applyVolume(c, row.instrument, channelVolume[c], ownLevelsBase);
        } else if (setsVolume) {
            // Same instrument already in the channel: the volume still applies,
            // as it does on every other kind of row.
            applySetVolume(c, row.instrument, row.param);
        }
        restoreAfterArpeggio(c);
        return;
    }

    const int32_t current = sound::channelInstrument[c];
    if (hasNote) {
        lastParam[c] = -1;
        if (setsVolume && current >= 0) applySetVolume(c, current, row.param);
        else if (channelVolume[c] < fullVolume && current >= 0)
            sound::applyVolume(c, current, channelVolume[c], ownLevelsBase);
        // No key-off: a channel still sounding moves to the new pitch without a new attack.
        startNote(c, row.note, row.octave);
        return;
    }

    if (setsVolume && current >= 0) applySetVolume(c, current, row.param);
    restoreAfterArpeggio(c);
}

int32_t wrapPosition(int32_t position) { return position >= song::songLength ? 0 : position; }

// Moves to the next row, or where a loop, jump or break says. At a change of
// position the edit buffer goes back into the old tracks and is refilled
// from the new ones; the lock keeps an editor's cell write from falling
// between the two copies. Returns whether the position changed.
bool advancePosition() {
    const int32_t old = song::currentPosition;
    int32_t position = old;
    int32_t row = song::currentRow;
    if (effects::loopJumpPending == 1) {
        row = effects::loopStartRow - 1;
        effects::loopJumpPending = 0;
    }
    const int32_t jump = jumpPosition;
    const int32_t breakTo = breakRow;
    if (jump >= 0) {
        position = jump;  // beyond the song it plays once; the next change wraps
        row = breakTo >= 0 ? breakTo : 0;
        breakRow = -1;
        jumpPosition = -1;
    } else if (breakTo >= 0) {
        position = wrapPosition(position + 1);
        row = breakTo;
        breakRow = -1;
    } else if (++row >= song::rowsPerTrack) {
        row = 0;
        position = wrapPosition(position + 1);
    }
    if (position < 0 || position >= song::positionCount) position = 0;

    if (position == old) {
        song::currentRow = row;
        return false;
    }
    std::lock_guard<std::mutex> lock(song::editBufferMutex);
    song::copyEditBufferToTracks();
    song::currentPosition = position;
    song::currentRow = row;
    song::computeTrackBases();
    song::copyTracksToEditBuffer();
    return true;
}

void rowTick() {
    const int32_t r = song::currentRow;
    for (int32_t c = 0; c < channelCount; ++c) {
        const Row row = readRow(c, r);
        noteAndInstrumentStep(c, row);
        effects::effectStep(c, r, row.effect, row.param);
        lastEffect[c] = row.effect;
        lastParam[c] = row.param;
    }
    const bool moved = advancePosition();
    if (viewsVisible == 1) {
        if (moved) raiseFlag(redrawOrderFlag);
        raiseFlag(redrawPatternFlag);
    }
    tickCounter = 0;
    if (songEnding == 1) {
        // Only now, with the position change done: an editor that sees the
        // song stopped may move the position without this thread racing it.
        songEnding = 0;
        song::isPlaying = 0;
        stopRequested = 1;
    }
}

void advanceClock() {
    playTicks = playTicks + 1;
    if (playTicks < ticksPerSecond) return;
    playTicks = 0;
    playSeconds = playSeconds + 1;
    if (playSeconds >= 60) {
        playSeconds = 0;
        playMinutes = playMinutes + 1;
    }
    raiseFlag(redrawClockFlag);
}

void resetClock() {
    playTicks = 0;
    playSeconds = 0;
    playMinutes = 0;
}

}  // namespace

void startPlayer() {
    // Releases the previous thread first, also one that ended by itself on F00.
    endThread();
    stopRequested = 0;
    playerThreadHandle = std::thread(playerThread);
}

void stopPlayer() { endThread(); }

void playerTick() {
    tickCounter = tickCounter + 1;
    // "Reached" includes passing: a slower song may have left the count higher.
    if (tickCounter >= song::speed) rowTick();
    else effects::effectTick();
    advanceClock();
}

void togglePlayback() {
    resetClock();
    if (song::isPlaying == 0) {
        song::storeEditBuffer();  // while isPlaying is 0, so it pauses nothing
        song::isPlaying = 1;
        jumpPosition = -1;
        breakRow = -1;
        viewsVisible = 1;
        startPlayer();
    } else {
        song::isPlaying = 0;
        stopPlayer();
        resetClock();  // a tick may have run between the first reset and the stop
        sound::silenceAll();
    }
}

void stopPlayback() {
    stopPlayer();
    sound::silenceAll();
    song::isPlaying = 0;
}

void resetPlayer() {
    stopPlayer();
    stopRequested = 0;
    songEnding = 0;
    tickCounter = 0;
    jumpPosition = -1;
    breakRow = -1;
    resetClock();
    redrawPatternFlag = 0;
    redrawOrderFlag = 0;
    redrawClockFlag = 0;
    viewsVisible = 0;
    for (int32_t c = 0; c < channelCount; ++c) {
        channelVolume[c] = fullVolume;
        channelNote[c] = 0;
        channelOctave[c] = 0;
        channelFnum[c] = 0;
        lastEffect[c] = 0;
        lastParam[c] = 0;
    }
    effects::resetEffects();
}

}  // namespace player
