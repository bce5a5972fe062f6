// The extended vocabulary: key-off, the effects 4..A, 8, 9 and the new E
// commands, tempo; each stated as the register writes it makes tick by tick.
// And the classic vocabulary's promise: none of it changes a classic song.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/module_file.h"
#include "render/log_render.h"
#include "render/render.h"
#include "shell/song.h"
#include "shell/tables.h"
#include "sound/play_state.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/classic_streams.h"

namespace {

// The third argument of the register write, an int64_t, is left out here, so comparisons cover
// register, value and order only. Which tick a write belongs to is told by its place in play()'s
// result.
struct Write {
    int32_t reg, value;
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
};
// GoogleTest finds this hook by argument-dependent lookup, so it has to stay in the same namespace
// as Write. A failed comparison then shows, for example, B0=32 for the keyed-on A-4 instead of raw
// bytes.
void PrintTo(const Write& w, std::ostream* os) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X=%02X", static_cast<unsigned>(w.reg), static_cast<unsigned>(w.value));
    *os << text;
}
using Writes = std::vector<Write>;
using Row = song::TrackRow;

// Stands in for the sound chip and keeps the writes in the order they arrive. It never empties the
// list itself; play() does that before each tick.
class Recorder final : public sound::RegisterTarget {
public:
    void write(int32_t reg, int32_t value, int64_t) override { writes.push_back({reg, value}); }
    Writes writes;
};

// Total levels 16 (modulator) and 32 (carrier).
const tables::Instrument instrument1{0x01, 0x02, 16, 32, 0xF1, 0xF2, 0x31, 0x32, 0, 1, 0x06};
constexpr int32_t noteA = 9;
constexpr int32_t fnumA = 577;  // 0x241
constexpr int32_t octave = 4;
// B0 of A-4 keyed on, and released.
constexpr int32_t keyedOn = octave * 4 | 32 | fnumA >> 8;
// Differs from keyedOn in bit 5 alone: 16 | 32 | 2 is 0x32 keyed on, 16 | 2 is 0x12 released.
// Block and F-number stay, so the note can fade at its own pitch.
constexpr int32_t released = octave * 4 | fnumA >> 8;

// The F-number is split: its low byte goes to A0, its top two bits into the low bits of B0. Those
// two bits of key are cleared first, so key supplies only block and key-on. For 577 this gives
// A0=41, B0=32.
Writes pitch(int32_t fnum, int32_t key = keyedOn) { return {{0xA0, fnum & 255}, {0xB0, (key & ~3) | fnum >> 8}}; }
// From volume 63 up the instrument's own total levels are expected unscaled. Below that the
// numbers come from sound::levelFromVolume itself, so the cases pin down which volume is applied
// at which tick, not the scaling curve.
Writes levels(int32_t volume) {
    if (volume >= 63) return {{0x40, 16}, {0x43, 32}};
    return {{0x40, sound::levelFromVolume(16, volume, sound::setVolumeBase)},
            {0x43, sound::levelFromVolume(32, volume, sound::setVolumeBase)}};
}
// Joins writes of one tick in order. Order counts, because the vectors are compared element by
// element.
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// What a row with a new note and instrument 1 writes on channel 0 of a fresh player.
Writes freshNote() {
    // B0 is zeroed first, so the key-on at the end is a new 0-to-1 edge even when a note was
    // sounding.
    Writes w{{0xB0, 0}};
    // Same order as the first ten instrument values, modulator and carrier by turns; the eleventh
    // goes to C0 below.
    const int32_t regs[] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
    for (int32_t i = 0; i < 10; ++i) w.push_back({regs[i], instrument1[i]});
    w.push_back({0xC0, instrument1[10]});
    return w + pitch(fnumA);
}
// The same with Cxx on the row: the volume goes on before the note.
Writes freshNoteAt(int32_t volume) {
    Writes w = freshNote();
    // Takes off the A0 and B0 pair that pitch() appended, so the levels can go in before it. This
    // relies on pitch() returning exactly two writes and on freshNote() ending with them.
    w.resize(w.size() - 2);
    return w + levels(volume) + pitch(fnumA);
}

