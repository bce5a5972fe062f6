// The file dialog of tracker as a user meets it: it asks before saving over
// a file, and it opens where the user works (the working folder, then the
// folder of the last file chosen), so a bare file name is enough.
#include <filesystem>
#include <fstream>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr char dialogTitle[] = "Choose Path";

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

class DialogTest : public ProgramTest {
protected:
    // The dialog window once it has the focus and has finished drawing; ""
    // (with a failure) if it does not get there.
    std::string settledDialog() {
        const std::string dialog = waitForWindowNamed(dialogTitle);
        if (dialog.empty()) return {};
        if (!waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus")) return {};
        if (!settled(dialog)) return {};
        return dialog;
    }
    // Waits until the window's picture stays the same over a few captures.
    bool settled(const std::string& id) {
        RgbImage last;
        int sameInARow = 0;
        return waitUntil(
            [&] {
                std::string error;
                RgbImage now = captureWindow(desktop, id, error);
                if (now.pixels.empty()) return false;
                sameInARow = now.pixels == last.pixels ? sameInARow + 1 : 0;
                last = std::move(now);
                return sameInARow >= 2;
            },
            "window " + id + " to finish drawing");
    }
    // Saving: the name field has the focus when the dialog opens.
    void saveAs(const std::string& name) {
        keys({"F5"});
        const std::string dialog = settledDialog();
        ASSERT_FALSE(dialog.empty());
        type(name);
        ASSERT_TRUE(settled(dialog));
        keys({"Return"});
    }
    // Loading: ctrl+l opens the location field first.
    void load(const std::string& name) {
        keys({"F4"});
        const std::string dialog = settledDialog();
        ASSERT_FALSE(dialog.empty());
        ASSERT_NO_FATAL_FAILURE(enterPathInDialog(dialog, name));
    }
    bool dialogClosed() {
        return waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close");
    }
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

    ASSERT_NO_FATAL_FAILURE(saveAs("existing.pis"));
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
    type("ys");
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
    ASSERT_NO_FATAL_FAILURE(load("first.pis"));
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
    ASSERT_NO_FATAL_FAILURE(saveAs("sub/second.pis"));
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(workPath("sub/second.pis")); }, "sub/second.pis saved"));

    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(noNotesShown, "the song zapped"));
    ASSERT_NO_FATAL_FAILURE(load("second.pis"));
    ASSERT_TRUE(waitForScreen([](const CellPicture& p) { return noteAt(p, 28, "D-2"); }, "second.pis loaded from sub"));
}

}  // namespace
}  // namespace e2e
