// The chip view: scopes that stand still on a steady note, the register
// table in the chip's slot order, its keys, and the rule that a still chip
// costs no redraws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <string>

#include "editors/pattern/chip_view.h"
#include "editors/desk/desk.h"
#include "editors/pattern/pattern_editor.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

constexpr uint8_t traceColour = 14, dimColour = 5;
constexpr int32_t tableTop = 34;
// Channel 0's trace: cells 1..18 of rows 13..18.
constexpr int32_t traceLeft = 8, traceTop = 13 * 8;

void fillSine(short* samples, double period, double phase, double amplitude) {
    for (int32_t i = 0; i < OPL_SCOPE_SAMPLES; ++i)
        samples[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * (i + phase) / period)));
}

// As the chip makes it: the phase read in whole steps of its 1024-entry
// table, and the negative half one below the positive.
void fillChipSine(short* samples, double period, double phase, double amplitude) {
    for (int32_t i = 0; i < OPL_SCOPE_SAMPLES; ++i) {
        const double entry = std::floor(std::fmod((i + phase) / period, 1.0) * 1024);
        const double v = amplitude * std::sin(2 * M_PI * entry / 1024);
        samples[i] = static_cast<short>(v < 0 ? std::lround(v) - 1 : std::lround(v));
    }
}

int32_t differingPixels(const chipview::TracePixels& a, const chipview::TracePixels& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Rows the trace colour reaches.
int32_t rowsReached(const chipview::TracePixels& p, uint8_t colour) {
    int32_t rows = 0;
    for (int32_t y = 0; y < chipview::traceHeight; ++y)
        rows += std::any_of(p.begin() + y * chipview::traceWidth, p.begin() + (y + 1) * chipview::traceWidth,
                            [&](uint8_t c) { return c == colour; });
    return rows;
}

// A steady note comes at any phase of its cycle when the view looks; the
// trigger and the rows held from the look before make every look the same
// picture.
TEST(ChipViewTrace, SteadySineStandsStillWhateverItsPhase) {
    struct Case {
        const char* name;
        void (*fill)(short*, double, double, double);
        double period;     // in chip samples
        double phaseStep;  // between looks
    };
    const Case cases[] = {
        {"a whole number of samples a cycle", fillSine, 64, 64 / 7.0},
        {"A-4 as the chip steps it, 113 and a bit", fillChipSine, 49716.0 / 440.0, 49716.0 / 440.0 / 11},
        {"a high note as the chip steps it", fillChipSine, 21.37, 21.37 / 5},
        {"a low note, two cycles in the window", fillChipSine, 450.5, 450.5 / 7},
    };
    static short samples[OPL_SCOPE_SAMPLES];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chipview::TracePixels first{}, later{};
        chipview::TraceRows rows = chipview::freshTrace();
        c.fill(samples, c.period, 0, 4000);
        chipview::drawTrace(samples, traceColour, first, rows);
        EXPECT_GT(rowsReached(first, traceColour), 40) << "the sine spans the scope";
        for (double phase = c.phaseStep; phase < 3 * c.period; phase += c.phaseStep) {
            c.fill(samples, c.period, phase, 4000);
            chipview::drawTrace(samples, traceColour, later, rows);
            ASSERT_EQ(differingPixels(first, later), 0) << "phase " << phase;
        }
    }
}

// The rows held against flicker still follow a note that changes.
TEST(ChipViewTrace, ASofterNoteRedrawsTheTrace) {
    static short samples[OPL_SCOPE_SAMPLES];
    chipview::TracePixels loud{}, soft{};
    chipview::TraceRows rows = chipview::freshTrace();
    fillChipSine(samples, 113.0, 0, 4000);
    chipview::drawTrace(samples, traceColour, loud, rows);
    fillChipSine(samples, 113.0, 0, 1000);
    chipview::drawTrace(samples, traceColour, soft, rows);
    EXPECT_GT(rowsReached(loud, traceColour), 40);
    EXPECT_LT(rowsReached(soft, traceColour), 15);
    EXPECT_GT(rowsReached(soft, traceColour), 8);
}

