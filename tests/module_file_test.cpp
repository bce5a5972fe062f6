#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <functional>
#include <random>

#include "files/byte_file.h"
#include "editors/desk/desk.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "shell/song.h"
#include "app/startup.h"
#include "sound/player.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

using filetest::Bytes;

using Row = song::TrackRow;

void setRow(int32_t track, int32_t row, const Row& r) { song::writeTrackRow(desk::doc().song, track, row, r); }
Row rowAt(int32_t track, int32_t row) { return song::readTrackRow(desk::doc().song, track, row); }

void setOrder(int32_t position, std::array<int32_t, 9> tracks) {
    for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, position)].store(tracks[c]);
}

void setInstrument(int32_t slot, int32_t seed) {
    tables::Instrument values{};
    for (int32_t i = 0; i < 11; ++i) values[i] = (seed * 37 + i * 11) & 255;
    song::writeInstrument(desk::doc(), slot, values);
}

void append(Bytes& bytes, std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }
void appendRepeated(Bytes& bytes, size_t count, std::initializer_list<uint8_t> more) {
    for (size_t i = 0; i < count; ++i) append(bytes, more);
}
void appendMarker(Bytes& bytes) { append(bytes, {'K', '.', 'W', '.'}); }

// A song in every table, so a load that touches anything shows.
void makeBusySong() {
    desk::doc().song.songLength.store(3);
    setOrder(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    setOrder(1, {10, 10, 11, 12, 13, 14, 15, 16, 17});
    setOrder(2, {18, 19, 20, 21, 22, 23, 24, 25, 26});
    setOrder(7, {100, 101, 102, 103, 104, 105, 106, 107, 108});
    for (int32_t t = 0; t < song::trackCount; t += 3) setRow(t, t % 64, {t % 12, t % 8, t % 32, t % 16, t % 256});
    for (int32_t slot = 0; slot < song::instrumentSlots; ++slot) setInstrument(slot, slot + 1);
    desk::doc().shared.currentPosition.store(1);
    desk::doc().shared.currentRow.store(9);
    desk::doc().shared.speed.store(4);
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
    for (int32_t c = 0; c < 9; ++c) sound::programSlot(desk::player().voices, c, c + 1);
}

struct RejectCase {
    const char* name;
    Bytes bytes;
    std::string reason;
};

class ModuleFileTest : public testenv::TrackerTest {
protected:
    void TearDown() override {
        files::testing::beforeRename = nullptr;
        TrackerTest::TearDown();
    }
    Bytes saveAndRead() {
        const auto result = files::saveModule(desk::doc().song, path);
        EXPECT_TRUE(result.ok) << result.reason;
        return filetest::readBytes(path);
    }
    files::FileResult loadBytes(const Bytes& bytes) {
        filetest::writeBytes(path, bytes);
        return files::loadModule(desk::doc().song, path);
    }
    // Each file is refused with its reason, and the song stays as it was.
    void expectRefusedAndSongUntouched(const std::vector<RejectCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            useDesk();
            useDesk();
            makeBusySong();
            const auto before = filetest::snapshotSong();
            const auto result = loadBytes(c.bytes);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.reason, c.reason);
            EXPECT_EQ(filetest::snapshotSong(), before);
        }
    }

    filetest::TempFolder folder{::testing::TempDir()};
    std::string path = folder.file("song.pis");
};

TEST_F(ModuleFileTest, EmptyOnePositionSongIs209Bytes) {
    Bytes expected{0x01, 0x01, 0x00, 0x00};
    appendRepeated(expected, 9, {0x00});
    appendRepeated(expected, 64, {0xC0, 0x00, 0x00});
    appendMarker(expected);
    ASSERT_EQ(expected.size(), 209u);
    EXPECT_EQ(saveAndRead(), expected);
}

