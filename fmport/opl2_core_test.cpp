// Our OPL2 core against the reference emulation, sample for sample at the
// chip's own rate: every register, waveform, envelope rate, the rhythm
// section and random write streams. The long random run is a benchmark
// (opl2_compare).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fmport/opl2_compare_internal.h"
#include "fmport/opl2_core.h"
#include "fmport/opl2_reference_internal.h"

namespace {

using fmport::Opl2Core;
using fmport::opl2check::Outcome;
using fmport::opl2check::TimedWrite;
using fmport::reference::NukedOpl2;

constexpr int32_t modulatorOffset(int32_t channel) { return channel / 3 * 8 + channel % 3; }
constexpr int32_t carrierOffset(int32_t channel) { return modulatorOffset(channel) + 3; }

// One channel's registers: 20, 40, 60, 80, E0 for modulator and carrier, C0.
struct Voice {
    int32_t am20 = 0x01, ac20 = 0x01;
    int32_t m40 = 0x10, c40 = 0x00;
    int32_t m60 = 0xF4, c60 = 0xF4;
    int32_t m80 = 0x44, c80 = 0x46;
    int32_t mE0 = 0x00, cE0 = 0x00;
    int32_t c0 = 0x00;
};

// Timed writes built up in order.
struct Script {
    std::vector<TimedWrite> writes;
    int64_t frame = 0;

