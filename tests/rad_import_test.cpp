// Reality AdLib Tracker 1.0 songs into ours: every effect as the conversion
// table has it, instruments, the order list with its jump markers, shared
// tracks, the slow timer; refused files that change nothing; F4 leaves the
// song unsaved under our own name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "files/rad_import.h"
#include "fuzz/file_test_support.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "tests/support/rad_bytes.h"
#include "tests/support/test_env.h"

namespace {

using radbytes::RadCell;
using radbytes::RadFile;
using song::TrackRow;

// Songs are described as lists of cells, turned into RAD bytes by the builder in radbytes,
// converted, and compared row by row with hand-written results. The tests of the conversion look
// at the returned song alone. Others pass the same bytes to the module loader and read back the
// song it fills, or go through F4 and F5 on a fake platform. Expected rows hold note, octave,
// instrument, effect and parameter, with 12 for no note and 13 for key off. Tests that write to
// the desk's song first do so to see whether a load replaces or keeps what was there.
constexpr TrackRow empty{};
// Eleven different values, so a register that lands in the wrong place shows up. Against this
// order ours has each of the first four pairs swapped and the last three bytes reversed: 21 31
// becomes 31 21, and 0E 02 01 becomes 01 02 0E.
constexpr std::array<uint8_t, 11> radPiano{0x21, 0x31, 0x05, 0x12, 0xB5, 0xA4, 0x37, 0x26, 0x0E, 0x02, 0x01};
constexpr tables::Instrument ourPiano{0x31, 0x21, 0x12, 0x05, 0xA4, 0xB5, 0x26, 0x37, 0x01, 0x02, 0x0E};

// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. A refused file
// therefore fails the test but still returns its song, and the caller runs on; callers that index
// into positions check the size first where it matters.
radimport::RadSong converted(const RadFile& file) {
    const radimport::RadResult result = radimport::convertRad(radbytes::radBytes(file));
    EXPECT_TRUE(result.ok) << result.reason;
    return result.song;
}

// Two lookups: the position gives a track number for the channel, and that number indexes tracks.
// Neither index is checked, and the result refers into s, so s has to outlive it.
const radimport::RadTrack& trackAt(const radimport::RadSong& s, int32_t position, int32_t channel) {
    return s.tracks[static_cast<size_t>(s.positions[static_cast<size_t>(position)][channel])];
}

TEST(RadImport, EveryEffectConvertsAsTheTableSays) {
    struct Case {
        const char* name;
        // Line, channel, note, octave, instrument, effect, parameter. RAD counts notes from C# = 1
        // to C = 12, ours from C = 0, so its C belongs one octave higher: 12 in octave 3 becomes 0
        // in octave 4.
        RadCell cell;  // on channel 0 at its own line
        TrackRow row;
    };
    const Case cases[] = {
        {"C# with an instrument", {0, 0, 1, 3, 1, 0, 0}, {1, 3, 1, 0, 0}},
        {"C is the next octave's", {1, 0, 12, 3, 2, 0, 0}, {0, 4, 2, 0, 0}},
        {"C above B-7 dropped", {2, 0, 12, 7, 1, 0, 0}, {12, 0, 1, 0, 0}},
        {"key off", {3, 0, 15, 2, 0, 0, 0}, {13, 0, 0, 0, 0}},
        {"slide up", {4, 0, 0, 0, 0, 1, 5}, {12, 0, 0, 1, 5}},
        {"slide down", {5, 0, 0, 0, 0, 2, 7}, {12, 0, 0, 2, 7}},
        {"tone portamento, instrument 17", {6, 0, 5, 4, 17, 3, 9}, {5, 4, 17, 3, 9}},
        {"300 goes on at the last speed", {7, 0, 0, 0, 0, 3, 0}, {12, 0, 0, 3, 9}},
        {"5xx: portamento on, volume down 5 a tick, 6 on ours at speed 6", {8, 0, 0, 0, 0, 5, 5}, {12, 0, 0, 5, 0x06}},
        {"volume slide down 30 is our fastest, 15", {9, 0, 0, 0, 0, 0xA, 30}, {12, 0, 0, 0xA, 0x0F}},
        {"set volume: RAD's 0..64 onto our 00..3F", {10, 0, 0, 0, 0, 0xC, 40}, {12, 0, 0, 0xC, 39}},
        {"set volume above 64 is full", {11, 0, 0, 0, 0, 0xC, 80}, {12, 0, 0, 0xC, 0x3F}},
        {"set speed", {12, 0, 0, 0, 0, 0xF, 3}, {12, 0, 0, 0xF, 3}},
        {"speed 0 dropped", {13, 0, 0, 0, 0, 0xF, 0}, empty},
        {"effect 4 dropped", {14, 0, 0, 0, 0, 4, 0x33}, empty},
        {"effect B dropped", {15, 0, 0, 0, 0, 0xB, 2}, empty},
        {"effect E dropped", {16, 0, 0, 0, 0, 0xE, 2}, empty},
        {"break past line 63 dropped", {17, 0, 0, 0, 0, 0xD, 70}, empty},
        {"break", {18, 0, 0, 0, 0, 0xD, 10}, {12, 0, 0, 0xD, 10}},
        {"volume slide up: 50 and more", {19, 0, 0, 0, 0, 0xA, 53}, {12, 0, 0, 0xA, 0x40}},
        {"volume slide 00 does nothing", {20, 0, 0, 0, 0, 0xA, 0}, empty},
    };
    RadFile file;
    file.instruments = {{1, radPiano}};
    file.order = {0};
    std::vector<RadCell> cells;
    for (const Case& c : cases) cells.push_back(c.cell);
    cells.insert(cells.begin() + 1, {0, 8, 2, 1, 3, 0, 0});  // channel 8 on line 0 too
    file.patterns = {{0, cells}};
    const radimport::RadSong s = converted(file);
    ASSERT_EQ(s.positions.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackAt(s, 0, 0)[static_cast<size_t>(c.cell.line)], c.row);
    }
    EXPECT_EQ(trackAt(s, 0, 8)[0], (TrackRow{2, 1, 3, 0, 0}));
    EXPECT_EQ(s.positions[0][4], 0) << "an empty column is the empty track 0";

