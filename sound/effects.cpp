#include "sound/effects.h"

#include "shell/song.h"
#include "shell/tables.h"
#include "sound/play_state.h"
#include "sound/voice.h"

namespace effects {

namespace {

constexpr int32_t lowestFnum = 343;   // C
constexpr int32_t highestFnum = 647;  // B
using song::lastRow;
constexpr int32_t minimumFineVolume = 2;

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

void patternLoop(player::Player& p, int32_t row, int32_t y) {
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

void extendedCommand(player::Player& p, int32_t c, int32_t row, int32_t param) {
    const int32_t x = (param >> 4) & 15;
    const int32_t y = param & 15;
    switch (x) {
        case 0x6: patternLoop(p, row, y); break;
        case 0xA: fineVolume(p, c, +y); break;
        case 0xB: fineVolume(p, c, -y); break;
        default: break;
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
    sound::setPitch(player::tickPort(p), c, f, o);
    ch.channelFnum = f;
    ch.channelOctave = o;
}

}  // namespace

void effectStep(player::Player& p, int32_t c, int32_t row, int32_t effect, int32_t param) {
    if (c < 0 || c >= song::channelCount) return;
    player::ChannelState& ch = p.state.channels[c];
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
    for (int32_t c = 0; c < song::channelCount; ++c) {
        player::ChannelState& ch = p.state.channels[c];
        if (ch.slideStep != 0) {
            // No bound and no octave change: a long slide runs into the block bits.
            ch.channelFnum += ch.slideStep;
            sound::setPitch(player::tickPort(p), c, ch.channelFnum, ch.channelOctave);
        } else if (ch.portaSpeed != 0) {
            portamentoTick(p, c);
        } else if (ch.arpeggioActive == 1) {
            sound::setPitch(player::tickPort(p), c, ch.arpeggioFnum[step], ch.arpeggioOctave[step]);
        }
    }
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
