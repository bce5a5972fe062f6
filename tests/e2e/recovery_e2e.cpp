// Recovery copies of the real programs: written on Esc, on the end signals
// and at the timer's marks (found after a kill -9), restored with F9 on the
// next start, and kept apart for two programs running at once.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using Recovery = ProgramTest;

constexpr const char* noteKeys = "zsxdcvgbhnjm";  // C, C#, D, ... B in octave 2 (US layout)
constexpr const char* noteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int currentRowLine = 28;
constexpr const char* offerStart = "Recovery copy of ";
constexpr const char* offerEnd = " found: F9 restores it";

std::string hex2(int v) {
    const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

class RecoveryTest : public ProgramTest {
protected:
    std::string stateFolder() const { return rootDir + "/home/.local/state/tracker"; }
    std::string copyOf(pid_t pid) const {
        return stateFolder() + "/recovery-tracker_prompt-" + std::to_string(pid) + ".pis";
    }
    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(stateFolder(), error))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

    // Types note `i` of the scale into row i and waits until the cursor is on the next row.
    bool typeNote(int i) {
        type(std::string(1, noteKeys[i % 12]));
        return waitForScreen(showsText(0, currentRowLine, hex2(i + 1)), "note " + std::to_string(i) + " entered")
            .has_value();
    }
    bool offerShown() {
        return waitForScreen(
                   [](const CellPicture& s) {
                       return s.text(0, 49, 17) == offerStart && s.text(33, 49, 22) == offerEnd;
                   },
                   "the offer of a recovery copy")
            .has_value();
    }
    // After a restore: the number of rows from row 0 on holding the typed
    // scale, and whether every row after them is empty.
    std::optional<int> restoredNotes(bool& restEmpty) {
        const auto p = waitForScreen(
            [](const CellPicture& s) {
                return s.text(0, currentRowLine, 2) == "00" && s.text(3, currentRowLine, 6) == "C-2 01" &&
                       s.text(0, 49, 17) != offerStart;
            },
            "the restored notes");
        if (!p) return std::nullopt;
        int count = 0;
        while (count < 16 && p->text(3, currentRowLine + count, 6) == std::string(noteNames[count % 12]) + "2 01")
            ++count;
        restEmpty = true;
        for (int r = count; r < 16; ++r) restEmpty = restEmpty && p->text(3, currentRowLine + r, 6) == "... ..";
        return count;
    }
};

TEST_F(RecoveryTest, NotesTypedBeforeEscComeBackWithF9) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(typeNote(i));
    const pid_t first = program;
    keys({"Escape"});
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(copies(), std::vector<std::string>{nameOf(copyOf(first))});

    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    ASSERT_TRUE(offerShown());
    keys({"F9"});
    bool restEmpty = false;
    const auto restored = restoredNotes(restEmpty);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, 3);
    EXPECT_TRUE(restEmpty);
    // Taken over by the new program, and kept: the song is still unsaved.
    EXPECT_EQ(copies(), std::vector<std::string>{nameOf(copyOf(program))});
    keys({"Escape"});
    ASSERT_TRUE(waitForExit().has_value());
    EXPECT_EQ(copies(), std::vector<std::string>{nameOf(copyOf(program))});
}

TEST_F(RecoveryTest, EndSignalsWriteTheCopyOnlyWithUnsavedChanges) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
        ASSERT_TRUE(typeNote(0));
        ASSERT_EQ(kill(program, signal), 0);
        const auto status = waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(std::filesystem::exists(copyOf(program)));
    }
    const auto before = copies();
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    ASSERT_EQ(kill(program, SIGTERM), 0);
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(copies(), before) << "a copy without unsaved changes";
}

// The 30-second timer scaled down to 3 s: a program killed 3.5 s after the
// first note leaves the copy of the 3 s mark, holding the notes typed
// before it and none typed after.
TEST_F(RecoveryTest, KillAfterTheMarkLeavesWhatWasTypedBeforeIt) {
    using namespace std::chrono_literals;
    constexpr auto interval = 3s;
    constexpr auto killAfter = 3500ms;
    desktop.env = withOverrides(desktop.env, {"TRACKER_RECOVERY_SECONDS=3"});
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));

    // A steady rhythm, so that notes go in before and after the mark; the
    // screen shows 16 rows from row 0 for reading them back.
    constexpr auto rhythm = 230ms;
    constexpr size_t maxNotes = 16;
    std::vector<Clock::time_point> sent, shown;
    const Clock::time_point firstSent = Clock::now();
    while (sent.empty() || (Clock::now() < shown.front() + killAfter && sent.size() < maxNotes)) {
        std::this_thread::sleep_until(firstSent + rhythm * sent.size());
        sent.push_back(Clock::now());
        ASSERT_TRUE(typeNote(static_cast<int>(sent.size()) - 1));
        shown.push_back(Clock::now());
    }
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(copyOf(program)); }, "the copy of the first mark"));
    std::this_thread::sleep_until(shown.front() + killAfter);  // the scenario's own timing
    ASSERT_EQ(kill(program, SIGKILL), 0);
    ASSERT_TRUE(waitForExit().has_value());

    // Shown before the earliest possible mark: in the copy. Sent after the
    // latest possible mark: not in it.
    auto countBefore = [](const std::vector<Clock::time_point>& times, Clock::time_point t) {
        return static_cast<int>(std::count_if(times.begin(), times.end(), [&](auto x) { return x < t; }));
    };
    const int surely = countBefore(shown, firstSent + interval);
    const int atMost = countBefore(sent, shown.front() + interval);
    ASSERT_LT(atMost, static_cast<int>(sent.size())) << "no note was typed after the mark: the test proves little";

    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    ASSERT_TRUE(offerShown());
    keys({"F9"});
    bool restEmpty = false;
    const auto restored = restoredNotes(restEmpty);
    ASSERT_TRUE(restored);
    EXPECT_GE(*restored, surely);
    EXPECT_LE(*restored, atMost);
    EXPECT_TRUE(restEmpty);
}

TEST_F(RecoveryTest, TwoProgramsKeepCopiesOfTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    const pid_t first = program;
    const std::string firstWindow = window;
    ASSERT_TRUE(typeNote(0));
    ASSERT_TRUE(typeNote(1));  // C, C# in the first
    window.clear();  // the second program's window is found afresh
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    const pid_t second = program;
    ASSERT_TRUE(typeNote(0));  // C in the second

    // The first ends by its close button, which needs no keyboard focus.
    ASSERT_TRUE(sendCloseRequest(desktop, firstWindow));
    ASSERT_TRUE(waitExit(first, exitDeadline).has_value());
    keys({"Escape"});
    ASSERT_TRUE(waitForExit().has_value());

    EXPECT_EQ(copies(), (std::vector<std::string>{nameOf(copyOf(std::min(first, second))),
                                                  nameOf(copyOf(std::max(first, second)))}));
    // Row 1 of the only track: C# in the first program's copy, empty in the other.
    const std::string firstCopy = readFile(copyOf(first));
    const std::string secondCopy = readFile(copyOf(second));
    ASSERT_GT(firstCopy.size(), 17u);
    ASSERT_GT(secondCopy.size(), 17u);
    EXPECT_EQ(static_cast<uint8_t>(firstCopy[17]), 0x14);
    EXPECT_EQ(static_cast<uint8_t>(secondCopy[17]), 0xC0);
}

}  // namespace
}  // namespace e2e
