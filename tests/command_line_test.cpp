// The programs' command lines: a song named at start-up (in this process,
// with the fake window), and the built programs run as a shell runs them.
// The system calls are for running the built programs, a Linux-only half.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

namespace {

// Two positions with a few notes, an instrument and a speed of their own.
void makeSong() {
    song::writeInstrument(desk::doc(), 3, {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x04, 0x04, 0, 0, 0x00});
    desk::doc().song.songLength.store(2);
    for (int32_t c = 0; c < song::channelCount; ++c) {
        desk::doc().song.orderTable[song::orderIndex(c, 0)].store(1 + c);
        desk::doc().song.orderTable[song::orderIndex(c, 1)].store(10 + c);
        song::writeTrackRow(desk::doc().song, 1 + c, 0, {c, 4, 3, 0, 0});
        song::writeTrackRow(desk::doc().song, 10 + c, 8, {11 - c, 3, 3, 0xC, 0x20});
    }
    // Replaces the effect-free row the loop wrote for channel 0, so this line has to stay after
    // the loop. The pattern view shows the result as "C-4 03 F04".
    song::writeTrackRow(desk::doc().song, 1, 0, {0, 4, 3, 0xF, 0x04});
}

// Runs in a folder of its own, the working directory, so that a typed file
// name (at most 12 characters) reaches the song.
class SongOnStartTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    // The old working directory comes back here because the folder member is destroyed only after
    // TearDown; the process must not still be standing in it by then.
    void TearDown() override {
        std::filesystem::current_path(previous);
        TrackerTest::TearDown();
    }

    // Back to a freshly started program, ready for another run.
    void restart() {
        useDesk();
        useDesk();
        screen::cells().fill(0);
        fakechip::clear();
    }

    std::vector<std::string> screenText() const {
        std::vector<std::string> lines;
        for (int32_t y = 0; y < screen::rows; ++y) lines.push_back(textAt(0, y, screen::columns));
        return lines;
    }

    filetest::TempFolder folder{::testing::TempDir()};
    std::filesystem::path previous;
};

// Runs start-up twice, once with the name as an argument and once typing it after F4, and demands
// the same song, screen text and chip writes from both.
TEST_F(SongOnStartTest, StartsWithTheSongAsF4WouldHaveLoadedIt) {
    makeSong();
    ASSERT_TRUE(files::saveModule(desk::doc().song, "a.pis").ok);
    restart();

    // Keys are queued before the call, since no test code runs again until runStartUp returns.
    // Without the Esc nothing here would end the program.
    platform.key(keys::esc);
    ASSERT_EQ(app::runStartUp(1, "a.pis"), 0);
    // The three results of the first run are copied now because restart() wipes the song, the
    // cells and the chip writes they are taken from.
    const auto onStart = filetest::snapshotSong();
    const auto screenOnStart = screenText();
    const auto writesOnStart = fakechip::writes();
    EXPECT_EQ(desk::doc().song.songLength.load(), 2);
    EXPECT_EQ(textAt(3, 28, 10), "C-4 03 F04") << "row 0 of channel 0 in the pattern view";

    restart();
    // The same file by hand: F4, the name, Enter to load and Esc to leave. The call below passes
    // no song name, so the load can come only from these keys.
    platform.key(keys::f4);
    platform.type("a.pis");
    platform.key(keys::enter);
    platform.key(keys::esc);
    ASSERT_EQ(app::runStartUp(1), 0);
    EXPECT_TRUE(filetest::songEquals(onStart));
    EXPECT_EQ(screenText(), screenOnStart);
    EXPECT_EQ(fakechip::writes(), writesOnStart);

    // What was saved, at position 0, row 0, speed 6 (the song's F04 has not played).
    EXPECT_EQ(desk::doc().shared.currentPosition.load(), 0);
    EXPECT_EQ(desk::doc().shared.currentRow.load(), 0);
    EXPECT_EQ(desk::doc().shared.speed.load(), 6);
    // Track 14 is channel 4's at position 1 (10 + 4), and its note in row 8 is 11 - 4 = 7. This
    // checks the second position too, which the screen at position 0 does not show.
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 14, 8), (song::TrackRow{7, 3, 3, 0xC, 0x20}));
    EXPECT_EQ(song::readInstrument(desk::doc(), 3)[tables::carrierSustainRelease], 0x04);
}