// Channel 0 plays the rows given; the other channels are empty.
class VocabularyTest : public ::testing::Test {
protected:
    // At position 0 channel c is given track 1 + c, so what rows() puts into track 1 is heard on
    // channel 0. Tests that need the classic vocabulary switch it back themselves.
    void SetUp() override {
        song::setVocabulary(doc.song, song::Vocabulary::extended);
        song::setInstrument(doc.song, 1, instrument1);
        for (int32_t c = 0; c < song::channelCount; ++c) doc.song.orderTable[song::orderIndex(c, 0)].store(1 + c);
    }
    // Writes only the rows given and leaves the rest of track 1 as it was, so a test that calls
    // this repeatedly must blank the track first. The tick counter starts one short of the speed,
    // for speed 3 at 2; from 0, empty ticks would come before row 0 and shift every expected list.
    void rows(const std::vector<Row>& rs, int32_t speed) {
        for (size_t r = 0; r < rs.size(); ++r) song::writeTrackRow(doc.song, 1, static_cast<int32_t>(r), rs[r]);
        player::rewind(p);
        player::prepareToPlay(p);
        doc.shared.speed.store(speed);
        p.state.tickCounter = speed - 1;  // the first tick reads row 0
    }
    // The writes of each of the next `ticks` ticks.
    std::vector<Writes> play(int32_t ticks) {
        std::vector<Writes> out;
        for (int32_t t = 0; t < ticks; ++t) {
            // Clearing before the tick keeps each entry to that tick's own writes and drops
            // anything recorded during setup. A silent tick yields an empty entry, not a missing
            // one.
            chip.writes.clear();
            player::playerTick(p);
            out.push_back(chip.writes);
        }
        return out;
    }

    song::Document doc;
    Recorder chip;
    // Built from doc and chip, so it must be declared after both: members are constructed in
    // declaration order.
    player::Player p{doc, chip};
};

constexpr Row note{noteA, octave, 1, 0, 0};
// Takes the row by value, so the shared note and keyOff constants stay unchanged.
Row withEffect(Row r, int32_t effect, int32_t param) {
    r.effect = effect;
    r.param = param;
    return r;
}
// An empty note cell needs song::noNote, because 0 is a real note; the 5xy case below uses note 0
// in octave 5 as its portamento target.
Row effectOnly(int32_t effect, int32_t param) { return {song::noNote, 0, 0, effect, param}; }
const Row keyOff{song::keyOffNote, 0, 0, 0, 0};

struct TickCase {
    const char* name;
    std::vector<Row> rows;
    int32_t speed;
    // The length also decides how many ticks are played, so trailing empty entries are checks that
    // nothing more is written.
    std::vector<Writes> ticks;  // from the first row's tick on
};

// The size check guards the indexing below. ASSERT leaves only this helper, and the caller carries
// on with its next case.
void expectTicks(const std::vector<Writes>& got, const TickCase& c) {
    ASSERT_EQ(got.size(), c.ticks.size()) << c.name;
    for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], c.ticks[t]) << c.name << ", tick " << t;
}