TEST(ChipViewTrace, SilenceIsAFlatLineOnTheCentre) {
    static short samples[OPL_SCOPE_SAMPLES]{};
    chipview::TracePixels p{};
    chipview::TraceRows rows = chipview::freshTrace();
    chipview::drawTrace(samples, traceColour, p, rows);
    const int32_t centre = chipview::traceHeight / 2;
    for (int32_t y = 0; y < chipview::traceHeight; ++y)
        for (int32_t x = 0; x < chipview::traceWidth; ++x)
            EXPECT_EQ(p[y * chipview::traceWidth + x] == traceColour, y == centre) << x << "," << y;
    // The chip's idle flicker between 0 and -1 stays on the line too.
    for (int32_t i = 0; i < OPL_SCOPE_SAMPLES; ++i) samples[i] = static_cast<short>(-(i % 2));
    chipview::drawTrace(samples, traceColour, p, rows);
    EXPECT_EQ(rowsReached(p, traceColour), 1);
}

TEST(ChipViewTable, LinesInTheChipsSlotOrderWithWrittenValuesMarked) {
    static OplScopeView view{};
    for (int32_t reg = 0; reg < 256; ++reg) view.registers[reg] = static_cast<unsigned char>(reg);
    view.written[0x28] = 1;  // offset 08: the seventh slot
    view.written[0xB3] = 1;
    view.written[0xBD] = 1;
    const auto lines = chipview::registerTable(view);
    const std::string expected[9] = {
        "20 20 21 22 23 24 25 28 29 2A 2B 2C 2D 30 31 32 33 34 35",
        "40 40 41 42 43 44 45 48 49 4A 4B 4C 4D 50 51 52 53 54 55",
        "60 60 61 62 63 64 65 68 69 6A 6B 6C 6D 70 71 72 73 74 75",
        "80 80 81 82 83 84 85 88 89 8A 8B 8C 8D 90 91 92 93 94 95",
        "E0 E0 E1 E2 E3 E4 E5 E8 E9 EA EB EC ED F0 F1 F2 F3 F4 F5",
        "A0 A0 A1 A2 A3 A4 A5 A6 A7 A8",
        "B0 B0 B1 B2 B3 B4 B5 B6 B7 B8",
        "C0 C0 C1 C2 C3 C4 C5 C6 C7 C8",
        "01 01  08 08  BD BD",
    };
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(std::string(lines[i].text), expected[i]);
    auto markedAt = [&](int32_t line) {
        std::string m;
        for (int32_t x = 0; lines[line].text[x] != 0; ++x) m += lines[line].marked[x] ? '^' : ' ';
        return m;
    };
    EXPECT_EQ(markedAt(0), std::string(3 * 6 + 3, ' ') + "^^" + std::string(3 * 11, ' '));
    EXPECT_EQ(markedAt(6), std::string(3 * 3 + 3, ' ') + "^^" + std::string(3 * 5, ' '));
    EXPECT_EQ(markedAt(8), std::string(17, ' ') + "^^");
    EXPECT_EQ(markedAt(1).find('^'), std::string::npos);
}

class ChipViewTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        for (int32_t c = 0; c < song::channelCount; ++c) sound::setMuted(desk::player().voices, c, false);
        fakechip::scopeView() = {};
        oplscope(0);
    }
    void TearDown() override {
        for (int32_t c = 0; c < song::channelCount; ++c) sound::setMuted(desk::player().voices, c, false);
        TrackerTest::TearDown();
    }
    uint8_t pixel(int32_t x, int32_t y) const { return platform.pixels[y * 640 + x]; }
    // A steady chord on all nine channels, a redraw's worth of it come.
    static void soundChord() {
        fakechip::scopeView().samples = 960;
        for (int32_t c = 0; c < song::channelCount; ++c)
            fillChipSine(fakechip::scopeView().channel[c], 100.0 + 7 * c, 0.3 * c, 3000);
    }
    // F10, `ignored` keys that do nothing in the view, then Esc out of the
    // view and out of the editor.
    void scriptViewKeys(int32_t ignored) {
        platform.key(keys::f10);
        for (int32_t i = 0; i < ignored; ++i) platform.key('0');
        platform.key(keys::esc);
        platform.key(keys::esc);
    }
    // Pixels of channel 0's trace in `colour`.
    int32_t traceIn(uint8_t colour) const {
        int32_t n = 0;
        for (int32_t y = 0; y < chipview::traceHeight; ++y)
            for (int32_t x = 0; x < chipview::traceWidth; ++x) n += pixel(traceLeft + x, traceTop + y) == colour;
        return n;
    }
};

