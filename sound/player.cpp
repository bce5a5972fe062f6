#include "sound/player.h"

#include <algorithm>

#include "platform/platform.h"
#include "shell/song.h"
#include "sound/effects.h"
#include "sound/voice.h"

namespace player {

namespace {

// Wakes the editors only as the flag goes up: a flag already up has its
// wake on the way, or belongs to a view hidden for now.
void raiseFlag(SharedInt& flag) {
    int32_t wasDown = 0;
    if (flag.compareExchange(wasDown, 1)) platform::wakeCurrent();
}

void ownLevels(Player& p, int32_t c, int32_t instrument) {
    sound::applyVolume(player::tickPort(p), c, instrument, sound::ownLevelsBase, sound::ownLevelsBase);
}

void applySetVolume(Player& p, int32_t c, int32_t instrument, int32_t volume) {
    sound::applyVolume(player::tickPort(p), c, instrument, volume, sound::setVolumeBase);
    p.state.channels[c].channelVolume = volume;
}

void startNote(Player& p, int32_t c, int32_t note, int32_t octave) {
    ChannelState& ch = p.state.channels[c];
    const int32_t fnum = tables::fnumTable[note];
    sound::noteOn(player::tickPort(p), c, fnum, octave);
    ch.channelNote = note;
    ch.channelOctave = octave;
    ch.channelFnum = fnum;
    // A new note: keyed on, its vibrato and tremolo from the top of the wave.
    ch.released = false;
    ch.vibratoPhase = 0;
    ch.tremoloPhase = 0;
}

// After an arpeggio row the channel would be left on whichever step played
// last; the base pitch comes back.
void restoreAfterArpeggio(Player& p, int32_t c) {
    const ChannelState& ch = p.state.channels[c];
    if (ch.lastEffect == effects::arpeggio && ch.lastParam != 0)
        sound::setPitch(player::tickPort(p), c, ch.channelFnum, ch.channelOctave, !ch.released);
}

// 3xx glides to the row's note; in an extended song so does 5xy.
bool glides(const song::TrackRow& row, bool extendedSong) {
    return row.effect == effects::tonePortamento || (extendedSong && row.effect == effects::portamentoVolumeSlide);
}

void noteAndInstrumentStep(Player& p, int32_t c, const song::TrackRow& row, bool extendedSong) {
    ChannelState& ch = p.state.channels[c];
    const bool hasNote = row.note >= 0 && row.note < song::noNote;
    const bool hasInstrument = row.instrument != 0;
    const bool setsVolume = row.effect == effects::setVolume;

    if (glides(row, extendedSong)) {
        // Glides from the sounding note: no key-off, no note-on.
        if (hasInstrument) {
            sound::programSlotIfChanged(player::tickPort(p), c, row.instrument);
            if (ch.channelVolume < fullVolume) ownLevels(p, c, row.instrument);
            ch.channelVolume = fullVolume;
        }
        if (hasNote) effects::setPortamentoTarget(p, c, row.note, row.octave);
        return;
    }

    if (hasInstrument && hasNote) {
        ch.lastParam = -1;
        sound::keyOff(player::tickPort(p), c);
        if (setsVolume) {
            sound::programSlotIfChanged(player::tickPort(p), c, row.instrument);
            applySetVolume(p, c, row.instrument, row.param);
        } else {
            if (!sound::programSlotIfChanged(player::tickPort(p), c, row.instrument) && ch.channelVolume < fullVolume)
                ownLevels(p, c, row.instrument);
            ch.channelVolume = fullVolume;
        }
        startNote(p, c, row.note, row.octave);
        return;
    }

    if (hasInstrument) {
        if (sound::programSlotIfChanged(player::tickPort(p), c, row.instrument)) {
            if (setsVolume) applySetVolume(p, c, row.instrument, row.param);
            else if (ch.channelVolume < fullVolume)
                sound::applyVolume(player::tickPort(p), c, row.instrument, ch.channelVolume, sound::ownLevelsBase);
        } else if (setsVolume) {
            // Same instrument already in the channel: the volume still applies,
            // as it does on every other kind of row.
            applySetVolume(p, c, row.instrument, row.param);
        }
        restoreAfterArpeggio(p, c);
        return;
    }

    const int32_t current = sound::heldInstrument(p.voices, c);
    if (hasNote) {
        ch.lastParam = -1;
        if (setsVolume && current >= 0) applySetVolume(p, c, current, row.param);
        else if (ch.channelVolume < fullVolume && current >= 0)
            sound::applyVolume(player::tickPort(p), c, current, ch.channelVolume, sound::ownLevelsBase);
        // No key-off: a channel still sounding moves to the new pitch without a new attack.
        startNote(p, c, row.note, row.octave);
        return;
    }

    if (setsVolume && current >= 0) applySetVolume(p, c, current, row.param);
    restoreAfterArpeggio(p, c);
}

// The row's note as an extended song has it: a key-off releases the
// channel and leaves the rest of the row (a C) to the no-note step.
void playRowNote(Player& p, int32_t c, const song::TrackRow& row) {
    if (row.note != song::keyOffNote) {
        noteAndInstrumentStep(p, c, row, true);
        return;
    }
    effects::releaseChannel(p, c);
    song::TrackRow rest = row;
    rest.note = song::noNote;
    rest.instrument = 0;  // programming it would cut the release short
    noteAndInstrumentStep(p, c, rest, true);
}

bool delaysNote(const song::TrackRow& row) {
    return row.effect == effects::extended && (row.param >> 4) == effects::noteDelay && (row.param & 15) != 0 &&
           (row.note != song::noNote || row.instrument != 0);
}

// One channel's row in an extended song.
void extendedRow(Player& p, int32_t c, int32_t r, const song::TrackRow& row) {
    ChannelState& ch = p.state.channels[c];
    const bool hadVibrato = ch.vibratoActive;
    const bool hadTremolo = ch.tremoloActive;
    effects::clearRowEffects(ch);
    const bool startsNote = row.note < song::noNote && !glides(row, true) && !delaysNote(row);
    if (delaysNote(row)) {
        ch.delayTick = row.param & 15;
        ch.delayedRow = row;
    } else {
        playRowNote(p, c, row);
    }
    effects::effectStep(p, c, r, row.effect, row.param);
    // An ended vibrato or tremolo leaves the pitch or level where its wave was.
    if (hadVibrato && !ch.vibratoActive && !startsNote)
        sound::setPitch(player::tickPort(p), c, ch.channelFnum, ch.channelOctave, !ch.released);
    if (hadTremolo && !ch.tremoloActive) effects::applyVolumeInForce(p, c);
}

// Notes delayed by EDx that start on this tick.
void startDelayedNotes(Player& p) {
    for (int32_t c = 0; c < song::channelCount; ++c) {
        ChannelState& ch = p.state.channels[c];
        if (ch.delayTick != p.state.tickCounter) continue;
        ch.delayTick = -1;
        ch.lastParam = -1;
        playRowNote(p, c, ch.delayedRow);
    }
}

int32_t wrapPosition(Player& p, int32_t position) { return position >= p.doc.song.songLength.load() ? 0 : position; }

// Moves to the next row, or where a loop, jump or break says. Returns
// whether the position changed.
bool advancePosition(Player& p) {
    const int32_t old = p.doc.shared.currentPosition.load();
    int32_t position = old;
    int32_t row = p.doc.shared.currentRow.load();
    if (p.state.loopJumpPending == 1) {
        row = p.state.loopStartRow - 1;
        p.state.loopJumpPending = 0;
    }
    const int32_t jump = p.state.jumpPosition;
    const int32_t breakTo = p.state.breakRow;
    if (jump >= 0) {
        position = jump;  // beyond the song it plays once; the next change wraps
        row = breakTo >= 0 ? breakTo : 0;
        p.state.breakRow = -1;
        p.state.jumpPosition = -1;
    } else if (breakTo >= 0) {
        position = wrapPosition(p, position + 1);
        row = breakTo;
        p.state.breakRow = -1;
    } else if (++row >= song::rowsPerTrack) {
        row = 0;
        position = wrapPosition(p, position + 1);
    }
    if (position < 0 || position >= song::positionCount) position = 0;

    if (position == old) {
        p.doc.shared.currentRow.store(row);
        return false;
    }
    song::moveToPosition(p.doc, position, row);
    return true;
}

void rowTick(Player& p) {
    // A tempo set by the row before starts with this one; a pattern delay
    // lasts for its own row only.
    if (p.state.pendingTempo != 0) {
        p.doc.shared.tempo.store(p.state.pendingTempo);
        p.state.pendingTempo = 0;
    }
    p.state.patternDelay = 0;
    const bool extendedSong = song::speaksExtended(p.doc.song);
    const int32_t r = p.doc.shared.currentRow.load();
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const song::TrackRow row = song::editRow(p.doc, c, r);
        if (extendedSong) {
            extendedRow(p, c, r, row);
        } else {
            noteAndInstrumentStep(p, c, row, false);
            effects::effectStep(p, c, r, row.effect, row.param);
        }
        p.state.channels[c].lastEffect = row.effect;
        p.state.channels[c].lastParam = row.param;
    }
    const bool moved = advancePosition(p);
    if (p.shared.viewsVisible.load() == 1) {
        if (moved) raiseFlag(p.shared.redrawOrderFlag);
        raiseFlag(p.shared.redrawPatternFlag);
    }
    p.state.tickCounter = 0;
    if (p.state.songEnding == 1) {
        // Only now, with the position change done: an editor that sees the
        // song stopped may move the position without this thread racing it.
        p.state.songEnding = 0;
        p.doc.shared.isPlaying.store(0);
        p.shared.stopRequested.store(1);
        p.state.endedBySong = true;
    }
}

// Microseconds of one tick at `tempo`: 20000 at the default.
constexpr int32_t microsPerTick(int32_t tempo) { return microsPerSecond * 5 / (2 * std::max(tempo, song::minTempo)); }
constexpr int32_t defaultMicrosPerTick = microsPerTick(song::defaultTempo);
static_assert(defaultMicrosPerTick * ticksPerSecond == microsPerSecond);

// The division only for a tempo other than the default.
int32_t microsOfTick(int32_t tempo) { return tempo == song::defaultTempo ? defaultMicrosPerTick : microsPerTick(tempo); }

void advanceClock(Player& p) {
    // Only the ticking thread writes the clock; the screen only reads it.
    const int64_t ticks = p.shared.playTicks.fetchAdd(1) + 1;
    const int64_t played = p.shared.playCarryMicros.load() + ticks * microsOfTick(p.doc.shared.tempo.load());
    if (played < microsPerSecond) return;
    p.shared.playCarryMicros.store(static_cast<int32_t>(played - microsPerSecond));
    p.shared.playTicks.store(0);
    if (p.shared.playSeconds.fetchAdd(1) + 1 >= 60) {
        p.shared.playSeconds.store(0);
        p.shared.playMinutes.fetchAdd(1);
    }
    raiseFlag(p.shared.redrawClockFlag);
}

void resetClockValues(Player& p) {
    p.shared.playTicks.store(0);
    p.shared.playSeconds.store(0);
    p.shared.playMinutes.store(0);
    p.shared.playCarryMicros.store(0);
}

}  // namespace

