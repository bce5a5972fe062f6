/*
 * Runs a Windows build of the tracker under Wine on the desktop that ProgramTest provides, and
 * works out where that build keeps its files in the Wine prefix. SetUp takes the build and prefix
 * from the environment and adds Wine's settings to desktop.env, which launchWindows and runWine
 * then pass on, so it has to come first. The Windows and Linux launches share the program and
 * window members. TearDown stops the program before it shuts down Wine's server, and the base
 * fixture goes last.
 */
#include "tests/wine_e2e/wine_harness.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The third argument of text matches the literal's length, 31 and 14 here, so a changed title
// needs a changed count or the comparison can't succeed.
bool mainScreenShown(const CellPicture& p) {
    return p.text(14, 0, 31) == ".-* CURSE OF THE JADE HYDRA *-." && p.text(59, 3, 14) == "Pattern Editor";
}

}  // namespace

void WineTest::SetUp() {
    winBuild = environment("TRACKER_WIN_BUILD");
    prefix = environment("WINEPREFIX");
    ASSERT_FALSE(winBuild.empty()) << "TRACKER_WIN_BUILD names no Windows build (run scripts/wine-e2e.sh)";
    programFolder = winBuild;
    ASSERT_FALSE(prefix.empty()) << "WINEPREFIX names no Wine prefix (run scripts/wine-e2e.sh)";
    ASSERT_TRUE(fs::exists(prefix + "/system.reg")) << "no Wine prefix in " << prefix;
    // A fatal failure in the base SetUp only returns from that function; the macro makes this one
    // return too, before rootDir and desktop are used.
    ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
    // Wine's sound goes to ALSA's null device: a device that takes every
    // write, on a machine without a sound card.
    std::ofstream(rootDir + "/home/.asoundrc") << "pcm.!default { type null }\n";
    // Copies left by an earlier scenario would be offered on the status line.
    std::error_code error;
    fs::remove_all(recoveryFolder(), error);
    // UTF-8 arguments reach the program as the same Unicode names.
    desktop.env = withOverrides(desktop.env, {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                              "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEARCH=win64", "LC_ALL=C.UTF-8"});
}

void WineTest::TearDown() {
    stop(program);
    program = -1;
    // The next scenario's Wine processes start on its own display.
    if (!prefix.empty() && !desktop.env.empty()) {
        // -k only asks the server to end, -w waits until it has. GoogleTest calls TearDown even
        // after a failed SetUp, hence the guard on values that may still be empty.
        runWine({"wineserver", "-k"}, Millis(30000));
        runWine({"wineserver", "-w"}, Millis(30000));
    }
    ProgramTest::TearDown();
}

CommandResult WineTest::runWine(const std::vector<std::string>& argv, Millis deadline) {
    return runCommand(argv, desktop.env, deadline);
}

// Failures are EXPECTs because ASSERT can't return from a non-void function; the caller gets -1
// instead. The time runs from before the spawn to the start screen, without the focus step.
Millis WineTest::launchWindows(WindowsProgram which, const std::vector<std::string>& args) {
    const std::string exe = programFolder + (which == WindowsProgram::tracker ? "/tracker.exe" : "/tracker_prompt.exe");
    EXPECT_TRUE(fs::exists(exe)) << exe;
    SpawnOptions options;
    options.workDir = workDir;
    options.logPath = desktop.logDir + "/program.log";
    options.env = desktop.env;
    std::vector<std::string> argv{"wine", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    // The failure message and the focus step read window after the wait, so no earlier program's
    // window may linger in it.
    window.clear();
    const auto start = Clock::now();
    program = spawn(argv, options);
    EXPECT_GT(program, 0) << "could not start wine";
    if (program <= 0) return Millis(-1);
    const auto shown = waitForScreen(mainScreenShown, "the start screen under Wine", wineScreenDeadline);
    const auto took = std::chrono::duration_cast<Millis>(Clock::now() - start);
    EXPECT_TRUE(shown.has_value()) << "window " << (window.empty() ? "not found" : window);
    if (!shown) return Millis(-1);
    runX(desktop, {"xdotool", "windowactivate", "--sync", window});
    waitUntil([&] { return activeWindow(desktop) == window; }, "the program's window to take the focus");
    return took;
}

std::optional<CellPicture> WineTest::linuxStartScreen() {
    launch(Program::trackerPrompt);
    if (HasFatalFailure()) return std::nullopt;
    auto picture = waitForScreen(
        [](const CellPicture& s) { return s.text(0, 47, 10) == "Octave: 02" && s.text(0, 48, 10) == "Instr.: 01"; },
        "the Linux program's octave and instrument lines");
    keys({"Escape"});
    const auto status = waitForExit();
    EXPECT_TRUE(status.has_value() && *status == 0) << "the Linux program did not end with status 0 on Esc";
    program = -1;
    window.clear();
    return picture;
}

// Expects an absolute path: /tmp/a.txt becomes Z:\tmp\a.txt.
std::string WineTest::windowsPath(const std::string& linuxPath) {
    std::string path = "Z:" + linuxPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string WineTest::recoveryFolder() const {
    // Wine names the Windows user after the Linux one.
    std::string user = environment("USER");
    if (user.empty()) user = environment("LOGNAME");
    std::error_code error;
    for (const auto& e : fs::directory_iterator(prefix + "/drive_c/users", error)) {
        const std::string name = e.path().filename().string();
        // With neither USER nor LOGNAME set, the first folder other than Public is taken.
        if (name == user || (user.empty() && name != "Public")) return e.path().string() + "/AppData/Local/tracker";
    }
    return prefix + "/drive_c/users/" + user + "/AppData/Local/tracker";
}

std::string WineTest::documentsFolder() const {
    const std::string local = recoveryFolder();
    // Cuts at the last /AppData/, so /p/drive_c/users/ann/AppData/Local/tracker gives
    // /p/drive_c/users/ann/Documents.
    return local.substr(0, local.rfind("/AppData/")) + "/Documents";
}

std::vector<std::string> WineTest::recoveryCopies() const {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder gives an empty list. Directory order is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(recoveryFolder(), error)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace e2e