TEST_F(ModuleFileTest, StoresUsedTracksOnceAndEveryInstrumentTheirRowsName) {
    desk::doc().song.songLength.store(2);
    setOrder(0, {5, 5, 0, 0, 0, 0, 0, 0, 0});
    setOrder(1, {3, 5, 5, 5, 5, 5, 5, 5, 5});
    setOrder(2, {9, 9, 9, 9, 9, 9, 9, 9, 9});  // beyond the song: not stored
    setRow(0, 0, {11, 7, 31, 15, 255});
    setRow(3, 63, {12, 0, 2, 0, 0});          // an instrument without a note
    setRow(5, 3, {1, 4, 17, 10, 0x37});
    setRow(7, 0, {0, 3, 6, 0, 0});            // unused track: instrument 6 not stored
    setRow(9, 0, {0, 3, 4, 0, 0});            // track only beyond the song: neither
    for (int32_t slot = 1; slot <= 31; ++slot) setInstrument(slot, slot);

    Bytes expected{0x02, 0x03, 0x03, 0x00, 0x03, 0x05, 0x02, 0x11, 0x1F};
    append(expected, {5, 5, 0, 0, 0, 0, 0, 0, 0, 3, 5, 5, 5, 5, 5, 5, 5, 5});
    append(expected, {0xBF, 0xFF, 0xFF});  // track 0
    appendRepeated(expected, 63, {0xC0, 0x00, 0x00});
    appendRepeated(expected, 63, {0xC0, 0x00, 0x00});  // track 3
    append(expected, {0xC0, 0x20, 0x00});
    appendRepeated(expected, 3, {0xC0, 0x00, 0x00});  // track 5
    append(expected, {0x19, 0x1A, 0x37});
    appendRepeated(expected, 60, {0xC0, 0x00, 0x00});
    for (int32_t slot : {2, 17, 31})
        for (int32_t v : song::readInstrument(desk::doc(), slot)) expected.push_back(static_cast<uint8_t>(v));
    appendMarker(expected);
    ASSERT_EQ(expected.size(), 7u + 193 * 3 + 12 * 3 + 9 * 2);

    const auto before = filetest::snapshotSong();
    EXPECT_EQ(saveAndRead(), expected);
    EXPECT_EQ(filetest::snapshotSong(), before) << "a save changed the song";
}

// One row in track 0, saved, then loaded back into an emptied song.
struct PackingCase {
    const char* name;
    Row row;
    std::array<uint8_t, 3> bytes;
    Row loaded;
};

