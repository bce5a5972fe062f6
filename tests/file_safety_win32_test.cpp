// Saves, reads and recovery copies with Windows' calls: the promises the
// Linux build's file tests check with POSIX ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/byte_file.h"
#include "files/recovery.h"
#include "fuzz/file_test_support.h"

namespace {

using filetest::Bytes;

// Checks that saves, limited reads and recovery copies behave on a real Windows file system, by
// comparing file bytes, folder listings and reason texts. The save and read tests run in a fixture
// with its own temporary folder; what they share is the process-wide beforeRename hook, which the
// fixture clears afterwards. The recovery tests need no fixture, as they depend on the process's
// environment and on process ids. Paths stay UTF-8 strings until a test calls Win32 itself, and
// are turned into UTF-16 there.
std::wstring wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

// The byte at i is (7i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, 256 bytes in a row hold
// each value once, zero and line ends included, so a copy that translates text or stops at a zero
// shows up.
Bytes pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A process id no process has: Windows hands out multiples of four.
constexpr DWORD goneProcess = 0x7FFFFFF1;

class WindowsFileTest : public ::testing::Test {
protected:
    // Runs while folder still exists, since members are destroyed later. A hook left set would
    // reach saves in later tests, and Windows refuses to delete a file that is still read-only.
    void TearDown() override {
        files::testing::beforeRename = nullptr;
        for (const auto& name : folder.entries())
            SetFileAttributesW(wide(folder.file(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    filetest::TempFolder folder{::testing::TempDir()};
    std::string path = folder.file("song.pis");
    const Bytes song = pattern(41 * 1024);
};

TEST_F(WindowsFileTest, SaveMakesOrReplacesTheFileAndLeavesNothingElse) {
    ASSERT_TRUE(files::saveAtomically(path, {1, 2, 3}).ok);
    EXPECT_EQ(filetest::readBytes(path), (Bytes{1, 2, 3}));
    ASSERT_TRUE(files::saveAtomically(path, song).ok);
    EXPECT_EQ(filetest::readBytes(path), song);
    // Either slash, and a name beyond the ANSI code page.
    const std::string other = folder.path().u8string() + "/\xC3\xA9t\xC3\xA9.pis";
    ASSERT_TRUE(files::saveAtomically(other, {9}).ok);
    EXPECT_EQ(filetest::readBytes(other), (Bytes{9}));
    // The listing must match exactly, so a temporary file left by one of the three saves fails
    // here.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"song.pis", "\xC3\xA9t\xC3\xA9.pis"}));
}

TEST_F(WindowsFileTest, RefusedSavesSayWhyAndChangeNothing) {
    filetest::writeBytes(path, {'o', 'l', 'd'});
    const std::string readOnly = folder.file("kept.pis");
    filetest::writeBytes(readOnly, {'k', 'e', 'p', 't'});
    ASSERT_TRUE(SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string subfolder = folder.file("sub");
    std::filesystem::create_directory(subfolder);
    const struct {
        const char* what;
        std::string name;
        std::string reason;
    } cases[] = {
        {"write-protected file", readOnly, std::strerror(EACCES)},
        {"folder", subfolder, std::strerror(EISDIR)},
        {"name ending in a slash", subfolder + "\\", std::strerror(EISDIR)},
        {"missing folder", folder.file("none\\song.pis"), std::strerror(ENOENT)},
        {"no name", "", "no file name"},
    };
    // Compared after each case, so a stray temporary file, or a folder "none" made on the way, is
    // pinned to the case that left it.
    const auto before = folder.entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const files::FileResult result = files::saveAtomically(c.name, song);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(folder.entries(), before);
    }
    EXPECT_EQ(filetest::readBytes(readOnly), (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_EQ(filetest::readBytes(path), (Bytes{'o', 'l', 'd'}));
}

TEST_F(WindowsFileTest, AFailureBeforeTheMoveKeepsTheOldFileAndRemovesTheNewOne) {
    filetest::writeBytes(path, {'o', 'l', 'd'});
    static std::string seen;
    files::testing::beforeRename = [](const std::string& temp) {
        // Takes the path only if the new file already holds all 41984 bytes; a partial file, or a
        // hook that never ran, leaves seen empty. It is static so that the lambda needs no
        // capture.
        seen = filetest::readBytes(temp).size() == 41 * 1024 ? temp : "";
        // A nonzero return is taken as an errno value: the save stops there and gives its strerror
        // text as the reason.
        return ENOSPC;
    };
    const files::FileResult result = files::saveAtomically(path, song);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, std::strerror(ENOSPC));
    EXPECT_FALSE(seen.empty()) << "the new file was complete and flushed before the move";
    EXPECT_EQ(filetest::readBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"song.pis"}));
}

TEST_F(WindowsFileTest, HardLinksStayTogetherAndHiddenFilesStayHidden) {
    filetest::writeBytes(path, pattern(100));
    const std::string twin = folder.file("twin.pis");
    ASSERT_TRUE(CreateHardLinkW(wide(twin).c_str(), wide(path).c_str(), nullptr));
    // Moving a new file onto path would leave twin with its old 100 bytes. Equal contents show
    // that the linked file itself was rewritten, and shortened to two bytes.
    ASSERT_TRUE(files::saveAtomically(path, {4, 5}).ok);
    EXPECT_EQ(filetest::readBytes(path), (Bytes{4, 5}));
    EXPECT_EQ(filetest::readBytes(twin), (Bytes{4, 5}));

    const std::string hidden = folder.file("hidden.pis");
    filetest::writeBytes(hidden, {1});
    ASSERT_TRUE(SetFileAttributesW(wide(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(files::saveAtomically(hidden, song).ok);
    EXPECT_EQ(filetest::readBytes(hidden), song);
    EXPECT_NE(GetFileAttributesW(wide(hidden).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"hidden.pis", "song.pis", "twin.pis"}));
}

TEST_F(WindowsFileTest, ASaveRemovesWhatKilledSavesLeftButNotOthersFiles) {
    const std::string stale = ".tk" + std::to_string(goneProcess) + "-0.tmp";
    const std::string running = ".tk" + std::to_string(GetCurrentProcessId()) + "-999.tmp";
    // ".tk12-x.tmp" has no number after the dash, so it shows that the prefix and ending alone do
    // not get a file removed.
    for (const std::string& name : {stale, running, std::string(".tk12-x.tmp"), std::string("notes.txt")})
        filetest::writeBytes(folder.file(name), {1});
    ASSERT_TRUE(files::saveAtomically(path, song).ok);
    std::vector<std::string> kept{running, ".tk12-x.tmp", "notes.txt", "song.pis"};
    // Where the running name belongs depends on the process id: .tk1000-999.tmp sorts before
    // .tk12-x.tmp, .tk4321-999.tmp after it.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.entries(), kept);
}

TEST_F(WindowsFileTest, ReadsRegularFilesOnlyAndAtMostTheLimit) {
    filetest::writeBytes(path, song);
    files::ByteReader reader;
    ASSERT_TRUE(files::readWholeFile(path, 1 << 20, reader).ok);
    EXPECT_EQ(reader.bytes, song);
    // Reaching the limit is no error. The first 100 bytes replace the 41984 of the read before;
    // they are not added to them.
    ASSERT_TRUE(files::readWholeFile(path, 100, reader).ok);
    EXPECT_EQ(reader.bytes, Bytes(song.begin(), song.begin() + 100));

    EXPECT_EQ(files::readWholeFile(folder.file("none.pis"), 100, reader).reason, std::strerror(ENOENT));
    EXPECT_EQ(files::readWholeFile(folder.path().u8string(), 100, reader).reason, std::strerror(EISDIR));
    EXPECT_EQ(files::readWholeFile("NUL", 100, reader).reason, "not a regular file");
    // The reader held 100 bytes when the failing reads began, so old contents must not outlive a
    // failure.
    EXPECT_TRUE(reader.bytes.empty());
}

// Sets LOCALAPPDATA for the process, the C runtime's copy included, and
// puts the old value back.
class LocalAppDataAs {
public:
    LocalAppDataAs() {
        const wchar_t* value = _wgetenv(L"LOCALAPPDATA");
        // Copied, because a later _wputenv may invalidate the pointer. If the variable is unset,
        // saved_ stays empty and the destructor's "LOCALAPPDATA=" removes it again.
        if (value != nullptr) saved_ = value;
    }
    ~LocalAppDataAs() { _wputenv((L"LOCALAPPDATA=" + saved_).c_str()); }
    bool set(const std::wstring& value) { return _wputenv((L"LOCALAPPDATA=" + value).c_str()) == 0; }

private:
    std::wstring saved_;
};

// The C runtime's copy of the environment is in the ANSI code page: a user
// folder named beyond it must still give the same folder.
TEST(WindowsRecovery, TheDefaultFolderKeepsEveryLetterOfLocalAppData) {
    const std::wstring beetle = L"\u0416\u0443\u043A";
    const std::string beetleUtf8 = "\xD0\x96\xD1\x83\xD0\xBA";
    const std::wstring deep(300, L'\u0436');  // beyond MAX_PATH
    std::string deepUtf8;
    for (size_t i = 0; i < deep.size(); ++i) deepUtf8 += "\xD0\xB6";
    const struct {
        const char* what;
        std::wstring value;
        std::string folder;
    } cases[] = {
        {"drive", L"C:\\Users\\" + beetle + L"\\AppData\\Local", "C:\\Users\\" + beetleUtf8 + "\\AppData\\Local\\tracker"},
        {"share", L"\\\\server\\" + beetle, "\\\\server\\" + beetleUtf8 + "\\tracker"},
        {"longer than MAX_PATH", L"C:\\" + deep, "C:\\" + deepUtf8 + "\\tracker"},
        {"relative", beetle + L"\\Local", ""},
    };
    // Built once, before the first set, so it holds the real value and restores it even when an
    // ASSERT leaves the test early.
    LocalAppDataAs localAppData;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(localAppData.set(c.value));
        EXPECT_EQ(recovery::defaultFolder(), c.folder);
    }
}

TEST(WindowsRecovery, CopiesLiveUnderLocalAppDataAndTheNewestAbandonedOneIsFound) {
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(recovery::defaultFolder(), std::string(local) + "\\tracker");

    filetest::TempFolder root{::testing::TempDir()};
    const std::string folder = root.path().u8string() + "\\state\\tracker";
    const std::string old = recovery::copyPath(folder, "tracker", goneProcess);
    EXPECT_EQ(old, folder + "\\recovery-tracker-" + std::to_string(goneProcess) + ".pis");
    ASSERT_TRUE(recovery::writeCopy(old, {1}).ok);  // makes both folders
    // Adding four keeps the id off the multiples of four, so no process has this one either.
    const std::string newer = recovery::copyPath(folder, "tracker", goneProcess + 4);
    ASSERT_TRUE(recovery::writeCopy(newer, {2}).ok);
    // Backdates the first copy by an hour.
    const HANDLE file = CreateFileW(wide(old).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER t{};
    t.LowPart = written.dwLowDateTime;
    t.HighPart = written.dwHighDateTime;
    // FILETIME counts steps of 100 nanoseconds, 10000000 to the second. An hour is 36000000000 of
    // them, more than 32 bits hold, hence the two halves joined in t.
    t.QuadPart -= 3600ULL * 10000000ULL;
    written.dwLowDateTime = t.LowPart;
    written.dwHighDateTime = t.HighPart;
    SetFileTime(file, nullptr, nullptr, &written);
    // The handle shares nothing, so the copy could not be opened for reading while it stays open.
    CloseHandle(file);
    // This process runs: its copy is no one's to restore.
    const std::string own = recovery::copyPath(folder, "unit_tests", GetCurrentProcessId());
    // Written last and so the newest of the three: a search that ignored running processes would
    // return it instead of newer.
    ASSERT_TRUE(recovery::writeCopy(own, {3}).ok);

    EXPECT_TRUE(recovery::programRuns(GetCurrentProcessId(), "unit_tests"));
    // A live id is not enough; the program's name must match too, because Windows reuses ids.
    EXPECT_FALSE(recovery::programRuns(GetCurrentProcessId(), "tracker"));
    EXPECT_FALSE(recovery::programRuns(goneProcess, "tracker"));
    const auto found = recovery::findAbandonedCopy(folder);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, newer);

    recovery::removeCopy(newer);
    recovery::removeCopy(old);
    // The copy of this process is still in the folder, so finding nothing shows again that it does
    // not count as abandoned.
    EXPECT_FALSE(recovery::findAbandonedCopy(folder).has_value());
}

}  // namespace
