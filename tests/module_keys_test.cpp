/*
 * Feeds scripted keys to the pattern editor and compares the file on disk, the song in memory and
 * the text screen with what load and save should leave behind. Keys are only queued at first;
 * run() adds a closing Esc and starts the editor, which then works through the queue. Names are
 * typed on the bottom row, except in the dialog test, which takes full paths from a list of
 * prepared answers. Failed and cancelled prompts are checked by comparing snapshots taken before
 * and after.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "editors/pattern/pattern_editor.h"
#include "editors/desk/desk.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "app/startup.h"
#include "tests/support/test_env.h"

namespace {

using filetest::Bytes;

// F4 and F5 of the pattern editor with names typed on the bottom row; the
// names are relative, so each test runs inside a folder of its own.
class ModuleKeysTest : public testenv::TrackerTest {
protected:
    // The working directory belongs to the whole process, so the old one is recorded before the
    // switch and TearDown can go back to it. Mode 1 makes the keys ask for the name on the bottom
    // row.
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 1;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.path().string().c_str()), 0);
    }
    // Leaves the folder before the fixture's members are destroyed, so the process is no longer
    // standing in it when `folder` goes.
    void TearDown() override {
        EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        TrackerTest::TearDown();
    }
    // Queues the key, the characters of the name and Enter. No prompt opens until run() starts the
    // editor.
    void fileKey(int32_t key, const std::string& name) {
        platform.key(key);
        platform.type(name);
        platform.key(keys::enter);
    }
    // The Esc goes behind everything queued so far and ends the editor; without it the script
    // would have no end.
    int32_t run() {
        platform.key(keys::esc);
        return static_cast<int32_t>(patterneditor::runPatternEditor());
    }
    // Covers 60 columns of screen row 49, so an expected message has to be padded with spaces to
    // 60.
    std::string bottomRow() { return textAt(0, 49, 60); }
    std::string blankRow() { return std::string(60, ' '); }

    filetest::TempFolder folder{::testing::TempDir()};
    std::string previousFolder;
};

TEST_F(ModuleKeysTest, F5StoresTheEditBufferAndSavesTheSong) {
    platform.key('q');  // C, octave 3, instrument 1 into row 0 of channel 0
    fileKey(keys::f5, "tune.pis");
    const int32_t clearsBefore = platform.clearCalls;
    EXPECT_EQ(run(), 0);

    // The file adds up to 221 bytes: 5 at the head, 9 zeros, 64 rows of 3, 11 zeros for the
    // instrument and 4 closing letters. The typed note is the first row, 06 10 00; the 63 rows
    // after it are empty.
    Bytes expected{0x01, 0x01, 0x01, 0x00, 0x01};
    expected.insert(expected.end(), 9, 0x00);
    expected.insert(expected.end(), {0x06, 0x10, 0x00});
    for (int32_t r = 1; r < 64; ++r) expected.insert(expected.end(), {0xC0, 0x00, 0x00});
    expected.insert(expected.end(), 11, 0x00);
    expected.insert(expected.end(), {'K', '.', 'W', '.'});
    EXPECT_EQ(filetest::readBytes(folder.file("tune.pis")), expected);

    // One clear for the whole run: the screen is redrawn once after the prompt, which brings the
    // title back and wipes the typed name.
    EXPECT_EQ(platform.clearCalls, clearsBefore + 1);
    EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
    EXPECT_EQ(bottomRow(), blankRow());
}

TEST_F(ModuleKeysTest, F4LoadsTheFileAndStartsAtTheTop) {
    desk::doc().song.songLength.store(2);
    desk::doc().song.orderTable[song::orderIndex(0, 0)].store(7);
    song::setTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldNote), 1);
    song::setTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldOctave), 4);
    song::setTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldInstrument), 17);
    song::setTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldEffect), 10);
    song::setTrackValue(desk::doc().song, song::trackIndex(7, 0, song::fieldParam), 0x37);
    ASSERT_TRUE(files::saveModule(desk::doc().song, folder.file("in.pis")).ok);

    // A new desk drops the song built above, so the values checked below must have come from the
    // file.
    useDesk();
    useDesk();
    // Values a fresh start would not have, so that the reset to position 0, row 0 and speed 6 is
    // visible. Position 3 would also lie beyond the loaded song's two lines.
    desk::doc().shared.currentPosition.store(3);
    desk::doc().shared.currentRow.store(5);
    desk::doc().shared.speed.store(3);
    fileKey(keys::f4, "in.pis");
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(desk::doc().song.songLength.load(), 2);
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_EQ(desk::doc().shared.speed.load(), 6);
    EXPECT_EQ(song::editCell(desk::doc(), 0, 0, song::fieldParam), 0x37);
    // The cell in hex: note 1 is C#, octave 4, instrument 17 is 11, effect 10 is A, then the
    // parameter 37.
    EXPECT_EQ(textAt(3, 28, 10), "C#4 11 A37");
    EXPECT_EQ(textAt(11, 7, 2), "07");  // order view, position 0, channel 0
    EXPECT_EQ(bottomRow(), blankRow());
}

TEST_F(ModuleKeysTest, FailuresAreShownOnTheBottomRowAndChangeNothing) {
    std::filesystem::create_directory(folder.path() / "dir");
    const struct {
        const char* name;
        int32_t key;
        std::string fileName;
        // System errors are built with strerror because their wording depends on the C library.
        std::string message;
    } cases[] = {
        {"load of a missing file", keys::f4, "gone.pis", std::string("Load failed: ") + std::strerror(ENOENT)},
        {"load of a folder", keys::f4, "dir", std::string("Load failed: ") + std::strerror(EISDIR)},
        {"load of an empty file", keys::f4, "empty.pis", "Load failed: the file is empty"},
        {"save over a folder", keys::f5, "dir", std::string("Save failed: ") + std::strerror(EISDIR)},
        {"save into a missing folder", keys::f5, "none/a.pis", std::string("Save failed: ") + std::strerror(ENOENT)},
    };
    filetest::writeBytes(folder.file("empty.pis"), {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk::doc().song.songLength.store(4);
        desk::doc().shared.currentPosition.store(2);
        desk::doc().shared.currentRow.store(7);
        desk::doc().shared.speed.store(3);
        song::setTrackValue(desk::doc().song, song::trackIndex(0, 3, song::fieldParam), 0x42);
        // The bases choose the tracks that loadEditBuffer copies, so they come first. The buffer
        // must match the tracks: F5 stores it, and a stale one could overwrite the 0x42 and upset
        // the snapshot.
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
        const auto before = filetest::snapshotSong();
        // Comparing the folder's listing shows that a failed save leaves no new file behind.
        const auto entries = folder.entries();
        const int32_t clearsBefore = platform.clearCalls;

        fileKey(c.key, c.fileName);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(filetest::snapshotSong(), before);
        EXPECT_EQ(folder.entries(), entries);
        EXPECT_EQ(platform.clearCalls, clearsBefore + 1);
        // "Load failed: the file is empty" has 30 characters and gets 30 spaces. A message longer
        // than 60 would make the unsigned subtraction wrap.
        EXPECT_EQ(bottomRow(), c.message + std::string(60 - c.message.size(), ' '));
        for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(screen::attrAt(x, 49), 14) << "column " << x;
    }
}

TEST_F(ModuleKeysTest, CancelledPromptRedrawsAndTouchesNoFile) {
    for (const int32_t key : {keys::f4, keys::f5}) {
        SCOPED_TRACE(key);
        desk::doc().shared.currentRow.store(7);
        desk::doc().shared.speed.store(3);
        const auto before = filetest::snapshotSong();
        const int32_t clearsBefore = platform.clearCalls;
        platform.key(key);
        platform.type("x.pis");
        // This Esc closes the prompt; the one added by run() ends the editor.
        platform.key(keys::esc);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(filetest::snapshotSong(), before);
        EXPECT_TRUE(folder.entries().empty());
        EXPECT_EQ(platform.clearCalls, clearsBefore + 1);
        EXPECT_EQ(bottomRow(), blankRow());
    }
}

TEST_F(ModuleKeysTest, DialogPathSavesAndLoadsByFullPath) {
    files::fileNameMode = 0;
    const std::string path = folder.file("a folder/with a long name/song.pis");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    song::setTrackValue(desk::doc().song, song::trackIndex(0, 0, song::fieldParam), 0x99);
    song::loadEditBuffer(desk::doc());
    // One answer for each key, both the same path: F5 writes the file that F4 reads back.
    platform.dialogAnswers = {path, path};
    platform.key(keys::f5);
    platform.key(keys::f4);
    // Keys are counted from 0, so index 1 is the moment after F5 has saved and before F4 is read.
    platform.beforeKey = [](int32_t index) {
        if (index == 1) song::setSharedCell(desk::doc(), 0, 0, song::fieldParam, 0x11);  // an edit the load must undo
    };
    EXPECT_EQ(run(), 0);
    // 12 bytes fewer than the 221 of the F5 test: no instrument is used, which saves its 11 bytes
    // and one in the head.
    EXPECT_EQ(filetest::readBytes(path).size(), 209u);
    EXPECT_EQ(platform.dialogCalls, 2);
    EXPECT_EQ(song::getTrackValue(desk::doc().song, song::trackIndex(0, 0, song::fieldParam)), 0x99);
    EXPECT_EQ(song::editCell(desk::doc(), 0, 0, song::fieldParam), 0x99);
    EXPECT_EQ(bottomRow(), blankRow());
}

// The window's close button while a name is typed: the prompt goes on, and
// once it is done the program leaves as the button asked.
TEST_F(ModuleKeysTest, CloseButtonDuringThePromptIsActedOnAfterIt) {
    platform.key('y');
    platform.key(keys::f5);
    platform.type("a");
    platform.key(keys::windowClose);
    platform.type("b.pis");
    platform.key(keys::enter);
    platform.key(keys::esc);  // never read: the close ends the editor first
    EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
    // The key left over is the Esc, which proves that the close request ended the editor.
    EXPECT_EQ(platform.keys.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder.file("ab.pis")));
}

TEST_F(ModuleKeysTest, F5NamesTheInstrumentsItCouldNotSave) {
    song::writeInstrument(desk::doc(), 5, tables::Instrument{1, 2, 3});
    // Just the last of the eleven bytes is set, so an instrument counts as filled whichever byte
    // is not zero.
    song::writeInstrument(desk::doc(), 7, tables::Instrument{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    platform.key('y');
    fileKey(keys::f5, "tune.pis");
    EXPECT_EQ(run(), 0);
    const std::string message = "instruments 05, 07 not used by the song: not saved";
    EXPECT_EQ(bottomRow(), message + std::string(60 - message.size(), ' '));
}

}  // namespace
