#pragma once
// Fixture for the Windows programs end to end: the Linux scenarios' desktop
// and cell reading, with tracker.exe and tracker_prompt.exe of a Windows
// build run under Wine in a prefix made beforehand (scripts/wine-e2e.sh).
// The Linux tracker_prompt runs on the same desktop where a scenario
// compares the two.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

enum class WindowsProgram { tracker, trackerPrompt };

// Wine's first start in a test also starts its server and desktop process.
constexpr Millis wineScreenDeadline(60000);

class WineTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program under Wine in the working directory, waits until
    // its window shows the pattern editor and gives that window the focus.
    // Returns how long that took.
    Millis launchWindows(WindowsProgram which, const std::vector<std::string>& args = {});
    // The Linux program's main screen once it has started, then Esc.
    std::optional<CellPicture> linuxStartScreen();

    // How Wine names a Linux path: drive Z: is the root.
    static std::string windowsPath(const std::string& linuxPath);
    // %LOCALAPPDATA%\tracker in the prefix, where the recovery copies go.
    std::string recoveryFolder() const;
    // The recovery copies there, by name.
    std::vector<std::string> recoveryCopies() const;
    // The user's Documents in the prefix.
    std::string documentsFolder() const;
    // A command of Wine's (wineboot, wineserver) with the prefix and the desktop.
    CommandResult runWine(const std::vector<std::string>& argv, Millis deadline);

    std::string winBuild;       // the Windows build directory
    std::string programFolder;  // where launchWindows finds the programs: winBuild unless a test says
    std::string prefix;    // WINEPREFIX
};

}  // namespace e2e
