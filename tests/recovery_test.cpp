// Recovery copies: where they go, which ones count as abandoned, when the
// program writes its own (the timer, Esc, a quit request) and when not, the
// F9 offer at start, and what a clean save does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "editors/desk/desk.h"
#include "editors/history/history.h"
#include "editors/session/session.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "files/recovery.h"
#include "fuzz/file_test_support.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/song_content.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = session::Clock;
using filetest::Bytes;

// Where copies go and which count as abandoned, as Linux has them (XDG
// folders, /proc, time zones); file_safety_win32_test.cpp checks Windows'.
#ifndef _WIN32
// Sets an environment variable for one scope (nullptr: unset).
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const char* value) {
        if (value != nullptr) setenv(name_, value, 1);
        else unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

std::string ownProgramName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

#endif

#ifdef _WIN32
// Windows gives out process ids in multiples of four: no process has these.
pid_t endedProcessId() {
    static pid_t next = 0x7FFFFFF1;
    return next -= 4;
}
#else
// A process id that was in use a moment ago and is free now.
pid_t endedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}
#endif

void setModified(const std::string& path, std::time_t when) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() +
                  std::chrono::seconds(when - std::time(nullptr)));
}

#ifndef _WIN32

TEST(RecoveryFolder, FollowsXdgStateHomeThenHome) {
    struct Case {
        const char* state;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/state", "/home/ann", "/tmp/state/tracker"},
        {nullptr, "/home/ann", "/home/ann/.local/state/tracker"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/tracker"},  // a relative one is ignored
        {"", "/home/ann", "/home/ann/.local/state/tracker"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state ? c.state : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        EnvVar state("XDG_STATE_HOME", c.state);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(recovery::defaultFolder(), c.expected);
    }
}

TEST(RecoveryFolder, IntervalComesFromTheEnvironment) {
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        {nullptr, 30s}, {"3", 3s}, {"0.5", 500ms}, {"0", 30s}, {"-2", 30s}, {"abc", 30s}, {"3s", 30s}, {"", 30s},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text ? text : "(unset)");
        EnvVar interval("TRACKER_RECOVERY_SECONDS", text);
        EXPECT_EQ(session::recoveryIntervalFromEnvironment(), expected);
    }
}

TEST(RecoveryFolder, WriteMakesPrivateFoldersAndRemoveForgetsTheCopy) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string path = recovery::copyPath(folder.file("state/tracker"), "tracker", 42);
    EXPECT_EQ(path, folder.file("state/tracker/recovery-tracker-42.pis"));
    ASSERT_TRUE(recovery::writeCopy(path, {1, 2, 3}).ok);
    EXPECT_EQ(filetest::readBytes(path), (Bytes{1, 2, 3}));
    struct stat info {};
    ASSERT_EQ(stat(folder.file("state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    recovery::removeCopy(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    recovery::removeCopy(path);  // gone already: fine
}

TEST(RecoveryFolder, AbandonedCopyIsTheNewestOfAProgramNoLongerRunning) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string dir = folder.path().string();
    const std::time_t now = std::time(nullptr);
    const pid_t ended = endedProcessId();
    const pid_t endedToo = endedProcessId();
    struct File {
        std::string path;
        std::time_t written;
    };
    const File files[] = {
        {recovery::copyPath(dir, "tracker", ended), now - 600},
        {recovery::copyPath(dir, "tracker", endedToo), now - 300},  // the newest abandoned one
        // Still running: this test program itself.
        {recovery::copyPath(dir, ownProgramName(), getpid()), now},
        // Not copies at all.
        {dir + "/recovery-tracker-12a.pis", now},
        {dir + "/recovery-.pis", now},
        {dir + "/notes.pis", now},
    };
    for (const File& f : files) {
        filetest::writeBytes(f.path, {1});
        setModified(f.path, f.written);
    }
    std::filesystem::create_directory(recovery::copyPath(dir, "tracker", endedProcessId()));  // a folder so named
    const auto found = recovery::findAbandonedCopy(dir);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, files[1].path);
    EXPECT_EQ(found->written, files[1].written);

    // A process id now used by another program: that copy's program is gone.
    EXPECT_TRUE(recovery::programRuns(getpid(), ownProgramName()));
    EXPECT_FALSE(recovery::programRuns(getpid(), "tracker"));
    EXPECT_FALSE(recovery::programRuns(ended, "tracker"));
    EXPECT_FALSE(recovery::findAbandonedCopy(dir + "/missing").has_value());
}