    void write(int32_t reg, int32_t value) { writes.push_back({frame, reg, value}); }
    void wait(int64_t frames) { frame += frames; }
    void voice(int32_t channel, const Voice& v) {
        const int32_t m = modulatorOffset(channel);
        const int32_t c = carrierOffset(channel);
        for (auto [reg, value] : {std::pair{0x20 + m, v.am20}, {0x23 + m, v.ac20}, {0x40 + m, v.m40},
                                  {0x43 + m, v.c40}, {0x60 + m, v.m60}, {0x63 + m, v.c60},
                                  {0x80 + m, v.m80}, {0x83 + m, v.c80}, {0xE0 + m, v.mE0},
                                  {0xE3 + m, v.cE0}, {0xC0 + channel, v.c0}})
            write(reg, value);
        (void)c;
    }
    void keyOn(int32_t channel, int32_t block, int32_t fnum) {
        write(0xA0 + channel, fnum & 0xFF);
        write(0xB0 + channel, 0x20 | (block << 2) | (fnum >> 8));
    }
    void keyOff(int32_t channel, int32_t block, int32_t fnum) {
        write(0xB0 + channel, (block << 2) | (fnum >> 8));
    }
};

std::string describe(const Outcome& o, const std::vector<TimedWrite>& writes) {
    std::ostringstream s;
    s << "first difference at frame " << o.mismatch << ": ours " << o.ours[0] << "/" << o.ours[1]
      << ", reference " << o.theirs[0] << "/" << o.theirs[1] << "; writes before it:";
    int32_t shown = 0;
    for (auto w = writes.rbegin(); w != writes.rend() && shown < 12; ++w) {
        if (w->frame > o.mismatch) continue;
        s << " [" << w->frame << "] " << std::hex << w->reg << "=" << w->value << std::dec;
        ++shown;
    }
    return s.str();
}

// Both cores from reset through the script and `tail` frames past its end.
// `minLoudFrames`: the case must sound for at least this many frames, or it
// proves nothing.
void expectSame(const Script& script, int64_t tail, int64_t minLoudFrames) {
    Opl2Core ours;
    NukedOpl2 theirs;
    const Outcome o = fmport::opl2check::compare(ours, theirs, script.writes, script.frame + tail);
    EXPECT_EQ(o.mismatch, -1) << describe(o, script.writes);
    EXPECT_EQ(o.silenceMismatch, -1) << "silent() differs after frame " << o.silenceMismatch;
    EXPECT_GE(o.loud, minLoudFrames) << "the case hardly sounds";
}

// Nine channels with nine pitches, each with its own voice from `voices`
// (taken in turn), keyed on, held, released; repeated until every voice has
// played.
Script nineAtATime(const std::vector<Voice>& voices, int64_t hold, int64_t release,
                   int32_t block = 4) {
    Script s;
    s.write(0x01, 0x20);
    for (size_t first = 0; first < voices.size(); first += 9) {
        for (int32_t ch = 0; ch < 9 && first + ch < voices.size(); ++ch) {
            s.voice(ch, voices[first + ch]);
            s.keyOn(ch, (block + ch) % 8, 0x100 + 0x51 * ch);
        }
        s.wait(hold);
        for (int32_t ch = 0; ch < 9; ++ch) s.keyOff(ch, (block + ch) % 8, 0x100 + 0x51 * ch);
        s.wait(release);
    }
    return s;
}

TEST(Opl2CoreTest, EveryRegisterWithEveryValue) {
    // Nine notes sounding; every register 00-FF goes through all 256 values
    // and back to its note's value, so that the rest still sounds.
    Script s;
    Voice v;
    v.c60 = 0xF2;
    for (int32_t ch = 0; ch < 9; ++ch) s.voice(ch, v);
    std::vector<int32_t> base(256, 0);
    for (const TimedWrite& w : s.writes) base[w.reg] = w.value;
    auto keyAll = [&] {
        for (int32_t ch = 0; ch < 9; ++ch) {
            s.keyOff(ch, 4, 0x150 + 0x20 * ch);
            s.keyOn(ch, 4, 0x150 + 0x20 * ch);
            base[0xA0 + ch] = (0x150 + 0x20 * ch) & 0xFF;
            base[0xB0 + ch] = 0x20 | (4 << 2) | ((0x150 + 0x20 * ch) >> 8);
        }
    };
    keyAll();
    s.wait(500);
    for (int32_t reg = 0; reg < 256; ++reg) {
        for (int32_t value = 0; value < 256; ++value) {
            s.write(reg, value);
            s.wait(3);
        }
        s.write(reg, base[reg]);
        if (reg % 16 == 15) keyAll();
        s.wait(50);
    }
    expectSame(s, 2'000, 100'000);
}

TEST(Opl2CoreTest, EveryWaveformWithAndWithoutTheEnableBit) {
    std::vector<Voice> voices;
    for (int32_t modWave = 0; modWave < 8; ++modWave)
        for (int32_t carWave = 0; carWave < 8; ++carWave) {
            Voice v;
            v.mE0 = modWave | (modWave << 4);  // bits above the waveform are ignored
            v.cE0 = carWave;
            v.c0 = (modWave + carWave) % 2;  // modulated and side by side
            v.m40 = 0x08;
            voices.push_back(v);
        }
    for (int32_t enable : {0x20, 0x00, 0xDF}) {
        SCOPED_TRACE(enable);
        Script s = nineAtATime(voices, 3'000, 500);
        s.writes.front().value = enable;  // 01 written first
        expectSame(s, 0, 20'000);
    }
    // The enable bit toggled while notes sound.
    Script s = nineAtATime(voices, 3'000, 500);
    for (int64_t frame = 700; frame < s.frame; frame += 1'111)
        s.writes.push_back({frame, 0x01, frame % 2 ? 0x20 : 0x00});
    std::stable_sort(s.writes.begin(), s.writes.end(),
                     [](const TimedWrite& a, const TimedWrite& b) { return a.frame < b.frame; });
    expectSame(s, 0, 20'000);
}

// Every attack, decay and release rate at three octaves, with and without
// key scale rate; every sustain level, held and percussive.
TEST(Opl2CoreTest, EveryEnvelopeRate) {
    std::vector<Voice> voices;
    for (int32_t ksr : {0x00, 0x10})
        for (int32_t rate = 0; rate < 16; ++rate)
            for (int32_t which = 0; which < 3; ++which) {
                Voice v;
                v.am20 = 0x21 | ksr;
                v.ac20 = 0x21 | ksr;
                const int32_t ar = which == 0 ? rate : 0x0F;
                const int32_t dr = which == 1 ? rate : 0x03;
                const int32_t rr = which == 2 ? rate : 0x05;
                v.m60 = v.c60 = (ar << 4) | dr;
                v.m80 = v.c80 = ((rate * 7) % 16 << 4) | rr;
                voices.push_back(v);
            }
    for (int32_t sl = 0; sl < 16; ++sl)
        for (int32_t held : {0x20, 0x00}) {
            Voice v;
            v.am20 = v.ac20 = 0x01 | held;
            v.m60 = v.c60 = 0xC6;
            v.m80 = v.c80 = (sl << 4) | 0x07;
            voices.push_back(v);
        }
    for (int32_t block : {0, 3, 7}) {
        SCOPED_TRACE(block);
        expectSame(nineAtATime(voices, 4'000, 3'000, block), 0, 30'000);
    }
}

// Key scale level 0-3 against total level, octave and F-number.
TEST(Opl2CoreTest, KeyScaleLevelAndTotalLevel) {
    std::vector<Voice> voices;
    for (int32_t ksl = 0; ksl < 4; ++ksl)
        for (int32_t tl : {0x00, 0x15, 0x2A, 0x3F}) {
            Voice v;
            v.m40 = (ksl << 6) | (tl / 2);
            v.c40 = (ksl << 6) | tl;
            voices.push_back(v);
        }
    for (int32_t block = 0; block < 8; ++block) {
        SCOPED_TRACE(block);
        expectSame(nineAtATime(voices, 1'500, 200, block), 0, 1'000);
    }
}

// Tremolo and vibrato at both depths (BD bits 7 and 6), over a whole
// tremolo period and more, on high F-numbers where vibrato reaches furthest.
TEST(Opl2CoreTest, TremoloAndVibratoAtBothDepths) {
    for (int32_t depth : {0x00, 0x40, 0x80, 0xC0}) {
        SCOPED_TRACE(depth);
        Script s;
        s.write(0xBD, depth);
        for (int32_t ch = 0; ch < 9; ++ch) {
            Voice v;
            v.am20 = 0x01 | (ch % 3 == 0 ? 0x80 : 0) | (ch % 3 == 1 ? 0x40 : 0) | 0x20;
            v.ac20 = 0x02 | (ch % 2 ? 0xC0 : 0x40) | 0x20;
            v.c0 = ch % 2;
            s.voice(ch, v);
            s.keyOn(ch, 1 + ch % 5, 0x380 + 0x0F * ch);
        }
        s.wait(15'000);
        s.write(0xBD, depth ^ 0xC0);  // depth changed mid-note
        s.wait(15'000);
        expectSame(s, 0, 25'000);
    }
}

TEST(Opl2CoreTest, EveryFeedbackWithBothConnections) {
    std::vector<Voice> voices;
    for (int32_t c0 = 0; c0 < 16; ++c0) {
        Voice v;
        v.c0 = c0 | 0x30;  // the OPL3's output bits mean nothing here
        v.m40 = 0x00;
        voices.push_back(v);
    }
    expectSame(nineAtATime(voices, 6'000, 1'000), 0, 10'000);
}

// Rhythm mode: every combination of the five drum keys, the channels' own
// key bits mixed in, the bass drum with feedback and side by side, the mode
// switched off and on with drums still keyed.
TEST(Opl2CoreTest, RhythmSectionWithItsNoise) {
    Script s;
    s.write(0x01, 0x20);
    for (int32_t ch = 6; ch < 9; ++ch) {
        Voice v;
        v.m40 = 0x04;
        v.mE0 = ch - 5;
        v.c0 = 0x0C;
        v.m80 = 0x36;
        v.c80 = 0x37;
        s.voice(ch, v);
        s.write(0xA0 + ch, 0x57 + 0x31 * ch);
        s.write(0xB0 + ch, (ch - 3) << 2 | 1);
    }
    for (int32_t drums = 0; drums < 32; ++drums) {
        s.write(0xBD, 0x20 | drums | (drums % 4) << 6);
        s.wait(700);
        if (drums % 5 == 0) s.write(0xB7, 0x20 | 0x11);  // hi-hat and snare by key bit
        if (drums % 7 == 0) s.write(0xC6, drums % 2 ? 0x0F : 0x02);
        s.wait(700);
        s.write(0xBD, 0x20 | (drums % 4) << 6);
        if (drums % 5 == 0) s.write(0xB7, 0x11);
        s.wait(300);
        if (drums % 9 == 0) {
            s.write(0xBD, 0x3F);
            s.wait(500);
            s.write(0xBD, 0x00);  // rhythm off with every drum keyed
            s.wait(500);
        }
    }
    expectSame(s, 2'000, 20'000);
}

// Register 08: note select decides which F-number bit scales the rates, read
// when A0-B8 are written; the CSM bit changes nothing.
TEST(Opl2CoreTest, NoteSelectAndCsmBit) {
    for (int32_t r08 : {0x00, 0x40, 0x80, 0xC0}) {
        SCOPED_TRACE(r08);
        Script s;
        Voice v;
        v.am20 = v.ac20 = 0x11;  // key scale rate
        v.m60 = v.c60 = 0x97;
        v.m80 = v.c80 = 0x58;
        s.write(0x08, r08);
        for (int32_t ch = 0; ch < 9; ++ch) {
            s.voice(ch, v);
            s.keyOn(ch, ch % 8, 0x0FF + 0x80 * (ch % 6));
        }
        s.wait(3'000);
        s.write(0x08, r08 ^ 0x40);  // not read until the next F-number write
        s.wait(2'000);
        for (int32_t ch = 0; ch < 9; ch += 2) s.write(0xA0 + ch, 0x10);
        s.wait(3'000);
        for (int32_t ch = 0; ch < 9; ++ch) s.keyOff(ch, ch % 8, 0x0FF + 0x80 * (ch % 6));
        s.wait(4'000);
        expectSame(s, 0, 5'000);
    }
}

TEST(Opl2CoreTest, RandomWriteStreams) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Script s;
        const bool dense = seed > 4;  // a write every 80 frames, not 1200
        s.writes = fmport::opl2check::randomWrites(seed, 0, 200'000, dense);
        s.frame = 200'000;
        expectSame(s, 0, 1'000);
    }
}

// A copy carries on exactly as the original would; the two share nothing.
TEST(Opl2CoreTest, CopiesAreIndependentValues) {
    Script s;
    for (int32_t ch = 0; ch < 9; ++ch) {
        s.voice(ch, Voice{});
        s.keyOn(ch, 3, 0x123 + 0x40 * ch);
    }
    auto play = [](Opl2Core& core, int32_t frames) {
        std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
        core.generate(stereo.data(), frames);
        return stereo;
    };
    Opl2Core original;
    for (const TimedWrite& w : s.writes) original.write(w.reg, w.value);
    play(original, 1'000);
    Opl2Core copy = original;
    original.write(0xB0, 0x00);  // the original's first note stops, the copy's not
    const auto originalAfter = play(original, 3'000);
    const auto copyAfter = play(copy, 3'000);

    Opl2Core straight;
    for (const TimedWrite& w : s.writes) straight.write(w.reg, w.value);
    play(straight, 1'000);
    const auto expected = play(straight, 3'000);
    EXPECT_EQ(copyAfter, expected);
    EXPECT_NE(originalAfter, expected);
}

}  // namespace