// Each case starts from a fresh player and lists the writes per tick. A row's first tick reads the
// row; slides, vibrato and tremolo move only on the later ticks, which is why their rows begin
// with no pitch or level change. The fine slides are the exception: E13 then E25 go 577 + 3 = 580
// and 580 - 5 = 575 on the first ticks.
TEST_F(VocabularyTest, EachCommandWritesTickByTick) {
    // Stands for a tick without writes. A volume slide that has reached its limit is expected to
    // write nothing more: from 3 by 2 it goes 1, then 0, then silence.
    const Writes none;
    // Vibrato numbers: a semitone above 577 is about 34 F-number steps, and 15/16 of that gives
    // the peak of 32. Speed 8 of 64 is an eighth of a wave per tick, so the offsets run 22, 32,
    // 22, 0, -22, -32. The 400 case shows the phase carrying over into the next row: after +22 and
    // +32 it goes on with +22 and 0. Tremolo follows the same wave with a peak of 15, around
    // volume 0x20, which is 32.
    const TickCase cases[] = {
        {"key-off at the row's first tick, block and F-number kept", {note, keyOff}, 2,
         {freshNote(), none, {{0xB0, released}}, none}},
        {"a slide after a key-off keeps the key-on bit clear", {note, withEffect(keyOff, 0x1, 4)}, 2,
         {freshNote(), none, {{0xB0, released}}, pitch(fnumA + 4, released)}},
        {"vibrato depth F: up to 15/16 of a semitone, speed 8 of 64 a tick", {withEffect(note, 0x4, 0x8F)}, 7,
         {freshNote(), pitch(fnumA + 22), pitch(fnumA + 32), pitch(fnumA + 22), pitch(fnumA), pitch(fnumA - 22),
          pitch(fnumA - 32)}},
        {"vibrato depth 0 swings nothing", {withEffect(note, 0x4, 0x80)}, 3,
         {freshNote(), pitch(fnumA), pitch(fnumA)}},
        {"vibrato speed 0 stands still", {withEffect(note, 0x4, 0x0F)}, 3,
         {freshNote(), pitch(fnumA), pitch(fnumA)}},
        {"400 goes on with the last speed and depth, then an empty row puts the pitch back",
         {withEffect(note, 0x4, 0x8F), effectOnly(0x4, 0x00), Row{}}, 3,
         {freshNote(), pitch(fnumA + 22), pitch(fnumA + 32), none, pitch(fnumA + 22), pitch(fnumA), pitch(fnumA),
          none, none}},
        {"volume slide down stops at 00", {withEffect(note, 0xC, 3), effectOnly(0xA, 0x02)}, 4,
         {freshNoteAt(3), none, none, none, none, levels(1), levels(0), none}},
        {"volume slide up stops at 3F, the instrument's own levels", {withEffect(note, 0xC, 60), effectOnly(0xA, 0x20)},
         3, {freshNoteAt(60), none, none, none, levels(62), levels(63), none}},
        {"tremolo depth F around volume 20", {withEffect(note, 0xC, 0x20), effectOnly(0x7, 0x8F)}, 7,
         {freshNoteAt(0x20), none, none, none, none, none, none, none, levels(0x20 + 10), levels(0x20 + 15),
          levels(0x20 + 10), levels(0x20), levels(0x20 - 10), levels(0x20 - 15)}},
        {"8xy: deep tremolo and vibrato", {effectOnly(0x8, 0x11), effectOnly(0x8, 0x01), effectOnly(0x8, 0x10),
                                           effectOnly(0x8, 0x00)}, 1,
         {{{0xBD, 0xC0}}, {{0xBD, 0x40}}, {{0xBD, 0x80}}, {{0xBD, 0x00}}}},
        {"fine slides once on the row's first tick", {withEffect(note, 0xE, 0x13), effectOnly(0xE, 0x25)}, 2,
         {freshNote() + pitch(fnumA + 3), none, pitch(fnumA - 2), none}},
        {"retrigger every 2 ticks", {withEffect(note, 0xE, 0x92)}, 5,
         {freshNote(), none, Writes{{0xB0, 0}} + pitch(fnumA), none, Writes{{0xB0, 0}} + pitch(fnumA)}},
        {"note cut at tick 2", {withEffect(note, 0xE, 0xC2)}, 4, {freshNote(), none, {{0xB0, released}}, none}},
        {"note cut at tick 0", {withEffect(note, 0xE, 0xC0)}, 2, {freshNote() + Writes{{0xB0, released}}, none}},
        {"a cut past the row's last tick never comes", {withEffect(note, 0xE, 0xC6), Row{}}, 6,
         {freshNote(), none, none, none, none, none, none, none, none, none, none, none}},
        {"note delay 3: the note starts at tick 3", {withEffect(note, 0xE, 0xD3)}, 5,
         {none, none, none, freshNote(), none}},
        {"a delay past the row's last tick never starts the note", {withEffect(note, 0xE, 0xD6), Row{}}, 6,
         {none, none, none, none, none, none, none, none, none, none, none, none}},
        {"a key-off delayed to tick 1", {note, withEffect(keyOff, 0xE, 0xD1)}, 2,
         {freshNote(), none, none, {{0xB0, released}}}},
        {"5xy: portamento on at the last 3xx speed, volume down", {note, Row{0, 5, 0, 0x3, 0x20}, effectOnly(0x5, 0x01)},
         2, {freshNote(), none, none, pitch(fnumA + 0x20), none, pitch(fnumA + 0x40) + levels(62)}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before rows(), which sets the tick counter in this state. Without it, effect
        // memory such as the last vibrato speed could leak from one case into the next.
        p.state = {};
        sound::resetVoices(p.voices);
        // Cases differ in length; without blanking, the four 8xy rows would still stand behind the
        // shorter cases that follow.
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) song::writeTrackRow(doc.song, 1, r, Row{});
        rows(c.rows, c.speed);
        expectTicks(play(static_cast<int32_t>(c.ticks.size())), c);
    }
}