// A start without a song gives the reference snapshot. Each bad file must then leave exactly that
// song, still return 0 and put its reason in the bottom row.
TEST_F(SongOnStartTest, ASongThatCannotBeLoadedLeavesTheEmptySongAndSaysWhy) {
    platform.key(keys::esc);
    ASSERT_EQ(app::runStartUp(1), 0);
    const auto empty = filetest::snapshotSong();

    filetest::writeBytes("bad.pis", {1, 0, 0});
    filetest::writeBytes("tune.vgm", {'V', 'g', 'm', ' ', 0x7C, 0x01, 0, 0, 0x51, 0x01, 0, 0});
    struct Case {
        const char* file;
        std::string status;
    };
    // The reason for a VGM file depends on the platform: the hint at tracker-render is expected
    // only outside Windows.
    const Case cases[] = {
        {"bad.pis", "Load failed: bad track count 0"},
        {"none.pis", "Load failed: No such file or directory"},
#ifdef _WIN32
        {"tune.vgm", "Load failed: a VGM register log, not a song"},
#else
        {"tune.vgm", "Load failed: a VGM register log; tracker-render renders it"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh screen for each case, so that a message left in row 49 by the case before cannot
        // satisfy the check.
        restart();
        platform.key(keys::esc);
        ASSERT_EQ(app::runStartUp(1, c.file), 0);
        EXPECT_TRUE(filetest::songEquals(empty));
        // One cell more than the message is read and must be blank, so a longer text with the same
        // beginning fails. "Load failed: bad track count 0" has 30 characters, so 31 cells are
        // compared.
        EXPECT_EQ(textAt(0, 49, static_cast<int32_t>(c.status.size()) + 1), c.status + " ");
        EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.") << "the main screen is there";
    }
}

TEST_F(SongOnStartTest, ADamagedSongSaysWhatF4WouldSay) {
    makeSong();
    ASSERT_TRUE(files::saveModule(desk::doc().song, "whole.pis").ok);
    const auto whole = filetest::readBytes("whole.pis");
    const std::string warning = "Loaded, but the file ends early";
    // The end marker is not read: cutting only into it loses nothing.
    const struct {
        size_t size;
        bool warned;
    } cases[] = {{2, true}, {300, true}, {whole.size() - 5, true}, {whole.size() - 1, false}, {whole.size(), false}};
    for (const auto& c : cases) {
        // The size makes the name unique and keeps it short enough to type: "t300.pis" has 8 of
        // the 12 characters the prompt takes.
        const std::string name = "t" + std::to_string(c.size) + ".pis";
        SCOPED_TRACE(name);
        filetest::writeBytes(name, filetest::Bytes(whole.begin(), whole.begin() + c.size));
        std::string onF4;
        std::string onStart;
        // The F4 run comes first and fills onF4, then the command-line run fills onStart. Both
        // pass through restart(), so neither sees the other's song or message.
        for (const bool fromCommandLine : {false, true}) {
            restart();
            if (!fromCommandLine) {
                platform.key(keys::f4);
                platform.type(name);
                platform.key(keys::enter);
            }
            platform.key(keys::esc);
            ASSERT_EQ(app::runStartUp(1, fromCommandLine ? name : ""), 0);
            (fromCommandLine ? onStart : onF4) = textAt(0, 49, static_cast<int32_t>(warning.size()));
        }
        // Checked in both directions: the warning must appear when data is missing and must be
        // absent when it is not. The next line then holds the command line to the same bottom row,
        // with or without a warning.
        EXPECT_EQ(onF4 == warning, c.warned) << onF4;
        EXPECT_EQ(onStart, onF4);
    }
}

}  // namespace