    std::vector<std::pair<std::string, int32_t>> dropped;
    for (const radimport::Dropped& d : s.dropped) dropped.emplace_back(d.what, d.count);
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, int32_t>>{{"C above B-7", 1},
                                                                     {"volume slide faster than 15 a tick (Axx, 5xx)", 1},
                                                                     {"speed 0 (F00)", 1},
                                                                     {"effect 4xx", 1},
                                                                     {"effect Bxx", 1},
                                                                     {"effect Exx", 1},
                                                                     {"break past line 63 (Dxx)", 1}}));
    EXPECT_EQ(radimport::conversionText(s).substr(0, 40), "C above B-7: 1 row dropped; volume slide");
}

TEST(RadImport, InstrumentsKeepTheirRegisterValuesInOurOrder) {
    RadFile file;
    // Numbers in the file start at 1 and the array at 0, so instrument 31 is checked at index 30.
    file.instruments = {{1, radPiano}, {31, radPiano}};
    file.instruments[1].second[8] = 0x31;  // C0 with bits above feedback and connection: kept as written
    file.order = {0};
    file.patterns = {{0, {{0, 0, 1, 3, 1, 0, 0}}}};
    const radimport::RadSong s = converted(file);
    EXPECT_EQ(s.instruments[0], ourPiano);
    tables::Instrument high = ourPiano;
    // Byte 8 in the file's order, the last byte in ours.
    high[tables::feedbackConnection] = 0x31;
    EXPECT_EQ(s.instruments[30], high);
    EXPECT_TRUE(s.instrumentGiven[0]);
    // The flag tells a slot the file left out from one it defined.
    EXPECT_FALSE(s.instrumentGiven[1]);
}

