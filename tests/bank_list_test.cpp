// The bank list of the instrument editor: F4 on a bank file, its keys, the
// audition of each move, Enter and Esc, bad banks, and a playing song.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "editors/instrument/instrument_editor.h"
#include "editors/desk/desk.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "fuzz/file_test_support.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/bank_bytes.h"
#include "tests/support/test_env.h"

namespace {

using fakechip::Write;
using tables::Instrument;

// What SetUp puts in slot 1. A check that slot 1 still equals this proves that the list has not
// written to the bank.
constexpr Instrument start{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03};
// Op.2 has the key scale rate bit (0x10) set.
constexpr Instrument bassValues{0x21, 0x31, 0x12, 0x05, 0xA4, 0xB5, 0x26, 0x37, 0x01, 0x02, 0x0E};
// Screen cells: the list's first entry starts at column 6 of row 12. An entry is 26 cells wide, so
// it ends at column 31, clear of the values at column 35.
constexpr int32_t listX = 6;
constexpr int32_t listY = 12;
constexpr int32_t valuesX = 35;

// The eleven writes that program `values` into `channel`, in the order expected on the chip: ten
// operator registers shifted by the channel's operator offset, then the 0xC0 register, which has
// one per channel (0xC8 for channel 8).
std::vector<Write> programWrites(int32_t channel, const Instrument& values) {
    static constexpr std::array<int32_t, 10> bases{0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
    std::vector<Write> w;
    for (size_t i = 0; i < bases.size(); ++i) w.emplace_back(bases[i] + tables::operatorOffset[channel], values[i]);
    w.emplace_back(0xC0 + channel, values[10]);
    return w;
}

// Looks for `part` as one unbroken run: a write in between or a changed order makes it fail, even
// if all the values reached the chip.
bool contains(const std::vector<Write>& writes, const std::vector<Write>& part) {
    return std::search(writes.begin(), writes.end(), part.begin(), part.end()) != writes.end();
}

// Scripts the editor: a test queues all its keys and checks first, then one call of
// runInstrumentEditor consumes them. The checks run inside that call, between two keys.
class BankListTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 0;  // names come from the fake dialog
        mainscreen::redrawAll();
        song::writeInstrument(desk::doc(), 1, start);
        // Called with the index of the key about to be read, when the keys before it have been
        // handled, so a check sees the screen they left. An index without a check passes through.
        platform.beforeKey = [this](int32_t index) {
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
    }
    // The mode is a global, so it is put back for tests that expect the file name prompt.
    void TearDown() override {
        files::fileNameMode = 1;
        TrackerTest::TearDown();
    }
    std::string bankFile(const std::string& name, const bankbytes::Bytes& bytes) {
        const std::string path = folder.file(name);
        filetest::writeBytes(path, bytes);
        return path;
    }
    // Only queues the keys; none is handled before the editor runs.
    void press(std::initializer_list<int32_t> codes) {
        for (int32_t c : codes) platform.key(c);
    }
    // Ties `check` to the key queued next: with none read and only F4 queued the index is 0 + 1,
    // so it runs after F4 and before key 1. Two calls without a press between them share an index,
    // and the second replaces the first.
    void afterQueued(std::function<void()> check) {
        checks[platform.keysRead + static_cast<int32_t>(platform.keys.size())] = std::move(check);
    }
    // `row` counts from the top of the visible list, not of the bank. The cells are a three-digit
    // number, a space, 21 cells of name and the mark for something lost.
    std::string entry(int32_t row) const { return textAt(listX, listY + row, 26); }
    static Instrument bank(int32_t slot) { return song::readInstrument(desk::doc(), slot); }
    bool highlighted(int32_t row) const { return screen::attrAt(listX, listY + row) == 0x3E; }

    std::map<int32_t, std::function<void()>> checks;
    filetest::TempFolder folder{::testing::TempDir()};
};

TEST_F(BankListTest, MovesPlayTheHighlightedOneAndEnterTakesIt) {
    platform.dialogAnswers = {bankFile("gm.sb", bankbytes::sbiBank())};
    press({keys::f4});
    afterQueued([&] {
        EXPECT_EQ(textAt(listX, 9, 17), "SBI bank: gm.sb  ");
        EXPECT_EQ(textAt(listX, 10, 13), "3 instruments");
        EXPECT_EQ(entry(0), "001 Piano                 ");
        EXPECT_EQ(entry(1), "002 Bass                 *");  // it lost something
        EXPECT_EQ(entry(2), "003 Organ                 ");
        EXPECT_TRUE(highlighted(0));
        EXPECT_FALSE(highlighted(1));
        EXPECT_EQ(textAt(valuesX, listY + 1, 11), "20  01   11");
        EXPECT_EQ(textAt(valuesX, listY + 6, 11), "C0  06     ");
        EXPECT_EQ(screen::charAt(4, 8), 218);  // the frame
        EXPECT_EQ(bank(1), start);
        // Drops the writes so far, so the next check sees only what Down plays.
        fakechip::clear();
    });
    press({keys::down});
    afterQueued([&] {
        EXPECT_TRUE(highlighted(1));
        EXPECT_FALSE(highlighted(0));
        // A line holds a register base and both operators' bytes: for Bass, values 8 and 9, which
        // are 01 and 02.
        EXPECT_EQ(textAt(valuesX, listY + 5, 11), "E0  01   02");
        EXPECT_EQ(textAt(valuesX, listY + 9, 19), "Lost: OPL3 waveform");
        // Played as Space plays the test note: the values on channel 8, then key-on.
        const auto writes = fakechip::writes();
        EXPECT_TRUE(contains(writes, programWrites(8, bassValues)));
        ASSERT_FALSE(writes.empty());
        // 0xB0 plus channel 8; bit 0x20 is the key-on. It has to come last, or the note would
        // start before its instrument is complete.
        EXPECT_EQ(writes.back().first, 0xB8);
        EXPECT_NE(writes.back().second & 0x20, 0);
        EXPECT_EQ(bank(1), start);  // nothing taken yet
        fakechip::clear();
    });
    press({keys::up, keys::up});  // the second Up cannot move: no sound
    afterQueued([&] {
        EXPECT_TRUE(highlighted(0));
        const auto writes = fakechip::writes();
        // Counts key-ons rather than writes: a second Up that played Piano again would make it 2.
        EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                                [](const Write& w) { return w.first == 0xB8 && (w.second & 0x20) != 0; }),
                  1);
    });
    press({keys::down, keys::enter});
    afterQueued([&] {
        // Taken as it was heard: the editor keeps the key scale rate too.
        EXPECT_EQ(bank(1), bassValues);
        // The 2 is the instrument's number in the bank file; the slot it went to is 1.
        EXPECT_EQ(textAt(0, 49, 33), "Took 2 Bass (lost: OPL3 waveform)");
        EXPECT_EQ(screen::charAt(10, 15), 218);  // the editor's window again
        EXPECT_EQ(textAt(25, 20, 2), "01");       // Multiple of 0x21
        EXPECT_EQ(textAt(12, 17, 5), "Nr.01");
        // The audition left values on channel 8 that belong to no slot. A record naming one would
        // let programSlotIfChanged skip the programming and sound the wrong instrument.
        EXPECT_EQ(sound::heldInstrument(desk::player().voices, 8), sound::noInstrument);
    });
    press({keys::f2});
    instreditor::runInstrumentEditor();
    EXPECT_TRUE(platform.keys.empty());
    EXPECT_EQ(bank(1), bassValues);
}