// The built programs, run as a shell runs them.
#ifdef TRACKER_RENDER_PROGRAM
namespace {

using Clock = std::chrono::steady_clock;
// The longest wait for a program to end, and also for the interrupted render to open its output.
// Clock is the steady clock, so a change of the system time does not shorten or stretch it.
constexpr std::chrono::seconds programDeadline(30);

struct Outcome {
    int status = -1;  // 128 + signal for a killed program; -1 if it did not end in time
    std::string out;
    std::string err;
};

// argv starts with the program's path, since execv does not search PATH. Relative names in the
// other arguments resolve against workDir.
struct Launch {
    std::vector<std::string> argv;
    std::string workDir;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Starts the program with stdout and stderr going to files in `logDir`, in
// an environment with no display, so a program that wrongly opens a window
// fails instead of waiting for keys.
pid_t start(const Launch& launch, const std::string& logDir) {
    const pid_t pid = fork();
    // The parent leaves here; everything below runs in the child, up to the point where execv
    // replaces it.
    if (pid != 0) return pid;
    // _exit skips the exit handlers and the unflushed output buffers copied from the test process,
    // which exit would run and print a second time. Status 126 means the folder could not be
    // entered, 127 further down that the program could not be started.
    if (chdir(launch.workDir.c_str()) != 0) _exit(126);
    // O_TRUNC empties the logs of the previous run, so a program that prints nothing is not
    // credited with older output.
    const int out = open((logDir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((logDir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Also removed because a video driver chosen in the caller's environment could open a window
    // without any display. The dummy audio driver lets the programs run on a machine with no sound
    // device.
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Past the limit a write fails with EFBIG instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are set alike. The limit and the ignored signal both survive execv, so
    // they apply to the program being tested.
    const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> args;
    // execv wants pointers to non-const characters but does not change the strings. They point
    // into launch.argv, which outlives the call, and the null pointer after them marks the end of
    // the list.
    for (const auto& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Polls instead of blocking, so that a hung program costs the deadline and not the whole test run.
// WNOHANG makes waitpid return 0 while the child is still running.
int waitFor(pid_t pid) {
    const auto end = Clock::now() + programDeadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            // After SIGKILL the child is waited for once more, to collect it; otherwise it would
            // stay behind as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program that dies of signal 11 gives 139, as in a shell. One that catches SIGINT and exits
    // with 130 looks the same here as one killed by it (128 + 2), so only its messages tell the
    // two apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string text(const std::string& path) {
    const auto bytes = filetest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class ProgramTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        makeSong();
        ASSERT_TRUE(files::saveModule(desk::doc().song, work.file("good.pis")).ok);
    }

    Outcome run(const Launch& launch) {
        Outcome outcome;
        // The logs are read only after the program has ended, when its output is complete. They
        // are shared by all runs of a test, so an Outcome keeps copies of their text.
        outcome.status = waitFor(start(launch, logs.path().string()));
        outcome.out = text(logs.file("out"));
        outcome.err = text(logs.file("err"));
        return outcome;
    }
    Outcome run(std::vector<std::string> argv) { return run(Launch{std::move(argv), work.path().string()}); }

    // Logs live in a folder of their own so that work.entries() lists just the songs and what the
    // program itself wrote.
    filetest::TempFolder work{::testing::TempDir()};
    filetest::TempFolder logs{::testing::TempDir()};
};

// The comparison is clipped to the length of the text, so a text shorter than the beginning is
// unequal and does not throw. An empty beginning matches anything, which callers have to allow
// for.
bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

TEST_F(ProgramTest, HelpAndVersionGoToStdoutWrongUsageEndsWithStatusTwo) {
    const std::string render = TRACKER_RENDER_PROGRAM;
    const std::string editor = TRACKER_EDITOR_PROGRAM;
    const std::string prompt = TRACKER_PROMPT_PROGRAM;
    const std::string version = TRACKER_VERSION;
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string out;  // what stdout starts with
        std::string err;  // what stderr starts with
    };
    // Outputs are given by their beginnings, so wording further on may change freely. The second
    // case also shows that --version is honoured after a song name, without rendering the song.
    const Case cases[] = {
        {{render, "--help"}, 0, "Usage: tracker-render SONG.pis [-o OUT]", ""},
        {{render, "good.pis", "--version"}, 0, "tracker-render " + version + "\n", ""},
        {{render, "good.pis", "--bogus"}, 2, "", "tracker-render: unknown option '--bogus'\nUsage: tracker-render"},
        {{render}, 2, "", "tracker-render: no song given\n"},
        {{render, "good.pis", "--loops", "2", "--seconds", "3"}, 2, "", "tracker-render: --loops and --seconds"},
        {{render, "good.pis", "--mute", "1,9"}, 2, "", "tracker-render: --mute takes channel numbers"},
        {{render, "good.pis", "--rate", "7999"}, 2, "", "tracker-render: --rate takes a sample rate"},
        {{render, "good.pis", "--stems", "--jobs", "0"}, 2, "", "tracker-render: --jobs takes a whole number from 1"},
        {{render, "good.pis", "--loops"}, 2, "", "tracker-render: option --loops needs a value"},
        {{render, "good.pis", "other.pis"}, 2, "", "tracker-render: more than one song"},
        {{editor, "--help"}, 0, "Usage: tracker [SONG.pis]\n", ""},
        {{prompt, "--help"}, 0, "Usage: tracker_prompt [SONG.pis]\n", ""},
        {{editor, "--version"}, 0, "tracker " + version + "\n", ""},
        {{prompt, "--version"}, 0, "tracker_prompt " + version + "\n", ""},
        {{editor, "--bogus"}, 2, "", "tracker: unknown option '--bogus'\nUsage: tracker [SONG.pis]"},
        {{prompt, "good.pis", "-x"}, 2, "", "tracker_prompt: unknown option '-x'\nUsage:"},
        {{prompt, "good.pis", "other.pis"}, 2, "", "tracker_prompt: more than one song"},
        {{prompt, "--midi"}, 2, "", "tracker_prompt: option --midi needs a value\n"},
        {{editor, "--midi", "keys", "--no-midi"}, 2, "", "tracker: --midi and --no-midi exclude each other\n"},
        {{prompt, "--no-midi", "--midi", "keys", "good.pis"}, 2, "", "tracker_prompt: --midi and --no-midi"},
    };
    for (const auto& c : cases) {
        std::string line;
        // The trace names the program by its file name alone, leaving out the build folder.
        for (const auto& a : c.argv) line += std::filesystem::path(a).filename().string() + " ";
        SCOPED_TRACE(line);
        const Outcome o = run(c.argv);
        EXPECT_EQ(o.status, c.status);
        // When no output is expected, startsWith would accept any text, so the second half demands
        // that the stream is really empty.
        EXPECT_TRUE(startsWith(o.out, c.out) && (!c.out.empty() || o.out.empty())) << o.out;
        EXPECT_TRUE(startsWith(o.err, c.err) && (!c.err.empty() || o.err.empty())) << o.err;
        if (c.status == 2) {
            EXPECT_NE(o.err.find("\nUsage: "), std::string::npos) << "the usage follows the message";
        }
        EXPECT_EQ(work.entries(), std::vector<std::string>{"good.pis"}) << "nothing written";
    }
    // The MIDI input is the one thing the programs say about MIDI unasked.
    for (const auto& program : {editor, prompt}) {
        // The searched texts begin with a line break, so each option must open a line of the help
        // and not merely be mentioned in a sentence.
        const Outcome o = run({program, "--help"});
        EXPECT_NE(o.out.find("\n  --midi PORT "), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\n  --no-midi "), std::string::npos) << o.out;
    }
}

TEST_F(ProgramTest, RejectedSongsAndUnwritableOutputsEndWithStatusOne) {
    filetest::writeBytes(work.file("bad.pis"), {1, 0, 0});
    const auto song = filetest::readBytes(work.file("good.pis"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Messages are compared whole here. The outputs fail in different ways: a missing folder, a
    // file used as a folder, and the song itself as the target. With --stems the names come from
    // the given one, x.wav becoming x.ch0.wav, and the first of them is reported.
    const Case cases[] = {
        {{"bad.pis"}, "tracker-render: cannot load bad.pis: bad track count 0\n"},
        {{"missing.pis"}, "tracker-render: cannot load missing.pis: No such file or directory\n"},
        {{"good.pis", "-o", "nowhere/x.wav"}, "tracker-render: cannot write nowhere/x.wav: No such file or directory\n"},
        {{"good.pis", "-o", "good.pis/x.wav"}, "tracker-render: cannot write good.pis/x.wav: Not a directory\n"},
        {{"good.pis", "-o", "good.pis"}, "tracker-render: good.pis is the song itself\n"},
        {{"good.pis", "--stems", "-o", "nowhere/x.wav"},
         "tracker-render: cannot write nowhere/x.ch0.wav: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> argv{TRACKER_RENDER_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome o = run(argv);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(work.entries(), (std::vector<std::string>{"bad.pis", "good.pis"})) << "nothing written";
        // Compared byte for byte, which matters most where good.pis is also named as the output or
        // as a folder in its path.
        EXPECT_EQ(filetest::readBytes(work.file("good.pis")), song);
    }
}

TEST_F(ProgramTest, AWriteThatFailsHalfwayLeavesNoFileAndTheOldOneAsItWas) {
    filetest::writeBytes(work.file("out.wav"), {'o', 'l', 'd'});
    Launch launch{{TRACKER_RENDER_PROGRAM, "good.pis", "-o", "out.wav"}, work.path().string()};
    // The limit strikes after output has begun, so this covers a failure in mid-write and not one
    // at opening. The old three bytes must survive and no partial file may remain beside them.
    launch.fileSizeLimit = 100000;  // half a second of sound
    const Outcome o = run(launch);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "tracker-render: cannot write out.wav: File too large\n");
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"good.pis", "out.wav"}));
    EXPECT_EQ(filetest::readBytes(work.file("out.wav")), (filetest::Bytes{'o', 'l', 'd'}));
}

// Uses start() directly, because run() would come back only after the program had ended, too late
// to interrupt it.
TEST_F(ProgramTest, AnInterruptedRenderRemovesItsUnfinishedFiles) {
    // Long enough to be caught in the middle: ten minutes of song.
    const pid_t pid = start({{TRACKER_RENDER_PROGRAM, "good.pis", "--loops", "300"}, work.path().string()},
                            logs.path().string());
    const auto end = Clock::now() + programDeadline;
    // The unfinished file has no name yet: it shows as a descriptor of the
    // program's that leads into the folder.
    const std::string inFolder = work.path().string() + "/";
    // The song is skipped because the program may have it open for reading. With an error code, a
    // descriptor closed between listing and reading gives an empty target, which does not match.
    // The slash at the end of inFolder keeps out a sibling folder whose name merely begins the
    // same way.
    auto unfinished = [&] {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (startsWith(target, inFolder) && target != work.file("good.pis")) return true;
        }
        return false;
    };
    while (!unfinished() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked again because the loop also ends at the deadline. Sending the signal before an output
    // exists would not test its removal.
    ASSERT_TRUE(unfinished()) << "no file was started";
    kill(pid, SIGINT);
    // 130 is 128 + 2, the shell's status for SIGINT. The message below shows that the program
    // handled the signal itself, since one killed outright would print nothing.
    EXPECT_EQ(waitFor(pid), 130);
    EXPECT_EQ(text(logs.file("err")), "tracker-render: interrupted; nothing written\n");
    EXPECT_EQ(work.entries(), std::vector<std::string>{"good.pis"});
}

TEST_F(ProgramTest, DamagedSongsRenderWithTheWarningF4Gives) {
    const auto whole = filetest::readBytes(work.file("good.pis"));
    // An assertion that stops the test, because the largest fixed size below is used as an offset
    // from whole.begin() and must lie inside the file.
    ASSERT_GT(whole.size(), 618u);
    // One byte is refused outright, while two already load with a warning. The expected text is
    // stored without its prefix, since that differs between a refusal and a warning.
    const struct {
        size_t size;
        int status;
        std::string err;  // after "tracker-render: tN.pis: " or "tracker-render: cannot load tN.pis: "
    } cases[] = {
        {1, 1, "bad track count 0"},
        {2, 0, "Loaded, but the file ends early"},
        {22, 0, "Loaded, but the file ends early"},  // the header and both lists
        {300, 0, "Loaded, but the file ends early"},
        {618, 0, "Loaded, but the file ends early"},
        {whole.size() - 5, 0, "Loaded, but the file ends early"},  // the last instrument byte missing
        {whole.size() - 1, 0, ""},  // only the end marker cut short: no value is missing
        {whole.size(), 0, ""},
    };
    for (const auto& c : cases) {
        const std::string name = "t" + std::to_string(c.size) + ".pis";
        SCOPED_TRACE(name);
        filetest::writeBytes(work.file(name), filetest::Bytes(whole.begin(), whole.begin() + c.size));
        // A fifth of a second of sound is enough to show that the damaged song renders, and keeps
        // the eight runs short.
        const Outcome o = run({TRACKER_RENDER_PROGRAM, name, "--seconds", "0.2", "-o", "out.wav"});
        EXPECT_EQ(o.status, c.status);
        if (c.err.empty()) {
            EXPECT_EQ(o.err, "");
        } else if (c.status == 0) {
            EXPECT_EQ(o.err, "tracker-render: " + name + ": " + c.err + "\n");
        } else {
            EXPECT_EQ(o.err, "tracker-render: cannot load " + name + ": " + c.err + "\n");
        }
        EXPECT_EQ(std::filesystem::exists(work.file("out.wav")), c.status == 0);
        // Removed after each case, or the next one's existence check could find this case's file.
        std::filesystem::remove(work.file("out.wav"));
    }
}

TEST_F(ProgramTest, MessagesNameTheProgramThatWasRun) {
    // No display: the window cannot open, and the program says so by its name.
    const struct {
        std::string program;
        std::string name;
    } cases[] = {{TRACKER_PROMPT_PROGRAM, "tracker_prompt"}, {TRACKER_EDITOR_PROGRAM, "tracker"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fails at the window because start() takes the display variables away. The check below
        // puts a line break before the output, so the message is found on the first line too, but
        // only at the start of a line.
        const Outcome o = run({c.program, "good.pis"});
        EXPECT_EQ(o.status, 1);
        // Libraries may print lines of their own before it.
        EXPECT_NE(("\n" + o.err).find("\n" + c.name + ": cannot open the window"), std::string::npos) << o.err;
    }
}

}  // namespace
#endif  // TRACKER_RENDER_PROGRAM
