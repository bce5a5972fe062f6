#include "tests/e2e/harness.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Millis pollInterval(100);
constexpr Millis windowDeadline(20000);
// Between key events, so that each press and release arrives on its own.
constexpr int keyDelayMs = 60;

std::string programPath(Program which) {
    return which == Program::tracker ? TRACKER_PATH : TRACKER_PROMPT_PATH;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::function<bool(const CellPicture&)> showsText(int x, int y, const std::string& text) {
    return [=](const CellPicture& p) { return p.text(x, y, static_cast<int>(text.size())) == text; };
}

void ProgramTest::SetUp() {
    char pattern[] = "/tmp/tracker-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    rootDir = pattern;
    workDir = rootDir + "/work";
    std::filesystem::create_directory(workDir);
    std::string error;
    ASSERT_TRUE(startDesktop(desktop, rootDir, error)) << error;
}

void ProgramTest::TearDown() {
    if (HasFailure()) {
        std::cerr << "--- program output ---\n" << programLog() << "--- end (files kept in " << rootDir << ")\n";
    }
    stop(program);
    stopDesktop(desktop);
    if (!HasFailure() && !rootDir.empty()) std::filesystem::remove_all(rootDir);
}

std::string ProgramTest::programLog() const { return readFile(desktop.logDir + "/program.log"); }

void ProgramTest::launch(Program which, const std::string& audioFile, const std::vector<std::string>& args,
                         const Env& env) {
    SpawnOptions options;
    options.workDir = workDir;
    options.logPath = desktop.logDir + "/program.log";
    options.env = audioFile.empty() ? desktop.env
                                    : withOverrides(desktop.env, {"SDL_AUDIODRIVER=disk",
                                                                  "SDL_DISKAUDIOFILE=" + audioFile});
    options.env = withOverrides(options.env, env);
    std::vector<std::string> argv{programPath(which)};
    argv.insert(argv.end(), args.begin(), args.end());
    program = spawn(argv, options);
    ASSERT_GT(program, 0) << "could not start " << programPath(which);

    const auto start = waitForScreen(
        [](const CellPicture& p) {
            return p.text(14, 0, 31) == ".-* CURSE OF THE JADE HYDRA *-." && p.text(59, 3, 14) == "Pattern Editor";
        },
        "the start screen", windowDeadline);
    ASSERT_TRUE(start.has_value()) << "window " << (window.empty() ? "not found" : window);
    runX(desktop, {"xdotool", "windowactivate", "--sync", window});
}

bool ProgramTest::findWindow() {
    window.clear();
    for (const auto& id : visibleWindowsOf(desktop, program)) {
        const auto size = windowSize(desktop, id);
        if (size && size->first >= 640 && size->second >= 400) window = id;
    }
    return !window.empty();
}

void ProgramTest::keys(std::initializer_list<std::string> names) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", std::to_string(keyDelayMs)};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto r = runX(desktop, argv, Millis(30000));
    EXPECT_EQ(r.status, 0) << "xdotool key failed";
}

void ProgramTest::type(const std::string& text) {
    const auto r = runX(desktop, {"xdotool", "type", "--delay", std::to_string(keyDelayMs), text}, Millis(30000));
    EXPECT_EQ(r.status, 0) << "xdotool type failed";
}

CellPicture ProgramTest::capture() {
    std::string error;
    RgbImage image;
    if (!window.empty()) image = captureWindow(desktop, window, error);
    // The window may not be there yet, or be replaced: SDL makes a new one
    // when its renderer needs another kind of window.
    if (image.pixels.empty() && findWindow()) image = captureWindow(desktop, window, error);
    if (image.pixels.empty()) {
        if (window.empty()) error = "no window of the program";
        CellPicture none;
        none.error = error;
        return none;
    }
    return readCells(image);
}

std::optional<CellPicture> ProgramTest::waitForScreen(const std::function<bool(const CellPicture&)>& ready,
                                                      const std::string& what, Millis deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        CellPicture picture = capture();
        if (picture.valid && ready(picture)) return picture;
        if (Clock::now() >= end) {
            ADD_FAILURE() << "timed out waiting for " << what << " (program running: " << isRunning(program)
                          << ")\n"
                          << (picture.valid ? "" : "no picture: ") << picture.error << "\n"
                          << picture.dump();
            return std::nullopt;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

bool ProgramTest::holdsFor(const std::function<bool(const CellPicture&)>& steady, const std::string& what,
                           Millis span) {
    const auto end = Clock::now() + span;
    do {
        const CellPicture picture = capture();
        if (!picture.valid || !steady(picture)) {
            ADD_FAILURE() << "no longer " << what << "\n" << picture.error << "\n" << picture.dump();
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    } while (Clock::now() < end);
    return true;
}

std::string ProgramTest::waitForWindowNamed(const std::string& name, Millis deadline) {
    std::string found;
    waitUntil(
        [&] {
            const auto ids = visibleWindowsNamed(desktop, name);
            if (!ids.empty()) found = ids.front();
            return !found.empty();
        },
        "a window named \"" + name + "\"", deadline);
    return found;
}

bool ProgramTest::waitUntil(const std::function<bool()>& ready, const std::string& what, Millis deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void ProgramTest::enterPathInDialog(const std::string& dialog, const std::string& path) {
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
    // Waits until the dialog's picture stops changing (and, with `from`,
    // differs from that picture); the private GTK settings keep the text
    // cursor from blinking.
    const auto settle = [&](const RgbImage* from, const std::string& what) {
        RgbImage last;
        int sameInARow = 0;
        return waitUntil(
            [&] {
                std::string error;
                RgbImage now = captureWindow(desktop, dialog, error);
                if (now.pixels.empty()) return false;
                sameInARow = now.pixels == last.pixels ? sameInARow + 1 : 0;
                last = std::move(now);
                return sameInARow >= 2 && (from == nullptr || last.pixels != from->pixels);
            },
            what);
    };
    ASSERT_TRUE(settle(nullptr, "the dialog to finish drawing"));
    std::string error;
    const RgbImage before = captureWindow(desktop, dialog, error);
    keys({"ctrl+l"});
    ASSERT_TRUE(settle(&before, "the dialog's location field"));
    type(path);
    ASSERT_TRUE(settle(nullptr, "the typed path"));
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, "Choose Path").empty(); }, "the dialog to close"));
}

std::optional<int> ProgramTest::waitForExit(Millis deadline) { return e2e::waitExit(program, deadline); }

}  // namespace e2e