// The order list becomes the order table; a pattern played twice shares
// its tracks; a jump marker that goes elsewhere than the next position
// becomes a position jump on the rows that end the position before it.
TEST(RadImport, TheOrderListJumpMarkersAndSharedTracks) {
    RadFile file;
    file.instruments = {{1, radPiano}};
    const std::vector<RadCell> p0{{0, 0, 1, 3, 1, 0, 0}, {0, 1, 5, 3, 1, 0, 0}};
    const std::vector<RadCell> p1{{0, 0, 8, 2, 1, 0, 0}, {32, 0, 0, 0, 0, 0xD, 0}};
    file.patterns = {{0, p0}, {1, p1}};
    // An entry with the high bit set is a jump marker, its low seven bits an index into this list.
    // Markers take up an index but no position, so six entries make four positions. 0x81 goes to
    // index 1, which is also position 1.
    file.order = {0, 1, 0, 0x81, 1, 0x80};
    const radimport::RadSong s = converted(file);
    ASSERT_EQ(s.positions.size(), 4u);
    EXPECT_EQ(s.positions[0][0], s.positions[2][0]) << "the same column, the same track";
    EXPECT_EQ(s.positions[0][1], s.positions[2][1]);
    // Position 2 jumps back to position 1 from its last row, in the highest free channel.
    EXPECT_NE(s.positions[2][8], 0);
    // Pattern 0 has no break, so row 63 ends the position. Effect B carries the target position.
    EXPECT_EQ(trackAt(s, 2, 8)[63], (TrackRow{12, 0, 0, 0xB, 1}));
    // Position 0 plays the same pattern without the jump. The jump must therefore sit in a track
    // of its own and not be written into a shared one.
    EXPECT_EQ(s.positions[0][8], 0);
    // The last marker goes where the song wraps to anyway: nothing added.
    EXPECT_EQ(s.positions[3], s.positions[1]);
    EXPECT_EQ(s.tracks.size(), 5u);  // empty, p0 ch0, p0 ch1, p1 ch0, the jump
    EXPECT_TRUE(s.dropped.empty());

    // A marker after a position that breaks early: the jump joins the break's row.
    file.order = {1, 0x80 | 3, 0, 1};
    const radimport::RadSong broken = converted(file);
    ASSERT_EQ(broken.positions.size(), 3u);
    EXPECT_EQ(trackAt(broken, 0, 8)[32], (TrackRow{12, 0, 0, 0xB, 2}));
    // The break stays in its own channel beside the jump.
    EXPECT_EQ(trackAt(broken, 0, 0)[32], (TrackRow{12, 0, 0, 0xD, 0}));
}

TEST(RadImport, ASlowTimerSongHasItsSpeedsScaledAndSaysSo) {
    RadFile file;
    file.slowTimer = true;
    file.speed = 2;
    // Bytes 01 and 05 lie inside the text, which the reader has to pass to find the instruments. A
    // hex escape in C++ takes every hex digit that follows, so the letter after each one must not
    // be a to f; w and s end them.
    file.description = "by someone\x01with \x05spaces";
    file.instruments = {{1, radPiano}};
    file.order = {0};
    file.patterns = {{0, {{0, 0, 1, 3, 1, 0, 0}, {4, 3, 0, 0, 0, 0xF, 4}, {5, 3, 0, 0, 0, 0xF, 200}}}};
    const radimport::RadSong s = converted(file);
    // 2 x 50 / 18.2 = 5.49, rounded to 5.
    EXPECT_EQ(s.speed, 5);
    // 200 x 50 / 18.2 is about 549, held at 255.
    EXPECT_EQ(trackAt(s, 0, 3)[5], (TrackRow{12, 0, 0, 0xF, 255})) << "a parameter holds no more";
    EXPECT_EQ(trackAt(s, 0, 8)[0], (TrackRow{12, 0, 0, 0xF, 5})) << "our modules keep no speed: row 0 sets it";
    EXPECT_EQ(trackAt(s, 0, 3)[4], (TrackRow{12, 0, 0, 0xF, 11})) << "4 x 50 / 18.2 = 10.99";
    // The whole text is compared, so it also shows that the speed held at 255 is not listed as a
    // loss.
    EXPECT_EQ(radimport::conversionText(s),
              "slow-timer song: its 18.2 ticks a second are our 50, speed 2 became 5");
}

