// The chip view's feed: each channel's own output adds up to what is heard,
// keeping it changes no sample, and the registers come as the chip took them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fmport/chip.h"
#include "fmport/opl2_core.h"
#include "fmport/scope_tap.h"
#include "fmport/test_tone_internal.h"

namespace {

using fmport::testtone::Write;
namespace tone = fmport::testtone;
constexpr int32_t channels = fmport::Opl2Core::channelCount;

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The right side hears the whole mix of the sample before (the core's
// stereo timing), so each channel's part must add up to it.
TEST(ScopeTap, ChannelOutputsAddUpToTheMix) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {"three melodic channels", tone::toneOn(0) + tone::toneOn(4, 4, 0x180) + tone::toneOn(8, 5, 0x2A0)},
        {"additive and feedback",
         tone::toneOn(2) + std::vector<Write>{{0xC2, 0x0F}, {0x42, 0x10}} + tone::toneOn(7, 3)},
        {"the rhythm section with a melodic channel",
         tone::toneOn(1) + tone::toneOn(6) + tone::toneOn(7, 5) + tone::toneOn(8, 4) +
             std::vector<Write>{{0xB6, 0x19}, {0xB7, 0x15}, {0xB8, 0x11}, {0xBD, 0x3F}}},
    };
    constexpr int32_t frames = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = std::make_unique<fmport::Opl2Core>();
        for (const Write& w : c.writes) core->write(w.reg, w.value);
        std::vector<int16_t> stereo(2 * frames), nine(channels * frames);
        core->generate(stereo.data(), frames, nine.data());
        int32_t sounding = 0;
        for (int32_t f = 0; f + 1 < frames; ++f) {
            int32_t sum = 0;
            for (int32_t ch = 0; ch < channels; ++ch) sum += nine[f * channels + ch];
            ASSERT_EQ(sum, stereo[2 * (f + 1) + 1]) << "frame " << f;
            sounding += sum != 0;
        }
        EXPECT_GT(sounding, frames / 2);
    }
}

TEST(ScopeTap, KeepingChangesNoSampleAndShowsOnlyTheChannelThatSounds) {
    constexpr int32_t frames = 9600;
    auto tap = std::make_unique<fmport::ScopeTap>();
    fmport::Chip plain, tapped;
    tapped.setScopeTap(tap.get());
    for (const Write& w : tone::toneOn(0)) {
        plain.write(w.reg, w.value);
        tapped.write(w.reg, w.value);
    }
    std::vector<int16_t> a(2 * frames), b(2 * frames);
    auto view = std::make_unique<OplScopeView>();

    // Not keeping: the sound as without a tap, no samples kept.
    plain.render(a.data(), frames / 2);
    tapped.render(b.data(), frames / 2);
    tap->read(*view);
    EXPECT_EQ(view->samples, 0);

    tap->setKeeping(true);
    plain.render(a.data() + frames, frames / 2);
    tapped.render(b.data() + frames, frames / 2);
    EXPECT_EQ(a, b) << "keeping the channels changed the sound";
    tap->read(*view);
    // The chip's rate runs a little above 48000: about 4970 samples in 4800 frames.
    EXPECT_NEAR(view->samples, frames / 2 * 49749 / 48000, 2);
    int32_t loud = 0;
    for (int32_t i = 0; i < OPL_SCOPE_SAMPLES; ++i) {
        loud += std::abs(view->channel[0][i]) > 1000;
        for (int32_t ch = 1; ch < channels; ++ch) ASSERT_EQ(view->channel[ch][i], 0) << "channel " << ch;
    }
    EXPECT_GT(loud, OPL_SCOPE_SAMPLES / 4) << "channel 0's tone";

    tap->setKeeping(false);
    tapped.render(b.data(), frames / 2);
    tap->read(*view);
    EXPECT_NEAR(view->samples, frames / 2 * 49749 / 48000, 2) << "nothing kept once off";
}

// An idle chip stops computing: the view gets one window of silence, then
// nothing, so it can come to rest.
TEST(ScopeTap, AChipFallingIdleHandsOverSilenceOnce) {
    auto tap = std::make_unique<fmport::ScopeTap>();
    auto view = std::make_unique<OplScopeView>();
    fmport::Chip chip;
    chip.setScopeTap(tap.get());
    tap->setKeeping(true);
    for (const Write& w : tone::toneOn(0)) chip.write(w.reg, w.value);
    std::vector<int16_t> stereo(2 * 4800);
    chip.render(stereo.data(), 4800);
    const Write off = tone::keyOff(0);
    chip.write(off.reg, off.value);
    for (int32_t i = 0; i < 20 && !chip.idle(); ++i) chip.render(stereo.data(), 4800);
    ASSERT_TRUE(chip.idle());
    chip.render(stereo.data(), 4800);
    tap->read(*view);
    for (int32_t i = 0; i < OPL_SCOPE_SAMPLES; ++i) ASSERT_EQ(view->channel[0][i], 0) << "sample " << i;
    const long long kept = view->samples;
    chip.render(stereo.data(), 4800);
    tap->read(*view);
    EXPECT_EQ(view->samples, kept) << "an idle chip keeps nothing more";
}

TEST(ScopeTap, RegistersAsTheChipTookThemAndWrittenOncePerRead) {
    auto tap = std::make_unique<fmport::ScopeTap>();
    auto view = std::make_unique<OplScopeView>();
    fmport::Chip chip;
    chip.write(0xA0, 0x44);  // before the tap: shown too, not as written
    chip.setScopeTap(tap.get());
    chip.write(0xB0, 0x32);
    chip.write(0x123, 0x01);  // the OPL3's bank: no register of ours
    tap->read(*view);
    EXPECT_EQ(view->registers[0xA0], 0x44);
    EXPECT_EQ(view->registers[0xB0], 0x32);
    EXPECT_EQ(view->registers[0x23], 0);
    EXPECT_EQ(view->written[0xB0], 1);
    EXPECT_EQ(view->written[0xA0], 0);
    tap->read(*view);
    EXPECT_EQ(view->written[0xB0], 0) << "marked for one read only";
    EXPECT_EQ(view->registers[0xB0], 0x32);
    chip.reset();
    tap->read(*view);
    EXPECT_EQ(view->registers[0xB0], 0);
}

// A reader that rests while the chip is still asks to be called on the next
// write: once, on the thread that writes, and not after taking it back.
std::atomic<int32_t> calls{0};
std::atomic<std::thread::id> caller{};
void onWrite() {
    calls.fetch_add(1);
    caller.store(std::this_thread::get_id());
}

TEST(ScopeTap, AReaderAsksForOneCallOnTheNextWrite) {
    auto tap = std::make_unique<fmport::ScopeTap>();
    fmport::Chip chip;
    chip.setScopeTap(tap.get());
    chip.write(0xA0, 0x44);
    EXPECT_EQ(calls.load(), 0) << "nobody asked";
    tap->notifyOnWrite(onWrite);
    std::thread writer([&] {
        chip.write(0xB0, 0x32);
        chip.write(0xB1, 0x32);
    });
    const std::thread::id writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(calls.load(), 1) << "one call for the first write after asking";
    EXPECT_EQ(caller.load(), writerId);
    tap->notifyOnWrite(onWrite);
    tap->notifyOnWrite(nullptr);
    chip.write(0xB2, 0x32);
    EXPECT_EQ(calls.load(), 1) << "taken back before the write";
}

}  // namespace
