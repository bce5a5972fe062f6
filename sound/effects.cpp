#include "sound/effects.h"

#include "shell/song.h"
#include "shell/tables.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace effects {

player::ChannelValues slideStep;
player::ChannelValues portaSpeed;
player::ChannelValues portaTargetFnum;
player::ChannelValues portaTargetOctave;
player::ChannelValues portaDirection;
player::ChannelValues arpeggioActive;
std::array<std::array<SharedInt, 3>, player::channelCount> arpeggioFnum;
std::array<std::array<SharedInt, 3>, player::channelCount> arpeggioOctave;

SharedInt arpeggioStep{0};
SharedInt loopActive{0};
SharedInt loopStartRow{0};
SharedInt loopCount{0};
SharedInt loopJumpPending{0};

namespace {

constexpr int32_t lowestFnum = 343;   // C
constexpr int32_t highestFnum = 647;  // B
constexpr int32_t lastRow = song::rowsPerTrack - 1;

void stopContinuous(int32_t c) {
    slideStep[c] = 0;
    portaSpeed[c] = 0;
    arpeggioActive[c] = 0;
}

// Offsets of 12 or more carry into the octaves above (up to 26 semitones:
// note B plus 15), so the table index stays within C..B.
void setArpeggioPitch(int32_t c, int32_t step, int32_t semitones) {
    const int32_t m = player::channelNote[c] + semitones;
    arpeggioFnum[c][step] = tables::fnumTable[m % 12];
    arpeggioOctave[c][step] = player::channelOctave[c] + m / 12;
}

void computeArpeggio(int32_t c, int32_t param) {
    setArpeggioPitch(c, 0, 0);
    setArpeggioPitch(c, 1, (param >> 4) & 15);
    setArpeggioPitch(c, 2, param & 15);
}

void patternLoop(int32_t row, int32_t y) {
    if (loopActive == 0) {
        if (y == 0) loopStartRow = row;
        else {
            loopCount = y;
            loopActive = 1;
        }
    }
    if (loopActive == 1 && y != 0) {
        loopCount = loopCount - 1;
        if (loopCount < 0) loopActive = 0;
        else loopJumpPending = 1;
    }
}

void fineVolume(int32_t c, int32_t delta) {
    const int32_t instrument = sound::channelInstrument[c];
    if (instrument < 0) return;
    int32_t v = player::channelVolume[c] + delta;
    if (v > player::fullVolume) v = player::fullVolume;
    if (v < 2) v = 2;  // a fine slide down never quite mutes the channel
    sound::applyVolume(c, instrument, v, 64);
    player::channelVolume[c] = v;
}

void extendedCommand(int32_t c, int32_t row, int32_t param) {
    const int32_t x = (param >> 4) & 15;
    const int32_t y = param & 15;
    switch (x) {
        case 0x6: patternLoop(row, y); break;
        case 0xA: fineVolume(c, +y); break;
        case 0xB: fineVolume(c, -y); break;
        default: break;
    }
}

void portamentoTick(int32_t c) {
    int32_t f = player::channelFnum[c];
    int32_t o = player::channelOctave[c];
    const int32_t speed = portaSpeed[c];
    const int32_t target = portaTargetFnum[c];
    const bool inTargetOctave = o == portaTargetOctave[c];
    // Quirk: the octave carry (minus 324 going up, plus 343 going down) is not
    // an exact doubling; it is kept because songs are tuned to it.
    if (portaDirection[c] == 1) {
        f += speed;
        if (inTargetOctave && f > target) {
            f = target;
            portaSpeed[c] = 0;
        }
        if (f > highestFnum) {
            f -= 324;
            ++o;
        }
    } else {
        f -= speed;
        if (inTargetOctave && f < target) {
            f = target;
            portaSpeed[c] = 0;
        }
        if (f < lowestFnum) {
            f += 343;
            --o;
        }
    }
    sound::noteOn(c, f, o);
    player::channelFnum[c] = f;
    player::channelOctave[c] = o;
}

}  // namespace

void effectStep(int32_t c, int32_t row, int32_t effect, int32_t param) {
    if (c < 0 || c >= player::channelCount) return;
    switch (effect) {
        case arpeggio:
            if (param == 0) {
                arpeggioActive[c] = 0;
            } else {
                // The same parameter as the previous row keeps the pitches
                // computed then, even if that row had another effect.
                if (param != player::lastParam[c]) computeArpeggio(c, param);
                arpeggioActive[c] = 1;
            }
            slideStep[c] = 0;
            portaSpeed[c] = 0;
            break;
        case slideUp:
        case slideDown:
            slideStep[c] = effect == slideUp ? param : -param;
            portaSpeed[c] = 0;
            arpeggioActive[c] = 0;
            break;
        case tonePortamento:
            portaSpeed[c] = param;
            slideStep[c] = 0;
            arpeggioActive[c] = 0;
            break;
        case positionJump:
            player::jumpPosition = param;
            stopContinuous(c);
            break;
        case patternBreak:
            // Rows end at 63: a larger break goes to the top of the next
            // position, like the plain break the musician most likely meant.
            player::breakRow = param > lastRow ? 0 : param;
            stopContinuous(c);
            break;
        case extended:
            extendedCommand(c, row, param);
            stopContinuous(c);
            break;
        case setSpeed:
            if (param == 0) {
                // End of song: the thread ends after this row; notes keep sounding.
                player::songEnding = 1;
            } else {
                song::speed = param;
            }
            stopContinuous(c);
            break;
        default:  // 4..A and C: a running effect goes on
            break;
    }
}

void effectTick() {
    // Not reset at row ticks: the arpeggio phase runs on across rows.
    arpeggioStep = (arpeggioStep + 1) % 3;
    const int32_t step = arpeggioStep;
    for (int32_t c = 0; c < player::channelCount; ++c) {
        if (slideStep[c] != 0) {
            // No bound and no octave change: a long slide runs into the block bits.
            player::channelFnum[c] = player::channelFnum[c] + slideStep[c];
            sound::noteOn(c, player::channelFnum[c], player::channelOctave[c]);
        } else if (portaSpeed[c] != 0) {
            portamentoTick(c);
        } else if (arpeggioActive[c] == 1) {
            sound::noteOn(c, arpeggioFnum[c][step], arpeggioOctave[c][step]);
        }
    }
}

void setPortamentoTarget(int32_t c, int32_t note, int32_t octave) {
    if (c < 0 || c >= player::channelCount || note < 0 || note >= 12) return;
    const int32_t target = tables::fnumTable[note];
    portaTargetFnum[c] = target;
    portaTargetOctave[c] = octave;
    const int32_t octaveNow = player::channelOctave[c];
    if (octave != octaveNow) portaDirection[c] = octave < octaveNow ? -1 : 1;
    else portaDirection[c] = target < player::channelFnum[c] ? -1 : 1;
}

void resetEffects() {
    for (auto* values : {&slideStep, &portaSpeed, &portaTargetFnum, &portaTargetOctave,
                         &portaDirection, &arpeggioActive})
        for (auto& v : *values) v = 0;
    for (int32_t c = 0; c < player::channelCount; ++c)
        for (int32_t s = 0; s < 3; ++s) {
            arpeggioFnum[c][s] = 0;
            arpeggioOctave[c][s] = 0;
        }
    arpeggioStep = 0;
    loopActive = 0;
    loopStartRow = 0;
    loopCount = 0;
    loopJumpPending = 0;
}

}  // namespace effects
