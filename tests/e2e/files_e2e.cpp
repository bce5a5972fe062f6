// Saving and loading a module through both ways of naming the file: the
// typed prompt of tracker_prompt and the file dialog of tracker.
#include <sys/stat.h>

#include "tests/e2e/dialog_steps.h"

namespace e2e {
namespace {

using Files = DialogSteps;

constexpr size_t moduleSize = 221;  // 7 + 193 * 1 track + 12 * 1 instrument + 9 * 1 position

bool notesShownFrom(const CellPicture& p, int firstScreenRow) {
    return p.text(3, firstScreenRow, 6) == "C-2 01" && p.text(3, firstScreenRow + 1, 6) == "C#2 01" &&
           p.text(3, firstScreenRow + 2, 6) == "D-2 01";
}

// The song of three notes typed with y, s, x: one position, track 0 and
// instrument 1 (still all zeros) used.
void expectThreeNoteModule(const std::string& bytes) {
    ASSERT_EQ(bytes.size(), moduleSize);
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    struct Expect {
        size_t offset;
        uint8_t value;
        const char* what;
    };
    const Expect header[] = {
        {0, 1, "song length"},   {1, 1, "track count"},     {2, 1, "instrument count"}, {3, 0, "track list"},
        {4, 1, "instrument list"}, {5, 0, "order, channel 0"}, {13, 0, "order, channel 8"},
        {14, 0x04, "row 0: C, octave 2"},  {15, 0x10, "row 0: instrument 1"}, {16, 0, "row 0: parameter"},
        {17, 0x14, "row 1: C#, octave 2"}, {18, 0x10, "row 1: instrument 1"},
        {20, 0x24, "row 2: D, octave 2"},  {21, 0x10, "row 2: instrument 1"},
        {23, 0xC0, "row 3: no note"},      {24, 0, "row 3: no instrument"},
        {14 + 63 * 3, 0xC0, "row 63: no note"},
    };
    for (const auto& e : header) EXPECT_EQ(byte(e.offset), e.value) << e.what << " at offset " << e.offset;
    for (size_t i = 206; i < 217; ++i) EXPECT_EQ(byte(i), 0) << "instrument 1 value " << i - 206;
    EXPECT_EQ(bytes.substr(217), "K.W.");
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(Files, PromptSavesTheModuleAndLoadsItBackAfterZap) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, 28, "03"), "three notes entered"));

    keys({"F5"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Save to file:"), "the save prompt"));
    type("song.pis");
    ASSERT_TRUE(waitForScreen(showsText(14, 49, "song.pis"), "the typed name"));
    keys({"Return"});
    const auto saved = waitForScreen(
        [](const CellPicture& s) { return s.text(0, 49, 13) == "             " && notesShownFrom(s, 25); },
        "the main screen back after saving");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(waitUntil([&] { return fileSize(workPath("song.pis")) == static_cast<long>(moduleSize); },
                          "song.pis with " + std::to_string(moduleSize) + " bytes"))
        << "size " << fileSize(workPath("song.pis"));
    expectThreeNoteModule(readFile(workPath("song.pis")));

    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(3, 25, 6) == "... .." && s.text(3, 27, 6) == "... .."; },
        "the song zapped"));

    keys({"F4"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Load from file:"), "the load prompt"));
    type("song.pis");
    keys({"Return"});
    // Loading starts again at row 00.
    ASSERT_TRUE(waitForScreen([](const CellPicture& s) { return s.text(0, 28, 2) == "00" && notesShownFrom(s, 28); },
                              "the loaded notes from row 00"));
}

TEST_F(Files, DialogSavesAndCancelChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::tracker));
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, 28, "03"), "three notes entered"));
    const std::string path = workPath("dialog.pis");

    ASSERT_NO_FATAL_FAILURE(saveInDialog(path));
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(waitUntil([&] { return fileSize(path) == static_cast<long>(moduleSize); },
                          "the dialog's file with " + std::to_string(moduleSize) + " bytes"))
        << "size " << fileSize(path);
    const std::string saved = readFile(path);
    expectThreeNoteModule(saved);
    EXPECT_TRUE(waitUntil([&] { return activeWindow(desktop) == window; }, "the tracker window active again"));
    ASSERT_TRUE(waitForScreen([](const CellPicture& s) { return notesShownFrom(s, 25); }, "the notes after saving"));

    keys({"F4"});
    const std::string dialog = waitForWindowNamed(dialogTitle);
    ASSERT_FALSE(dialog.empty());
    keys({"Escape"});
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, "Choose Path").empty(); }, "the dialog to close"));
    EXPECT_TRUE(waitUntil([&] { return activeWindow(desktop) == window; }, "the tracker window active again"));
    // Cancelled: still on row 03 with the notes, and the file untouched.
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(0, 28, 2) == "03" && notesShownFrom(s, 25); },
        "the unchanged song after cancelling"));
    EXPECT_EQ(readFile(path), saved);
}

}  // namespace
}  // namespace e2e