int64_t quietTicksAhead(const Player& p) {
    for (const ChannelState& ch : p.state.channels)
        if (ch.slideStep != 0 || ch.portaSpeed != 0 || ch.arpeggioActive == 1 || effects::extendedEffectRunning(ch))
            return 0;
    const int64_t beforeRow = ticksOfRow(p) - 1 - p.state.tickCounter;
    const int64_t beforeSecond =
        (microsPerSecond - 1 - p.shared.playCarryMicros.load()) / microsOfTick(p.doc.shared.tempo.load()) -
        p.shared.playTicks.load();
    return std::max<int64_t>(0, std::min(beforeRow, beforeSecond));
}

int32_t ticksOfRow(const Player& p) { return p.doc.shared.speed.load() * (1 + p.state.patternDelay); }

bool nextTickIsRowTick(const Player& p) { return p.state.tickCounter + 1 >= ticksOfRow(p); }

void playerTick(Player& p, int64_t frame) {
    p.state.frame = frame;
    ++p.state.tickCounter;
    // "Reached" includes passing: a slower song may have left the count higher.
    if (p.state.tickCounter >= ticksOfRow(p)) {
        rowTick(p);
    } else {
        if (song::speaksExtended(p.doc.song)) startDelayedNotes(p);
        effects::effectTick(p);
    }
    advanceClock(p);
    p.state.frame = sound::noFrame;
}