TEST(RecoveryFolder, TimeIsShownToTheMinute) {
    EnvVar zone("TZ", "UTC");
    tzset();
    EXPECT_EQ(recovery::timeText(0), "1970-01-01 00:00");
    EXPECT_EQ(recovery::timeText(1797496259), "2026-12-17 08:30");
    unsetenv("TZ");
    tzset();
}
#endif

// Keys that arrive at given times on a clock of the test's own. The wait
// honours its timeout as a real one does: a key due later is not handed out
// before its time, and a timeout that ends first moves the clock to its end.
Clock::time_point testNow;
Clock::time_point readTestClock() { return testNow; }

class TimedPlatform : public fake::FakePlatform {
public:
    std::optional<platform::KeyPress> nextKey(int32_t timeoutMs) override {
        if (!arrivals.empty() && timeoutMs >= 0 && arrivals.front() > testNow + std::chrono::milliseconds(timeoutMs)) {
            testNow += std::chrono::milliseconds(timeoutMs);
            return std::nullopt;
        }
        if (!arrivals.empty()) {
            testNow = std::max(testNow, arrivals.front());
            arrivals.pop_front();
        }
        return FakePlatform::nextKey(timeoutMs);
    }
    void keyAt(std::chrono::milliseconds when, int32_t code) {
        arrivals.push_back(Clock::time_point{} + when);
        key(code);
    }
    std::deque<Clock::time_point> arrivals;
};

// Notes of rows 0..63 of the one track of a module file made from an
// otherwise empty song (12 = no note).
std::vector<int32_t> notesOfOnlyTrack(const Bytes& bytes) {
    if (bytes.size() < 3 || bytes[1] != 1) return {};
    const size_t length = bytes[0] == 0 ? 256 : bytes[0];
    const size_t rows = 3 + 1 + bytes[2] + length * 9;
    std::vector<int32_t> notes;
    for (size_t r = 0; r < 64 && rows + 3 * r < bytes.size(); ++r) notes.push_back(bytes[rows + 3 * r] >> 4);
    return notes;
}
std::vector<int32_t> firstNotes(std::initializer_list<int32_t> typed) {
    std::vector<int32_t> notes(typed);
    notes.resize(64, song::noNote);
    return notes;
}

class SessionRecoveryTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        platform::setCurrent(&timed);
        testNow = Clock::time_point{};
        files::fileNameMode = 0;
        settings.recoveryFolder = folder.file("state");
        settings.now = readTestClock;
        ownCopy = recovery::copyPath(settings.recoveryFolder, settings.programName, getpid());
        timed.beforeKey = [this](int32_t index) {
            auto it = checks.find(index);
            if (it != checks.end()) it->second();
        };
    }
    void TearDown() override {
        timed.beforeKey = nullptr;
        TrackerTest::TearDown();
    }
    // `check` runs once every key queued so far has been handled.
    void afterQueued(std::function<void()> check) {
        checks[timed.keysRead + static_cast<int32_t>(timed.keys.size())] = std::move(check);
    }
    // A new start of the program: a fresh desk, as a new process has.
    int32_t run() {
        useDesk();
        return app::runStartUp(files::fileNameMode, settings);
    }
    // An abandoned copy holding notes C, D, E in rows 0..2.
    std::string abandonedCopy() {
        song::resetSong(desk::doc());
        for (int32_t r = 0; r < 3; ++r) song::writeTrackRow(desk::doc().song, 0, r, {2 * r, 3, 1, 0, 0});
        Bytes bytes;
        EXPECT_TRUE(files::encodeModule(desk::doc().song, bytes).ok);
        song::resetSong(desk::doc());
        const std::string path = recovery::copyPath(settings.recoveryFolder, "tracker", endedProcessId());
        EXPECT_TRUE(recovery::writeCopy(path, bytes).ok);
        return path;
    }
    // An abandoned copy of the song `songPath` written `age` seconds ago,
    // holding the note `note` in row 0.
    std::string namedCopy(const std::string& songPath, int32_t note, std::time_t age) {
        song::resetSong(desk::doc());
        song::writeTrackRow(desk::doc().song, 0, 0, {note, 3, 1, 0, 0});
        Bytes bytes;
        EXPECT_TRUE(recovery::encodeCopy(desk::doc().song, songPath, bytes).ok);
        song::resetSong(desk::doc());
        const std::string path = recovery::copyPath(settings.recoveryFolder, "tracker", endedProcessId());
        EXPECT_TRUE(recovery::writeCopy(path, bytes).ok);
        setModified(path, std::time(nullptr) - age);
        return path;
    }
    std::string bottomRow() { return textAt(0, 49, 60); }
    static std::string padded(const std::string& text) { return text + std::string(60 - text.size(), ' '); }

    TimedPlatform timed;
    session::Settings settings;
    std::string ownCopy;
    std::map<int32_t, std::function<void()>> checks;
    filetest::TempFolder folder{::testing::TempDir()};
};