// What an instrument lost takes two lines, broken between words.
TEST_F(BankListTest, LostLineBreaksBetweenWords) {
    bankbytes::Bytes bytes = bankbytes::woplBank();
    // 19 + 34 = 53 is where the first instrument starts, 66 bytes on is Pad, and 42 + 4 within it
    // is the waveform byte. 6 is beyond the four waveforms, 0 to 3, of an OPL2.
    bytes[19 + 34 + 66 + 42 + 4] = 0x06;  // Pad's carrier: an OPL3 waveform besides its four operators
    platform.dialogAnswers = {bankFile("fm.wopl", bytes)};
    press({keys::f4, keys::down});
    afterQueued([&] {
        EXPECT_EQ(textAt(valuesX, listY + 9, 22), "Lost: OPL3 waveform,  ");
        EXPECT_EQ(textAt(valuesX, listY + 10, 22), "operators 3-4 dropped ");
    });
    press({keys::up});
    // Piano's text fits on one line, so the second must be blanked, or Pad's words would stay
    // there.
    afterQueued([&] {
        EXPECT_EQ(textAt(valuesX, listY + 9, 22), "Lost: OPL3 waveform   ");
        EXPECT_EQ(textAt(valuesX, listY + 10, 22), std::string(22, ' '));
    });
    press({keys::esc, keys::f2});
    instreditor::runInstrumentEditor();
}