TEST(RadImport, BadFilesAreRefusedWithAReasonAndChangeNothing) {
    RadFile good;
    good.instruments = {{1, radPiano}};
    good.order = {0};
    // The byte positions used below rest on this layout: the first line takes bytes 97 to 101
    // (line, channel, note, instrument with effect, parameter), the second 102 to 105, without a
    // parameter. A description, another instrument or a longer order would move them all.
    good.patterns = {{0, {{0, 0, 1, 3, 1, 1, 5}, {63, 8, 2, 3, 1, 0, 0}}}};
    const radbytes::Bytes bytes = radbytes::radBytes(good);
    // Each change is made to a fresh copy of the good song, so every such case has one fault and
    // cases don't add up.
    auto with = [&](std::function<void(RadFile&)> change) {
        RadFile f = good;
        change(f);
        return radbytes::radBytes(f);
    };
    RadFile many = good;
    many.order.clear();
    many.patterns.clear();
    for (int32_t p = 0; p < 32; ++p) {
        many.order.push_back(static_cast<uint8_t>(p));
        std::vector<RadCell> cells;
        // Pattern p puts its notes on line p and each channel has its own note, so no two columns
        // are alike and none can be shared: 32 x 9 = 288 tracks, and the empty track 0 makes 289.
        for (int32_t c = 0; c < 9; ++c) cells.push_back({p, c, 1 + c, 2, 1, 0, 0});
        many.patterns.emplace_back(p, cells);
    }
    radbytes::Bytes lineBack = bytes;
    // The last line is four bytes long, and the first of them is its line number, with 0x80
    // marking the last line. Number 63 becomes 0, which repeats the line before it.
    lineBack[lineBack.size() - 4] = 0x80 | 0;  // the last line says 0 after 63... then 0 again
    radbytes::Bytes version21 = bytes;
    version21[16] = 0x21;
    radbytes::Bytes version09 = bytes;
    version09[16] = 0x09;
    radbytes::Bytes offsetPast = bytes;
    // Comes to 33. The table holds 32 offsets of two bytes, so the patterns start at 33 + 64 = 97,
    // the number one of the reasons below names.
    const size_t offsets = 16 + 2 + 12 + 1 + 1 + 1;  // header, instrument, end, order length, order
    // Low byte first: 0x7FFF is 32767, in a file of 106 bytes.
    offsetPast[offsets] = 0xFF, offsetPast[offsets + 1] = 0x7F;
    radbytes::Bytes offsetInHeader = bytes;  // into the instrument's bytes
    // The instrument takes bytes 18 to 29, so 20 lies inside the file but before its patterns.
    offsetInHeader[offsets] = 20, offsetInHeader[offsets + 1] = 0;
    radbytes::Bytes badChannel = bytes;
    // Channels run from 0 to 8, so 9 is the first number out of range.
    badChannel[offsets + 64 + 1] = 9;  // the first cell's channel byte
    struct Case {
        const char* name;
        radbytes::Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"RAD 2.1", version21, "a RAD 2.x song (file version 21h); only RAD 1.x songs are read"},
        {"an unknown version", version09, "RAD file version 09h is not known"},
        {"cut in the header", radbytes::Bytes(bytes.begin(), bytes.begin() + 17), "truncated"},
        {"cut in an instrument", radbytes::Bytes(bytes.begin(), bytes.begin() + 25), "instrument 1 (truncated)"},
        {"cut in the offsets", radbytes::Bytes(bytes.begin(), bytes.begin() + offsets + 20), "pattern offsets"},
        {"an unterminated description", with([](RadFile& f) { f.description = "x"; }), ""},
        {"instrument 40", with([](RadFile& f) { f.instruments[0].first = 40; }), "instrument number 40"},
        {"order names pattern 40", with([](RadFile& f) { f.order = {40}; }), "names pattern 40"},
        {"order of jump markers only", with([](RadFile& f) { f.order = {0x80}; }), "plays no pattern"},
        {"order of 200 entries", with([](RadFile& f) { f.order.assign(200, 0); }), "200 entries"},
        {"pattern offset past the end", offsetPast, "starts past the end"},
        {"pattern offset into the header", offsetInHeader, "pattern 0 starts at byte 20, inside the header (its patterns start at byte 97)"},
        {"channel 9", badChannel, "names channel 9"},
        {"lines out of order", lineBack, "gives line 0 after line 0"},
        {"more tracks than ours", radbytes::radBytes(many), "needs 289 tracks; ours hold at most 204"},
    };
    // A row and a length that no case would produce; a refused load that wrote something before it
    // gave up would disturb them. They are set once for all cases, so one case that changes the
    // song makes the later ones fail too.
    song::writeTrackRow(desk::doc().song, 5, 7, {3, 2, 1, 0xC, 0x20});
    desk::doc().song.songLength.store(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.reason == 0) {
            // The description's zero ends it: cut there, the instruments are what breaks off.
            radbytes::Bytes cut = c.bytes;
            // Bytes 0 to 17 are the header and byte 18 is the x; a size of 19 keeps the x and
            // takes away the zero after it.
            cut.resize(19);
            EXPECT_NE(radimport::convertRad(cut).reason.find("description (truncated)"), std::string::npos);
            continue;
        }
        const files::FileResult result = files::loadModuleBytes(desk::doc().song, c.bytes);
        EXPECT_FALSE(result.ok);
        // The reasons in the table are fragments, looked for anywhere in the message.
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_EQ(song::readTrackRow(desk::doc().song, 5, 7), (TrackRow{3, 2, 1, 0xC, 0x20}));
        EXPECT_EQ(desk::doc().song.songLength.load(), 3);
    }
}