TEST_F(VocabularyTest, PatternDelayHoldsTheRowAndItsEffects) {
    // EE1 asks for one repeat of the row, so it lasts 3 * (1 + 1) = 6 ticks.
    rows({withEffect(note, 0xE, 0xE1), effectOnly(0x1, 0x01)}, 3);
    // currentRow already names the row to be read next, so it is 1 while row 0 plays.
    std::vector<int32_t> rowsRead;
    for (int32_t t = 0; t < 8; ++t) {
        player::playerTick(p);
        rowsRead.push_back(doc.shared.currentRow.load());
    }
    // Row 0 lasts 6 ticks: row 1 is read on the seventh.
    EXPECT_EQ(rowsRead, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 2, 2}));
}

TEST_F(VocabularyTest, TempoChangesFromTheNextRow) {
    // With 2 ticks a row, 9BE (190) is read at tick 0 but shows from tick 2. 920 is read at tick 6
    // and shows from tick 8, so 32 itself is still accepted.
    rows({effectOnly(0x9, 0xBE), Row{}, effectOnly(0x9, 0x1F), effectOnly(0x9, 0x20)}, 2);
    std::vector<int32_t> tempos;
    for (int32_t t = 0; t < 10; ++t) {
        player::playerTick(p);
        tempos.push_back(doc.shared.tempo.load());
    }
    // 91F is below the lowest tempo and does nothing; 920 is 32 BPM.
    EXPECT_EQ(tempos, (std::vector<int32_t>{125, 125, 190, 190, 190, 190, 190, 190, 32, 32}));
}

// Ticks as long as the tempo makes them, in the render's frames and in a
// register log's units: 960 frames (882 VGM samples) at 125, 631.6 (580.3)
// at 190.
TEST_F(VocabularyTest, RenderAndLogsFollowTheTempo) {
    // Channel 1 sets speed 2 on row 0; channel 0 sets the tempo there and
    // keys a note on rows 0 to 2; row 3 ends the song.
    doc.song.orderTable[song::orderIndex(1, 0)].store(2);
    // A row holds one effect per channel, and channel 0 uses its own for the tempo, so the speed
    // has to come from channel 1.
    song::writeTrackRow(doc.song, 2, 0, withEffect(Row{}, 0xF, 2));
    song::writeTrackRow(doc.song, 1, 0, withEffect(note, 0x9, 190));
    song::writeTrackRow(doc.song, 1, 1, note);
    song::writeTrackRow(doc.song, 1, 2, note);
    song::writeTrackRow(doc.song, 1, 3, withEffect(Row{}, 0xF, 0x00));

    render::Request request;
    request.sound = false;
    std::vector<int64_t> frames;
    render::renderSong(doc.song, request, [](const int16_t*, int32_t) { return true; },
                       [&](const render::TickInfo& info) { frames.push_back(info.frames); });
    // Row 0 on tick 5 (speed 6 until then), row 1 on tick 7, the first at 190.
    ASSERT_GE(frames.size(), 9u);
    // Each value is the running total at the end of a tick. The fraction must carry over: two
    // ticks of 631.57 make 1263, while cutting each tick to 631 would give 1262.
    EXPECT_EQ(std::vector<int64_t>(frames.begin(), frames.begin() + 9),
              (std::vector<int64_t>{960, 1920, 2880, 3840, 4800, 5760, 6720, 6720 + 631, 6720 + 1263}));

    render::RegisterLog log;
    render::recordSong(doc.song, request, 44100, log);
    std::vector<int64_t> keyOns;
    // The key-on bit filters out the B0=0 that precedes every new note. Without vibrato or slides
    // in these rows, each write left is the start of a note.
    for (const render::LogWrite& w : log.writes)
        if (w.reg == 0xB0 && (w.value & 32) != 0) keyOns.push_back(w.time);
    // Here times are the starts of ticks, in units of 1/44100 second. The third note comes two
    // ticks of 580.26 after the second, 1160.5 cut to 1160.
    EXPECT_EQ(keyOns, (std::vector<int64_t>{5 * 882, 7 * 882, 7 * 882 + 1160}));
}

