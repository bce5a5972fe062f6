// The chip as the program sees it through oplout, rendered without a device:
// straight to the chip (no sound card) and through the write queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fmport/chip_internal.h"
#include "fmport/fmport.h"
#include "fmport/stream_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"
#include "fmport/write_queue_internal.h"

namespace fmport::writes {
void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::direct ? "direct" : "queued"); }
}  // namespace fmport::writes

namespace {

using fmport::testtone::Write;
namespace tone = fmport::testtone;

constexpr int32_t framesPerMs = 48;

using fmport::writes::Mode;

class ChipTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        fmport::stream::reset();
        fmport::writes::setMode(GetParam());
    }
    void TearDown() override { fmport::writes::setMode(Mode::off); }

    static void send(const std::vector<Write>& writes) {
        for (const Write& w : writes) oplout(w.reg, w.value);
    }
    std::vector<int16_t> render(int32_t frames) const {
        std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
        if (GetParam() == Mode::direct) {
            fmport::chip::render(stereo.data(), frames);
            return stereo;
        }
        // A clock far ahead makes every queued write overdue: it lands at
        // the start of the next buffer, the same place on every run.
        const int64_t later = fmport::timing::nowNs() + fmport::timing::nsPerSecond;
        for (int32_t done = 0; done < frames; done += fmport::timing::bufferFrames)
            fmport::stream::fill(&stereo[2 * static_cast<size_t>(done)],
                                 std::min(fmport::timing::bufferFrames, frames - done), later);
        return stereo;
    }
    // A fresh chip given `writes`, then 50 ms of its sound.
    std::vector<int16_t> soundOf(const std::vector<Write>& writes) const {
        fmport::stream::reset();
        send(writes);
        return render(50 * framesPerMs);
    }
};

TEST_P(ChipTest, KeyOnSoundsAndKeyOffDecays) {
    EXPECT_EQ(tone::rms(render(10 * framesPerMs), 0, 10 * framesPerMs), 0.0);

    send(tone::toneOn(0));
    const auto held = render(200 * framesPerMs);
    const double heldLevel = tone::rms(held, 100 * framesPerMs, 200 * framesPerMs);
    EXPECT_GT(heldLevel, 1000.0);

    oplout(tone::keyOff(0).reg, tone::keyOff(0).value);
    const auto released = render(500 * framesPerMs);
    EXPECT_LT(tone::rms(released, 0, 5 * framesPerMs), heldLevel * 1.01);
    EXPECT_LT(tone::rms(released, 400 * framesPerMs, 500 * framesPerMs), heldLevel / 100);
}

TEST_P(ChipTest, AllNineChannelsSound) {
    for (int32_t channel = 0; channel < 9; ++channel) {
        SCOPED_TRACE(channel);
        const auto sound = soundOf(tone::toneOn(channel));
        EXPECT_GT(tone::rms(sound, 25 * framesPerMs, 50 * framesPerMs), 1000.0);
    }
}

