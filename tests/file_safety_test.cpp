// Loads and saves under awkward conditions: pipes and devices, a file-size
// limit, write-protected files and folders, very long names, links, killed
// saves, other owners and hard links. Cases that need a limit, another user
// or a kill run in a child process, so the test process stays as it was.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/instrument/instrument_file.h"
#include "editors/desk/desk.h"
#include "files/byte_file.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"

namespace {

using filetest::Bytes;

// Used in two ways when the tests run as root: as the user a child turns into, and as the foreign
// owner of a file.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
// Goes from the child to the parent as its result text. The parent compares against this same
// string and then skips the test instead of failing it.
const std::string cannotDropRoot = "cannot become an ordinary user";

// Byte i is seed + 7 * i modulo 256, so seed 3 starts 3, 10, 17. Different seeds give different
// contents, which tells old bytes from new ones, and a shifted block shows up as a mismatch.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Uses lstat, so for a symbolic link it describes the link itself and not the file behind it; the
// S_ISLNK checks depend on that. On failure it records the error and returns a zeroed structure.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

// Folds success and failure into one string, which can be compared in one step and sent through
// the pipe of a child process.
std::string reasonOf(const files::FileResult& result) { return result.ok ? "ok" : result.reason; }

std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool isRoot() { return geteuid() == 0; }
// The user that the child processes of the permission cases run as.
uid_t ordinaryUser() { return isRoot() ? nobody : geteuid(); }
// Goes with ordinaryUser: files handed over get this pair, and it matches what becomeOrdinaryUser
// switches to.
gid_t ordinaryGroup() { return isRoot() ? nogroup : getegid(); }

// As root, modes do not count; the child becomes nobody to see them.
bool becomeOrdinaryUser() {
    // An ordinary user is already subject to file modes, so nothing has to change.
    if (!isRoot()) return true;
    // The order matters: once setuid has given root away, the process may no longer change its
    // groups. The change cannot be undone, so this is called in child processes.
    return setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0;
}

struct ChildOutcome {
    int signal = 0;  // the signal that ended the child, 0 when it returned
    // Kept after the child has ended, because the names of temporary files contain the process id
    // of the save that made them.
    pid_t pid = 0;
    std::string text;
};

// Runs body in a child process and gives back what it returned. A child
// that hangs is ended by SIGALRM after a few seconds.
ChildOutcome inChild(const std::function<std::string()>& body) {
    // The body's result travels through this pipe. Test failures recorded in the child stay in the
    // child's copy of memory, so a body has to report by its returned text.
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        alarm(5);
        const std::string text = body();
        const ssize_t written = write(channel[1], text.data(), text.size());
        // _exit leaves without running destructors or exit handlers. With a normal return the
        // child would go on as a second test process and its copy of the fixture would remove the
        // folder under the parent.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent's own copy of the writing end has to go, since read reports the end of the data
    // only when no writer is left.
    close(channel[1]);
    ChildOutcome outcome;
    outcome.pid = pid;
    char chunk[256];
    ssize_t n;
    while ((n = read(channel[0], chunk, sizeof chunk)) > 0) outcome.text.append(chunk, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    // Waits only after the pipe has been read to its end, so a child with much to write is not
    // stuck on a full pipe. Waiting also reaps the child, after which its process id no longer
    // counts as a live one.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

// Each test gets a folder of its own, the path of a song in it and the bytes to save. The hooks in
// files::testing are global, so they are put back after each test.
class FileSafetyTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Back to no hook and nameless temporary files, which is where the tests start from.
        files::testing::beforeRename = nullptr;
        files::testing::namelessTempFiles = true;
        chmod(folder.path().c_str(), 0755);  // so that it can be removed
    }
    // The folder and what is made in it belong to the user of the child.
    void giveToOrdinaryUser(const std::string& path) {
        // Only root can give files away. Without root the child runs as the user who made the
        // files, so they already belong to it.
        if (isRoot()) {
            ASSERT_EQ(lchown(path.c_str(), ordinaryUser(), ordinaryGroup()), 0) << path;
        }
    }

    // Declared before path, because members are initialised in this order and path is built from
    // the folder.
    filetest::TempFolder folder{::testing::TempDir()};
    std::string path = folder.file("song.pis");
    // 41984 bytes: well above the 8192 of the file-size limit tests, and between the old sizes of
    // 10 and 60000, so that writing in place is tried both growing and shrinking.
    const Bytes song = pattern(41 * 1024, 3);
};

// Opening a pipe or reading from it can wait without end, so each operation runs in a child whose
// alarm turns a hang into a signal.
TEST_F(FileSafetyTest, PipesAndDevicesAreRefusedAtOnce) {
    const std::string fifo = folder.file("fifo.pis");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string linkToFifo = folder.file("link.pis");
    // The link's target is relative, so it is looked up in the folder of the link.
    ASSERT_EQ(symlink("fifo.pis", linkToFifo.c_str()), 0);
    using Operation = std::function<files::FileResult(const std::string&)>;
    // The three operations share one signature, so the table can run a song load, an instrument
    // load and a save through the same checks.
    const Operation loadSong = [](const std::string& name) { return files::loadModule(desk::doc().song, name); };
    const Operation loadInstrument = [](const std::string& name) { return instreditor::loadInstrumentFile(name, 1); };
    const Operation save = [](const std::string& name) { return files::saveAtomically(name, {1, 2, 3}); };
    const struct {
        const char* name;
        std::string path;
        bool writerWaits;    // a writer holds the pipe open and sends nothing
        bool stdinIsFifo;    // standard input is that pipe
        Operation operation;
    } cases[] = {
        {"song from a pipe", fifo, false, false, loadSong},
        {"song from a pipe with a silent writer", fifo, true, false, loadSong},
        {"instrument from a pipe", fifo, false, false, loadInstrument},
        {"song from a link to a pipe", linkToFifo, false, false, loadSong},
        {"song from standard input", "/dev/stdin", true, true, loadSong},
        {"instrument from standard input", "/dev/stdin", true, true, loadInstrument},
        {"song from a device", "/dev/null", false, false, loadSong},
        {"save over a pipe", fifo, false, false, save},
        {"save through a link to a pipe", linkToFifo, false, false, save},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = inChild([&] {
            if (c.writerWaits) {
                // Opening for reading and writing does not wait for a second party. As the
                // descriptor stays open, a reader would find neither data nor an end of file and
                // would sit there until the alarm.
                const int writer = open(fifo.c_str(), O_RDWR);
                // Makes /dev/stdin lead to the same silent pipe.
                if (c.stdinIsFifo) dup2(writer, STDIN_FILENO);
            }
            return reasonOf(c.operation(c.path));
        });
        EXPECT_EQ(outcome.signal, 0) << "the operation waited until the alarm";
        EXPECT_EQ(outcome.text, "not a regular file");
        // A save that ended in a rename would have put a regular file in place of the pipe or the
        // link.
        EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
        EXPECT_TRUE(S_ISLNK(statOf(linkToFifo).st_mode));
    }
}

// Saves run on several threads at once (the autosave, an export, the
// editor's own): the one that meets the file-size limit fails by itself,
// whatever the others are doing, and once they are all done the signal's
// disposition is the one the program had.
TEST_F(FileSafetyTest, SavesOnTwoThreadsMeetTheFileSizeLimitEachForItself) {
    constexpr rlim_t limit = 8 * 1024;  // ulimit -f 8
    // Many rounds make it likely that saves overlap at different points.
    constexpr int32_t rounds = 300;
    const std::string small = folder.file("small.pis");
    const ChildOutcome outcome = inChild([&] {
        // The limit applies to the whole process, which is why it is set in the child. The soft
        // limit alone is lowered.
        const rlimit smallLimit{limit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &smallLimit) != 0) return std::string("setrlimit failed");
        // Keeps the big saves running until the small ones are finished, so the small saves have
        // company for their whole run.
        std::atomic<bool> smallDone{false};
        std::string smallFailure;
        std::thread smallSaves([&] {
            for (int32_t i = 0; i < rounds; ++i) {
                // One byte is far below the limit, so this save must succeed even while the other
                // thread is failing.
                const std::string reason = reasonOf(files::saveAtomically(small, {'s'}));
                if (reason != "ok") smallFailure = " small save: " + reason;
            }
            smallDone.store(true);
        });
        std::string bigFailure;
        // Runs at least 300 rounds, and more if the other thread is still busy. Each one must fail
        // with EFBIG, not just some of them.
        for (int32_t i = 0; i < rounds || !smallDone.load(); ++i) {
            const std::string reason = reasonOf(files::saveAtomically(path, song));
            if (reason != std::strerror(EFBIG)) bigFailure = " big save: " + reason;
        }
        // smallFailure belongs to the other thread until this join; reading it earlier would be a
        // data race.
        smallSaves.join();
        struct sigaction after {};
        // Writing past the limit raises SIGXFSZ, whose default action ends the process. A write
        // returns EFBIG instead when the signal does not kill, so a save has to deal with the
        // signal for a while and then put its disposition back.
        sigaction(SIGXFSZ, nullptr, &after);
        return smallFailure + bigFailure + (after.sa_handler == SIG_DFL ? "" : " SIGXFSZ left ignored");
    });
    EXPECT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.text, "");
}

