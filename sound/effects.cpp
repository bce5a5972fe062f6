#include "sound/effects.h"

#include <algorithm>

#include "shell/song.h"
#include "shell/tables.h"
#include "sound/play_state.h"
#include "sound/registers.h"
#include "sound/voice.h"

namespace effects {

namespace {

constexpr int32_t lowestFnum = 343;   // C
constexpr int32_t highestFnum = 647;  // B
using song::lastRow;
constexpr int32_t minimumFineVolume = 2;
constexpr int32_t lowestVolume = 0;

// One cycle of vibrato and tremolo: 64 phases of a sine, at most 127.
constexpr int32_t phaseCount = 64;
constexpr int32_t sinePeak = 127;
constexpr std::array<int32_t, phaseCount> sine{
    0,   12,   25,   37,   49,   60,   71,   81,   90,   98,   106,  112,  117,  122,  125,  126,
    127, 126,  125,  122,  117,  112,  106,  98,   90,   81,   71,   60,   49,   37,   25,   12,
    0,   -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98,  -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98, -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12};
static_assert(sine.size() == phaseCount && sine[phaseCount / 4] == sinePeak);
// A semitone raises an F-number by 2^(1/12) - 1 of itself, in millionths;
// vibrato depths count sixteenths of it.
constexpr int64_t semitoneMillionths = 59463;
constexpr int64_t depthSteps = 16;

int32_t highDigit(int32_t param) { return (param >> 4) & 15; }
int32_t lowDigit(int32_t param) { return param & 15; }

void stopContinuous(player::Player& p, int32_t c) {
    player::ChannelState& ch = p.state.channels[c];
    ch.slideStep = 0;
    ch.portaSpeed = 0;
    ch.arpeggioActive = 0;
}

// Offsets of 12 or more carry into the octaves above (up to 26 semitones:
// note B plus 15), so the table index stays within C..B.
void setArpeggioPitch(player::Player& p, int32_t c, int32_t step, int32_t semitones) {
    player::ChannelState& ch = p.state.channels[c];
    const int32_t m = ch.channelNote + semitones;
    ch.arpeggioFnum[step] = tables::fnumTable[m % 12];
    ch.arpeggioOctave[step] = ch.channelOctave + m / 12;
}

void computeArpeggio(player::Player& p, int32_t c, int32_t param) {
    setArpeggioPitch(p, c, 0, 0);
    setArpeggioPitch(p, c, 1, (param >> 4) & 15);
    setArpeggioPitch(p, c, 2, param & 15);
}

void loopPattern(player::Player& p, int32_t row, int32_t y) {
    if (p.state.loopActive == 0) {
        if (y == 0) p.state.loopStartRow = row;
        else {
            p.state.loopCount = y;
            p.state.loopActive = 1;
        }
    }
    if (p.state.loopActive == 1 && y != 0) {
        --p.state.loopCount;
        if (p.state.loopCount < 0) p.state.loopActive = 0;
        else p.state.loopJumpPending = 1;
    }
}

// EA caps at full volume and EB stops at 2 (a fine slide down never quite
// mutes the channel); each has only its own limit, so EA from below 2 and EB
// from above full volume (after a large C) move by their step.
void fineVolume(player::Player& p, int32_t c, int32_t delta) {
    player::ChannelState& ch = p.state.channels[c];
    const int32_t instrument = sound::heldInstrument(p.voices, c);
    if (instrument < 0) return;
    int32_t v = ch.channelVolume + delta;
    if (delta > 0 && v > player::fullVolume) v = player::fullVolume;
    if (delta < 0 && v < minimumFineVolume) v = minimumFineVolume;
    sound::applyVolume(player::tickPort(p), c, instrument, v, sound::ownLevelsBase);
    ch.channelVolume = v;
}

void fineSlide(player::Player& p, int32_t c, int32_t delta) {
    player::ChannelState& ch = p.state.channels[c];
    ch.channelFnum += delta;
    sound::setPitch(player::tickPort(p), c, ch.channelFnum, ch.channelOctave, !ch.released);
}

void extendedCommand(player::Player& p, int32_t c, int32_t row, int32_t param) {
    const int32_t x = highDigit(param);
    const int32_t y = lowDigit(param);
    switch (x) {
        case patternLoop: loopPattern(p, row, y); return;
        case fineVolumeUp: fineVolume(p, c, +y); return;
        case fineVolumeDown: fineVolume(p, c, -y); return;
        default: break;
    }
    if (!song::speaksExtended(p.doc.song)) return;  // the rest do nothing in a classic song
    player::ChannelState& ch = p.state.channels[c];
    switch (x) {
        case fineSlideUp: fineSlide(p, c, +y); break;
        case fineSlideDown: fineSlide(p, c, -y); break;
        case retrigger: ch.retriggerTicks = y; break;
        case noteCut:
            if (y == 0) releaseChannel(p, c);
            else ch.cutTick = y;
            break;
        case patternDelay: p.state.patternDelay = y; break;
        default: break;  // ED: the player has delayed the row's note already
    }
}

// 4xy and 7xy: a zero digit keeps the speed or depth of the last one.
void setWave(int32_t param, int32_t& speed, int32_t& depth) {
    if (highDigit(param) != 0) speed = highDigit(param);
    if (lowDigit(param) != 0) depth = lowDigit(param);
}

// Up x, or else down y.
int32_t slideOf(int32_t param) { return highDigit(param) != 0 ? highDigit(param) : -lowDigit(param); }

void stopPitchEffects(player::ChannelState& ch) {
    ch.slideStep = 0;
    ch.portaSpeed = 0;
    ch.arpeggioActive = 0;
}

// The extended vocabulary's commands 4..A. 7, 8, 9 and A leave a running
// slide, portamento or arpeggio going, as every one of 4..A did before.
void extendedStep(player::Player& p, int32_t c, int32_t effect, int32_t param) {
    player::ChannelState& ch = p.state.channels[c];
    switch (effect) {
        case vibrato:
            setWave(param, ch.vibratoSpeed, ch.vibratoDepth);
            ch.vibratoActive = true;
            stopPitchEffects(ch);
            break;
        case portamentoVolumeSlide:
            stopPitchEffects(ch);
            ch.portaSpeed = ch.portaMemory;
            ch.volumeSlide = slideOf(param);
            break;
        case vibratoVolumeSlide:
            stopPitchEffects(ch);
            ch.vibratoActive = true;
            ch.volumeSlide = slideOf(param);
            break;
        case tremolo:
            setWave(param, ch.tremoloSpeed, ch.tremoloDepth);
            ch.tremoloActive = true;
            break;
        case chipDepths:
            sound::writeRegister(player::tickPort(p), reg::depths,
                                 (highDigit(param) != 0 ? reg::deepTremoloBit : 0) |
                                     (lowDigit(param) != 0 ? reg::deepVibratoBit : 0));
            break;
        case setTempo:
            // Below 20 is no tempo: the command does nothing.
            if (param >= song::minTempo) p.state.pendingTempo = param;
            break;
        case volumeSlide: ch.volumeSlide = slideOf(param); break;
        default: break;
    }
}

// The channel's levels at `volume` by the formula of C; full volume is the
// instrument's own levels, as after a note.
void writeVolume(player::Player& p, int32_t c, int32_t volume) {
    const int32_t instrument = sound::heldInstrument(p.voices, c);
    if (instrument < 0) return;
    if (volume >= player::fullVolume)
        sound::applyVolume(player::tickPort(p), c, instrument, sound::ownLevelsBase, sound::ownLevelsBase);
    else
        sound::applyVolume(player::tickPort(p), c, instrument, volume, sound::setVolumeBase);
}

// The extended effects of one channel on a tick after the row's first.
void extendedTick(player::Player& p, int32_t c, int32_t tick) {
    player::ChannelState& ch = p.state.channels[c];
    const sound::Port port = player::tickPort(p);
    if (ch.retriggerTicks > 0 && tick % ch.retriggerTicks == 0) {
        sound::keyOff(port, c);
        sound::noteOn(port, c, ch.channelFnum, ch.channelOctave);
        ch.released = false;
    }
    if (ch.cutTick == tick) {
        releaseChannel(p, c);
        ch.cutTick = -1;
    }
    if (ch.vibratoActive) {
        ch.vibratoPhase = (ch.vibratoPhase + ch.vibratoSpeed) % phaseCount;
        const int64_t swing = int64_t{ch.channelFnum} * ch.vibratoDepth * sine[ch.vibratoPhase] * semitoneMillionths /
                              (depthSteps * sinePeak * 1000000);
        sound::setPitch(port, c, ch.channelFnum + static_cast<int32_t>(swing), ch.channelOctave, !ch.released);
    }
    if (ch.volumeSlide != 0) {
        const int32_t v = std::clamp(ch.channelVolume + ch.volumeSlide, lowestVolume, player::fullVolume);
        if (v != ch.channelVolume) {
            ch.channelVolume = v;
            writeVolume(p, c, v);
        }
    }
    if (ch.tremoloActive) {
        ch.tremoloPhase = (ch.tremoloPhase + ch.tremoloSpeed) % phaseCount;
        const int32_t swing = ch.tremoloDepth * sine[ch.tremoloPhase] / sinePeak;
        writeVolume(p, c, std::clamp(ch.channelVolume + swing, lowestVolume, player::fullVolume));
    }
}

void portamentoTick(player::Player& p, int32_t c) {
    player::ChannelState& ch = p.state.channels[c];
    int32_t f = ch.channelFnum;
    int32_t o = ch.channelOctave;
    const int32_t speed = ch.portaSpeed;
    const int32_t target = ch.portaTargetFnum;
    const bool inTargetOctave = o == ch.portaTargetOctave;
    // Quirk: the octave carry (minus 324 going up, plus 343 going down) is not
    // an exact doubling; it is kept because songs are tuned to it.
    if (ch.portaDirection == 1) {
        f += speed;
        if (inTargetOctave && f > target) {
            f = target;
            ch.portaSpeed = 0;
        }
        if (f > highestFnum) {
            f -= 324;
            ++o;
        }
    } else {
        f -= speed;
        if (inTargetOctave && f < target) {
            f = target;
            ch.portaSpeed = 0;
        }
        if (f < lowestFnum) {
            f += 343;
            --o;
        }
    }
    sound::setPitch(player::tickPort(p), c, f, o, !ch.released);
    ch.channelFnum = f;
    ch.channelOctave = o;
}

// The running slide, portamento or arpeggio of one channel on an effect tick.
inline void pitchEffectTick(player::Player& p, int32_t c, int32_t step, bool keyOn) {
    player::ChannelState& ch = p.state.channels[c];
    if (ch.slideStep != 0) {
        // No bound and no octave change: a long slide runs into the block bits.
        ch.channelFnum += ch.slideStep;
        sound::setPitch(player::tickPort(p), c, ch.channelFnum, ch.channelOctave, keyOn);
    } else if (ch.portaSpeed != 0) {
        portamentoTick(p, c);
    } else if (ch.arpeggioActive == 1) {
        sound::setPitch(player::tickPort(p), c, ch.arpeggioFnum[step], ch.arpeggioOctave[step], keyOn);
    }
}

}  // namespace

void effectStep(player::Player& p, int32_t c, int32_t row, int32_t effect, int32_t param) {
    if (c < 0 || c >= song::channelCount) return;
    player::ChannelState& ch = p.state.channels[c];
    // Only the commands whose meaning differs ask which vocabulary the song speaks.
    if (effect >= vibrato && effect <= volumeSlide) {
        if (song::speaksExtended(p.doc.song)) extendedStep(p, c, effect, param);
        return;
    }
    switch (effect) {
        case arpeggio:
            if (param == 0) {
                ch.arpeggioActive = 0;
            } else {
                // The same parameter as the previous row keeps the pitches
                // computed then, even if that row had another effect.
                if (param != ch.lastParam) computeArpeggio(p, c, param);
                ch.arpeggioActive = 1;
            }
            ch.slideStep = 0;
            ch.portaSpeed = 0;
            break;
        case slideUp:
        case slideDown:
            ch.slideStep = effect == slideUp ? param : -param;
            ch.portaSpeed = 0;
            ch.arpeggioActive = 0;
            break;
        case tonePortamento:
            ch.portaSpeed = param;
            if (param != 0) ch.portaMemory = param;
            ch.slideStep = 0;
            ch.arpeggioActive = 0;
            break;
        case positionJump:
            p.state.jumpPosition = param;
            stopContinuous(p, c);
            break;
        case patternBreak:
            // Rows end at 63: a larger break goes to the top of the next
            // position, like the plain break the musician most likely meant.
            p.state.breakRow = param > lastRow ? 0 : param;
            stopContinuous(p, c);
            break;
        case extended:
            extendedCommand(p, c, row, param);
            stopContinuous(p, c);
            break;
        case setSpeed:
            if (param == 0) {
                // End of song: the thread ends after this row; notes keep sounding.
                p.state.songEnding = 1;
            } else {
                p.doc.shared.speed.store(param);
            }
            stopContinuous(p, c);
            break;
        default:  // 4..A and C: a running effect goes on
            break;
    }
}

void effectTick(player::Player& p) {
    // Not reset at row ticks: the arpeggio phase runs on across rows.
    p.state.arpeggioStep = (p.state.arpeggioStep + 1) % player::arpeggioSteps;
    const int32_t step = p.state.arpeggioStep;
    if (!song::speaksExtended(p.doc.song)) {
        // A classic song's notes are never released by the player.
        for (int32_t c = 0; c < song::channelCount; ++c) pitchEffectTick(p, c, step, true);
        return;
    }
    for (int32_t c = 0; c < song::channelCount; ++c) {
        pitchEffectTick(p, c, step, !p.state.channels[c].released);
        extendedTick(p, c, p.state.tickCounter);
    }
}

void clearRowEffects(player::ChannelState& ch) {
    ch.vibratoActive = false;
    ch.tremoloActive = false;
    ch.volumeSlide = 0;
    ch.retriggerTicks = 0;
    ch.cutTick = -1;
    ch.delayTick = -1;
}

void releaseChannel(player::Player& p, int32_t c) {
    player::ChannelState& ch = p.state.channels[c];
    sound::releaseNote(player::tickPort(p), c, ch.channelFnum, ch.channelOctave);
    ch.released = true;
}

void applyVolumeInForce(player::Player& p, int32_t c) { writeVolume(p, c, p.state.channels[c].channelVolume); }

bool extendedEffectRunning(const player::ChannelState& ch) {
    return ch.vibratoActive || ch.tremoloActive || ch.volumeSlide != 0 || ch.retriggerTicks > 0 || ch.cutTick > 0 ||
           ch.delayTick > 0;
}

void setPortamentoTarget(player::Player& p, int32_t c, int32_t note, int32_t octave) {
    if (c < 0 || c >= song::channelCount || note < 0 || note >= 12) return;
    player::ChannelState& ch = p.state.channels[c];
    const int32_t target = tables::fnumTable[note];
    ch.portaTargetFnum = target;
    ch.portaTargetOctave = octave;
    const int32_t octaveNow = ch.channelOctave;
    if (octave != octaveNow) ch.portaDirection = octave < octaveNow ? -1 : 1;
    else ch.portaDirection = target < ch.channelFnum ? -1 : 1;
}

}  // namespace effects
