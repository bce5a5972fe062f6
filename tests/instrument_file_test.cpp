/*
 * Checks saving one instrument slot to a file and loading it back, on real files in a temporary
 * folder. Most tests put a known instrument into the desk's document, call the save or load, then
 * compare the file's bytes or the slot's values. The failure tests also check that a refused load
 * leaves the slot as it was and a failed save leaves the old file. A hook shared by the whole
 * program stands in for a full disk, so the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "editors/instrument/instrument_file.h"
#include "editors/desk/desk.h"
#include "files/byte_file.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

namespace {

using filetest::Bytes;

constexpr tables::Instrument sample{0x31, 0x12, 0x4F, 0x00, 0xF2, 0xE3, 0x74, 0x56, 0x03, 0x01, 0x0E};

class InstrumentFileTest : public testenv::TrackerTest {
protected:
    void TearDown() override {
        // The hook is global and outlives the test, even one that stops at a failed ASSERT; left
        // set, it would make later saves fail.
        files::testing::beforeRename = nullptr;
        TrackerTest::TearDown();
    }
    // Must stay declared before path, whose initializer calls it: members are initialized in
    // declaration order.
    filetest::TempFolder folder{::testing::TempDir()};
    std::string path = folder.file("bell.ins");
};

Bytes asBytes(const tables::Instrument& values) {
    Bytes bytes;
    for (int32_t v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

TEST_F(InstrumentFileTest, SavesElevenBytesAndLoadsThemIntoAnotherSlot) {
    song::writeInstrument(desk::doc(), 4, sample);
    ASSERT_TRUE(instreditor::saveInstrumentFile(path, 4).ok);
    EXPECT_EQ(filetest::readBytes(path), asBytes(sample));

    ASSERT_TRUE(instreditor::loadInstrumentFile(path, 9).ok);
    EXPECT_EQ(song::readInstrument(desk::doc(), 9), sample);
    EXPECT_EQ(song::readInstrument(desk::doc(), 4), sample);
}

TEST_F(InstrumentFileTest, ValuesAboveAByteKeepTheirLowEightBits) {
    tables::Instrument wide = sample;
    wide[10] = 0x1FF;  // feedback FF with connection 1
    song::writeInstrument(desk::doc(), 1, wide);
    ASSERT_TRUE(instreditor::saveInstrumentFile(path, 1).ok);
    const Bytes file = filetest::readBytes(path);
    ASSERT_EQ(file.size(), 11u);
    // Only the bits above the eighth go: 1FF becomes FF. Bits 4 to 7 stay, though packing the
    // editor's fields would leave 0F.
    EXPECT_EQ(file[10], 0xFF);
}

TEST_F(InstrumentFileTest, FileEqualsTheInstrumentsRecordInAModule) {
    song::writeInstrument(desk::doc(), 17, sample);
    // The module has to use instrument 17 in a track; the size check below counts on exactly one
    // track and one instrument.
    song::setTrackValue(desk::doc().song, song::trackIndex(0, 5, song::fieldInstrument), 17);
    const std::string module = folder.file("song.pis");
    ASSERT_TRUE(files::saveModule(desk::doc().song, module).ok);
    ASSERT_TRUE(instreditor::saveInstrumentFile(path, 17).ok);

    const Bytes moduleBytes = filetest::readBytes(module);
    // One track, one instrument, one position: its record sits before the marker.
    ASSERT_EQ(moduleBytes.size(), 7u + 193 + 12 + 9);
    // Skips the four marker bytes at the end and takes the eleven before them, bytes 206 to 216 of
    // 221. The size is asserted first because another layout would shift this slice.
    const Bytes record(moduleBytes.end() - 4 - 11, moduleBytes.end() - 4);
    EXPECT_EQ(filetest::readBytes(path), record);
}

// What the file holds decides, not its name: only exactly eleven bytes are
// an instrument of ours.
TEST_F(InstrumentFileTest, OnlyElevenByteFilesAreOurInstruments) {
    const struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"empty", {}},
        {"five bytes", {1, 2, 3, 4, 5}},
        {"twelve bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"a whole module", Bytes(209, 0xC0)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so a load that wrongly changed the slot fails its own case
        // and not the next.
        song::writeInstrument(desk::doc(), 3, sample);
        filetest::writeBytes(path, c.file);
        const files::FileResult result = instreditor::loadInstrumentFile(path, 3);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "neither an instrument, SBI nor a bank file");
        EXPECT_EQ(song::readInstrument(desk::doc(), 3), sample);
    }
    const Bytes eleven{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    filetest::writeBytes(path, eleven);
    ASSERT_TRUE(instreditor::loadInstrumentFile(path, 3).ok);
    EXPECT_EQ(song::readInstrument(desk::doc(), 3), (tables::Instrument{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(InstrumentFileTest, FileThatCannotBeReadLeavesTheInstrumentAlone) {
    song::writeInstrument(desk::doc(), 3, sample);
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder.file("missing.ins"), ENOENT}, {folder.path().string(), EISDIR}};
    // The reason must be the system's own text for the error, not the one for an unknown format,
    // so a reader can tell an unreadable file from a wrong one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = instreditor::loadInstrumentFile(c.path, 3);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, std::strerror(c.error));
        EXPECT_EQ(song::readInstrument(desk::doc(), 3), sample);
    }
}

TEST_F(InstrumentFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const Bytes old{9, 9, 9};
    filetest::writeBytes(path, old);
    song::writeInstrument(desk::doc(), 2, sample);
    // The returned error number counts as a failure just before the new file would replace the old
    // one.
    files::testing::beforeRename = [](const std::string&) { return ENOSPC; };
    const auto result = instreditor::saveInstrumentFile(path, 2);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, std::strerror(ENOSPC));
    EXPECT_EQ(filetest::readBytes(path), old);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"bell.ins"});

    // The hook is still set, yet ENOENT is expected: without its folder the save has to fail
    // before it gets as far as the hook.
    const auto intoFolder = instreditor::saveInstrumentFile(folder.file("none/bell.ins"), 2);
    EXPECT_FALSE(intoFolder.ok);
    EXPECT_EQ(intoFolder.reason, std::strerror(ENOENT));
}

TEST_F(InstrumentFileTest, SlotOutsideTheBankIsRefused) {
    filetest::writeBytes(path, asBytes(sample));
    // Slots count from 1, so 0 is refused like 33 and -1. The file is a valid instrument, which
    // leaves the slot as the only cause.
    for (const int32_t slot : {0, 33, -1}) {
        EXPECT_FALSE(instreditor::loadInstrumentFile(path, slot).ok) << slot;
        EXPECT_FALSE(instreditor::saveInstrumentFile(path, slot).ok) << slot;
    }
    EXPECT_EQ(song::readInstrument(desk::doc(), 0), tables::Instrument{});
    EXPECT_EQ(filetest::readBytes(path), asBytes(sample));
}

}  // namespace