// In the view: Left/Right pick the channel Alt+M mutes, keys of the pattern
// editor do nothing, Esc goes back to the pattern view and the chip stops
// keeping samples.
TEST_F(ChipViewTest, KeysOfTheViewAndTheWayBack) {
    fillSine(fakechip::scopeView().channel[0], 113.0, 0, 4000);
    fakechip::scopeView().samples = 1;
    fakechip::scopeView().registers[0xB0] = 0x32;
    const testenv::RowFields before = bufferRow(0, 0);
    for (int32_t k : {keys::f10, keys::right, keys::right, keys::altM, keys::left, int32_t{'z'}, keys::down,
                      keys::esc, keys::esc})
        platform.key(k);
    bool checked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;
        checked = true;
        EXPECT_TRUE(fakechip::scopeKeeping());
        EXPECT_EQ(textAt(1, 12, 3), "Ch0");
        EXPECT_EQ(textAt(39, 26, 3), "Ch8");
        EXPECT_EQ(textAt(0, tableTop + 6, 6), "B0 32 ");
        EXPECT_EQ(textAt(0, tableTop + 8, 6), "01 00 ");
        EXPECT_GT(traceIn(traceColour), 150) << "channel 0's sine drawn in pixels";
    };
    EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(sound::isMuted(desk::player().voices, 2));
    EXPECT_FALSE(sound::isMuted(desk::player().voices, 0));
    EXPECT_FALSE(sound::isMuted(desk::player().voices, 1));
    EXPECT_EQ(bufferRow(0, 0), before) << "a note key in the view entered nothing";
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0) << "Down in the view moved nothing";
    EXPECT_FALSE(fakechip::scopeKeeping());
    EXPECT_EQ(textAt(0, 28, 2), "00") << "the pattern view is back";
}

TEST_F(ChipViewTest, AMutedChannelsScopeIsDim) {
    fillSine(fakechip::scopeView().channel[0], 113.0, 0, 4000);
    fakechip::scopeView().samples = 1;
    sound::setMuted(desk::player().voices, 0, true);
    for (int32_t k : {keys::f10, keys::esc, keys::esc}) platform.key(k);
    int32_t dim = 0, bright = 0;
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;
        dim = traceIn(dimColour);
        bright = traceIn(traceColour);
    };
    patterneditor::runPatternEditor();
    EXPECT_GT(dim, 150);
    EXPECT_EQ(bright, 0);
}

// A steady chord stands still: after the first redraw the window is handed
// no pixels at all, though the sound comes in blocks of any size and some
// redraws find none new; a note that gets softer redraws its own trace, and
// its meter as it falls.
TEST_F(ChipViewTest, ARedrawHandsOverOnlyWhatChanged) {
    constexpr int32_t redraws = 6;
    // Samples that come after each redraw.
    constexpr std::array<int32_t, redraws> arriving{0, 100, 960, 0, 960, 960};
    constexpr int32_t softerAfter = 3;
    constexpr int32_t softened = 3;
    soundChord();
    scriptViewKeys(redraws - 1);
    std::vector<int32_t> calls;
    platform.beforeKey = [&](int32_t index) {
        if (index == 0 || index > redraws) return;
        calls.push_back(platform.pixelCalls);
        // Answered once the next redraw is due, the sound still coming.
        if (platform.waits.back() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(platform.waits.back()));
        fakechip::scopeView().samples += arriving[index - 1];
        if (index == softerAfter)
            fillChipSine(fakechip::scopeView().channel[softened], 100.0 + 7 * softened, 0.3 * softened, 1000);
    };
    patterneditor::runPatternEditor();
    ASSERT_EQ(calls.size(), static_cast<size_t>(redraws));
    std::vector<int32_t> perRedraw{calls[0]};
    for (size_t i = 1; i < calls.size(); ++i) perRedraw.push_back(calls[i] - calls[i - 1]);
    const std::vector<int32_t> expected{2 * song::channelCount, 0, 0, 2, 0, 1};
    EXPECT_EQ(perRedraw, expected) << "all nine scopes and meters, then nothing; the softer note's trace once, "
                                      "its meter as it falls while samples come";
}