TEST_F(SessionRecoveryTest, EscWritesTheCopyOnlyWhenChangesAreUnsaved) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;  // Esc follows
        bool copy;
    };
    const std::string song = folder.file("song.pis");
    const Case cases[] = {
        {"a note typed", {'y'}, true},
        {"nothing typed", {}, false},
        {"a note typed and undone", {'y', session::undoKey}, false},
        {"a note typed and saved", {'y', keys::f5}, false},
        {"saved, then another note", {'y', keys::f5, 's'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timed.dialogAnswers = {song};
        for (const int32_t key : c.keys) timed.key(key);
        timed.key(keys::esc);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(std::filesystem::exists(ownCopy), c.copy);
        recovery::removeCopy(ownCopy);
    }
}

TEST_F(SessionRecoveryTest, TimerWritesWhatWasTypedBeforeEachMark) {
    settings.recoveryInterval = 30s;
    // The first change at 1 s starts the timer: marks at 31 s and 61 s.
    // Each check runs when the next key arrives, at that key's time.
    timed.keyAt(1s, 'y');
    timed.keyAt(10s, 's');
    afterQueued([&] { EXPECT_FALSE(std::filesystem::exists(ownCopy)) << "written before the first mark"; });
    timed.keyAt(30s, 'x');
    timed.keyAt(32s, 'd');
    afterQueued([&] { EXPECT_EQ(notesOfOnlyTrack(filetest::readBytes(ownCopy)), firstNotes({0, 1, 2})); });
    timed.keyAt(45s, 'c');
    afterQueued([&] {
        EXPECT_EQ(notesOfOnlyTrack(filetest::readBytes(ownCopy)), firstNotes({0, 1, 2, 3, 4}));
        filetest::writeBytes(ownCopy, {7});
    });
    timed.keyAt(70s, keys::right);  // moves the cursor, changes nothing
    afterQueued([&] { EXPECT_EQ(filetest::readBytes(ownCopy), Bytes{7}) << "written again without a change"; });
    timed.keyAt(95s, keys::left);
    timed.keyAt(131s, 'v');
    timed.keyAt(200s, keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(notesOfOnlyTrack(filetest::readBytes(ownCopy)), firstNotes({0, 1, 2, 3, 4, 5}));
}

TEST_F(SessionRecoveryTest, CleanSaveRemovesTheCopyAndStopsTheTimer) {
    settings.recoveryInterval = 30s;
    timed.dialogAnswers = {folder.file("song.pis")};
    timed.keyAt(1s, 'y');
    timed.keyAt(40s, keys::f5);
    afterQueued([&] {
        EXPECT_FALSE(std::filesystem::exists(ownCopy));
        EXPECT_EQ(timed.title, "song.pis - tracker");
    });
    timed.keyAt(100s, keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(std::filesystem::exists(ownCopy));
}

TEST_F(SessionRecoveryTest, F9RestoresAnAbandonedCopyAsUnsavedChanges) {
    const std::string abandoned = abandonedCopy();
    struct stat info {};
    ASSERT_EQ(stat(abandoned.c_str(), &info), 0);
    const std::string message = "Recovery copy of " + recovery::timeText(info.st_mtime) + " found: F9 restores it";
    afterQueued([&] {
        EXPECT_EQ(bottomRow(), message + std::string(60 - message.size(), ' '));
        EXPECT_EQ(song::readTrackRow(desk::doc().song, 0, 0), song::TrackRow{});  // nothing restored without the key
    });
    timed.key(session::restoreKey);
    afterQueued([&] {
        EXPECT_EQ(song::editRow(desk::doc(), 0, 1), (song::TrackRow{2, 3, 1, 0, 0}));
        EXPECT_EQ(textAt(3, 29, 6), "D-3 01");
        EXPECT_EQ(timed.title, "*untitled - tracker");
        // Taken over: another program started now would not offer it again.
        EXPECT_FALSE(std::filesystem::exists(abandoned));
        EXPECT_TRUE(std::filesystem::exists(ownCopy));
    });
    timed.key(session::undoKey);  // the restore is one step: the song is empty again
    afterQueued([&] { EXPECT_EQ(song::editRow(desk::doc(), 0, 1), song::TrackRow{}); });
    timed.key(keys::esc);
    EXPECT_EQ(run(), 0);
    // Kept until a clean save, though the song went back to its saved state.
    EXPECT_EQ(notesOfOnlyTrack(filetest::readBytes(ownCopy)), firstNotes({0, 2, 4}));
}

TEST_F(SessionRecoveryTest, AnyOtherFirstKeyLeavesTheCopyForLater) {
    const std::string abandoned = abandonedCopy();
    const Bytes bytes = filetest::readBytes(abandoned);
    timed.key('y');
    timed.key(session::restoreKey);  // offered for the first key only
    timed.key(keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 0, 1), song::TrackRow{});
    EXPECT_EQ(filetest::readBytes(abandoned), bytes);
    EXPECT_TRUE(std::filesystem::exists(ownCopy));  // the note typed: a copy of its own
}

TEST_F(SessionRecoveryTest, RestoredThenSavedLeavesNoCopy) {
    abandonedCopy();
    timed.dialogAnswers = {folder.file("back.pis")};
    timed.key(session::restoreKey);
    timed.key(keys::f5);
    afterQueued([&] { EXPECT_EQ(timed.title, "back.pis - tracker"); });
    timed.key(keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>({"back.pis", "state"}));
    EXPECT_TRUE(std::filesystem::is_empty(settings.recoveryFolder));
}

// A quit request (a signal) leaves from wherever the program waits for a
// key, writing the copy; the key being read when it came is the last one.
TEST_F(SessionRecoveryTest, QuitRequestLeavesFromEveryEditorAndPrompt) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;  // after a note; the quit comes with the last
    };
    const Case cases[] = {
        {"pattern editor", {keys::down}},
        {"order editor", {keys::f1, keys::down}},
        {"instrument editor", {keys::f3, keys::down}},
        {"file name prompt", {keys::f5, 'a', 'b'}},
        {"exchange dialog", {keys::shiftF5, '+'}},
    };
    // Typed names are relative: a save the quit failed to cancel lands here.
    const std::filesystem::path previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    files::fileNameMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks.clear();
        timed.key('y');
        for (const int32_t key : c.keys) timed.key(key);
        checks[timed.keysRead + static_cast<int32_t>(timed.keys.size()) - 1] = [] { app::requestQuit(); };
        timed.key('x');  // never read
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(timed.keys.size(), 1u);
        EXPECT_EQ(notesOfOnlyTrack(filetest::readBytes(ownCopy)).at(0), 0);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"state"});  // the prompt saved nothing
        timed.keys.clear();
        recovery::removeCopy(ownCopy);
    }
    std::filesystem::current_path(previousFolder);
}

