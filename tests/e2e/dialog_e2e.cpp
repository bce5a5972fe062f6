// The file dialog of tracker as a user meets it: it asks before saving over
// a file, and it opens where the user works (the working folder, then the
// folder of the last file chosen), so a bare file name is enough.
#include <filesystem>
#include <fstream>

#include "tests/e2e/dialog_steps.h"

namespace e2e {
namespace {

bool noteAt(const CellPicture& p, int screenRow, const std::string& note) {
    return p.text(3, screenRow, 6) == note + " 01";
}

bool noNotesShown(const CellPicture& p) {
    for (int y = 12; y < 44; ++y) {
        const std::string note = p.text(3, y, 3);
        if (note != "..." && note != "   ") return false;
    }
    return true;
}

class DialogTest : public DialogSteps {
protected:
    // A window of the program that is neither its own window nor the dialog.
    std::string otherWindow(const std::string& dialog) {
        for (const auto& id : visibleWindowsOf(desktop, program))
            if (id != window && id != dialog) return id;
        return {};
    }
};

TEST_F(DialogTest, SavingOverAnExistingFileAsksFirst) {
    const std::string path = workPath("existing.pis");
    const std::string before = "not a module yet";
    std::ofstream(path) << before;
    ASSERT_NO_FATAL_FAILURE(launch(Program::tracker));

    ASSERT_NO_FATAL_FAILURE(saveInDialog("existing.pis"));
    const std::string dialog = waitForWindowNamed(dialogTitle);
    std::string question;
    ASSERT_TRUE(waitUntil([&] { return !(question = otherWindow(dialog)).empty(); }, "the question about replacing"));
    EXPECT_EQ(readFile(path), before);

    // Not replacing: back in the dialog, the file as it was.
    ASSERT_TRUE(settled(question));
    keys({"Escape"});
    ASSERT_TRUE(waitUntil([&] { return otherWindow(dialog).empty(); }, "the question to close"));
    EXPECT_FALSE(visibleWindowsNamed(desktop, dialogTitle).empty()) << "the dialog stays open";
    EXPECT_EQ(readFile(path), before);

    // Asked again, and replaced.
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to have the focus again"));
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return !(question = otherWindow(dialog)).empty(); }, "the question again"));
    ASSERT_TRUE(settled(question));
    keys({"alt+r"});
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(waitUntil([&] { return readFile(path) != before; }, "the file replaced"));
    const std::string saved = readFile(path);
    EXPECT_EQ(saved.substr(saved.size() - 4), "K.W.") << "a module";
}

TEST_F(DialogTest, OpensInTheWorkingFolderThenInTheFolderOfTheLastFile) {
    // A module in the working folder, saved through the typed prompt.
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("zs");
    ASSERT_TRUE(waitForScreen(showsText(0, 28, "02"), "two notes entered"));
    keys({"F5"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Save to file:"), "the save prompt"));
    type("first.pis");
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(workPath("first.pis")); }, "first.pis saved"));
    keys({"Escape"});
    ASSERT_EQ(waitForExit().value_or(-1), 0);
    std::filesystem::create_directory(workPath("sub"));

    // The first dialog shows the working folder: the bare name loads it.
    ASSERT_NO_FATAL_FAILURE(launch(Program::tracker));
    ASSERT_NO_FATAL_FAILURE(loadInDialog("first.pis"));
    ASSERT_TRUE(waitForScreen([](const CellPicture& p) { return noteAt(p, 28, "C-2") && noteAt(p, 29, "C#2"); },
                              "first.pis loaded"));

    // Saved into a folder below it: the next dialog opens there.
    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(noNotesShown, "the song zapped"));
    type("x");
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& p) {
            for (int y = 12; y < 44; ++y)
                if (noteAt(p, y, "D-2")) return true;
            return false;
        },
        "the new note"));
    ASSERT_NO_FATAL_FAILURE(saveInDialog("sub/second.pis"));
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(workPath("sub/second.pis")); }, "sub/second.pis saved"));

    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(noNotesShown, "the song zapped"));
    ASSERT_NO_FATAL_FAILURE(loadInDialog("second.pis"));
    ASSERT_TRUE(waitForScreen([](const CellPicture& p) { return noteAt(p, 28, "D-2"); }, "second.pis loaded from sub"));
}

// Keys typed into the program's window while the dialog is open (the user
// clicked back into it) are dropped when the dialog closes, not played into
// the song.
TEST_F(DialogTest, KeysTypedIntoTheWindowWhileTheDialogIsOpenAreDropped) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::tracker));
    keys({"F4"});
    const std::string dialog = settledDialog();
    ASSERT_FALSE(dialog.empty());
    ASSERT_EQ(runX(desktop, {"xdotool", "windowactivate", "--sync", window}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == window; }, "the program's window to take the focus"));
    keys({"Home", "w", "s", "ctrl+z"});  // two notes and an undo, were they played in
    ASSERT_EQ(runX(desktop, {"xdotool", "windowactivate", "--sync", dialog}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to have the focus again"));
    keys({"Escape"});
    ASSERT_TRUE(dialogClosed());

    // The first key after the dialog is the first the song gets: row 0.
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == window; }, "the program's window to be active"));
    type("z");  // C of the lower row, on the US layout the tests use
    ASSERT_TRUE(waitForScreen([](const CellPicture& p) { return p.text(0, 28, 2) == "01" && noteAt(p, 27, "C-2"); },
                              "C-2 in row 0 and the cursor on row 1"));
}

}  // namespace
}  // namespace e2e