// 26 of the 128 entries show at a time. The page keys move the highlight by 26, and the list
// scrolls just far enough to show it.
TEST_F(BankListTest, PageKeysScrollAndEscChangesNothing) {
    platform.dialogAnswers = {bankFile("std.ibk", bankbytes::ibkBank())};
    press({keys::f4, keys::end});
    afterQueued([&] {
        EXPECT_EQ(entry(0).substr(0, 4), "103 ");
        EXPECT_EQ(entry(25), "128 GUNSHOT               ");
        EXPECT_TRUE(highlighted(25));
    });
    // 128 - 26 = 102, which lies above the top entry 103, so it becomes the top row.
    press({keys::pgUp});
    afterQueued([&] {
        EXPECT_EQ(entry(0).substr(0, 4), "102 ");
        EXPECT_TRUE(highlighted(0));
    });
    press({keys::home});
    afterQueued([&] {
        EXPECT_EQ(entry(0), "001 PIANO1                ");
        EXPECT_EQ(entry(1).substr(0, 4), "002 ");  // no name: its number alone
        EXPECT_TRUE(highlighted(0));
    });
    // 1 + 26 = 27 lands on the bottom row, which puts 002 at the top.
    press({keys::pgDn});
    afterQueued([&] {
        EXPECT_EQ(entry(0).substr(0, 4), "002 ");
        EXPECT_TRUE(highlighted(25));
        EXPECT_EQ(entry(25).substr(0, 4), "027 ");
    });
    press({keys::esc});
    afterQueued([&] {
        EXPECT_EQ(bank(1), start);
        EXPECT_EQ(screen::charAt(10, 15), 218);
        EXPECT_NE(screen::charAt(4, 8), 218);  // the list is gone
        EXPECT_EQ(textAt(0, 49, 10), std::string(10, ' '));
    });
    press({keys::f2});
    instreditor::runInstrumentEditor();
}

TEST_F(BankListTest, BadBankIsRefusedOnTheBottomLine) {
    bankbytes::Bytes cut = bankbytes::woplBank();
    // Raises a count in the header to 3 without adding the data for it, so the loader would have
    // to read past the end.
    bankbytes::be16(cut, 13, 3);
    platform.dialogAnswers = {bankFile("broken.wopl", cut)};
    press({keys::f4});
    afterQueued([&] {
        EXPECT_EQ(textAt(0, 49, 51), "Load failed: WOPL bank: its counts run past the end");
        EXPECT_EQ(bank(1), start);
        EXPECT_NE(screen::charAt(4, 8), 218);  // no list
    });
    press({keys::f2});
    instreditor::runInstrumentEditor();
}

TEST_F(BankListTest, CloseRequestInTheListLeavesTheProgram) {
    platform.dialogAnswers = {bankFile("gm.op2", bankbytes::op2Bank())};
    press({keys::f4});
    afterQueued([&] { EXPECT_EQ(entry(0), "001 Acoustic Grand Piano *"); });  // a long name keeps the mark
    // No F2 follows: the close request must end both the list and the editor around it.
    press({keys::down, keys::windowClose});
    EXPECT_EQ(instreditor::runInstrumentEditor(), desk::Mode::end);
    EXPECT_EQ(bank(1), start);
    EXPECT_EQ(desk::player().shared.viewsVisible.load(), 1);
}

TEST_F(BankListTest, WorksWhileTheSongPlays) {
    // One note in the first cell, played with instrument 1, the slot that Enter replaces while the
    // song runs.
    song::setSharedCell(desk::doc(), 0, 0, song::fieldNote, 0);
    song::setSharedCell(desk::doc(), 0, 0, song::fieldOctave, 3);
    song::setSharedCell(desk::doc(), 0, 0, song::fieldInstrument, 1);
    // The lowest speed makes rows pass quickly, which keeps the wait below short.
    desk::doc().shared.speed.store(1);
    player::togglePlayback(desk::player());
    platform.dialogAnswers = {bankFile("adlib.bnk", bankbytes::bnkBank())};
    press({keys::f4});
    afterQueued([&] {
        // Rows go by: the player asks for the views to be drawn, over the list.
        const int32_t row = desk::doc().shared.currentRow.load();
        // The player advances the row on its own thread, so the check polls. The limit turns a
        // stalled player into a failed expectation instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (desk::doc().shared.currentRow.load() == row && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_NE(desk::doc().shared.currentRow.load(), row);
    });
    press({keys::down});
    afterQueued([&] {
        EXPECT_EQ(entry(0), "001 TRUMPET               ");
        EXPECT_TRUE(highlighted(1));
        EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    });
    press({keys::enter});
    afterQueued([&] {
        EXPECT_EQ(bank(1), (Instrument{0x01, 0x00, 0x00, 0x00, 0x11, 0x00, 0x11, 0x00, 0x00, 0x00, 0x01}));
        EXPECT_EQ(desk::doc().shared.isPlaying.load(), 1);
    });
    press({keys::f2});
    instreditor::runInstrumentEditor();
    // Leaving the editor does not stop the song, so it is stopped here, before TearDown.
    player::stopPlayback(desk::player());
}

}  // namespace