// Runs the limit against each way of saving: a new file, a replaced one and one written in place.
// The outcome has to be the same: the reason for EFBIG, the old bytes and no extra file.
TEST_F(FileSafetyTest, FileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
    constexpr rlim_t limit = 8 * 1024;  // ulimit -f 8
    const Bytes old{'o', 'l', 'd'};
    const std::string twin = folder.file("twin.pis");
    const struct {
        const char* name;
        bool exists;
        bool hardLinked;
        // Whether the temporary file exists without a name in the folder until it is complete, or
        // has a visible name from the start.
        bool nameless;
    } cases[] = {
        {"new file", false, false, true},
        {"new file, named temporary file", false, false, false},
        {"replaced file", true, false, true},
        {"replaced file, named temporary file", true, false, false},
        {"hard-linked file written in place", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are removed, so no case inherits a file or a hard link from the one before.
        unlink(path.c_str());
        unlink(twin.c_str());
        if (c.exists) filetest::writeBytes(path, old);
        if (c.hardLinked) {
            ASSERT_EQ(link(path.c_str(), twin.c_str()), 0);
        }
        // Taken after the setup. An equal list afterwards shows that neither a temporary file nor
        // a partial new target was left.
        const auto before = folder.entries();
        const ChildOutcome outcome = inChild([&] {
            // Set inside the child, so the parent's value does not change.
            files::testing::namelessTempFiles = c.nameless;
            const rlimit small{limit, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
            const std::string reason = reasonOf(files::saveAtomically(path, song));
            struct sigaction after {};
            sigaction(SIGXFSZ, nullptr, &after);
            return reason + (after.sa_handler == SIG_DFL ? "" : " (SIGXFSZ left ignored)");
        });
        EXPECT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal;
        EXPECT_EQ(outcome.text, std::strerror(EFBIG));
        EXPECT_EQ(folder.entries(), before);
        if (c.exists) {
            // For the hard-linked case this is the strictest check: that file is written in place,
            // yet a save that cannot fit must leave its three bytes alone.
            EXPECT_EQ(filetest::readBytes(path), old);
        }
        if (c.hardLinked) {
            EXPECT_EQ(filetest::readBytes(twin), old);
        }
    }
}

// Replacing a file by rename needs write permission on the folder, not on the file. A save
// therefore has to look at the file's own permission, or it would replace a write-protected one.
TEST_F(FileSafetyTest, FileTheUserMayNotWriteIsNotReplaced) {
    // With the folder writable for the child, a refusal can come from the file alone.
    giveToOrdinaryUser(folder.path().string());
    const Bytes old{'o', 'l', 'd'};
    const struct {
        const char* name;
        mode_t mode;
        bool ownedByRoot;
    } cases[] = {
        {"own file, write-protected", 0444, false},
        {"someone else's file, writable only for its owner", 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ownedByRoot && !isRoot()) continue;  // needs a file of another user
        filetest::writeBytes(path, old);
        // In the other case the file stays with root, and mode 0644 lets the child read it but not
        // write it.
        if (!c.ownedByRoot) giveToOrdinaryUser(path);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        // The inode number changes when a file is replaced by another of the same name, even one
        // with equal bytes and mode.
        const ino_t inode = statOf(path).st_ino;
        const ChildOutcome outcome = inChild([&] {
            if (!becomeOrdinaryUser()) return cannotDropRoot;
            return reasonOf(files::saveAtomically(path, song));
        });
        if (outcome.text == cannotDropRoot) GTEST_SKIP() << cannotDropRoot;
        EXPECT_EQ(outcome.text, std::strerror(EACCES));
        EXPECT_EQ(filetest::readBytes(path), old);
        EXPECT_EQ(statOf(path).st_ino, inode);
        // The mask drops the file type bits and keeps the permission bits.
        EXPECT_EQ(statOf(path).st_mode & 07777, c.mode);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
        unlink(path.c_str());
    }
}

// A temporary name made by adding to the target's name would go over the 255 bytes a name may
// have, so names close to that limit are tried with both kinds of temporary file.
TEST_F(FileSafetyTest, NamesUpToTheLongestAllowedAreSaved) {
    for (const bool nameless : {true, false}) {
        for (const size_t length : {245u, 250u, 255u}) {
            SCOPED_TRACE(std::to_string(length) + (nameless ? " nameless" : " named"));
            files::testing::namelessTempFiles = nameless;
            // The four characters of ".pis" count too: for 255 the name has 251 times 'n'.
            const std::string name = std::string(length - 4, 'n') + ".pis";
            const std::string target = folder.file(name);
            filetest::writeBytes(target, {'o', 'l', 'd'});
            const auto result = files::saveAtomically(target, song);
            EXPECT_TRUE(result.ok) << result.reason;
            EXPECT_EQ(filetest::readBytes(target), song);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
            unlink(target.c_str());
        }
    }
    // One byte over the limit must give the system's own reason and leave nothing in the folder.
    const auto tooLong = files::saveAtomically(folder.file(std::string(256, 'n')), song);
    EXPECT_EQ(reasonOf(tooLong), std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(folder.entries().empty());
}

// In a folder of mode 0555 no file can be created or renamed, but an existing one can still be
// opened for writing. That leaves writing in place as the way to save, and failure where there is
// no file or it is protected.
TEST_F(FileSafetyTest, FolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    const struct {
        const char* name;
        size_t oldSize;  // 0: no file
        mode_t mode;
        std::string reason;
    } cases[] = {
        {"longer old file", 60000, 0644, "ok"},
        {"shorter old file", 10, 0600, "ok"},
        {"no file yet", 0, 0644, std::strerror(EACCES)},
        {"write-protected file", 10, 0444, std::strerror(EACCES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the folder read-only, and an ordinary user could not remove or
        // create files in it.
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
        unlink(path.c_str());
        // Seed 9 against the song's 3, so old and new contents differ from the first byte.
        const Bytes old = pattern(c.oldSize, 9);
        if (c.oldSize > 0) {
            filetest::writeBytes(path, old);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            giveToOrdinaryUser(path);
        }
        giveToOrdinaryUser(folder.path().string());
        // Comes last, after the file has been made and handed over.
        ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
        const ino_t inode = c.oldSize > 0 ? statOf(path).st_ino : 0;
        const ChildOutcome outcome = inChild([&] {
            if (!becomeOrdinaryUser()) return cannotDropRoot;
            return reasonOf(files::saveAtomically(path, song));
        });
        if (outcome.text == cannotDropRoot) GTEST_SKIP() << cannotDropRoot;
        EXPECT_EQ(outcome.text, c.reason);
        if (c.oldSize == 0) {
            EXPECT_TRUE(folder.entries().empty());
            continue;
        }
        // With 60000 old bytes and 41984 new ones, the contents match only if the tail of the old
        // file was cut off.
        EXPECT_EQ(filetest::readBytes(path), c.reason == "ok" ? song : old);
        // The same inode proves that the file was written in place.
        EXPECT_EQ(statOf(path).st_ino, inode);
        EXPECT_EQ(statOf(path).st_mode & 07777, c.mode);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
    }
}

// A save through a link has to create or write the file at the end of the chain and leave the
// links as links. A rename onto the link's own name would replace the link instead.
TEST_F(FileSafetyTest, LinksAreFollowedToWhatTheyNameAndLoopsRefused) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name, what it names
        std::string written;  // the file that gets the bytes, "" for none
        std::string reason;
    } cases[] = {
        {"dangling link", {{"song.pis", "real.pis"}}, "real.pis", "ok"},
        {"dangling absolute link", {{"song.pis", folder.file("real.pis")}}, "real.pis", "ok"},
        {"chain ending in nothing", {{"song.pis", "a.pis"}, {"a.pis", "b.pis"}}, "b.pis", "ok"},
        {"link into a missing folder", {{"song.pis", "none/real.pis"}}, "", std::strerror(ENOENT)},
        {"link to itself", {{"song.pis", "song.pis"}}, "", std::strerror(ELOOP)},
        {"two links naming each other", {{"song.pis", "a.pis"}, {"a.pis", "song.pis"}}, "", std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty folder, since the links share names.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        for (const auto& [name, to] : c.links) ASSERT_EQ(symlink(to.c_str(), folder.file(name).c_str()), 0);
        const auto before = folder.entries();

        // path is song.pis, which is the first link in every case.
        EXPECT_EQ(reasonOf(files::saveAtomically(path, song)), c.reason);
        for (const auto& [name, to] : c.links) EXPECT_TRUE(S_ISLNK(statOf(folder.file(name)).st_mode)) << name;
        auto expected = before;
        if (!c.written.empty()) {
            EXPECT_EQ(filetest::readBytes(folder.file(c.written)), song);
            EXPECT_TRUE(S_ISREG(statOf(folder.file(c.written)).st_mode));
            // The mask can be read only by setting it, so it is set to 0 and put back at once.
            const mode_t mask = umask(0);
            umask(mask);
            // With a mask of 022 this is 0644. A temporary file made with tighter permissions must
            // be opened up to this before it takes the name.
            EXPECT_EQ(statOf(folder.file(c.written)).st_mode & 07777, 0666 & ~mask) << "a new file's permissions";
            expected.push_back(c.written);
            // The comparison is by position, so the added name has to go to its sorted place.
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(folder.entries(), expected);
    }
}

// Kills a save at its last step, checks what is left and then lets another save in the same folder
// clean up.
TEST_F(FileSafetyTest, SaveKilledBeforeItsRenameLeavesWhatTheNextSaveRemoves) {
    const Bytes old{'o', 'l', 'd'};
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named");
        filetest::writeBytes(path, old);
        const ChildOutcome killed = inChild([&] {
            files::testing::namelessTempFiles = nameless;
            // The hook runs when the temporary file is complete but has not taken the target's
            // name. SIGKILL cannot be caught, so the save gets no chance to clean up; the return
            // value just satisfies the signature.
            files::testing::beforeRename = [](const std::string&) {
                raise(SIGKILL);
                return 0;
            };
            return reasonOf(files::saveAtomically(path, song));
        });
        ASSERT_EQ(killed.signal, SIGKILL);
        const auto entries = folder.entries();
        // Two entries in both modes: a nameless file, too, has a name in the folder by the time of
        // the rename.
        ASSERT_EQ(entries.size(), 2u);
        // The list is sorted, and '.' comes before 's', so the leftover is first.
        const std::string left = entries[0];
        // rfind with position 0 tests for a prefix. The name carries the id of the killed child,
        // from which a later save can tell that its maker is gone.
        EXPECT_EQ(left.rfind(".tk" + std::to_string(killed.pid) + "-", 0), 0u) << left;
        EXPECT_EQ(entries[1], "song.pis");
        EXPECT_EQ(filetest::readBytes(folder.file(left)), song) << "the temporary file was not complete";
        EXPECT_EQ(filetest::readBytes(path), old);

        files::testing::namelessTempFiles = nameless;
        // Saving a different file shows that the clean-up covers the folder, not just leftovers of
        // the same target.
        ASSERT_TRUE(files::saveAtomically(folder.file("other.pis"), {1}).ok);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.pis", "song.pis"}));
        EXPECT_EQ(filetest::readBytes(path), old);
        unlink(folder.file("other.pis").c_str());
    }
}

// Fills the folder with names that are almost those of abandoned temporary files, runs one save
// and checks which of them are gone.
TEST_F(FileSafetyTest, SweepRemovesOnlyTemporaryFilesOfDeadSavesOfThisUser) {
    // A child that returns at once and has been waited for supplies the id of a process that no
    // longer exists.
    const pid_t dead = inChild([] { return std::string(); }).pid;
    const std::string deadName = ".tk" + std::to_string(dead);
    // Two complete names with different counters, so the sweep has to go by the pattern and not by
    // one fixed number.
    const std::vector<std::string> removed{deadName + "-4.tmp", deadName + "-17.tmp"};
    const std::string locked = deadName + "-5.tmp";
    // Each name breaks one condition: the process is alive, the ending is longer, the counter is
    // missing, the id is not a number, the prefix is different, or the file is locked.
    std::vector<std::string> kept{
        ".tk" + std::to_string(getpid()) + "-1.tmp",  // a live process
        deadName + "-1.tmpx",
        deadName + "-.tmp",
        ".tkabc-1.tmp",
        "song.pis." + std::to_string(dead) + "-0.tmp",
        locked,
    };
    for (const auto& name : removed) filetest::writeBytes(folder.file(name), {7});
    for (const auto& name : kept) filetest::writeBytes(folder.file(name), {7});
    // A dead process's name on a file someone holds locked, as a save in
    // another process namespace would.
    const int lockFd = open(folder.file(locked).c_str(), O_RDONLY);
    // A flock lock belongs to the opened file, not to the process. The sweep's own open of the
    // same file therefore meets the lock, although both happen in this process.
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    // Making a file of another owner needs root; otherwise this condition is left untested.
    if (isRoot()) {
        const std::string otherOwner = deadName + "-6.tmp";
        filetest::writeBytes(folder.file(otherOwner), {7});
        ASSERT_EQ(chown(folder.file(otherOwner).c_str(), nobody, nogroup), 0);
        kept.push_back(otherOwner);
    }
    // A folder with a fitting name must stay as well.
    ASSERT_EQ(mkdir(folder.file(deadName + "-9.tmp").c_str(), 0755), 0);
    kept.push_back(deadName + "-9.tmp");

    ASSERT_TRUE(files::saveAtomically(path, song).ok);
    // The lock must be held until the save is over, or the sweep would be free to remove the file.
    close(lockFd);
    kept.push_back("song.pis");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.entries(), kept);
}

// The new file is created by root, so owner, group and mode have to be carried over from the old
// one. The second round starts from the file that the first one made.
TEST_F(FileSafetyTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (!isRoot()) GTEST_SKIP() << "giving a file to another owner needs root";
    filetest::writeBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(chown(path.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named");
        files::testing::namelessTempFiles = nameless;
        // Held open, the old file shows whether it was replaced or written into.
        const int oldFile = open(path.c_str(), O_RDONLY);
        ASSERT_TRUE(files::saveAtomically(path, song).ok);
        const struct stat info = statOf(path);
        EXPECT_EQ(info.st_uid, nobody);
        EXPECT_EQ(info.st_gid, nogroup);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        struct stat old {};
        ASSERT_EQ(fstat(oldFile, &old), 0);
        close(oldFile);
        // A replaced file has lost its last name, so its link count is 0 while the open descriptor
        // keeps it readable. Written in place, it would still count 1.
        EXPECT_EQ(old.st_nlink, 0u) << "written in place, not replaced";
        EXPECT_EQ(filetest::readBytes(path), song);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
    }
}

// The child could create a new file in this folder but could not give it to root. Replacing would
// change the owner, so the save must write into the existing file.
TEST_F(FileSafetyTest, OwnerTheNewFileCannotGetKeepsTheFileWrittenInPlace) {
    if (!isRoot()) GTEST_SKIP() << "a file of another owner that this user may write needs root to set up";
    giveToOrdinaryUser(folder.path().string());
    filetest::writeBytes(path, pattern(50000, 1));
    // Owner root, group nogroup and mode 0664: the child may write the file through its group,
    // without owning it.
    ASSERT_EQ(chown(path.c_str(), 0, nogroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    const ino_t inode = statOf(path).st_ino;
    const ChildOutcome outcome = inChild([&] {
        if (!becomeOrdinaryUser()) return cannotDropRoot;
        return reasonOf(files::saveAtomically(path, song));
    });
    if (outcome.text == cannotDropRoot) GTEST_SKIP() << cannotDropRoot;
    EXPECT_EQ(outcome.text, "ok");
    const struct stat info = statOf(path);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, nogroup);
    // The owner alone would not tell the two ways apart as clearly as the inode, which a
    // replacement would change.
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(filetest::readBytes(path), song);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.pis"});
}

// A rename would give path a new file and leave the twin with the old bytes. Writing in place
// changes the one file that both names share.
TEST_F(FileSafetyTest, HardLinkedFileIsWrittenInPlaceSoItsTwinsFollow) {
    const std::string twin = folder.file("twin.pis");
    const struct {
        const char* name;
        size_t oldSize;
        size_t newSize;
    } cases[] = {{"grows", 10, 41 * 1024}, {"shrinks", 60000, 209}, {"becomes empty", 300, 0}};
    // The three sizes cover a file that has to grow, one whose tail of 59791 bytes must go, and
    // one that ends up empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        unlink(twin.c_str());
        filetest::writeBytes(path, pattern(c.oldSize, 5));
        ASSERT_EQ(link(path.c_str(), twin.c_str()), 0);
        const ino_t inode = statOf(path).st_ino;
        const Bytes bytes = pattern(c.newSize, 11);
        ASSERT_TRUE(files::saveAtomically(path, bytes).ok);
        EXPECT_EQ(filetest::readBytes(path), bytes);
        EXPECT_EQ(filetest::readBytes(twin), bytes);
        EXPECT_EQ(statOf(path).st_ino, inode);
        // Both names still belong to the same file.
        EXPECT_EQ(statOf(path).st_nlink, 2u);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"song.pis", "twin.pis"}));
    }
}

// Output too large for memory goes through OutputFile: the same rules, the
// bytes written in parts, and nothing changes before commit().
TEST_F(FileSafetyTest, OutputWrittenInPartsChangesTheTargetOnlyAtCommit) {
    const std::string twin = folder.file("twin.pis");
    // 251 letters and ".pis" make 255 bytes, the longest name allowed.
    const std::string longName = folder.file(std::string(251, 'n') + ".pis");
    const struct {
        const char* name;
        std::string target;
        bool exists;
        bool hardLinked;
        bool nameless;
        // False lets the object go out of scope without commit, which has to discard the output.
        bool commit;
    } cases[] = {
        {"new file", path, false, false, true, true},
        {"new file, named temporary file", path, false, false, false, true},
        {"replaced file", path, true, false, true, true},
        {"replaced file, named temporary file", path, true, false, false, true},
        {"hard-linked file, written in place", path, true, true, true, true},
        {"name of 255 bytes", longName, true, false, true, true},
        {"name of 255 bytes, named temporary file", longName, true, false, false, true},
        {"discarded over a file", path, true, false, true, false},
        {"discarded over a hard-linked file", path, true, true, true, false},
        {"discarded, named temporary file", path, false, false, false, false},
    };
    const Bytes old{'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        files::testing::namelessTempFiles = c.nameless;
        if (c.exists) {
            filetest::writeBytes(c.target, old);
            // Mode 0640 is not what a usual mask gives a new file, so finding it at the end shows
            // that the permissions were taken over.
            ASSERT_EQ(chmod(c.target.c_str(), 0640), 0);
        }
        if (c.hardLinked) {
            ASSERT_EQ(link(c.target.c_str(), twin.c_str()), 0);
        }
        const auto before = folder.entries();
        const ino_t inode = c.exists ? statOf(c.target).st_ino : 0;
        {
            // Lives in an inner block, so its destructor has run before the final checks.
            files::OutputFile output;
            const files::FileResult opened = output.open(c.target);
            ASSERT_TRUE(opened.ok) << opened.reason;
            // In parts, the first one rewritten at the end, as a sound file's header is.
            ASSERT_EQ(pwrite(output.fd(), song.data() + 100, song.size() - 100, 100),
                      static_cast<ssize_t>(song.size() - 100));
            // The first 100 bytes come last, after the 41884 behind them. The descriptor therefore
            // has to allow writes at any position, not just at the end.
            ASSERT_EQ(pwrite(output.fd(), song.data(), 100, 0), 100);
            // At most a hidden name of ours, which a killed render's successor sweeps away.
            auto during = folder.entries();
            // A nameless file does not show, and output for a hard-linked target is kept in the
            // temporary folder, so only the remaining cases have an extra entry here.
            if (!c.nameless && !c.hardLinked) {
                ASSERT_EQ(during.size(), before.size() + 1);
                // The leading '.' sorts before the letters of the other names, so the temporary
                // file is in front. It is then removed from the list to compare the rest.
                EXPECT_EQ(during.front().rfind(".tk" + std::to_string(getpid()) + "-", 0), 0u) << during.front();
                during.erase(during.begin());
            }
            EXPECT_EQ(during, before) << "nothing else shows before the commit";
            if (c.exists) {
                EXPECT_EQ(filetest::readBytes(c.target), old);
            }
            if (c.commit) {
                EXPECT_EQ(reasonOf(output.commit()), "ok");
                // After a commit the object no longer holds a descriptor.
                EXPECT_EQ(output.fd(), -1);
            }
        }
        auto expected = before;
        if (!c.exists && c.commit) expected.push_back(nameOf(c.target));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.entries(), expected);
        if (!c.commit) {
            if (c.exists) {
                EXPECT_EQ(filetest::readBytes(c.target), old);
            }
            // The remaining checks are about committed output.
            continue;
        }
        EXPECT_EQ(filetest::readBytes(c.target), song);
        if (c.exists) {
            EXPECT_EQ(statOf(c.target).st_mode & 07777, 0640u);
        }
        if (c.hardLinked) {
            // Even through the temporary folder the bytes end up in the original file, so the
            // inode stays and the twin shows the new contents.
            EXPECT_EQ(statOf(c.target).st_ino, inode);
            EXPECT_EQ(filetest::readBytes(twin), song);
        }
    }
}

