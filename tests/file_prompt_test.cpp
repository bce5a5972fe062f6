#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_prompt.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "tests/support/test_env.h"

namespace {

class FilePromptTest : public testenv::TrackerTest {
protected:
    // Row 49 full of 'x' in attribute 5, so every cell the prompt touches shows.
    void markBottomRow() {
        screen::printAt(std::string(80, 'x'), 0, 49);
        screen::fillAttrRun(0, 49, 80, 5);
    }
    void script(const std::vector<int32_t>& keyCodes) {
        for (int32_t k : keyCodes) platform.key(k);
    }
};

std::vector<int32_t> typed(const std::string& text, std::vector<int32_t> then = {keys::enter}) {
    std::vector<int32_t> codes(text.begin(), text.end());
    codes.insert(codes.end(), then.begin(), then.end());
    return codes;
}

std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string repeated(const std::string& text, int32_t times) {
    std::string result;
    for (int32_t i = 0; i < times; ++i) result += text;
    return result;
}

TEST_F(FilePromptTest, TypedNameFollowsTheLineInputRules) {
    const struct {
        const char* name;
        std::vector<int32_t> keys;
        bool named;
        std::string fileName;
    } cases[] = {
        {"Enter gives the name as typed", typed("song.pis"), true, "song.pis"},
        {"spaces are kept", typed(" a b "), true, " a b "},
        {"Esc keeps the previous name", typed("abc", {keys::esc}), false, "old.pis"},
        {"Enter on nothing keeps the previous name", typed(""), false, "old.pis"},
        {"a thirteenth character is ignored", typed("abcdefghijklm"), true, "abcdefghijkl"},
        {"Backspace takes back the last character", typed("abc", {keys::backspace, keys::enter}), true, "ab"},
        {"Backspace on nothing does nothing", join({keys::backspace}, typed("ab")), true, "ab"},
        {"Backspace after the limit frees a place",
         typed("abcdefghijkl", {'m', keys::backspace, 'z', keys::enter}), true, "abcdefghijkz"},
        {"keys without a character are ignored", typed("a", {keys::f1, keys::up, 'b', keys::enter}), true, "ab"},
    };
    files::fileNameMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.keys);
        std::string fileName = "old.pis";
        EXPECT_EQ(files::askFileName(fileName, "Save to file"), c.named);
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_TRUE(platform.keys.empty()) << "the prompt stopped early";
        platform.keys.clear();
    }
}

TEST_F(FilePromptTest, TypedPromptDrawsOnTheBottomRowAndBlanksItAfter) {
    const struct {
        const char* caption;
        int32_t inputX;
    } cases[] = {{"Load from file", 16}, {"Save to file", 14}};
    files::fileNameMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        markBottomRow();
        script(typed("song.pis"));
        const int32_t enterIndex = platform.keysRead + 8;
        bool checked = false;
        platform.beforeKey = [&](int32_t index) {
            if (index != enterIndex) return;
            checked = true;
            // Columns 0..59 were blanked before the caption; 60..79 are not the prompt's.
            EXPECT_EQ(textAt(0, 49, 60),
                      std::string(c.caption) + ": song.pis" + std::string(60 - c.inputX - 8, ' '));
            EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
            for (int32_t x = 0; x < 80; ++x) {
                const bool input = x >= c.inputX && x < c.inputX + 8;
                EXPECT_EQ(screen::attrAt(x, 49), input ? 14 : 5) << "column " << x;
            }
        };
        std::string fileName;
        EXPECT_TRUE(files::askFileName(fileName, c.caption));
        platform.beforeKey = nullptr;
        EXPECT_TRUE(checked);

        EXPECT_EQ(textAt(0, 49, 60), std::string(60, ' '));
        EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
        for (int32_t x = 0; x < 80; ++x) {
            const bool input = x >= c.inputX && x < c.inputX + 8;
            EXPECT_EQ(screen::attrAt(x, 49), input ? 14 : 5) << "column " << x;
        }
        // What the window shows, not only the cell table.
        EXPECT_EQ(platform.windowChar[49 * 80 + c.inputX], ' ');
    }
}

TEST_F(FilePromptTest, TypedNameReachesTheFileSystemAsUtf8) {
    const struct {
        const char* name;
        std::vector<int32_t> keys;  // code page 437
        std::string fileName;       // UTF-8
    } cases[] = {
        {"plain ASCII is unchanged", typed("Song-1.pis"), "Song-1.pis"},
        {"o umlaut", join({keys::oUmlaut}, typed(".pis")), "\xC3\xB6.pis"},
        {"sharp s and capital A umlaut", {225, 142, keys::enter}, "\xC3\x9F\xC3\x84"},
        {"a letter outside Latin-1", {227, keys::enter}, "\xCF\x80"},               // pi
        {"a box-drawing character", {176, keys::enter}, "\xE2\x96\x91"},          // light shade
        {"code 255", {'a', 255, 'b', keys::enter}, "a\xC2\xA0" "b"},               // no-break space
        {"the limit counts letters, not bytes: a thirteenth is ignored",
         join(std::vector<int32_t>(13, keys::oUmlaut), {keys::enter}), repeated("\xC3\xB6", 12)},
    };
    files::fileNameMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.keys);
        std::string fileName = "old.pis";
        EXPECT_TRUE(files::askFileName(fileName, "Load from file"));
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_TRUE(platform.keys.empty()) << "the prompt stopped early";
        platform.keys.clear();
    }
}