// What a module file leaves out, a copy keeps: tracks outside the order and
// instruments no track uses, and the song's file name after the module.
TEST_F(SessionRecoveryTest, CopyKeepsEveryTrackAndInstrumentAndTheSongsName) {
    song::writeTrackRow(desk::doc().song, 0, 0, {0, 3, 2, 0, 0});
    song::writeTrackRow(desk::doc().song, 9, 17, {5, 4, 6, 0xC, 0x20});  // track 09: in no position
    song::writeInstrument(desk::doc(), 2, tables::Instrument{2, 2, 2});
    song::writeInstrument(desk::doc(), 5, tables::Instrument{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});  // no track uses it
    const auto before = testsong::capture();
    const std::string name = "/music/Mein Lied f\xC3\xBCr dich \xE2\x80\x93 3.pis";
    Bytes copy;
    ASSERT_TRUE(recovery::encodeCopy(desk::doc().song, name, copy).ok);
    EXPECT_EQ(recovery::songPathOfCopy(copy), name);

    // Any module reader takes it: the lists only name more tracks and instruments.
    song::resetSong(desk::doc());
    const files::FileResult loaded = files::loadModuleBytes(desk::doc().song, copy);
    ASSERT_TRUE(loaded.ok) << loaded.reason;
    EXPECT_EQ(loaded.notice, "");
    EXPECT_EQ(testsong::difference(testsong::capture(), before), "");

    // A song of the new vocabulary keeps its name too, and loads back extended.
    song::setVocabulary(desk::doc().song, song::Vocabulary::extended);
    song::writeTrackRow(desk::doc().song, 0, 1, {song::keyOffNote, 0, 0, 0, 0});
    Bytes extended;
    ASSERT_TRUE(recovery::encodeCopy(desk::doc().song, name, extended).ok);
    EXPECT_EQ(recovery::songPathOfCopy(extended), name);
    song::resetSong(desk::doc());
    ASSERT_TRUE(files::loadModuleBytes(desk::doc().song, extended).ok);
    EXPECT_TRUE(song::speaksExtended(desk::doc().song));
    EXPECT_EQ(song::readTrackRow(desk::doc().song, 0, 1).note, song::keyOffNote);
    song::resetSong(desk::doc());

    // A module file (or a copy from before names were kept) has no name;
    // nor has anything that only looks like one at its end.
    Bytes module;
    ASSERT_TRUE(files::encodeModule(desk::doc().song, module).ok);
    EXPECT_EQ(recovery::songPathOfCopy(module), "");
    struct Case {
        const char* name;
        Bytes tail;
    };
    const Case damaged[] = {
        {"count beyond the file", {'a', 0xFF, 0xFF, 'T', 'R', 'K', 'N'}},
        {"no end marker before the name", {'x', 'a', 1, 0, 'T', 'R', 'K', 'N'}},
        {"mark only", {'T', 'R', 'K', 'N'}},
    };
    for (const Case& c : damaged) {
        Bytes bytes = module;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recovery::songPathOfCopy(bytes), "") << c.name;
    }
}

