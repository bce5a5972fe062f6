#include "fmport/opl2_core.h"

#include <algorithm>
#include <cmath>

// The two per-operator steps are the inner loop; a call each would cost
// as much as their work.
#if defined(__GNUC__)
#define FMPORT_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define FMPORT_ALWAYS_INLINE inline
#endif

namespace fmport {

namespace {

constexpr int32_t operators = Opl2Core::operatorCount;
constexpr int32_t channels = Opl2Core::channelCount;

// Operators 0-17 sit in three groups of six: the first three of a group are
// the modulators of three channels, the next three their carriers.
constexpr int32_t channelOf(int32_t op) { return op / 6 * 3 + op % 3; }
constexpr int32_t modulatorOf(int32_t channel) { return channel / 3 * 6 + channel % 3; }
constexpr int32_t carrierOf(int32_t channel) { return modulatorOf(channel) + 3; }

// Register offset (low five bits of 20-35, 40-55, ...) to operator, -1 where
// no operator answers.
constexpr std::array<int8_t, 32> operatorAtOffset{
    0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
    12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The rhythm section's operators: bass drum (both of channel 6), hi-hat and
// snare drum (channel 7), tom-tom and top cymbal (channel 8).
constexpr int32_t bassDrumModulator = modulatorOf(6);
constexpr int32_t bassDrumCarrier = carrierOf(6);
constexpr int32_t hiHat = modulatorOf(7);
constexpr int32_t snareDrum = carrierOf(7);
constexpr int32_t tomTom = modulatorOf(8);
constexpr int32_t topCymbal = carrierOf(8);
constexpr int32_t firstRhythmChannel = 6;

// 20-35  AVEKMMMM
constexpr uint8_t tremoloBit = 0x80;
constexpr uint8_t vibratoBit = 0x40;
constexpr uint8_t sustainingBit = 0x20;  // envelope holds at the sustain level while keyed
constexpr uint8_t keyScaleRateBit = 0x10;
// BD  TVRBSTCH  tremolo depth, vibrato depth, rhythm on, the five drums' keys
constexpr uint8_t deepTremoloBit = 0x80;
constexpr uint8_t deepVibratoBit = 0x40;
constexpr uint8_t rhythmBit = 0x20;
// B0-B8  --KBBBFF
constexpr uint8_t keyOnBit = 0x20;
// 01  --W-----
constexpr uint8_t waveformSelectBit = 0x20;
// 08  CN------  composite sine mode (no effect on the sound), note select
constexpr uint8_t noteSelectBit = 0x40;

constexpr int16_t silentEnvelope = 0x1FF;
// Envelope plus waveform attenuation at which the output is gone (4.8 fixed
// point log2, so 12 octaves down).
constexpr int32_t inaudible = 0xC00;

// Frequency multiplier, twice the value: 1/2, 1, 2, ... 10, 10, 12, 12, 15, 15.
constexpr std::array<uint8_t, 16> doubledMultiple{1, 2, 4, 6, 8, 10, 12, 14,
                                                  16, 18, 20, 20, 24, 24, 30, 30};
// Key scale level attenuation at block 8 by the F-number's top four bits,
// in 0.75 dB steps (four envelope steps each).
constexpr std::array<uint8_t, 16> keyScaleLevel{0, 32, 40, 45, 48, 51, 53, 55,
                                                56, 58, 59, 60, 61, 62, 63, 64};
// KSL 0, 1 (3 dB/octave), 2 (1.5), 3 (6) as a right shift of the above.
constexpr std::array<uint8_t, 4> keyScaleLevelShift{8, 1, 2, 0};

// Envelope steps. Rates 4-47 step on one sample in 2^n (n from 11 down to
// 1), rates 48-63 on every sample. Within a group of four rates the low two
// bits choose the pattern of each eight steps: up to rate 51 how many of
// them count (4 to 7), above it how many count double, the whole pattern
// twice as large again at rates 56-59 and four times at 60.
constexpr std::array<std::array<uint8_t, 8>, 4> slowSteps{{
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
}};
constexpr std::array<std::array<uint8_t, 8>, 4> fastSteps{{
    {1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 1, 1, 1, 1, 1, 1},
    {2, 2, 1, 1, 2, 2, 1, 1},
    {2, 2, 2, 2, 2, 2, 1, 1},
}};
constexpr int32_t highestRate = 60;

}  // namespace

struct opl2::Tables {
    // By waveform and 10-bit phase: the sine's attenuation (4.8 fixed point
    // log2) in bits 0-14 and the output's sign in bit 15. A muted half or
    // quarter period reads `inaudible`.
    std::array<std::array<uint16_t, 1024>, 4> wave;
    // 2^(-level/256) in 12 bits (0x800..0xFF4 before the shift) for levels
    // up to and including `inaudible`, which gives 0.
    std::array<int16_t, inaudible + 1> power;
    // By effective rate: the sample count (as a power of two) between steps
    // and the eight increments that follow one another.
    std::array<uint8_t, 64> stepShift;
    std::array<std::array<uint8_t, 8>, 64> stepSize;
};

namespace {

using opl2::Tables;

Tables makeTables() {
    Tables t{};
    const double pi = std::acos(-1.0);
    // The chip's quarter sine, sampled between its 256 points, as -log2.
    std::array<uint16_t, 256> quarter{};
    for (int32_t i = 0; i < 256; ++i)
        quarter[i] = static_cast<uint16_t>(
            std::lround(-std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0));
    auto halfSine = [&](int32_t p) {  // p: 0..511
        return quarter[(p & 0x100) ? 0xFF - (p & 0xFF) : (p & 0xFF)];
    };
    constexpr uint16_t negative = 0x8000;
    for (int32_t p = 0; p < 1024; ++p) {
        const uint16_t magnitude = halfSine(p & 0x1FF);
        const bool secondHalf = (p & 0x200) != 0;
        t.wave[0][p] = magnitude | (secondHalf ? negative : 0);         // sine
        t.wave[1][p] = secondHalf ? uint16_t(inaudible) : magnitude;    // half sine
        t.wave[2][p] = magnitude;                                       // absolute sine
        t.wave[3][p] = (p & 0x100) ? uint16_t(inaudible) : magnitude;   // quarter pulses
    }
    // The exponent table holds 2^(x/256) - 1 in ten bits; the hidden one and
    // one more bit of headroom make it 12.
    for (int32_t level = 0; level < inaudible; ++level) {
        const int32_t x = 255 - (level & 0xFF);
        const auto mantissa = static_cast<int32_t>(std::lround((std::exp2(x / 256.0) - 1.0) * 1024.0));
        t.power[level] = static_cast<int16_t>(((mantissa + 1024) * 2) >> (level >> 8));
    }
    t.power[inaudible] = 0;
    for (int32_t rate = 0; rate < 64; ++rate) {
        const int32_t high = rate >> 2;
        const int32_t low = rate & 3;
        if (high == 0) continue;  // never steps
        if (high <= 12) {
            t.stepShift[rate] = static_cast<uint8_t>(12 - high);
            t.stepSize[rate] = slowSteps[low];
        } else {
            for (int32_t k = 0; k < 8; ++k)
                t.stepSize[rate][k] = static_cast<uint8_t>(fastSteps[low][k] << (high - 13));
        }
    }
    return t;
}

// Immutable after its first use; every chip reads the same.
const Tables& tables() {
    static const Tables t = makeTables();
    return t;
}

int16_t clip(int32_t sample) {
    return static_cast<int16_t>(std::clamp<int32_t>(sample, INT16_MIN, INT16_MAX));
}

// The hi-hat and top cymbal share one phase bit, taken from the hi-hat's and
// the cymbal's oscillators together.
uint32_t metalBit(uint32_t hiHatPhase, uint32_t cymbalPhase) {
    return ((hiHatPhase & 0x08) | (((hiHatPhase >> 5) ^ hiHatPhase) & 0x04) |
            (((cymbalPhase >> 2) ^ cymbalPhase) & 0x08)) != 0;
}

}  // namespace

void Opl2Core::reset() {
    *this = Opl2Core(Blank{});
    envelope.fill(silentEnvelope);
    stage.fill(off);
    noise = 0x306600;
    tremoloShift = 4;
    vibratoShift = 1;
    tables();  // builds them now rather than inside the first sample
}

void Opl2Core::write(int32_t reg, int32_t value) {
    if (reg < 0 || reg > 0xFF) return;
    const auto v = static_cast<uint8_t>(value);
    const int32_t group = reg & 0xF0;
    if ((group >= 0x20 && group <= 0x90) || group >= 0xE0) {
        const int32_t op = operatorAtOffset[reg & 0x1F];
        if (op < 0) return;
        switch (group) {
        case 0x20:
        case 0x30:
            reg20[op] = v;
            updateStep(op);
            updateRate(op);
            break;
        case 0x40:
        case 0x50:
            reg40[op] = v;
            updateLevel(op);
            break;
        case 0x60:
        case 0x70:
            reg60[op] = v;
            updateRate(op);
            break;
        case 0x80:
        case 0x90:
            reg80[op] = v;
            updateRate(op);
            break;
        default:  // E0-F5
            regE0[op] = v;
            updateWaveform(op);
            break;
        }
        return;
    }
    if (reg == 0x01) {
        waveformSelect = (v & waveformSelectBit) != 0;
        for (int32_t op = 0; op < operators; ++op) updateWaveform(op);
        return;
    }
    if (reg == 0x08) {
        // Read at the next A0-B8 write of a channel, not at once.
        noteSelect = (v & noteSelectBit) != 0;
        return;
    }
    if (reg == 0xBD) {
        tremoloShift = (v & deepTremoloBit) ? 2 : 4;
        vibratoShift = (v & deepVibratoBit) ? 0 : 1;
        writeRhythm(v);
        return;
    }
    const int32_t channel = reg & 0x0F;
    if (channel >= channels) return;
    switch (group) {
    case 0xA0:
        fnum[channel] = static_cast<uint16_t>((fnum[channel] & 0x300) | v);
        channelChanged(channel);
        break;
    case 0xB0:
        fnum[channel] = static_cast<uint16_t>((fnum[channel] & 0xFF) | ((v & 0x03) << 8));
        block[channel] = (v >> 2) & 0x07;
        channelChanged(channel);
        for (int32_t op : {modulatorOf(channel), carrierOf(channel)}) {
            if (v & keyOnBit) {
                keyOn(op, keyByChannel);
            } else {
                keyOff(op, keyByChannel);
            }
        }
        break;
    case 0xC0:
        feedback[channel] = (v >> 1) & 0x07;
        additive[channel] = v & 0x01;
        break;
    default:
        break;
    }
}

void Opl2Core::writeRhythm(uint8_t value) {
    rhythm = value & 0x3F;
    if (!(value & rhythmBit)) {
        for (int32_t op : {bassDrumModulator, bassDrumCarrier, hiHat, snareDrum, tomTom, topCymbal})
            keyOff(op, keyByRhythm);
        return;
    }
    auto drum = [&](int32_t op, uint8_t bit) {
        if (value & bit) {
            keyOn(op, keyByRhythm);
        } else {
            keyOff(op, keyByRhythm);
        }
    };
    drum(hiHat, 0x01);
    drum(topCymbal, 0x02);
    drum(tomTom, 0x04);
    drum(snareDrum, 0x08);
    drum(bassDrumModulator, 0x10);
    drum(bassDrumCarrier, 0x10);
}

void Opl2Core::keyOn(int32_t op, uint8_t source) {
    if (!key[op]) {
        stage[op] = attack;
        updateRate(op);
        // At the top attack rates the envelope is loud at once.
        if ((rate[op] >> 2) == 15) {
            stage[op] = decay;
            updateRate(op);
            envelope[op] = 0;
        }
        phase[op] = 0;
    }
    key[op] |= source;
}

void Opl2Core::keyOff(int32_t op, uint8_t source) {
    if (!key[op]) return;
    key[op] &= static_cast<uint8_t>(~source);
    if (!key[op]) {
        stage[op] = release;
        updateRate(op);
    }
}

void Opl2Core::channelChanged(int32_t channel) {
    // Note select picks the F-number bit that splits each octave for key
    // scaling; it is read here only.
    const int32_t splitBit = (fnum[channel] >> (noteSelect ? 8 : 9)) & 1;
    keyScale[channel] = static_cast<uint8_t>((block[channel] << 1) | splitBit);
    for (int32_t op : {modulatorOf(channel), carrierOf(channel)}) {
        updateLevel(op);
        updateRate(op);
        updateStep(op);
    }
}

void Opl2Core::updateRate(int32_t op) {
    int32_t reg = 0;
    switch (stage[op]) {
    case off:
    case attack:
        reg = reg60[op] >> 4;
        break;
    case decay:
        reg = reg60[op] & 0x0F;
        break;
    case sustain:
    case release:
        reg = reg80[op] & 0x0F;
        break;
    }
    if (reg == 0) {
        rate[op] = 0;
        return;
    }
    const int32_t ks = keyScale[channelOf(op)];
    const int32_t scaled = 4 * reg + ((reg20[op] & keyScaleRateBit) ? ks : ks >> 2);
    rate[op] = static_cast<uint8_t>(std::min(scaled, highestRate));
}

void Opl2Core::updateLevel(int32_t op) {
    const int32_t channel = channelOf(op);
    const int32_t scale =
        std::max(0, (keyScaleLevel[fnum[channel] >> 6] << 2) - ((8 - block[channel]) << 5));
    level[op] = static_cast<int16_t>(((reg40[op] & 0x3F) << 2) +
                                     (scale >> keyScaleLevelShift[reg40[op] >> 6]));
}

void Opl2Core::updateStep(int32_t op) {
    const int32_t channel = channelOf(op);
    const uint32_t base = (uint32_t{fnum[channel]} << block[channel]) >> 1;
    step[op] = (base * doubledMultiple[reg20[op] & 0x0F]) >> 1;
}

void Opl2Core::updateWaveform(int32_t op) {
    waveform[op] = waveformSelect ? regE0[op] & 0x03 : 0;
}

bool Opl2Core::silent() const {
    for (int32_t op = 0; op < operators; ++op) {
        // An attack at rate 0 never leaves full attenuation.
        const bool rising = stage[op] == attack && (reg60[op] >> 4) != 0;
        if (rising || envelope[op] != silentEnvelope) return false;
    }
    return true;
}

// Moves the operator's phase and envelope on by one sample. Returns the
// attenuation its output has in this sample: the envelope as it stood
// before the step, plus total level, key scaling and tremolo.
FMPORT_ALWAYS_INLINE int32_t Opl2Core::advance(const Tables& t, int32_t op, int32_t channel) {
    const uint8_t r20 = reg20[op];
    if (r20 & vibratoBit) {
        int32_t f = fnum[channel];
        int32_t range = (f >> 7) & 7;
        if (!(vibratoPosition & 3)) {
            range = 0;
        } else if (vibratoPosition & 1) {
            range >>= 1;
        }
        range >>= vibratoShift;
        f += (vibratoPosition & 4) ? -range : range;
        const uint32_t base = (static_cast<uint32_t>(f) << block[channel]) >> 1;
        phase[op] += (base * doubledMultiple[r20 & 0x0F]) >> 1;
    } else {
        phase[op] += step[op];
    }

    const int32_t e = envelope[op];
    const int32_t attenuation = e + level[op] + ((r20 & tremoloBit) ? tremolo : 0);
    // This sample's envelope step at the stage's rate.
    auto increment = [&] {
        const int32_t r = rate[op];
        const int32_t shift = t.stepShift[r];
        return (timer & ((1 << shift) - 1)) ? 0 : t.stepSize[r][(timer >> shift) & 7];
    };
    switch (stage[op]) {
    case off:
        envelope[op] = silentEnvelope;
        break;
    case attack:
        if (e == 0) {
            stage[op] = decay;
            updateRate(op);
        } else {
            // Exponential approach: big steps while quiet, small near full level.
            envelope[op] = static_cast<int16_t>(std::max(0, e + ((~e * increment()) >> 3)));
        }
        break;
    case decay:
        if (e >= ((reg80[op] >> 4) == 0x0F ? 0x1F0 : (reg80[op] >> 4) << 4)) {
            stage[op] = sustain;
            updateRate(op);
        } else {
            envelope[op] = static_cast<int16_t>(e + increment());
        }
        break;
    case sustain:
        if (r20 & sustainingBit) break;
        [[fallthrough]];
    case release:
        if (e >= silentEnvelope) {
            stage[op] = off;
            envelope[op] = silentEnvelope;
            updateRate(op);
        } else {
            envelope[op] = static_cast<int16_t>(e + increment());
        }
        break;
    }
    return attenuation;
}

FMPORT_ALWAYS_INLINE int16_t Opl2Core::output(const Tables& t, int32_t op, uint32_t at,
                                int32_t attenuation) const {
    const uint16_t wave = t.wave[waveform[op]][at & 0x3FF];
    const int32_t total = std::min((wave & 0x7FFF) + (attenuation << 3), inaudible);
    const int32_t sign = -(wave >> 15);
    return static_cast<int16_t>(t.power[total] ^ sign);
}

// Whole on purpose: it runs once a sample, and steps of their own would cost
// speed the benchmark can measure.
void Opl2Core::sample(const Tables& t, int32_t& left, int32_t& right) {
    int32_t now = 0;   // what the left channel takes in this sample
    int32_t full = 0;  // the whole mix, for the right channel's next sample
    const bool drums = (rhythm & rhythmBit) != 0;
    const int32_t melodic = drums ? firstRhythmChannel : channels;
    // Unrolled, every operator's index is a constant: a sixth fewer
    // instructions.
#pragma GCC unroll 9
    for (int32_t channel = 0; channel < melodic; ++channel) {
        const int32_t m = modulatorOf(channel);
        const int32_t c = carrierOf(channel);
        const int32_t am = advance(t, m, channel);
        const int32_t ac = advance(t, c, channel);
        const int32_t fb = feedback[channel];
        const int32_t selfMod = fb ? (previous[m] + out[m]) >> (9 - fb) : 0;
        previous[m] = out[m];
        out[m] = output(t, m, (phase[m] >> 9) + selfMod, am);
        previous[c] = out[c];
        const bool add = additive[channel] != 0;
        out[c] = output(t, c, (phase[c] >> 9) + (add ? 0 : out[m]), ac);
        const int32_t sum = add ? out[m] + out[c] : out[c];
        full += sum;
        // The left channel is summed before channels 6-8's carriers are
        // computed: it hears them one sample late.
        if (channel < firstRhythmChannel) {
            now += sum;
        } else {
            now += add ? out[m] + previous[c] : previous[c];
        }
    }
    if (drums) {
        const int32_t aBassMod = advance(t, bassDrumModulator, 6);
        const int32_t aHiHat = advance(t, hiHat, 7);
        const int32_t aTom = advance(t, tomTom, 8);
        const uint32_t noiseBit = noise & 1;
        // The hi-hat reads the cymbal's phase before the cymbal moves on.
        const uint32_t hiHatPhase = (phase[hiHat] >> 9) & 0x3FF;
        uint32_t bit = metalBit(hiHatPhase, (phase[topCymbal] >> 9) & 0x3FF);

        const int32_t fb = feedback[6];
        const int32_t selfMod =
            fb ? (previous[bassDrumModulator] + out[bassDrumModulator]) >> (9 - fb) : 0;
        previous[bassDrumModulator] = out[bassDrumModulator];
        out[bassDrumModulator] = output(t, bassDrumModulator,
                                        (phase[bassDrumModulator] >> 9) + selfMod, aBassMod);
        previous[hiHat] = out[hiHat];
        out[hiHat] = output(t, hiHat, (bit << 9) | (0x34u << ((bit ^ noiseBit) << 1)), aHiHat);
        previous[tomTom] = out[tomTom];
        out[tomTom] = output(t, tomTom, phase[tomTom] >> 9, aTom);

        const int32_t aBass = advance(t, bassDrumCarrier, 6);
        const int32_t aSnare = advance(t, snareDrum, 7);
        const int32_t aCymbal = advance(t, topCymbal, 8);
        bit = metalBit(hiHatPhase, (phase[topCymbal] >> 9) & 0x3FF);
        previous[bassDrumCarrier] = out[bassDrumCarrier];
        const int32_t bassMod = additive[6] ? 0 : out[bassDrumModulator];
        out[bassDrumCarrier] =
            output(t, bassDrumCarrier, (phase[bassDrumCarrier] >> 9) + bassMod, aBass);
        previous[snareDrum] = out[snareDrum];
        out[snareDrum] = output(t, 
            snareDrum, (0x100u << ((hiHatPhase >> 8) & 1)) ^ (noiseBit << 8), aSnare);
        previous[topCymbal] = out[topCymbal];
        out[topCymbal] = output(t, topCymbal, 0x100 | (bit << 9), aCymbal);

        // Every drum is heard at twice its level.
        full += 2 * (out[bassDrumCarrier] + out[hiHat] + out[snareDrum] + out[tomTom] +
                     out[topCymbal]);
        now += 2 * (previous[bassDrumCarrier] + out[hiHat] + previous[snareDrum] + out[tomTom] +
                    previous[topCymbal]);
    }

    left = now;
    right = pendingRight;
    pendingRight = full;

    // The chip-wide oscillators move on after the operators.
    if (noise & 1) noise ^= 0x800302;
    noise >>= 1;
    if ((timer & 0x3F) == 0x3F) tremoloPosition = static_cast<uint8_t>((tremoloPosition + 1) % 210);
    tremolo = static_cast<uint8_t>(
        (tremoloPosition < 105 ? tremoloPosition : 210 - tremoloPosition) >> tremoloShift);
    if ((timer & 0x3FF) == 0x3FF) vibratoPosition = (vibratoPosition + 1) & 7;
    ++timer;
}

void Opl2Core::generate(int16_t* stereo, int32_t frames) {
    const Tables& t = tables();
    for (int32_t f = 0; f < frames; ++f) {
        int32_t left = 0, right = 0;
        sample(t, left, right);
        stereo[2 * f] = clip(left);
        stereo[2 * f + 1] = clip(right);
    }
}

// The operators' outputs are still those of the sample just computed: the
// same sums the right side's mix took, per channel.
void Opl2Core::channelOutputs(int16_t* nine) const {
    const bool drums = (rhythm & rhythmBit) != 0;
    const int32_t melodic = drums ? firstRhythmChannel : channels;
    for (int32_t channel = 0; channel < melodic; ++channel) {
        const int32_t m = modulatorOf(channel);
        const int32_t c = carrierOf(channel);
        nine[channel] = clip(additive[channel] ? out[m] + out[c] : out[c]);
    }
    if (drums) {
        nine[6] = clip(2 * out[bassDrumCarrier]);
        nine[7] = clip(2 * (out[hiHat] + out[snareDrum]));
        nine[8] = clip(2 * (out[tomTom] + out[topCymbal]));
    }
}

void Opl2Core::generate(int16_t* stereo, int32_t frames, int16_t* channelOut) {
    const Tables& t = tables();
    for (int32_t f = 0; f < frames; ++f) {
        int32_t left = 0, right = 0;
        sample(t, left, right);
        stereo[2 * f] = clip(left);
        stereo[2 * f + 1] = clip(right);
        channelOutputs(channelOut + channels * f);
    }
}

}  // namespace fmport