// Songs the format allows: larger than any module of ours, and one whose
// file ends inside its last pattern, which loads what is there with the
// warning a module that ends early gives.
TEST(RadImport, LargeAndCutShortSongsLoad) {
    RadFile large;
    large.instruments = {{1, radPiano}};
    std::vector<RadCell> full;  // 64 lines of 9 cells with an effect: 2368 bytes
    for (int32_t line = 0; line < 64; ++line)
        for (int32_t c = 0; c < 9; ++c) full.push_back({line, c, 1 + c % 11, 3, 1, 1, 1 + line});
    // With 28 patterns the last one starts at 124 + 27 x 2368 = 64060, which a two-byte offset can
    // still name, while the file runs on to 66428, past 65535. One pattern more would start beyond
    // the reach of its offset. The patterns are alike except for one cell, so they share tracks
    // and stay far below our limit of 204.
    for (int32_t p = 0; p < 28; ++p) {
        large.order.push_back(static_cast<uint8_t>(p));
        large.patterns.emplace_back(p, full);
    }
    // Different from the other patterns' last cell, so this channel gets a track of its own and
    // finding it proves the file was read to its end. Volume 32 x 63 / 64 = 31.5 is expected as
    // 32.
    large.patterns.back().second.back() = {63, 8, 5, 4, 2, 0xC, 32};  // the last cell of the file
    const radbytes::Bytes bytes = radbytes::radBytes(large);
    ASSERT_GT(bytes.size(), 66000u);
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string path = folder.file("large.rad");
    filetest::writeBytes(path, bytes);
    const auto owned = std::make_unique<song::Song>();  // 270 KB: not on the stack
    song::Song& loaded = *owned;
    const files::FileResult result = files::loadModule(loaded, path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.notice, "Imported a RAD song");
    EXPECT_EQ(loaded.songLength.load(), 28);
    const int32_t lastTrack = loaded.orderTable[song::orderIndex(8, 27)].load();
    EXPECT_EQ(song::readTrackRow(loaded, lastTrack, 63), (TrackRow{5, 4, 2, 0xC, 32})) << "read to the end";

    // Cut inside the last cell: the cells before it are there.
    radbytes::Bytes cut = bytes;
    // Takes only the parameter of the last cell, yet the whole cell is expected to be missing, not
    // a note without its volume.
    cut.pop_back();
    filetest::writeBytes(path, cut);
    const files::FileResult cutResult = files::loadModule(loaded, path);
    ASSERT_TRUE(cutResult.ok) << cutResult.reason;
    EXPECT_EQ(cutResult.notice, "Imported a RAD song, but the file ends early");
    EXPECT_EQ(song::readTrackRow(loaded, loaded.orderTable[song::orderIndex(8, 27)].load(), 63), empty);
    EXPECT_EQ(song::readTrackRow(loaded, loaded.orderTable[song::orderIndex(7, 27)].load(), 63),
              (TrackRow{8, 3, 1, 1, 64}));

    // A small song one byte short keeps its losses in the notice too.
    RadFile small;
    small.order = {0};
    small.patterns = {{0, {{0, 0, 15, 0, 0, 0, 0}, {1, 0, 1, 3, 1, 0xA, 3}, {2, 0, 2, 3, 1, 0, 0}}}};
    radbytes::Bytes shortSmall = radbytes::radBytes(small);
    // The last cell has no effect, so the missing byte is its instrument.
    shortSmall.pop_back();
    // This local hides the helper of the same name for the rest of the test.
    const radimport::RadResult converted = radimport::convertRad(shortSmall);
    ASSERT_TRUE(converted.ok) << converted.reason;
    EXPECT_TRUE(converted.song.endsEarly);
    // Its key-off and volume slide are kept: only the early end is named.
    EXPECT_EQ(files::loadModuleBytes(loaded, shortSmall).notice, "Imported a RAD song, but the file ends early");
    // Track 0 is the empty one, so the first column with cells becomes track 1.
    EXPECT_EQ(song::readTrackRow(loaded, 1, 0).note, song::keyOffNote);
}