// The refusal must come from open, before a caller has spent time on producing the output.
TEST_F(FileSafetyTest, OutputRefusesWhatASaveRefuses) {
    const std::string fifo = folder.file("fifo.pis");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The link has an ordinary song name but leads to a device, so the check has to look at what
    // the link names.
    const std::string device = folder.file("null.pis");
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
    const std::string loop = folder.file("loop.pis");
    ASSERT_EQ(symlink("loop.pis", loop.c_str()), 0);
    const struct {
        std::string target;
        std::string reason;
    } cases[] = {
        {fifo, "not a regular file"},
        {device, "not a regular file"},
        {loop, std::strerror(ELOOP)},
        {folder.file("none/x.pis"), std::strerror(ENOENT)},
        {folder.path().string() + "/", std::strerror(EISDIR)},
        {folder.file(std::string(256, 'n')), std::strerror(ENAMETOOLONG)},
    };
    const auto before = folder.entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        files::OutputFile output;
        EXPECT_EQ(reasonOf(output.open(c.target)), c.reason);
        // A refused open leaves no descriptor, so a caller cannot write by mistake.
        EXPECT_EQ(output.fd(), -1);
        // No temporary file may stay behind either.
        EXPECT_EQ(folder.entries(), before);
    }
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_TRUE(S_ISLNK(statOf(device).st_mode));
}

// A hard-linked target is written through the temporary folder: when that
// is missing, the reason names it, not the target, which is there.
TEST_F(FileSafetyTest, OutputOverAHardLinkNamesAMissingTemporaryFolder) {
    filetest::writeBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(link(path.c_str(), folder.file("twin.pis").c_str()), 0);
    // Just a name: this folder is not created.
    const std::string missing = folder.file("no-such-tmp");
    const char* before = std::getenv("TMPDIR");
    // A copy is taken because setenv may overwrite or move the text that getenv pointed to.
    const std::string saved = before != nullptr ? before : "";
    // TMPDIR belongs to the whole process, so it is changed just for the one call to open and put
    // back before the checks. A variable that was not set is removed again, since an empty value
    // would not be the same.
    setenv("TMPDIR", missing.c_str(), 1);
    files::OutputFile output;
    const std::string reason = reasonOf(output.open(path));
    if (before != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(reason, "a file with other hard links is written through the temporary folder " + missing + ": " +
                          std::strerror(ENOENT));
    EXPECT_EQ(output.fd(), -1);
    // The target keeps its old bytes, because the failure comes before anything is written to it.
    EXPECT_EQ(filetest::readBytes(path), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
