// The chip as a value, and as the program sees it through oplout without a
// device: straight to the chip (no sound card) and through the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fmport/chip.h"
#include "fmport/fmport.h"
#include "fmport/library_internal.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"

// The Windows build has no reference core: the comparisons with it are left out.
#ifndef FMPORT_NO_REFERENCE_CORE
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

namespace fmport {
void PrintTo(LiveStream::Mode mode, std::ostream* out) {
    *out << (mode == LiveStream::Mode::direct ? "direct" : "device");
}
}  // namespace fmport

namespace {

using fmport::Chip;
using fmport::testtone::Write;
namespace tone = fmport::testtone;

constexpr int32_t framesPerMs = 48;

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void send(Chip& chip, const std::vector<Write>& writes) {
    for (const Write& w : writes) chip.write(w.reg, w.value);
}

std::vector<int16_t> render(Chip& chip, int32_t frames) {
    std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
    chip.render(stereo.data(), frames);
    return stereo;
}

// ---------------------------------------------------------------------------
// Chip instances

struct Step {
    int32_t frame;
    std::vector<Write> writes;
};

// Two notes with other waveforms, released with their F-numbers left running,
// long enough apart for the chip to fall idle and wake again.
const std::vector<Step> script{
    {0, std::vector<Write>{{0x01, 0x20}} + tone::toneOn(0) + std::vector<Write>{{0xE3, 0x01}}},
    {700, tone::toneOn(1, 4, 0x155) + std::vector<Write>{{0xE4, 0x02}, {0x44, 0x08}}},
    {3'001, {tone::keyOff(0)}},
    {5'000, {tone::keyOff(1, 4, 0x155)}},
    {20'000, tone::toneOn(2, 5, 0x1C0)},
    {24'100, {{0xA2, 0x80}}},
};
constexpr int32_t scriptFrames = 30'000;

// Plays `script` on all `chips` together, `chunk` frames at a time: each
// write goes to every chip in turn and the renders alternate, so any state
// the chips shared would show.
std::vector<std::vector<int16_t>> playTogether(const std::vector<Chip*>& chips, int32_t chunk) {
    std::vector<std::vector<int16_t>> out(chips.size(), std::vector<int16_t>(2 * scriptFrames));
    size_t next = 0;
    for (int32_t done = 0; done < scriptFrames;) {
        for (; next < script.size() && script[next].frame == done; ++next)
            for (const Write& w : script[next].writes)
                for (Chip* chip : chips) chip->write(w.reg, w.value);
        const int32_t until = next < script.size() ? script[next].frame : scriptFrames;
        const int32_t frames = std::min(chunk, until - done);
        for (size_t i = 0; i < chips.size(); ++i)
            chips[i]->render(&out[i][2 * static_cast<size_t>(done)], frames);
        done += frames;
    }
    return out;
}

TEST(ChipInstanceTest, SameWritesGiveTheSameSamplesWhateverElseRuns) {
    Chip alone;
    const auto reference = playTogether({&alone}, 256)[0];
    // The script must exercise sound, silence and the wake-up.
    EXPECT_GT(tone::rms(reference, 1'000, 3'000), 1000.0);
    EXPECT_GT(tone::rms(reference, 20'500, 24'000), 1000.0);
    EXPECT_TRUE(std::all_of(reference.begin() + 2 * 18'000, reference.begin() + 2 * 20'000,
                            [](int16_t s) { return s == 0; }));

    Chip first, second;
    const auto together = playTogether({&first, &second}, 256);
    EXPECT_EQ(together[0], reference);
    EXPECT_EQ(together[1], reference);

    // Another chip reset in the middle of it all changes neither.
    Chip third, fourth;
    third.write(0xB0, 0x3F);
    third.reset();
    const auto afterReset = playTogether({&third, &fourth}, 256);
    EXPECT_EQ(afterReset[0], reference);
    EXPECT_EQ(afterReset[1], reference);
}

TEST(ChipInstanceTest, SamplesDoNotDependOnHowTheRenderingIsSplit) {
    Chip whole;
    const auto reference = playTogether({&whole}, scriptFrames)[0];
    for (int32_t chunk : {1, 37, 256, 1000}) {
        SCOPED_TRACE(chunk);
        Chip chip;
        EXPECT_EQ(playTogether({&chip}, chunk)[0], reference);
    }
}

// ---------------------------------------------------------------------------
// Idle

#ifndef FMPORT_NO_REFERENCE_CORE
// The core without this library around it, fed the same writes.
class BareCore {
public:
    BareCore() : core(std::make_unique<opl3_chip>()) { OPL3_Reset(core.get(), fmport::sampleRate); }
    void send(const std::vector<Write>& writes) {
        for (const Write& w : writes)
            OPL3_WriteReg(core.get(), static_cast<Bit16u>(w.reg), static_cast<Bit8u>(w.value));
    }
    std::vector<int16_t> render(int32_t frames) {
        std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
        OPL3_GenerateStream(core.get(), stereo.data(), static_cast<Bit32u>(frames));
        return stereo;
    }

private:
    std::unique_ptr<opl3_chip> core;
};
#endif

std::vector<Write> withRegister(std::vector<Write> writes, int32_t reg, int32_t value) {
    for (Write& w : writes)
        if (w.reg == reg) w.value = value;
    return writes;
}

// A note on every channel, each at its own pitch, and their key-offs.
std::vector<Write> nineTones() {
    std::vector<Write> writes;
    for (int32_t c = 0; c < 9; ++c) writes = writes + tone::toneOn(c, 2 + c % 5, 0x100 + 40 * c);
    return writes;
}

std::vector<Write> nineKeyOffs() {
    std::vector<Write> writes;
    for (int32_t c = 0; c < 9; ++c) writes.push_back(tone::keyOff(c, 2 + c % 5, 0x100 + 40 * c));
    return writes;
}

TEST(ChipIdleTest, AFreshChipIsIdleAndCostsNothing) {
    Chip chip;
    EXPECT_TRUE(chip.idle());
    const auto sound = render(chip, 48'000);
    EXPECT_EQ(tone::rms(sound, 0, 48'000), 0.0);
    EXPECT_EQ(chip.emulatedFrames(), 0);
}

// A note keyed on with attack rate 0 (an instrument of zeros, as in a fresh
// song) never rises from full attenuation: the chip may stop at once.
TEST(ChipIdleTest, AttackAtRateZeroIsIdle) {
    Chip chip;
    std::vector<Write> zeroInstrumentNote;
    for (const Write& w : tone::toneOn(0))
        zeroInstrumentNote.push_back((w.reg >= 0xA0 && w.reg <= 0xB8) ? w : Write{w.reg, 0});
    send(chip, zeroInstrumentNote);
    render(chip, 512);
    EXPECT_TRUE(chip.idle());
    const int64_t emulated = chip.emulatedFrames();
    render(chip, 48'000);
    EXPECT_EQ(chip.emulatedFrames(), emulated) << "the core kept running";
    send(chip, {{0x63, 0xF0}});  // a real attack wakes it
    render(chip, 4'800);
    EXPECT_FALSE(chip.idle());
}

// Idle means every envelope at full attenuation and none attacking, whatever
// the key bits and F-numbers say.
TEST(ChipIdleTest, IdleExactlyWhenNoOperatorCanSound) {
    struct Case {
        std::string name;
        std::vector<Write> start;
        std::vector<Write> after100ms;
        bool goesIdle;
    };
    const std::vector<Case> cases{
        {"released, F-number still running", tone::toneOn(0), {tone::keyOff(0)}, true},
        {"all nine released", nineTones(), nineKeyOffs(), true},
        // Envelope type clear: the note fades on its own while still keyed.
        {"percussive note, key bit still set",
         withRegister(withRegister(tone::toneOn(0), 0x20, 0x01), 0x23, 0x01), {}, true},
        {"held note", tone::toneOn(0), {}, false},
        // Attack rate 1: the envelope sits at full attenuation for a long
        // while, but it is on its way up.
        {"slow attack from silence",
         withRegister(withRegister(tone::toneOn(0), 0x60, 0x10), 0x63, 0x10), {}, false},
    };
    constexpr int32_t releaseLimitMs = 400;  // the tone releases in about 150 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip;
        send(chip, c.start);
        render(chip, 100 * framesPerMs);
        EXPECT_FALSE(chip.idle());
        send(chip, c.after100ms);
#ifndef FMPORT_NO_REFERENCE_CORE
        BareCore bare;
        bare.send(c.start);
        bare.render(100 * framesPerMs);
        bare.send(c.after100ms);
#endif

        int32_t idleAfter = -1;
        for (int32_t frames = 0; frames < releaseLimitMs * framesPerMs && idleAfter < 0;
             frames += 256) {
            chip.render(std::vector<int16_t>(512).data(), 256);
#ifndef FMPORT_NO_REFERENCE_CORE
            bare.render(256);
#endif
            if (chip.idle()) idleAfter = frames + 256;
        }
        if (!c.goesIdle) {
            EXPECT_EQ(idleAfter, -1);
            continue;
        }
        ASSERT_GT(idleAfter, 0) << "not idle " << releaseLimitMs << " ms after the release";

        // From here on: zeros, and no work. The bare core has not gone quiet:
        // waiting for exact zeros would never have stopped it.
        const int64_t emulated = chip.emulatedFrames();
        const auto quiet = render(chip, 1'000 * framesPerMs);
        EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t s) { return s == 0; }));
        EXPECT_EQ(chip.emulatedFrames(), emulated);
#ifndef FMPORT_NO_REFERENCE_CORE
        const auto flicker = bare.render(1'000 * framesPerMs);
        EXPECT_TRUE(std::any_of(flicker.begin(), flicker.end(), [](int16_t s) { return s != 0; }));
#endif

        // Any write wakes it. (The percussive note is still keyed: only a new
        // key-on edge starts it again.)
        send(chip, std::vector<Write>{tone::keyOff(0)} + tone::toneOn(0));
        EXPECT_FALSE(chip.idle());
        const auto again = render(chip, 50 * framesPerMs);
        EXPECT_GT(tone::rms(again, 10 * framesPerMs, 50 * framesPerMs), 1000.0);
        EXPECT_EQ(chip.emulatedFrames(), emulated + 50 * framesPerMs);
    }
}

// ---------------------------------------------------------------------------
// Restart at a song's start

// A slow attack and deep tremolo and vibrato: the samples depend on where
// the core's envelope steps and its two slow oscillators stand.
std::vector<Write> songStart() {
    return std::vector<Write>{{0xBD, 0xC0}} + tone::toneOn(0, 5, 0x1C0) +
           std::vector<Write>{{0x23, 0xE1}, {0x63, 0x80}};
}
constexpr int32_t songFrames = 9'000;

// Plays another tune for an odd number of frames, lets it die away and puts
// every register it touched back to 0: the registers are those of a fresh
// chip, the core's free-running parts are not.
void playSomethingElse(Chip& chip) {
    const auto tune = std::vector<Write>{{0xBD, 0x80}} + tone::toneOn(0, 6, 0x155) + tone::toneOn(2, 3);
    send(chip, tune);
    render(chip, 37'123);
    send(chip, {tone::keyOff(0, 6, 0x155), tone::keyOff(2, 3)});
    for (int32_t waited = 0; !chip.idle() && waited < 96'000; waited += 256) render(chip, 256);
    ASSERT_TRUE(chip.idle());
    for (const Write& w : tune) chip.write(w.reg, 0);
}

TEST(ChipRestartTest, SameRegistersGiveTheSameSongWhateverCameBefore) {
    Chip fresh;
    fresh.write(0x01, 0x20);
    Chip used;
    used.write(0x01, 0x20);
    ASSERT_NO_FATAL_FAILURE(playSomethingElse(used));

    for (Chip* chip : {&fresh, &used}) EXPECT_TRUE(chip->restart());
    send(fresh, songStart());
    send(used, songStart());
    const auto expected = render(fresh, songFrames);
    EXPECT_GT(tone::rms(expected, 2'000, songFrames), 1000.0);
    EXPECT_EQ(render(used, songFrames), expected);

    // Without the restart the history shows: the check above has teeth.
    Chip unrestarted;
    unrestarted.write(0x01, 0x20);
    ASSERT_NO_FATAL_FAILURE(playSomethingElse(unrestarted));
    send(unrestarted, songStart());
    EXPECT_NE(render(unrestarted, songFrames), expected);
}

TEST(ChipRestartTest, ASoundingChipIsLeftAsItIs) {
    Chip restarted, untouched;
    for (Chip* chip : {&restarted, &untouched}) {
        send(*chip, songStart());
        render(*chip, 1'000);
    }
    EXPECT_FALSE(restarted.restart());
    EXPECT_EQ(render(restarted, songFrames), render(untouched, songFrames));
}

// ---------------------------------------------------------------------------
// Through oplout

using Mode = fmport::LiveStream::Mode;

class ChipTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { restart(); }
    void TearDown() override { live().stop(); }

    static fmport::LiveStream& live() { return fmport::library().live; }
    void restart() const { live().start(GetParam(), fmport::timing::nowNs()); }

    static void send(const std::vector<Write>& writes) {
        for (const Write& w : writes) oplout(w.reg, w.value);
    }
    std::vector<int16_t> render(int32_t frames) const {
        std::vector<int16_t> stereo(2 * static_cast<size_t>(frames));
        if (GetParam() == Mode::direct) {
            live().renderDirect(stereo.data(), frames);
            return stereo;
        }
        // A clock far ahead makes every write overdue: it lands at the start
        // of the next buffer, the same place on every run.
        const int64_t later = fmport::timing::nowNs() + fmport::timing::nsPerSecond;
        for (int32_t done = 0; done < frames; done += fmport::timing::bufferFrames)
            live().fill(&stereo[2 * static_cast<size_t>(done)],
                        std::min(fmport::timing::bufferFrames, frames - done), later);
        return stereo;
    }
    // A fresh chip given `writes`, then 50 ms of its sound.
    std::vector<int16_t> soundOf(const std::vector<Write>& writes) const {
        restart();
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
        return before + tone::toneOn(0) + after;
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
        const auto writes = std::vector<Write>{{0x01, 0x20}} + tone::toneOn(0);
        const auto wideSound = soundOf(writes + std::vector<Write>{c.wide});
        EXPECT_EQ(wideSound, soundOf(writes + std::vector<Write>{c.low}));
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
        return std::vector<Write>{{0x105, 0x01}, {0x01, 0x20}} + tone::toneOn(0) +
               std::vector<Write>{{0xE3, value}};
    };
    EXPECT_EQ(soundOf(waveform(5)), soundOf(waveform(1)));
}

// A released note with its F-number left running lets the chip idle, and the
// next write wakes it, on either path.
TEST_P(ChipTest, GoesIdleAfterTheReleaseAndWakesOnAWrite) {
    send(tone::toneOn(0));
    render(100 * framesPerMs);
    EXPECT_FALSE(live().idle());
    send({tone::keyOff(0)});
    render(500 * framesPerMs);
    EXPECT_TRUE(live().idle());

    send(tone::toneOn(0));
    const auto sound = render(50 * framesPerMs);
    EXPECT_FALSE(live().idle());
    EXPECT_GT(tone::rms(sound, 10 * framesPerMs, 50 * framesPerMs), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Paths, ChipTest, ::testing::Values(Mode::direct, Mode::device),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::direct ? "Direct" : "Queued";
                         });

}  // namespace