TEST(RadImport, ALoadWritesTheConversionIntoTheSong) {
    RadFile file;
    // Instrument 2 and pattern 1 leave the first slot of each unused, so a loader that renumbered
    // them would be noticed.
    file.instruments = {{2, radPiano}};
    file.order = {1, 1};
    file.patterns = {{1, {{0, 0, 1, 3, 2, 0xA, 3}, {1, 2, 4, 4, 2, 0, 0}}}};
    // Leftovers in places the RAD song doesn't use; the last checks look whether the load emptied
    // them.
    song::writeInstrument(desk::doc(), 5, ourPiano);
    song::writeTrackRow(desk::doc().song, 9, 9, {1, 1, 1, 1, 1});
    const files::FileResult result = files::loadModuleBytes(desk::doc().song, radbytes::radBytes(file));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(result.imported);
    EXPECT_EQ(result.notice, "Imported a RAD song");
    EXPECT_TRUE(song::speaksExtended(desk::doc().song)) << "its volume slide is an extended command";
    EXPECT_EQ(desk::doc().song.songLength.load(), 2);
    EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(0, 0)].load(), 1);
    EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(0, 1)].load(), 1);
    // Tracks are numbered by channel: channel 0 gets 1 and channel 2 gets 2, while channel 1 has
    // no cells and points at track 0. Both positions play pattern 1 and name the same tracks.
    EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(2, 1)].load(), 2);
    EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(1, 1)].load(), 0);
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 1, 0), (TrackRow{1, 3, 2, 0xA, 0x04}));
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 2, 1), (TrackRow{4, 4, 2, 0, 0}));
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 9, 9), empty) << "the old song's tracks are gone";
    EXPECT_EQ(song::readInstrument(desk::doc(), 2), ourPiano);
    EXPECT_EQ(song::readInstrument(desk::doc(), 5), tables::Instrument{}) << "and its instruments";
}