int64_t TickClock::next(int32_t tempoNow) {
    const int32_t t = std::max(tempoNow, song::minTempo);
    if (t != tempo) {
        // The part of a unit already run keeps its share of a unit.
        carry = carry * t / tempo;
        tempo = t;
    }
    const int64_t total = carry + unitsPerSecond * 5;
    carry = total % (2 * int64_t{tempo});
    return total / (2 * int64_t{tempo});
}

int64_t TickClock::ahead(int64_t ticks) const { return (carry + ticks * unitsPerSecond * 5) / (2 * int64_t{tempo}); }

void resetClock(Player& p) { resetClockValues(p); }

void rewind(Player& p) {
    p.doc.shared.currentPosition.store(0);
    p.doc.shared.currentRow.store(0);
    p.doc.shared.speed.store(6);
    p.doc.shared.tempo.store(p.doc.song.tempo.load());
    song::computeTrackBases(p.doc);
    song::loadEditBuffer(p.doc);
}

void prepareToPlay(Player& p) {
    p.doc.shared.isPlaying.store(1);
    p.state.jumpPosition = -1;
    p.state.breakRow = -1;
    p.state.endedBySong = false;
}

void resetPlayState(Player& p) {
    p.state = {};
    p.shared = {};
}

}  // namespace player