// Register 01 bit 5 decides whether E0-F5 take effect; carrier of channel 0
// is operator 3 (register E3).
TEST_P(ChipTest, WaveformSelectNeedsTheEnableBit) {
    auto with = [](std::vector<Write> before, std::vector<Write> after) {
        auto writes = before;
        for (const Write& w : tone::toneOn(0)) writes.push_back(w);
        writes.insert(writes.end(), after.begin(), after.end());
        return writes;
    };
    const auto sine = soundOf(with({}, {}));
    const auto halfSine = soundOf(with({{0x01, 0x20}}, {{0xE3, 0x01}}));
    ASSERT_NE(sine, halfSine);

    struct Case {
        std::string name;
        std::vector<Write> writes;
        bool likeSine;
    };
    const std::vector<Case> cases{
        {"bit clear: waveform ignored", with({}, {{0xE3, 0x01}}), true},
        {"bit clear, other bits of 01 set", with({{0x01, 0xDF}}, {{0xE3, 0x01}}), true},
        {"bit set: waveform plays", with({{0x01, 0x20}}, {{0xE3, 0x01}}), false},
        {"waveform kept, sent when the bit is set", with({}, {{0xE3, 0x01}, {0x01, 0x20}}), false},
        {"bit cleared again: sine", with({{0x01, 0x20}}, {{0xE3, 0x01}, {0x01, 0x00}}), true},
        {"bit set twice keeps the waveform", with({{0x01, 0x20}}, {{0xE3, 0x01}, {0x01, 0x20}}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sound = soundOf(c.writes);
        if (c.likeSine) {
            EXPECT_EQ(sound, sine);
        } else {
            EXPECT_EQ(sound, halfSine);
        }
    }
}

// Only the low 8 bits reach the register: masked, never clamped.
TEST_P(ChipTest, ValuesKeepTheirLowEightBits) {
    struct Case {
        std::string name;
        Write wide;
        Write low;
    };
    const std::vector<Case> cases{
        {"F-number 300 is 2Ch", {0xA0, 300}, {0xA0, 0x2C}},
        {"total level -1 is FFh", {0x43, -1}, {0x43, 0xFF}},
        {"total level 64 is 40h", {0x43, 64}, {0x43, 0x40}},
        {"key-on with F-number bits above 8", {0xB0, 0x100 | 0x22}, {0xB0, 0x22}},
        {"waveform 102h is 2", {0xE3, 0x102}, {0xE3, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writes = tone::toneOn(0);
        writes.insert(writes.begin(), {0x01, 0x20});
        auto wide = writes, low = writes;
        wide.push_back(c.wide);
        low.push_back(c.low);
        const auto wideSound = soundOf(wide);
        EXPECT_EQ(wideSound, soundOf(low));
        EXPECT_NE(wideSound, soundOf(writes)) << "the write must change the sound";
    }
}

TEST_P(ChipTest, RegistersBeyondFFhAreIgnored) {
    // The same tone written to the second register bank, or with a negative
    // register number, must not reach any channel.
    for (int32_t shift : {0x100, 0x200, -0x100, -0x1000}) {
        SCOPED_TRACE(shift);
        std::vector<Write> shifted;
        for (const Write& w : tone::toneOn(0)) shifted.push_back({w.reg + shift, w.value});
        EXPECT_EQ(tone::rms(soundOf(shifted), 0, 50 * framesPerMs), 0.0);
    }

    // 105h would switch the core to OPL3 mode, where waveform 5 exists. An
    // OPL2 only has waveforms 0-3 and reads 5 as 1.
    auto waveform = [](int32_t value) {
        auto writes = std::vector<Write>{{0x105, 0x01}, {0x01, 0x20}};
        for (const Write& w : tone::toneOn(0)) writes.push_back(w);
        writes.push_back({0xE3, value});
        return writes;
    };
    EXPECT_EQ(soundOf(waveform(5)), soundOf(waveform(1)));
}

// An idle chip stops running the core (no CPU while nothing sounds), but
// only when nothing can sound without a new write.
TEST_P(ChipTest, GoesIdleOnlyWhenSilentAndKeyedOffAndWakesOnAWrite) {
    fmport::stream::reset();
    send(tone::toneOn(0));
    render(100 * framesPerMs);
    EXPECT_FALSE(fmport::chip::idle());
    send({tone::keyOff(0)});
    render(1000 * framesPerMs);
    EXPECT_TRUE(fmport::chip::idle());

    send(tone::toneOn(0));
    const auto sound = render(50 * framesPerMs);
    EXPECT_FALSE(fmport::chip::idle());
    EXPECT_GT(tone::rms(sound, 10 * framesPerMs, 50 * framesPerMs), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Paths, ChipTest, ::testing::Values(Mode::direct, Mode::queued),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::direct ? "Direct" : "Queued";
                         });

}  // namespace