// Runs the whole program on a queue of keys fixed beforehand. As the test gets no control back
// until the program ends, its checks are called from inside, just before a chosen key is read.
class RadImportKeysTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 0;  // names come from the fake dialog
        // The index counts the keys read, so a check sees the screen and song as the keys before
        // it left them.
        platform.beforeKey = [this](int32_t index) {
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
    }
    // The callback holds this fixture's address, so it goes before the base class takes the
    // platform down.
    void TearDown() override {
        platform.beforeKey = nullptr;
        files::fileNameMode = 1;
        TrackerTest::TearDown();
    }
    // Files the check under the number of the next key to be queued. With F4 queued and nothing
    // read that is 1, so the check runs when F4 is done and the program asks for F5. Another key
    // must follow, or the check has no read to run at; a second check at the same number replaces
    // the first.
    void afterQueued(std::function<void()> check) {
        checks[platform.keysRead + static_cast<int32_t>(platform.keys.size())] = std::move(check);
    }
    std::map<int32_t, std::function<void()>> checks;
    filetest::TempFolder folder{::testing::TempDir()};
};

// F4 on a RAD file: the song is ours, unsaved, named as our module; F5
// saves it so.
TEST_F(RadImportKeysTest, F4ImportsARadSongUnsavedAndF5SavesItAsOurs) {
    RadFile file;
    file.instruments = {{1, radPiano}};
    file.order = {0};
    // The second cell is a C above B-7, there to give the notice a loss to report.
    file.patterns = {{0, {{0, 0, 1, 3, 1, 0, 0}, {2, 0, 12, 7, 0, 0, 0}}}};
    const std::string rad = folder.file("tune.rad");
    filetest::writeBytes(rad, radbytes::radBytes(file));
    const radbytes::Bytes radFile = filetest::readBytes(rad);
    // Used up in order: F4 gets the first name, F5 the second.
    platform.dialogAnswers = {rad, folder.file("tune.pis")};
    platform.key(keys::f4);
    afterQueued([&] {
        // The star marks unsaved changes, and the check after F5 expects it gone.
        EXPECT_EQ(platform.title, "*tune.pis - tracker");
        // The spaces at the end check that the rest of the 52 columns is blank.
        EXPECT_EQ(textAt(0, 49, 52), "Imported a RAD song; C above B-7: 1 row dropped     ");
        EXPECT_EQ(song::readTrackRow(desk::doc().song, 1, 0), (TrackRow{1, 3, 1, 0, 0}));
    });
    platform.key(keys::f5);
    afterQueued([&] { EXPECT_EQ(platform.title, "tune.pis - tracker"); });
    // Ends the program, and its read also sets off the check queued after F5.
    platform.key(keys::esc);
    // Everything before this only queued keys and checks; they run inside this call.
    app::runStartUp(0);
    EXPECT_TRUE(platform.keys.empty());
    EXPECT_EQ(filetest::readBytes(rad), radFile) << "the RAD file is left as it was";
    // The song is read back into a new desk, so the rows compared come from the saved file and not
    // from the import still in memory.
    useDesk();
    ASSERT_TRUE(files::loadModule(desk::doc().song, folder.file("tune.pis")).ok);
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 1, 0), (TrackRow{1, 3, 1, 0, 0}));
    EXPECT_EQ(song::readInstrument(desk::doc(), 1), ourPiano);
}

}  // namespace