// A letter the screen cannot show (the euro sign) is refused with a word,
// not dropped silently; the name is typed on without it.
TEST_F(FilePromptTest, LetterTheScreenCannotShowIsRefusedAloud) {
    files::fileNameMode = 1;
    script({'a', keys::unshownLetter, 'b', keys::enter});
    std::string bottom;
    platform.beforeKey = [&](int32_t index) {
        if (index == 2) bottom = textAt(0, 49, 60);
    };
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Load from file"));
    EXPECT_EQ(fileName, "ab");
    EXPECT_NE(bottom.find("letter not in the font"), std::string::npos) << bottom;
}

TEST_F(FilePromptTest, ScreenShowsTheTypedCodePage437Characters) {
    files::fileNameMode = 1;
    script({keys::oUmlaut, 176, 'a', keys::enter});
    const int32_t enterIndex = platform.keysRead + 3;
    bool checked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != enterIndex) return;
        checked = true;
        EXPECT_EQ(screen::charAt(16, 49), keys::oUmlaut);
        EXPECT_EQ(screen::charAt(17, 49), 176);
        EXPECT_EQ(screen::charAt(18, 49), 'a');
    };
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Load from file"));
    platform.beforeKey = nullptr;
    EXPECT_TRUE(checked);
}

TEST_F(FilePromptTest, MessageOfTheLastFileIsGoneWhenThePromptOpens) {
    const struct {
        const char* message;
        const char* caption;
    } cases[] = {
        {"Save failed: Permission denied", "Load from file"},
        {"Load failed: not a regular file", "Save to file"},
        {"Save failed: File name too long ....................................", "Save to file"},
    };
    files::fileNameMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        files::showStatus(c.message);
        script(typed("a"));
        const int32_t enterIndex = platform.keysRead + 1;
        bool checked = false;
        platform.beforeKey = [&](int32_t index) {
            if (index != enterIndex) return;
            checked = true;
            const std::string prompt = std::string(c.caption) + ": a";
            EXPECT_EQ(textAt(0, 49, 60), prompt + std::string(60 - prompt.size(), ' '));
        };
        std::string fileName;
        EXPECT_TRUE(files::askFileName(fileName, c.caption));
        platform.beforeKey = nullptr;
        EXPECT_TRUE(checked);
    }
}

TEST_F(FilePromptTest, DialogGivesTheChosenPathOrEmptiesTheName) {
    const struct {
        const char* name;
        std::string answer;
        bool named;
        std::string fileName;
    } cases[] = {
        {"chosen", "/home/user/songs/new tune.pis", true, "/home/user/songs/new tune.pis"},
        {"cancelled", "", false, ""},
    };
    files::fileNameMode = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        markBottomRow();
        platform.dialogAnswers = {c.answer};
        const int32_t callsBefore = platform.dialogCalls;
        std::string fileName = "old.pis";
        EXPECT_EQ(files::askFileName(fileName, "Load from file"), c.named);
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_EQ(platform.dialogCalls, callsBefore + 1);
        EXPECT_EQ(textAt(0, 49, 80), std::string(80, 'x')) << "the dialog path drew on the screen";
    }
    EXPECT_EQ(platform.keysRead, 0);
}

TEST_F(FilePromptTest, AnyModeOtherThanOneUsesTheDialog) {
    files::fileNameMode = 7;
    platform.dialogAnswers = {"/tmp/a.ins"};
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Save to file"));
    EXPECT_EQ(fileName, "/tmp/a.ins");
}

TEST_F(FilePromptTest, StatusLineShowsOneLineInColumnsUpTo59) {
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"Save failed: Permission denied", "Save failed: Permission denied"},
        {std::string(70, 'm'), std::string(60, 'm')},
    };
    for (const auto& c : cases) {
        markBottomRow();
        files::showStatus(c.message);
        EXPECT_EQ(textAt(0, 49, 60), c.shown + std::string(60 - c.shown.size(), ' '));
        EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
        for (int32_t x = 0; x < 80; ++x) EXPECT_EQ(screen::attrAt(x, 49), x < 60 ? 14 : 5) << "column " << x;
    }
}

}  // namespace
