/*
 * Runs the program's start, app::runStartUp, against a scripted platform and a recording chip, and
 * checks the screen, the document, the chip writes and the messages it leaves. Keys are queued
 * before the call, because runStartUp reads them itself and returns once the mode loop has ended.
 * A script that runs dry makes the fake platform throw, so each one finishes with Esc. What shows
 * only while an editor waits is read in beforeKey, which runs just before a key is handed out.
 */
#include <gtest/gtest.h>

#include "screen/cell_screen.h"
#include "editors/desk/desk.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "app/startup.h"
#include "sound/voice.h"
#include "editors/instrument/instrument_editor.h"
#include "fuzz/file_test_support.h"
#include "tests/support/bank_bytes.h"
#include "tests/support/test_env.h"

namespace {

class StartUpTest : public testenv::TrackerTest {};

TEST_F(StartUpTest, StartsInPatternEditorWithEmptySongAndEndsOnEsc) {
    platform.key(keys::esc);
    EXPECT_EQ(app::runStartUp(1), 0);

    EXPECT_TRUE(platform.windowOpened);
    ASSERT_EQ(platform.bannerLines.size(), 3u);
    EXPECT_EQ(platform.bannerLines[0], "NOS (NAPPING GOBLINS OPERATING SYSTEM) v0.666");
    EXPECT_EQ(platform.bannerLines[1], ">JH");
    EXPECT_EQ(platform.bannerLines[2], "\xDB");
    for (auto colour : platform.bannerColours) EXPECT_EQ(colour, 14);

    // oplinit, then waveform-select enable as the first write.
    const auto writes = fakechip::writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(fakechip::initCalls(), 1);
    EXPECT_EQ(writes.front(), (fakechip::Write{0x01, 32}));

    EXPECT_EQ(desk::doc().song.songLength.load(), 1);
    EXPECT_EQ(desk::doc().shared.speed.load(), 6);
    EXPECT_EQ(desk::doc().editor.currentOctave, 2);
    EXPECT_EQ(desk::doc().editor.currentInstrument, 1);
    for (int32_t c = 0; c < 9; ++c) EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(c, 0)].load(), 0);
    EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(203, 63, song::fieldNote)), 12);
    EXPECT_EQ(textAt(0, 47, 10), "Octave: 02");
    EXPECT_EQ(textAt(0, 48, 10), "Instr.: 01");
    EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
}

TEST_F(StartUpTest, PaletteComponentsAreWidenedFromSixBits) {
    platform.key(keys::esc);
    app::runStartUp(1);
    // Colour 14 is 55, 55, 37 on the 0..63 scale.
    EXPECT_EQ(platform.palette[14][0], 55 * 255 / 63);
    // The widening multiplies before it divides and drops the fraction: 37 * 255 / 63 is 149.76,
    // so 149. Dividing first would give 0.
    EXPECT_EQ(platform.palette[14][2], 37 * 255 / 63);
    EXPECT_EQ(platform.palette[1][2], 24 * 255 / 63);
}

TEST_F(StartUpTest, ModeLoopFollowsEditorResults) {
    // F1 -> order editor, F3 -> instrument editor, F2 -> pattern editor, Esc ends.
    platform.key(keys::f1);
    platform.key(keys::f3);
    platform.key(keys::f2);
    platform.key(keys::esc);
    EXPECT_EQ(app::runStartUp(1), 0);
    // The return value alone would not show that the editors took their keys; an empty queue shows
    // the loop ran on to Esc.
    EXPECT_TRUE(platform.keys.empty());
}

// An instrument file on the command line opens as an instrument: loaded into
// instrument 01 in the instrument editor, its name offered to F4 and F5; a
// bank opens its list there. It is never read as a song.
TEST_F(StartUpTest, InstrumentFileNamedAtStartOpensInTheInstrumentEditor) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string ins = folder.file("bell.INS");
    filetest::writeBytes(ins, {0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 1, 2, 0x0C});
    // Set by the hook and checked after the run, since expectations inside a hook that never fires
    // would pass unnoticed.
    bool checked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != 0) return;
        checked = true;
        EXPECT_EQ(textAt(12, 17, 5), "Nr.01");  // the instrument editor's window
        EXPECT_EQ(textAt(0, 49, 12), std::string(12, ' '));
        // As the file has it, the key scale rate bit (0x10) too.
        EXPECT_EQ(song::readInstrument(desk::doc(), 1), (tables::Instrument{0x21, 0x31, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 1, 2, 0x0C}));
        EXPECT_EQ(instreditor::fileName(), ins);
    };
    platform.key(keys::f2);
    platform.key(keys::esc);
    EXPECT_EQ(app::runStartUp(1, ins), 0);
    EXPECT_TRUE(checked);

    const std::string op2 = folder.file("genmidi.op2");
    filetest::writeBytes(op2, bankbytes::op2Bank());
    platform.beforeKey = [&](int32_t index) {
        if (index == 0) {
            EXPECT_EQ(textAt(6, 9, 20), "OP2 bank: genmidi.op");
        }
    };
    platform.key(keys::enter);
    platform.key(keys::f2);
    platform.key(keys::esc);
    EXPECT_EQ(app::runStartUp(1, op2), 0);
    // The bank keeps each operator's bytes together, while the instrument interleaves modulator
    // and carrier. The key scale and level bytes are joined: 0x80 | 0x1F gives 0x9F, and 0x40 |
    // 0x05 gives 0x45. The 0x99 bytes of the second voice must not show up.
    EXPECT_EQ(song::readInstrument(desk::doc(), 1), (tables::Instrument{0x21, 0x31, 0x9F, 0x45, 0xF2, 0xE3, 0x53, 0x64, 0x01, 0x02, 0x0C}));
}

}  // namespace

namespace {

class NoSoundTest : public testenv::TrackerTest {
protected:
    void TearDown() override {
        // The reason is a global that fakechip::clear() does not reset, so it would carry over
        // into later tests.
        fakechip::setError(nullptr);
        TrackerTest::TearDown();
    }
};

// Without a sound device the program runs silently, and says why.
TEST_F(NoSoundTest, BottomLineSaysWhyThereIsNoSound) {
    fakechip::setError("no audio device: Audio target 'nosuchdriver' not available");
    std::string bottom;
    // 58 cells is exactly the length of the reason set above. Each key overwrites the text, so
    // what remains is the line as it stood before Esc.
    platform.beforeKey = [&](int32_t) { bottom = textAt(0, 49, 58); };
    platform.key(keys::esc);
    testing::internal::CaptureStderr();
    EXPECT_EQ(app::runStartUp(1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches at the start or not at all, which makes this a starts-with
    // test.
    EXPECT_EQ(bottom.rfind("no audio device: Audio target 'nosuchdriver' not available", 0), 0u) << bottom;
    EXPECT_EQ(err, "no audio device: Audio target 'nosuchdriver' not available\n");
}

TEST_F(NoSoundTest, NothingIsSaidWhenSoundPlays) {
    std::string bottom;
    platform.beforeKey = [&](int32_t) { bottom = textAt(0, 49, 58); };
    platform.key(keys::esc);
    EXPECT_EQ(app::runStartUp(1), 0);
    EXPECT_EQ(bottom.find("audio"), std::string::npos) << bottom;
}

}  // namespace