TEST_F(SessionRecoveryTest, RestoredCopyKeepsTheSongsName) {
    namedCopy(folder.file("music/intro.pis"), 4, 60);
    timed.key(session::restoreKey);
    afterQueued([&] {
        EXPECT_EQ(timed.title, "*intro.pis - tracker");
        EXPECT_EQ(song::editRow(desk::doc(), 0, 0), (song::TrackRow{4, 3, 1, 0, 0}));
    });
    timed.key(keys::down);  // quits with the changes unsaved: the copy keeps the name again
    timed.key(keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(recovery::songPathOfCopy(filetest::readBytes(ownCopy)), folder.file("music/intro.pis"));
}

// Older copies of the song whose newest copy was restored are out of date
// once it is saved; copies of other songs and untitled ones stay.
// A copy never offered may hold work typed before a crash: saving the
// restored newest copy of the same song deletes none of the others, and
// a later start offers them.
TEST_F(SessionRecoveryTest, SavingARestoredSongKeepsCopiesNotYetOffered) {
    const std::string song = folder.file("a.pis");
    const std::string older = namedCopy(song, 1, 300);
    const std::string oldest = namedCopy(song, 2, 400);
    namedCopy(song, 3, 100);  // the newest: offered and restored
    const std::string other = namedCopy(folder.file("b.pis"), 4, 200);
    const std::string untitled = namedCopy("", 5, 250);
    timed.dialogAnswers = {folder.file("saved-elsewhere.pis")};
    timed.key(session::restoreKey);
    afterQueued([&] {
        EXPECT_EQ(song::editRow(desk::doc(), 0, 0).note, 3);
        EXPECT_TRUE(std::filesystem::exists(older)) << "cleared before the save";
    });
    timed.key(keys::f5);
    timed.key(keys::esc);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(std::filesystem::exists(older));
    EXPECT_TRUE(std::filesystem::exists(oldest));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(untitled));
    const auto offered = recovery::findAbandonedCopy(settings.recoveryFolder);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->path, other);
    EXPECT_EQ(offered->songPath, folder.file("b.pis"));
}

