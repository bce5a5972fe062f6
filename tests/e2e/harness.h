#pragma once
// Fixture for the end-to-end scenarios: every test gets its own X desktop
// and working directory, starts one of the built programs in it, drives it
// with key presses and reads its window back as 80x50 cells.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/cell_reader.h"
#include "tests/e2e/desktop.h"

namespace e2e {

enum class Program { tracker, trackerPrompt };

constexpr Millis screenDeadline(15000);
constexpr Millis exitDeadline(15000);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program in the working directory, waits until its window
    // shows the pattern editor and gives that window the focus.
    // `audioFile`: where the audio stream goes (the disk driver); "" for none.
    // `args` follow the program's path; `env` adds to the desktop's.
    void launch(Program which, const std::string& audioFile = "", const std::vector<std::string>& args = {},
                const Env& env = {});

    // One press each, in order, by xdotool key name ("F5", "shift+Down").
    void keys(std::initializer_list<std::string> names);
    // Characters as typed text ("song.pis"), on the keys of the display's layout:
    // US unless a test switches it, so the note C of the lower row is "z".
    void type(const std::string& text);

    // Reads the program's window; finds it again when it is missing.
    CellPicture capture();
    // The visible window of the program that can hold the picture.
    bool findWindow();
    // Captures until `ready` holds and returns that picture; records a
    // failure showing the last picture when the deadline passes first.
    std::optional<CellPicture> waitForScreen(const std::function<bool(const CellPicture&)>& ready,
                                             const std::string& what, Millis deadline = screenDeadline);
    // Captures for `span` and records a failure if `steady` stops holding.
    bool holdsFor(const std::function<bool(const CellPicture&)>& steady, const std::string& what, Millis span);
    // Polls `ready` (no picture) with the same failure handling.
    bool waitUntil(const std::function<bool()>& ready, const std::string& what, Millis deadline = screenDeadline);
    // In the file dialog: opens the location field, types `path`, confirms.
    void enterPathInDialog(const std::string& dialog, const std::string& path);
    // Id of a visible window with this title; "" (and a failure) if none appears.
    std::string waitForWindowNamed(const std::string& name, Millis deadline = screenDeadline);

    std::optional<int> waitForExit(Millis deadline = exitDeadline);
    std::string workPath(const std::string& name) const { return workDir + "/" + name; }
    std::string programLog() const;

    Desktop desktop;
    std::string rootDir;  // everything of this test: work/, home/, logs/
    std::string workDir;  // the program's working directory
    pid_t program = -1;
    std::string window;  // the program's window id
};

// Text predicate for waitForScreen.
std::function<bool(const CellPicture&)> showsText(int x, int y, const std::string& text);

std::string readFile(const std::string& path);

}  // namespace e2e
