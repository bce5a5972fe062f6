// Muting and soloing channels: the keys, the dim channel number, silence on
// the chip, a player that keeps its state, and saves that know nothing of it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "editors/pattern/main_screen.h"
#include "editors/desk/desk.h"
#include "editors/pattern/pattern_editor.h"
#include "files/module_file.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/registers.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using Mask = std::array<bool, song::channelCount>;
constexpr int32_t headerLine = 11;
constexpr int32_t plainAttr = 7, dimAttr = 5;

// Gathers the flags of the nine channels into one value, so a single comparison also catches a
// channel that should not have changed.
Mask mutedChannels() {
    Mask m{};
    for (int32_t c = 0; c < song::channelCount; ++c) m[c] = sound::isMuted(desk::player().voices, c);
    return m;
}

class MuteTest : public testenv::TrackerTest {
protected:
    // Draws a full screen for the tests to compare with, then empties the chip's log so that it
    // starts without writes from the setup.
    void SetUp() override {
        TrackerTest::SetUp();
        mainscreen::redrawAll();
        fakechip::clear();
    }
};

TEST_F(MuteTest, KeysMuteAndSoloTheCursorChannel) {
    struct Step {
        const char* name;
        std::vector<int32_t> keys;  // pressed in the pattern editor, from channel 0
        // Channels left out of the braces are false: {true} means channel 0 is muted and the other
        // eight are heard.
        Mask muted;
    };
    // Solo replaces the mutes instead of adding to them. After Alt+S on channel 0 and again on
    // channel 1, channel 0 is muted and 1 is heard; a channel that was muted itself is heard once
    // it is soloed.
    const Step steps[] = {
        {"Alt+M mutes the cursor channel", {keys::altM}, {true}},
        {"Alt+M again unmutes it", {keys::altM, keys::altM}, {}},
        {"mutes add up", {keys::altM, keys::ctrlRight, keys::ctrlRight, keys::altM}, {true, false, true}},
        {"Alt+S solos", {keys::altS}, {false, true, true, true, true, true, true, true, true}},
        {"Alt+S again hears every channel", {keys::altS, keys::altS}, {}},
        {"solo moves to another channel", {keys::altS, keys::ctrlRight, keys::altS},
         {true, false, true, true, true, true, true, true, true}},
        {"solo over single mutes", {keys::ctrlRight, keys::altM, keys::altS},
         {true, false, true, true, true, true, true, true, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Mutes and the cursor outlive a run of the editor, so both are put back before each step.
        // Otherwise a step would start from the mutes and the channel of the one before.
        for (int32_t c = 0; c < song::channelCount; ++c) sound::setMuted(desk::player().voices, c, false);
        desk::doc().editor = {};
        for (int32_t k : s.keys) platform.key(k);
        platform.key(keys::esc);
        EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
        EXPECT_EQ(mutedChannels(), s.muted);
    }
}

TEST_F(MuteTest, MutedChannelNumberIsDimAndNothingElseChanges) {
    mainscreen::redrawAll();
    // A copy, not a reference, since the later drawing changes the live cells.
    const std::array<int32_t, screen::entryCount> before = screen::cells();
    sound::setMuted(desk::player().voices, 1, true);
    sound::setMuted(desk::player().voices, 7, true);  // not visible: channels 0..4 are shown
    mainscreen::drawChannelNumbers();
    for (int32_t i = 0; i < screen::entryCount; ++i) {
        // Each cell takes two entries, the character at the even index and the attribute at the
        // odd one, so i / 2 is the cell number.
        const int32_t x = (i / 2) % screen::columns, y = (i / 2) / screen::columns;
        // Skips the attribute alone; the character in the same cell must still be the digit 1.
        if (x == 18 && y == headerLine && i % 2 == 1) continue;  // channel 1's attribute
        ASSERT_EQ(screen::cells()[i], before[i]) << "cell " << x << "," << y;
    }
    EXPECT_EQ(screen::attrAt(18, headerLine), dimAttr);
    EXPECT_EQ(screen::charAt(18, headerLine), '1');
    EXPECT_EQ(screen::attrAt(7, headerLine), plainAttr);

    sound::setMuted(desk::player().voices, 1, false);
    sound::setMuted(desk::player().voices, 7, false);
    mainscreen::redrawAll();
    EXPECT_EQ(screen::cells(), before) << "with no channel muted the screen is as before";
}

TEST_F(MuteTest, MutingASoundingChannelSilencesItAtOnceAndItSoundsAgainAtItsNextNote) {
    tables::Instrument loud{};
    // The low six bits of a level are the attenuation, from 0 for loudest to 63 for silent; the
    // bits above them are key scaling. Muting must raise 5 to 63 and leave the 0x80 in place.
    loud[tables::modulatorLevel] = 0x80 | 5;
    loud[tables::carrierLevel] = 7;
    song::writeInstrument(desk::doc(), 2, loud);
    sound::programSlot(desk::player().voices, 3, 2);
    sound::noteOn(desk::player().voices, 3, 343, 4);
    fakechip::clear();

    sound::setMuted(desk::player().voices, 3, true);
    const int32_t mod = reg::modulator(reg::level, 3), car = reg::carrier(reg::level, 3);
    // The comparison includes the order: first the key is released and the pitch cleared, then
    // both operators are turned down.
    EXPECT_EQ(fakechip::writes(), (std::vector<fakechip::Write>{
                                      {reg::keyBlock(3), 0}, {reg::fnumLow(3), 0}, {mod, 0x80 | 63}, {car, 63}}));

    // While muted: no key-on, no pitch, levels stay attenuated.
    fakechip::clear();
    sound::programSlot(desk::player().voices, 3, 2);
    // Volume 30 arrives while the channel is muted. It must not reach the chip now, but it has to
    // be remembered for the first note after unmuting.
    sound::applyVolume(desk::player().voices, 3, 2, 30, sound::ownLevelsBase);
    sound::noteOn(desk::player().voices, 3, 385, 4);
    sound::setPitch(desk::player().voices, 3, 390, 4);
    for (const auto& w : fakechip::writes()) {
        EXPECT_NE(w.first, mod) << "a level reached the chip while muted";
        EXPECT_NE(w.first, car) << "a level reached the chip while muted";
        EXPECT_NE(w.first, reg::keyBlock(3)) << "a note or pitch reached the chip while muted";
        EXPECT_NE(w.first, reg::fnumLow(3)) << "a note or pitch reached the chip while muted";
    }

    // Unmuted: a pitch change keeps it silent; the next note restores the levels first.
    sound::setMuted(desk::player().voices, 3, false);
    fakechip::clear();
    sound::setPitch(desk::player().voices, 3, 390, 4);
    EXPECT_TRUE(fakechip::writes().empty()) << "a pitch change is no new note";
    fakechip::clear();
    sound::noteOn(desk::player().voices, 3, 343, 4);
    // The expected levels come from volume 30, set during the mute, and not from the instrument's
    // own levels.
    const int32_t level30mod = sound::levelFromVolume(loud[tables::modulatorLevel], 30, sound::ownLevelsBase);
    const int32_t level30car = sound::levelFromVolume(loud[tables::carrierLevel], 30, sound::ownLevelsBase);
    // Levels must come before the key-on, or the note would start at attenuation 63. Pitch 343
    // splits into a low byte of 87 and a high bit of 1; with block 4 shifted to 16 and key-on 32,
    // the last write is 49.
    EXPECT_EQ(fakechip::writes(), (std::vector<fakechip::Write>{{mod, level30mod},
                                                                {car, level30car},
                                                                {reg::fnumLow(3), 343 & 255},
                                                                {reg::keyBlock(3), 16 | 32 | 1}}));
}

// A muted channel keeps its place in the song: the player reads and steps
// its rows, effects and volume exactly as when it sounds.
TEST_F(MuteTest, PlayerStateOfAMutedChannelEqualsTheUnmutedOne) {
    song::writeInstrument(desk::doc(), 1, {1, 2, 16, 32, 5, 6, 7, 8, 0, 0, 0});
    song::writeInstrument(desk::doc(), 2, {3, 4, 8, 4, 5, 6, 7, 8, 0, 0, 0});
    // Each row holds note, octave, instrument, effect and parameter. Note 12 is an empty note, so
    // effects on those rows work on the note that is already sounding.
    const song::TrackRow rows[] = {
        {0, 4, 1, 0xC, 40}, {3, 4, 0, 0x0, 0x37}, {12, 0, 0, 0x1, 3},     {7, 3, 2, 0x3, 9},
        {12, 0, 0, 0xE, 0xB4}, {5, 5, 0, 0xE, 0xA2}, {12, 0, 1, 0x2, 5}, {2, 4, 0, 0xC, 70},
    };
    // The order entries are still 0, so channel 2 plays track 0 as well, and that is the channel
    // muted and recorded below.
    for (int32_t r = 0; r < 8; ++r) song::writeTrackRow(desk::doc().song, 0, r, rows[r]);
    // Plays the same eight rows from a full reset, so the two runs differ in nothing but the mute.
    // The mute is set after the resets so that they cannot undo it.
    auto play = [](bool muted) {
        player::resetPlayer(desk::player());
        sound::resetVoices(desk::player().voices);
        sound::setMuted(desk::player().voices, 2, muted);
        desk::doc().shared.currentPosition.store(0);
        desk::doc().shared.currentRow.store(0);
        desk::doc().shared.speed.store(3);
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
        std::vector<player::ChannelState> states;
        // Eight rows at speed 3 make 24 ticks. The state is copied after each one, so a difference
        // that later evens out is still found.
        for (int32_t t = 0; t < 8 * 3; ++t) {
            player::playerTick(desk::player());
            states.push_back(desk::player().state.channels[2]);
        }
        return states;
    };
    const auto heard = play(false);
    const auto silent = play(true);
    ASSERT_EQ(heard.size(), silent.size());
    for (size_t t = 0; t < heard.size(); ++t) {
        const auto& a = heard[t];
        const auto& b = silent[t];
        // Compares field by field and reports the tick, which leads back to the row: tick 7
        // belongs to row 2.
        EXPECT_TRUE(a.channelVolume == b.channelVolume && a.channelNote == b.channelNote &&
                    a.channelOctave == b.channelOctave && a.channelFnum == b.channelFnum &&
                    a.lastEffect == b.lastEffect && a.lastParam == b.lastParam && a.slideStep == b.slideStep &&
                    a.portaSpeed == b.portaSpeed && a.portaTargetFnum == b.portaTargetFnum &&
                    a.arpeggioActive == b.arpeggioActive && a.arpeggioFnum == b.arpeggioFnum)
            << "tick " << t;
    }
}

TEST_F(MuteTest, SavedFileKnowsNothingOfMuting) {
    song::writeTrackRow(desk::doc().song, 0, 5, {3, 4, 1, 0xC, 20});
    song::writeInstrument(desk::doc(), 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    std::vector<uint8_t> plain, withMutes;
    ASSERT_TRUE(files::encodeModule(desk::doc().song, plain).ok);
    // Mutes are kept in the player's voices and not in the song, so the second encoding has to
    // match the first byte for byte.
    sound::setMuted(desk::player().voices, 0, true);
    sound::setMuted(desk::player().voices, 4, true);
    ASSERT_TRUE(files::encodeModule(desk::doc().song, withMutes).ok);
    EXPECT_EQ(plain, withMutes);
}

}  // namespace