TEST_F(ModuleFileTest, RowPackingMasksEachFieldIntoItsBits) {
    const PackingCase cases[] = {
        {"empty row", {12, 0, 0, 0, 0}, {0xC0, 0x00, 0x00}, {12, 0, 0, 0, 0}},
        {"layout example", {1, 4, 17, 10, 0x37}, {0x19, 0x1A, 0x37}, {1, 4, 17, 10, 0x37}},
        {"every field at its top", {11, 7, 31, 15, 255}, {0xBF, 0xFF, 0xFF}, {11, 7, 31, 15, 255}},
        // Note entry reaches octave 9; the chip's block is 3 bits, so 8 and 9
        // already sound as 0 and 1. They must not spill into the note bits.
        {"octave 8", {0, 8, 0, 0, 0}, {0x00, 0x00, 0x00}, {0, 0, 0, 0, 0}},
        {"octave 9 with instrument 16", {0, 9, 16, 0, 0}, {0x03, 0x00, 0x00}, {0, 1, 16, 0, 0}},
        {"octave 9 without a note", {12, 9, 0, 0, 0}, {0xC2, 0x00, 0x00}, {12, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDesk();
        useDesk();
        setRow(0, 0, c.row);
        const Bytes file = saveAndRead();
        const size_t rowOffset = 4 + (c.row.instrument != 0 ? 1 : 0) + 9;
        ASSERT_GT(file.size(), rowOffset + 3);
        EXPECT_EQ(file[rowOffset], c.bytes[0]);
        EXPECT_EQ(file[rowOffset + 1], c.bytes[1]);
        EXPECT_EQ(file[rowOffset + 2], c.bytes[2]);

        setRow(0, 0, {5, 5, 5, 5, 5});
        ASSERT_TRUE(files::loadModule(desk::doc().song, path).ok);
        EXPECT_EQ(rowAt(0, 0), c.loaded);
    }
}

TEST_F(ModuleFileTest, ForeignNotesAboveTwelveLoadAsNoNoteKeepingTheOtherFields) {
    Bytes file{0x01, 0x01, 0x00, 0x00};
    appendRepeated(file, 9, {0x00});
    append(file, {0xD6, 0x00, 0x00});  // note 13, octave 3
    append(file, {0xE2, 0x1F, 0x40});  // note 14, octave 1, instrument 1, effect F, parameter 40
    append(file, {0xFF, 0xA5, 0x01});  // note 15, octave 7, instrument 26, effect 5, parameter 1
    appendRepeated(file, 61, {0xC0, 0x00, 0x00});
    appendMarker(file);
    ASSERT_TRUE(loadBytes(file).ok);
    EXPECT_EQ(rowAt(0, 0), (Row{12, 3, 0, 0, 0}));
    EXPECT_EQ(rowAt(0, 1), (Row{12, 1, 1, 15, 0x40}));
    EXPECT_EQ(rowAt(0, 2), (Row{12, 7, 26, 5, 1}));
    EXPECT_EQ(song::editCell(desk::doc(), 0, 2, song::fieldNote), 12);
}

// A song with every field in use, including tracks and instruments the
// order does not reach.
void makeRandomSong(std::mt19937& random, int32_t length) {
    auto pick = [&](int32_t top) { return static_cast<int32_t>(random() % (top + 1)); };
    desk::doc().song.songLength.store(length);
    for (int32_t p = 0; p < song::positionCount; ++p)
        for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store(pick(203));
    for (int32_t t = 0; t < song::trackCount; ++t)
        for (int32_t r = 0; r < 64; ++r) setRow(t, r, {pick(12), pick(7), pick(31), pick(15), pick(255)});
    for (int32_t slot = 0; slot < song::instrumentSlots; ++slot) setInstrument(slot, pick(1000));
}

TEST_F(ModuleFileTest, RoundTripKeepsWhatTheSongUsesAndClearsTheRest) {
    for (const int32_t length : {1, 37, 255, 256}) {
        SCOPED_TRACE(length);
        useDesk();
        useDesk();
        std::mt19937 random(length);
        makeRandomSong(random, length);
        // Fewer tracks, so that some stay unused.
        for (int32_t p = 0; p < length; ++p)
            for (int32_t c = 0; c < 9; ++c)
                desk::doc().song.orderTable[song::orderIndex(c, p)].store(desk::doc().song.orderTable[song::orderIndex(c, p)].load() % 150);
        const auto original = filetest::snapshotSong();
        std::vector<int32_t> order;
        for (const SharedInt& entry : desk::doc().song.orderTable) order.push_back(entry.load());
        std::array<bool, 204> used{};
        std::array<bool, 32> instrumentUsed{};
        for (int32_t p = 0; p < length; ++p)
            for (int32_t c = 0; c < 9; ++c) used[order[song::orderIndex(c, p)]] = true;
        std::vector<Row> rows;
        for (int32_t t = 0; t < 204; ++t)
            for (int32_t r = 0; r < 64; ++r) {
                rows.push_back(rowAt(t, r));
                if (used[t]) instrumentUsed[rows.back().instrument] = true;
            }
        std::vector<tables::Instrument> bank;
        for (int32_t slot = 0; slot < 33; ++slot) bank.push_back(song::readInstrument(desk::doc(), slot));

        const Bytes saved = saveAndRead();
        EXPECT_EQ(filetest::snapshotSong(), original) << "a save changed the song";
        EXPECT_EQ(saved[0], length & 255);
        const size_t trackCount = saved[1], instrumentCount = saved[2];
        EXPECT_EQ(saved.size(), 7 + 193 * trackCount + 12 * instrumentCount + 9 * static_cast<size_t>(length));

        // Load into a different song; positions past the end must keep its entries.
        useDesk();
        useDesk();
        for (int32_t c = 0; c < 9; ++c)
            for (int32_t p = 0; p < 256; ++p) desk::doc().song.orderTable[song::orderIndex(c, p)].store(200 + c % 4);
        setInstrument(0, 77);
        setInstrument(32, 78);
        const auto slot0 = song::readInstrument(desk::doc(), 0), clipboard = song::readInstrument(desk::doc(), 32);
        for (int32_t ch = 0; ch < song::channelCount; ++ch) sound::programSlot(desk::player().voices, ch, 4);
        ASSERT_TRUE(files::loadModule(desk::doc().song, path).ok);
        EXPECT_EQ(sound::heldInstrument(desk::player().voices, 0), 4) << "a load only fills the song tables";
        player::startFromTop(desk::player());

        EXPECT_EQ(desk::doc().song.songLength.load(), length);
        for (int32_t c = 0; c < 9; ++c)
            for (int32_t p = 0; p < 256; ++p)
                ASSERT_EQ(desk::doc().song.orderTable[song::orderIndex(c, p)].load(),
                          p < length ? order[song::orderIndex(c, p)] : 200 + c % 4)
                    << "channel " << c << " position " << p;
        for (int32_t t = 0; t < 204; ++t)
            for (int32_t r = 0; r < 64; ++r)
                ASSERT_EQ(rowAt(t, r), used[t] ? rows[t * 64 + r] : (Row{12, 0, 0, 0, 0}))
                    << "track " << t << " row " << r;
        for (int32_t slot = 1; slot <= 31; ++slot)
            EXPECT_EQ(song::readInstrument(desk::doc(), slot), instrumentUsed[slot] ? bank[slot] : tables::Instrument{})
                << "instrument " << slot;
        EXPECT_EQ(song::readInstrument(desk::doc(), 0), slot0);
        EXPECT_EQ(song::readInstrument(desk::doc(), 32), clipboard);
        for (int32_t ch = 0; ch < song::channelCount; ++ch) EXPECT_EQ(sound::heldInstrument(desk::player().voices, ch), -1);
        for (int32_t c = 0; c < 9; ++c)
            for (int32_t r = 0; r < 64; ++r)
                ASSERT_EQ(song::editCell(desk::doc(), c, r, song::fieldParam), rows[order[song::orderIndex(c, 0)] * 64 + r].param);

        // Saving the loaded song gives the same file.
        const std::string again = folder.file("again.pis");
        ASSERT_TRUE(files::saveModule(desk::doc().song, again).ok);
        EXPECT_EQ(filetest::readBytes(again), saved);
    }
}

TEST_F(ModuleFileTest, StartFromTopLoadsTheEditBufferOfPositionZero) {
    desk::doc().song.songLength.store(2);
    setOrder(0, {4, 4, 4, 4, 4, 4, 4, 4, 7});
    setRow(4, 10, {3, 3, 0, 0, 0x11});
    setRow(7, 10, {5, 5, 0, 0, 0x22});
    ASSERT_TRUE(files::saveModule(desk::doc().song, path).ok);
    useDesk();
    useDesk();
    desk::doc().shared.currentPosition.store(1);
    desk::doc().shared.currentRow.store(33);
    desk::doc().shared.speed.store(3);
    ASSERT_TRUE(files::loadModule(desk::doc().song, path).ok);
    player::startFromTop(desk::player());
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_EQ(desk::doc().shared.speed.load(), 6);
    EXPECT_EQ(song::editCell(desk::doc(), 0, 10, song::fieldParam), 0x11);
    EXPECT_EQ(song::editCell(desk::doc(), 8, 10, song::fieldParam), 0x22);
    EXPECT_EQ(desk::doc().currentTrackBase[8].load(), 7 * 320);
}

TEST_F(ModuleFileTest, RepeatedListEntriesAreFilledTwiceTheLaterDataWinning) {
    Bytes file{0x01, 0x02, 0x02, 0x06, 0x06, 0x03, 0x03};
    appendRepeated(file, 9, {0x06});
    append(file, {0x10, 0x00, 0x01});
    appendRepeated(file, 63, {0xC0, 0x00, 0x00});
    append(file, {0x20, 0x00, 0x02});
    appendRepeated(file, 63, {0xC0, 0x00, 0x00});
    appendRepeated(file, 11, {0x01});
    appendRepeated(file, 11, {0x02});
    ASSERT_TRUE(loadBytes(file).ok);
    EXPECT_EQ(rowAt(6, 0), (Row{2, 0, 0, 0, 2}));
    EXPECT_EQ(song::readInstrument(desk::doc(), 3), (tables::Instrument{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
}

Bytes lengthZeroWithBadLastEntry() {
    Bytes file{0x00, 0x01, 0x00, 0x00};
    appendRepeated(file, 255 * 9, {0x00});
    append(file, {0xFF});
    return file;
}

Bytes badEntryAtLastPosition() {
    Bytes file{0x02, 0x01, 0x00, 0x00};
    appendRepeated(file, 9 + 8, {0x00});
    append(file, {0xCC});
    appendRepeated(file, 64, {0xC0, 0x00, 0x00});
    appendMarker(file);
    return file;
}

TEST_F(ModuleFileTest, RejectedFileLeavesTheSongUntouched) {
    expectRefusedAndSongUntouched({
        {"empty file", {}, "the file is empty"},
        {"no tracks", {0x01, 0x00, 0x00, 0x00}, "bad track count 0"},
        {"205 tracks", {0x01, 0xCD, 0x00, 0x00}, "bad track count 205"},
        {"32 instruments", {0x01, 0x01, 0x20, 0x00}, "bad instrument count 32"},
        {"track 204 in the list", {0x01, 0x02, 0x00, 0x00, 0xCC}, "bad track number 204 in the list"},
        {"instrument 0 in the list", {0x01, 0x01, 0x02, 0x00, 0x01, 0x00}, "bad instrument number 0 in the list"},
        {"instrument 32 in the list", {0x01, 0x01, 0x01, 0x00, 0x20}, "bad instrument number 32 in the list"},
        {"order entry 204 at the last entry", badEntryAtLastPosition(), "bad track 204 at position 1, channel 8"},
        {"length 0 reaches position 255", lengthZeroWithBadLastEntry(), "bad track 255 at position 255, channel 0"},
    });
}

// What a register log's refusal says after the file's kind.
#ifdef _WIN32
const std::string logPlayedBy = ", not a song";
#else
const std::string logPlayedBy = "; tracker-render renders it";
#endif

// Opened as a song, a VGM, VGZ or DRO register log is named for what it is
// rather than for the bad counts its header makes.
TEST_F(ModuleFileTest, ARegisterLogIsRefusedAsWhatItIs) {
    Bytes vgm{'V', 'g', 'm', ' ', 0x7C, 0x01, 0, 0, 0x51, 0x01, 0, 0};
    Bytes dro{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
    // gzip's header reads as 31 positions, 139 tracks and 8 instruments;
    // the packed bytes after it soon name a track past 203.
    Bytes vgz{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xED, 0xFD};
    expectRefusedAndSongUntouched({
        {"VGM", vgm, "a VGM register log" + logPlayedBy},
        {"VGZ", vgz, "a VGZ register log" + logPlayedBy},
        {"DRO", dro, "a DRO register log" + logPlayedBy},
    });
}

// A song whose first bytes are gzip's magic (31 positions, 139 tracks, 8
// instruments) is a song: only a file the reader refuses is taken for a log.
TEST_F(ModuleFileTest, ASongThatStartsLikeGzipDataIsStillASong) {
    desk::doc().song.songLength.store(31);
    for (int32_t p = 0; p < 31; ++p)
        for (int32_t c = 0; c < 9; ++c) desk::doc().song.orderTable[song::orderIndex(c, p)].store((p * 9 + c) % 139);
    for (int32_t t = 0; t < 139; ++t) setRow(t, 0, {t % 12, 4, 1 + t % 8, 0, 0});
    for (int32_t n = 1; n <= 8; ++n) setInstrument(n, n);
    const Bytes file = saveAndRead();
    ASSERT_EQ(Bytes(file.begin(), file.begin() + 3), (Bytes{0x1F, 0x8B, 0x08}));
    const auto saved = filetest::snapshotSong();
    useDesk();
    useDesk();
    const auto result = files::loadModule(desk::doc().song, path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(filetest::snapshotSong(), saved);
}

TEST_F(ModuleFileTest, FileThatCannotBeReadLeavesTheSongUntouched) {
    makeBusySong();
    const auto before = filetest::snapshotSong();
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder.file("missing.pis"), ENOENT}, {folder.path().string(), EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = files::loadModule(desk::doc().song, c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, std::strerror(c.error));
        EXPECT_EQ(filetest::snapshotSong(), before);
    }
}

TEST_F(ModuleFileTest, StoredLengthZeroMeans256Positions) {
    Bytes file{0x00, 0x01, 0x00, 0x09};
    for (int32_t p = 0; p < 256; ++p) appendRepeated(file, 9, {0x09});
    ASSERT_TRUE(loadBytes(file).ok);
    EXPECT_EQ(desk::doc().song.songLength.load(), 256);
    EXPECT_EQ(desk::doc().song.orderTable[song::orderIndex(8, 255)].load(), 9);
}

// A cut file loads as if the missing bytes were zeros.
TEST_F(ModuleFileTest, TruncatedFileLoadsWithZerosForTheMissingBytes) {
    makeBusySong();
    const Bytes full = saveAndRead();
    const size_t tracks = full[1], instruments = full[2];
    const size_t orderStart = 3 + tracks + instruments;
    const size_t rowsStart = orderStart + 27;
    const size_t instrumentsStart = rowsStart + 192 * tracks;
    const size_t cuts[] = {1, 3, 4, orderStart + 5, rowsStart + 100, rowsStart + 101, instrumentsStart + 7,
                           full.size() - 4, full.size() - 1};
    for (const size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Bytes padded(full.begin(), full.begin() + cut);
        padded.resize(full.size(), 0);
        useDesk();
        useDesk();
        makeBusySong();
        const auto expectedResult = loadBytes(padded);
        const auto expected = filetest::snapshotSong();

        useDesk();
        useDesk();
        makeBusySong();
        const auto result = loadBytes(Bytes(full.begin(), full.begin() + cut));
        EXPECT_EQ(result.ok, expectedResult.ok);
        // Before the order table a cut leaves zeros in the lists: instrument 0 is rejected.
        EXPECT_EQ(result.ok, cut >= orderStart) << result.reason;
        EXPECT_EQ(filetest::snapshotSong(), expected);
    }
}

TEST_F(ModuleFileTest, CutInsideTheTrackDataGivesZeroRowsAndZeroInstruments) {
    setRow(0, 0, {1, 4, 17, 10, 0x37});
    setRow(0, 40, {1, 4, 17, 10, 0x37});
    setInstrument(17, 5);
    Bytes file = saveAndRead();
    const size_t rowsStart = 3 + 1 + 1 + 9;
    file.resize(rowsStart + 3 * 20 + 1);  // inside row 20
    useDesk();
    useDesk();
    setInstrument(17, 9);
    ASSERT_TRUE(loadBytes(file).ok);
    EXPECT_EQ(rowAt(0, 0), (Row{1, 4, 17, 10, 0x37}));
    EXPECT_EQ(rowAt(0, 19), (Row{12, 0, 0, 0, 0}));
    EXPECT_EQ(rowAt(0, 20), (Row{12, 0, 0, 0, 0}));  // A survived, B and C did not
    for (int32_t r = 21; r < 64; ++r) EXPECT_EQ(rowAt(0, r), (Row{0, 0, 0, 0, 0})) << r;
    EXPECT_EQ(song::readInstrument(desk::doc(), 17), tables::Instrument{});
}

TEST_F(ModuleFileTest, BytesAfterTheInstrumentDataMakeNoDifference) {
    makeBusySong();
    const Bytes full = saveAndRead();
    useDesk();
    useDesk();
    ASSERT_TRUE(files::loadModule(desk::doc().song, path).ok);
    const auto expected = filetest::snapshotSong();

    Bytes noMarker(full.begin(), full.end() - 4);
    Bytes otherMarker = noMarker;
    append(otherMarker, {'X', 'Y', 'Z', '!'});
    Bytes trailing = full;
    appendRepeated(trailing, 30000, {0xCC, 0xFF});
    for (const Bytes& variant : {noMarker, otherMarker, trailing}) {
        useDesk();
        useDesk();
        ASSERT_TRUE(loadBytes(variant).ok);
        EXPECT_EQ(filetest::snapshotSong(), expected);
    }
}

TEST_F(ModuleFileTest, FailureBeforeTheRenameKeepsTheOldFile) {
    const Bytes old{'o', 'l', 'd'};
    filetest::writeBytes(path, old);
    static std::string seenTemp;
    static Bytes seenBytes;
    files::testing::beforeRename = [](const std::string& temp) {
        seenTemp = temp;
        seenBytes = filetest::readBytes(temp);
        return EIO;
    };
    const auto result = files::saveModule(desk::doc().song, path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, std::strerror(EIO));
    EXPECT_EQ(filetest::readBytes(path), old);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
    // The new file was complete and sat beside the target.
    EXPECT_EQ(seenBytes.size(), 209u);
    EXPECT_EQ(std::filesystem::path(seenTemp).parent_path(), std::filesystem::path(path).parent_path()) << seenTemp;

    files::testing::beforeRename = nullptr;
    ASSERT_TRUE(files::saveModule(desk::doc().song, path).ok);
    EXPECT_EQ(filetest::readBytes(path), seenBytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
}

TEST_F(ModuleFileTest, SaveThatCannotBeWrittenReportsWhyAndLeavesNoFile) {
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder.file("no-such-folder/song.pis"), ENOENT}, {folder.path().string(), EISDIR}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = folder.entries();
        const auto result = files::saveModule(desk::doc().song, c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, c.error ? std::strerror(c.error) : "no file name");
        EXPECT_EQ(folder.entries(), before);
    }
}

// Permission bits and symbolic links as POSIX has them.
#ifndef _WIN32
TEST_F(ModuleFileTest, ReplacedFileKeepsItsPermissionsAndLinksStayLinks) {
    filetest::writeBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string link = folder.file("link.pis");
    ASSERT_EQ(symlink("song.pis", link.c_str()), 0);
    ASSERT_TRUE(files::saveModule(desk::doc().song, link).ok);

    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(filetest::readBytes(path).size(), 209u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.pis", "song.pis"}));
}
#endif

}  // namespace

namespace {

TEST_F(ModuleFileTest, FileEndingEarlyLoadsWithANotice) {
    std::vector<uint8_t> whole;
    song::writeTrackRow(desk::doc().song, 0, 3, {5, 4, 1, 0xC, 9});
    ASSERT_TRUE(files::encodeModule(desk::doc().song, whole).ok);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool notice;
    };
    const Case cases[] = {
        {"a whole file", whole, false},
        {"two bytes", {0x04, 0x08}, true},
        {"cut in the rows", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), true},
        {"only the end marker missing", std::vector<uint8_t>(whole.begin(), whole.end() - 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const files::FileResult result = files::loadModuleBytes(desk::doc().song, c.bytes);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.notice, c.notice ? "Loaded, but the file ends early" : "");
    }
}

}  // namespace

namespace {

// A save keeps the module's layout, so what no track of the order uses is
// lost: the result names it for the status line.
TEST_F(ModuleFileTest, SaveNamesWhatTheFileLeavesOut) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int32_t storedInstruments;
        std::string notice;
    };
    const Case cases[] = {
        {"everything used",
         [] {
             setRow(0, 0, {0, 3, 2, 0, 0});
             setInstrument(2, 2);
         },
         1, ""},
        {"two instruments",
         [] {
             setRow(0, 0, {0, 3, 2, 0, 0});
             setInstrument(2, 2);
             setInstrument(5, 5);
             setInstrument(7, 7);
         },
         1, "instruments 05, 07 not used by the song: not saved"},
        {"a track outside the order and the instrument only it uses",
         [] {
             setRow(0x0A, 5, {0, 3, 3, 0, 0});
             setInstrument(3, 3);
         },
         0, "track 0A and instrument 03 not used by the song: not saved"},
        {"an effect alone makes a track worth keeping", [] { setRow(0xCB, 63, {12, 0, 0, 0xF, 0}); }, 0,
         "track CB not used by the song: not saved"},
        {"too many to name",
         [] {
             for (int32_t slot = 2; slot <= 31; ++slot) setInstrument(slot, slot);
             setRow(1, 0, {0, 3, 0, 0, 0});
         },
         0, "1 track and 30 instruments not used: not saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDesk();
        useDesk();
        c.setUp();
        const auto result = files::saveModule(desk::doc().song, path);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.notice, c.notice);
        EXPECT_LE(result.notice.size(), 60u);
        const Bytes bytes = filetest::readBytes(path);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes[1], 1) << "only the track of the order is stored";
        EXPECT_EQ(bytes[2], c.storedInstruments);
    }
}

}  // namespace