// Sound running: a redraw every 20 ms at most (40 ms here, where no register
// is written), each wait lasting until the next is due (a wait that ends
// just before would spin on waits of 0). A still chip: the view waits for
// a key with no time limit.
TEST_F(ChipViewTest, RedrawsOnlyWhileTheChipMoves) {
    constexpr int32_t ignoredKeys = 60;
    constexpr int32_t soundKey = 4;
    scriptViewKeys(ignoredKeys);
    platform.beforeKey = [&](int32_t index) {
        // The script answers a timed wait when its time is up, as the
        // platform would; a wait without limit at once.
        if (platform.waits.back() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(platform.waits.back()));
        if (index == soundKey) {
            fakechip::scopeView().samples += 960;  // sound arrived
            fillSine(fakechip::scopeView().channel[3], 100.0, 0, 3000);
        }
    };
    patterneditor::runPatternEditor();
    // The waits in the view: after F10, then after each ignored key.
    ASSERT_GE(platform.waits.size(), static_cast<size_t>(ignoredKeys + 2));
    const std::vector<int32_t> inView(platform.waits.begin() + 1, platform.waits.begin() + ignoredKeys + 2);
    EXPECT_EQ(inView[0], -1) << "nothing sounds: no timed redraw";
    for (int32_t i = 1; i < soundKey; ++i) EXPECT_NE(inView[i], 0) << "wait " << i;
    EXPECT_EQ(std::count(inView.begin(), inView.begin() + soundKey, -1), soundKey / 2)
        << "a key on a still chip: one redraw, timed to its due time, then still again";
    // From the sound on, timed redraws until the meter has fallen back.
    const auto still = std::find(inView.begin() + soundKey, inView.end(), -1);
    ASSERT_NE(still, inView.end()) << "never still again: " << testing::PrintToString(inView);
    EXPECT_GT(still - (inView.begin() + soundKey), 10) << "sound and the falling meter keep redraws coming";
    for (auto w = inView.begin() + soundKey; w != inView.end(); ++w) {
        EXPECT_NE(*w, 0) << "a wait of 0: the view spins until the redraw is due";
        EXPECT_LE(*w, 41);
    }
}

// The pace of the looks: a sound that only drifts (no register written) is
// looked at every 40 ms; once the picture has stood still for five looks
// (a held chord), every 100 ms. Meanwhile the chip is asked for a call on
// its next write; that write wakes the program, the view looks 20 ms after
// its last look, and while writes come it looks every 20 ms.
TEST_F(ChipViewTest, AStillPictureRestsUntilTheChipTakesAWrite) {
    constexpr int32_t ignoredKeys = 10;
    constexpr int32_t writeAt = 8;  // the write cuts this key's wait short
    soundChord();
    scriptViewKeys(ignoredKeys);
    std::vector<bool> asked;  // a call on the next write asked for, at each wait in the view
    int32_t wakesByWrite = 0;
    platform.beforeKey = [&](int32_t index) {
        if (index == 0 || index > ignoredKeys + 1) return;
        asked.push_back(fakechip::scopeNotifyArmed());
        if (index == writeAt) {
            const int32_t before = platform.wakes.load();
            fakechip::scopeWrite(0xB0, 0x32);
            wakesByWrite = platform.wakes.load() - before;
        } else if (platform.waits.back() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(platform.waits.back()));
        }
        fakechip::scopeView().samples += 960;  // the chord sounds on
    };
    patterneditor::runPatternEditor();
    ASSERT_GE(platform.waits.size(), static_cast<size_t>(ignoredKeys + 2));
    const std::vector<int32_t> inView(platform.waits.begin() + 1, platform.waits.begin() + ignoredKeys + 2);
    // A wait lasts until the next look is due: a slow look (a sanitizer's
    // build) leaves less of its pace to wait.
    const auto fast = [](int32_t w) { return w > 0 && w <= 21; };
    const auto drifting = [](int32_t w) { return w > 21 && w <= 42; };
    const auto resting = [](int32_t w) { return w > 42 && w <= 102; };
    // The first look draws everything; five still looks after it.
    constexpr int32_t firstResting = 5;
    for (int32_t i = 0; i < firstResting; ++i)
        EXPECT_TRUE(drifting(inView[i])) << "look " << i + 1 << ": " << inView[i];
    for (int32_t i = firstResting; i < writeAt; ++i)
        EXPECT_TRUE(resting(inView[i])) << "look " << i + 1 << ": " << inView[i];
    for (int32_t i = 0; i < writeAt; ++i) EXPECT_TRUE(asked[i]) << "wait " << i;
    EXPECT_EQ(wakesByWrite, 1) << "the write wakes the program";
    EXPECT_TRUE(fast(inView[writeAt])) << "the look 20 ms after the last: " << inView[writeAt];
    EXPECT_TRUE(fast(inView[writeAt + 1])) << "registers written: " << inView[writeAt + 1];
    EXPECT_FALSE(asked[writeAt + 1]) << "no call asked for while writes come";
    EXPECT_TRUE(drifting(inView[writeAt + 2])) << "no more writes: " << inView[writeAt + 2];
}

}  // namespace