// --- The module file --------------------------------------------------------

song::Song extendedSong() {
    // Uses track 0, not the fixture's track 1. The tempo differs from the default and row 2 holds
    // a key-off, so a loader that loses either one is noticed.
    song::Song s;
    song::setVocabulary(s, song::Vocabulary::extended);
    s.tempo.store(150);
    song::setInstrument(s, 1, instrument1);
    song::writeTrackRow(s, 0, 0, withEffect(note, 0x4, 0x8F));
    song::writeTrackRow(s, 0, 1, effectOnly(0xA, 0x04));
    song::writeTrackRow(s, 0, 2, keyOff);
    song::writeTrackRow(s, 0, 3, withEffect(note, 0xE, 0xC3));
    song::writeTrackRow(s, 0, 4, withEffect(note, 0xE, 0xD2));
    return s;
}

// Reads the whole track, so stray data in the rows after the used ones also fails a comparison.
std::vector<song::TrackRow> track0(const song::Song& s) {
    std::vector<song::TrackRow> rows;
    for (int32_t r = 0; r < song::rowsPerTrack; ++r) rows.push_back(song::readTrackRow(s, 0, r));
    return rows;
}

TEST(ExtendedFile, SaysItsVocabularyAfterTheMarkerAndComesBackWhole) {
    const song::Song saved = extendedSong();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(files::encodeModule(saved, bytes).ok);
    // One position, one track, one instrument, then the marker and the trailer.
    ASSERT_EQ(bytes.size(), 209u + 12u + 5u);
    // The last nine bytes are the four of the marker, the four of the tag XVO1, and the tempo in a
    // single byte.
    EXPECT_EQ(std::string(bytes.end() - 9, bytes.end() - 1), "K.W.XVO1");
    EXPECT_EQ(bytes.back(), 150);

    song::Song loaded;
    ASSERT_TRUE(files::loadModuleBytes(loaded, bytes).ok);
    EXPECT_TRUE(song::speaksExtended(loaded));
    EXPECT_EQ(loaded.tempo.load(), 150);
    EXPECT_EQ(track0(loaded), track0(saved));
    std::vector<uint8_t> again;
    ASSERT_TRUE(files::encodeModule(loaded, again).ok);
    // Encoding the loaded song again must give identical bytes, which also covers data the checks
    // above don't look at.
    EXPECT_EQ(again, bytes);
}

// What a reader that stops at the marker sees, and a trailer that is not ours.
TEST(ExtendedFile, WithoutItsTrailerIsTheClassicSongWithoutKeyOffs) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(files::encodeModule(extendedSong(), bytes).ok);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    ASSERT_GT(bytes.size(), 9u);
    // Drops tag and tempo but leaves the marker as the last bytes.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 5);
    std::vector<uint8_t> otherTag = bytes;
    // The second byte from the end is the 1 of the tag, just before the tempo.
    otherTag.at(otherTag.size() - 2) = '2';
    std::vector<uint8_t> noMarker = bytes;
    // Ninth from the end is the marker's first byte. The tag after it stays intact, so this shows
    // that the tag alone isn't enough.
    noMarker.at(noMarker.size() - 9) = 'X';
    for (const Case& c : {Case{"trailer cut off", cut}, Case{"another tag", otherTag}, Case{"no marker", noMarker}}) {
        song::Song loaded;
        ASSERT_TRUE(files::loadModuleBytes(loaded, c.file).ok) << c.name;
        EXPECT_FALSE(song::speaksExtended(loaded)) << c.name;
        EXPECT_EQ(loaded.tempo.load(), song::defaultTempo) << c.name;
        std::vector<song::TrackRow> expected = track0(extendedSong());
        // Only the key-off is lost, turned into an empty note cell. Effects such as 48F keep their
        // numbers in the row, even though the song no longer speaks the extended vocabulary.
        expected[2].note = song::noNote;
        EXPECT_EQ(track0(loaded), expected) << c.name;
    }
}