// A song named on the command line opens first; the offer is said after it,
// so that the musician sees it before the first key.
TEST_F(SessionRecoveryTest, TheOfferIsShownWhenASongIsNamedOnTheCommandLine) {
    abandonedCopy();
    const std::string song = folder.file("s.pis");
    Bytes bytes;
    ASSERT_TRUE(files::encodeModule(desk::doc().song, bytes).ok);
    filetest::writeBytes(song, bytes);
    afterQueued([&] { EXPECT_EQ(bottomRow().rfind("Recovery copy of ", 0), 0U) << bottomRow(); });
    timed.key(keys::esc);
    useDesk();
    EXPECT_EQ(app::runStartUp(files::fileNameMode, settings, song), 0);
}

// With changes that no recovery copy can keep, Esc and the close button
// first say so; the next Esc or close leaves. A quit request (a signal)
// leaves at once.
TEST_F(SessionRecoveryTest, LeavingWithChangesNoCopyCanKeepAsksTwice) {
    filetest::writeBytes(folder.file("plain"), {1});
    const std::string notAFolder = folder.file("plain") + "/tracker";
    const std::string lostEsc = "Esc again quits, losing changes: " + std::string(std::strerror(ENOTDIR));
    struct Case {
        const char* name;
        std::string recoveryFolder;
        std::vector<int32_t> keys;  // all of them are read before the program leaves
        std::string message;        // on the bottom line after the first leaving key ("" = none)
    };
    const Case cases[] = {
        {"state folder under a regular file", notAFolder, {'y', keys::esc, keys::esc}, lostEsc},
        {"no HOME", "", {'y', keys::esc, keys::esc}, "Esc again quits, losing changes: no HOME for a recovery copy"},
        {"close button",
         notAFolder,
         {'y', keys::windowClose, keys::windowClose},
         "Close again quits, losing changes: " + std::string(std::strerror(ENOTDIR))},
        {"Esc, then the close button", notAFolder, {'y', keys::esc, keys::windowClose}, lostEsc},
        {"another key in between asks again",
         notAFolder,
         {'y', keys::esc, keys::down, keys::esc, keys::esc},
         lostEsc},
        {"from the order editor", notAFolder, {'y', keys::f1, keys::windowClose, keys::windowClose},
         "Close again quits, losing changes: " + std::string(std::strerror(ENOTDIR))},
        {"from the instrument editor", notAFolder, {'y', keys::f3, keys::windowClose, keys::windowClose},
         "Close again quits, losing changes: " + std::string(std::strerror(ENOTDIR))},
        {"nothing unsaved", notAFolder, {keys::down, keys::esc}, ""},
        {"copy written", folder.file("state"), {'y', keys::esc}, ""},
    };
    settings.guardUnsavedQuit = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.recoveryFolder = c.recoveryFolder;
        checks.clear();
        const int32_t base = timed.keysRead + static_cast<int32_t>(timed.keys.size());
        for (const int32_t key : c.keys) timed.key(key);
        if (!c.message.empty()) {
            const auto first = std::find_if(c.keys.begin(), c.keys.end(),
                                            [](int32_t k) { return k == keys::esc || k == keys::windowClose; });
            // Before the key after the first leaving one: the message, and the program still runs.
            checks[base + static_cast<int32_t>(first - c.keys.begin()) + 1] = [&] {
                EXPECT_EQ(bottomRow(), padded(c.message.substr(0, 60)));
            };
        }
        timed.key('x');  // never read
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(timed.keys.size(), 1u) << "left before the last key, or not at it";
        timed.keys.clear();
        recovery::removeCopy(ownCopy);
    }

    // A quit request does not ask.
    settings.recoveryFolder = notAFolder;
    checks.clear();
    timed.key('y');
    timed.key(keys::down);
    checks[timed.keysRead + static_cast<int32_t>(timed.keys.size()) - 1] = [] { app::requestQuit(); };
    timed.key('x');  // never read
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(timed.keys.size(), 1u);
    timed.keys.clear();
}

}  // namespace