TEST(ExtendedFile, ClassicFilesSaveByteForByte) {
    for (const char* name : {"/intro.pis", "/effects.pis"}) {
        const std::string path = std::string(TRACKER_EXAMPLES_DIR) + name;
        files::ByteReader file;
        ASSERT_TRUE(files::readWholeFile(path, 65536, file).ok) << name;
        song::Song song;
        ASSERT_TRUE(files::loadModuleBytes(song, file.bytes).ok) << name;
        EXPECT_FALSE(song::speaksExtended(song)) << name;
        std::vector<uint8_t> saved;
        ASSERT_TRUE(files::encodeModule(song, saved).ok) << name;
        // Byte equality also proves that no trailer is added to a classic song.
        EXPECT_EQ(saved, file.bytes) << name;
    }
}

// Saved, loaded back and rendered, the song plays as before saving; as a
// classic song the same rows play otherwise.
TEST(ExtendedFile, PlaysAfterLoadingAsBeforeSaving) {
    const song::Song saved = extendedSong();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(files::encodeModule(saved, bytes).ok);
    song::Song loaded;
    ASSERT_TRUE(files::loadModuleBytes(loaded, bytes).ok);
    // Rows and tempo come from the same copy and only the vocabulary is switched, so a different
    // hash must come from how the song is interpreted. It also shows that the hash notices the new
    // commands at all.
    song::Song classic = saved;
    song::setVocabulary(classic, song::Vocabulary::classic);
    const uint64_t before = classicstreams::streamHash(saved);
    EXPECT_EQ(classicstreams::streamHash(loaded), before);
    EXPECT_NE(classicstreams::streamHash(classic), before);
}

// A classic song's rows mean what they always did: the new commands and
// the key-off value change nothing.
TEST_F(VocabularyTest, ClassicSongIgnoresTheNewVocabulary) {
    song::setVocabulary(doc.song, song::Vocabulary::classic);
    // Seven rows of 2 ticks fill the 14 ticks played. Only the plain note on row 0 may write
    // anything.
    rows({withEffect(note, 0x4, 0x8F), keyOff, effectOnly(0x9, 0x40), effectOnly(0xE, 0xC1), effectOnly(0xE, 0xE3),
          effectOnly(0xA, 0x0F), effectOnly(0xE, 0x92)},
         2);
    const std::vector<Writes> ticks = play(14);
    EXPECT_EQ(ticks[0], freshNote());
    for (size_t t = 1; t < ticks.size(); ++t) EXPECT_TRUE(ticks[t].empty()) << "tick " << t;
    EXPECT_EQ(doc.shared.tempo.load(), song::defaultTempo);
    // The next row is 7, so EE3 held nothing; as a pattern delay it would have kept row 4 for 2 *
    // (1 + 3) = 8 ticks.
    EXPECT_EQ(doc.shared.currentRow.load(), 7);
}

// The register streams of the classic songs, as the player wrote them before
// the extended vocabulary came (each a hash of every tick, register and value).
constexpr uint64_t classicIntro = 18412023428570216768ull;
// These values are pinned, not computed here. A mismatch says that some write changed, or moved to
// another tick, but not which one.
constexpr uint64_t classicEffects = 12196422143588611703ull;
constexpr uint64_t classicBusy = 9468089282581062083ull;
constexpr uint64_t classicEveryNewCommand = 2044018820036858869ull;

// Two songs are read from disk and two are built in code, and all must match their pinned hashes.
TEST(ClassicStreams, AreThoseOfBefore) {
    const std::string dir = TRACKER_EXAMPLES_DIR;
    EXPECT_EQ(classicstreams::fileStreamHash(dir + "/intro.pis"), classicIntro);
    EXPECT_EQ(classicstreams::fileStreamHash(dir + "/effects.pis"), classicEffects);
    EXPECT_EQ(classicstreams::streamHash(bench::busySong()), classicBusy);
    EXPECT_EQ(classicstreams::streamHash(classicstreams::everyNewCommand()), classicEveryNewCommand);
}

}  // namespace
