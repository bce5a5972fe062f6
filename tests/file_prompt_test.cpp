/*
 * Tests how the program asks for a file name and how it shows messages on the lower rows of the
 * screen. The typed-prompt cases queue key codes on the platform, set files::fileNameMode to 1 and
 * call askFileName, which reads the queue until a key ends the prompt; the dialog cases set
 * another mode and queue answers instead. The mode is shared state, so a test sets it before it
 * asks. To see the screen in the middle of a prompt, a test hangs a check on platform.beforeKey,
 * which gets the index of the key about to be read. The message tests call showStatus and read
 * rows 45 to 49 back cell by cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_prompt.h"
#include "files/rad_import.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "tests/support/test_env.h"

namespace {

// Adds two helpers to the shared fixture: one prepares the row that a test will inspect, the other
// queues keys. Both must run before askFileName, which reads its keys and draws within the one
// call.
class FilePromptTest : public testenv::TrackerTest {
protected:
    // Row 49 full of 'x' in attribute 5, so every cell the prompt touches shows.
    void markBottomRow() {
        screen::printAt(std::string(80, 'x'), 0, 49);
        // Attribute 5 differs from the 14 that prompt and messages leave behind, so a cell's
        // attribute shows whether it was written even where its character is a blank.
        screen::fillAttrRun(0, 49, 80, 5);
    }
    void script(const std::vector<int32_t>& keyCodes) {
        for (int32_t k : keyCodes) platform.key(k);
    }
};

// Turns text into one key code per character and appends the keys that end the prompt, Enter
// unless told otherwise: typed("ab") gives 'a', 'b', Enter. Codes above 127 are passed as numbers
// instead, because a plain char may be signed and would turn them negative.
std::vector<int32_t> typed(const std::string& text, std::vector<int32_t> then = {keys::enter}) {
    std::vector<int32_t> codes(text.begin(), text.end());
    codes.insert(codes.end(), then.begin(), then.end());
    return codes;
}

// Works on its own copy of a, so the result can be used directly in a table row. It serves to put
// keys that are not plain text in front of a typed name.
std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Repeats whole strings, not characters, so a two-byte letter stays intact: twelve times
// "\xC3\xB6" gives 24 bytes.
std::string repeated(const std::string& text, int32_t times) {
    std::string result;
    for (int32_t i = 0; i < times; ++i) result += text;
    return result;
}

// Each case runs one whole prompt and compares the return value, the name and the key queue. The
// name limit is twelve characters: of "abcdefghijklm" the 'm' is lost, and a Backspace at the
// limit makes room for one more.
TEST_F(FilePromptTest, TypedNameFollowsTheLineInputRules) {
    const struct {
        const char* name;
        std::vector<int32_t> keys;
        // The expected return value: true when a name was entered, false when the caller's name
        // must stay as it was.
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
        // Starts with a name so that a refused or empty prompt can be seen to leave it alone,
        // rather than merely to return false.
        std::string fileName = "old.pis";
        EXPECT_EQ(files::askFileName(fileName, "Save to file"), c.named);
        EXPECT_EQ(fileName, c.fileName);
        // The prompt has to use up the keys including the one that ends it. A rest in the queue
        // means that it returned too early.
        EXPECT_TRUE(platform.keys.empty()) << "the prompt stopped early";
        // After a failed case the leftover keys would be read by the next prompt and make that
        // case fail as well.
        platform.keys.clear();
    }
}

// Looks at the bottom row twice: just before Enter is read, with the whole name on show, and again
// after the prompt has returned.
TEST_F(FilePromptTest, TypedPromptDrawsOnTheBottomRowAndBlanksItAfter) {
    const struct {
        const char* caption;
        // The column of the first typed character, which is the caption's length plus two for ":
        // ". "Load from file" has 14 letters, so its input starts at 16; "Save to file" has 12, so
        // 14.
        int32_t inputX;
    } cases[] = {{"Load from file", 16}, {"Save to file", 14}};
    files::fileNameMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        markBottomRow();
        script(typed("song.pis"));
        // "song.pis" is eight keys, so Enter is the ninth and its index is keysRead + 8. keysRead
        // counts on from one case to the next, hence the sum instead of a plain 8.
        const int32_t enterIndex = platform.keysRead + 8;
        // Shows that the hook reached the wanted key. Without it the expectations inside could be
        // passed over and the test would still succeed.
        bool checked = false;
        platform.beforeKey = [&](int32_t index) {
            if (index != enterIndex) return;
            checked = true;
            // Columns 0..59 were blanked before the caption; 60..79 are not the prompt's.
            EXPECT_EQ(textAt(0, 49, 60),
                      std::string(c.caption) + ": song.pis" + std::string(60 - c.inputX - 8, ' '));
            EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
            for (int32_t x = 0; x < 80; ++x) {
                // Just the eight cells that received a letter turn to attribute 14. The caption is
                // drawn in the attribute already there, and so are the blanks after the name.
                const bool input = x >= c.inputX && x < c.inputX + 8;
                EXPECT_EQ(screen::attrAt(x, 49), input ? 14 : 5) << "column " << x;
            }
        };
        std::string fileName;
        EXPECT_TRUE(files::askFileName(fileName, c.caption));
        // The hook refers to local variables of this round, so it is taken off before they go out
        // of scope.
        platform.beforeKey = nullptr;
        EXPECT_TRUE(checked);

        EXPECT_EQ(textAt(0, 49, 60), std::string(60, ' '));
        EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
        for (int32_t x = 0; x < 80; ++x) {
            // Blanking removes the characters but not the attributes: the eight input cells are
            // still 14 after the prompt has closed.
            const bool input = x >= c.inputX && x < c.inputX + 8;
            EXPECT_EQ(screen::attrAt(x, 49), input ? 14 : 5) << "column " << x;
        }
        // What the window shows, not only the cell table.
        EXPECT_EQ(platform.windowChar[49 * 80 + c.inputX], ' ');
    }
}

// Keys arrive as code page 437 numbers, one per character, and the name comes back as UTF-8, where
// one character may take up to three bytes here. Code 176, for instance, becomes E2 96 91.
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
        // Every case here ends with Enter on a non-empty name, so the prompt must return true and
        // replace the old name.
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
        // Index 2 is the 'b'. The hook runs before that key is handled, so the row still shows
        // what the refused key at index 1 put there.
        if (index == 2) bottom = textAt(0, 49, 60);
    };
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Load from file"));
    EXPECT_EQ(fileName, "ab");
    // Searches for the words instead of comparing the row, so the test does not depend on where in
    // the line the refusal stands.
    EXPECT_NE(bottom.find("letter not in the font"), std::string::npos) << bottom;
}

TEST_F(FilePromptTest, ScreenShowsTheTypedCodePage437Characters) {
    files::fileNameMode = 1;
    script({keys::oUmlaut, 176, 'a', keys::enter});
    // Three characters come before Enter, so at this index all three have been drawn.
    const int32_t enterIndex = platform.keysRead + 3;
    bool checked = false;
    platform.beforeKey = [&](int32_t index) {
        if (index != enterIndex) return;
        checked = true;
        // The input starts at column 16, after "Load from file: ". The cells hold the typed code
        // page 437 numbers, one per cell, although the returned name is UTF-8.
        EXPECT_EQ(screen::charAt(16, 49), keys::oUmlaut);
        EXPECT_EQ(screen::charAt(17, 49), 176);
        EXPECT_EQ(screen::charAt(18, 49), 'a');
    };
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Load from file"));
    platform.beforeKey = nullptr;
    EXPECT_TRUE(checked);
}

// A prompt is shorter than most messages, so drawing it without blanking first would leave the
// message's end behind the typed name.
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
        // One letter is typed, so Enter is the second key, at keysRead + 1.
        const int32_t enterIndex = platform.keysRead + 1;
        bool checked = false;
        platform.beforeKey = [&](int32_t index) {
            if (index != enterIndex) return;
            checked = true;
            const std::string prompt = std::string(c.caption) + ": a";
            // With the caption "Load from file" the prompt is 17 characters long, and the 43 cells
            // after it must be blank.
            EXPECT_EQ(textAt(0, 49, 60), prompt + std::string(60 - prompt.size(), ' '));
        };
        std::string fileName;
        EXPECT_TRUE(files::askFileName(fileName, c.caption));
        platform.beforeKey = nullptr;
        EXPECT_TRUE(checked);
    }
}

// An empty answer stands for a cancelled dialog. Here the name is emptied, unlike in the typed
// prompt, where Esc leaves the previous name in place.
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
        // The counter runs on over the cases, so each one is measured by the difference: exactly
        // one dialog per question.
        const int32_t callsBefore = platform.dialogCalls;
        std::string fileName = "old.pis";
        EXPECT_EQ(files::askFileName(fileName, "Load from file"), c.named);
        EXPECT_EQ(fileName, c.fileName);
        EXPECT_EQ(platform.dialogCalls, callsBefore + 1);
        EXPECT_EQ(textAt(0, 49, 80), std::string(80, 'x')) << "the dialog path drew on the screen";
    }
    // The dialog path must leave the keyboard alone; a key read here would be one taken from the
    // editor.
    EXPECT_EQ(platform.keysRead, 0);
}

TEST_F(FilePromptTest, AnyModeOtherThanOneUsesTheDialog) {
    // Any number but 1 would do; 7 shows that the choice is not a test for 0.
    files::fileNameMode = 7;
    platform.dialogAnswers = {"/tmp/a.ins"};
    std::string fileName;
    EXPECT_TRUE(files::askFileName(fileName, "Save to file"));
    EXPECT_EQ(fileName, "/tmp/a.ins");
}

TEST_F(FilePromptTest, ShortMessageTakesColumnsUpTo59OfTheStatusLineOnly) {
    markBottomRow();
    files::showStatus("Save failed: Permission denied");
    // The message has 30 characters, so 30 blanks fill it up to the 60 cells that belong to it.
    EXPECT_EQ(textAt(0, 49, 60), "Save failed: Permission denied" + std::string(30, ' '));
    EXPECT_EQ(textAt(60, 49, 20), std::string(20, 'x'));
    // Unlike the prompt, a message colours its whole 60 cells, the blank ones included, and stops
    // before column 60.
    for (int32_t x = 0; x < 80; ++x) EXPECT_EQ(screen::attrAt(x, 49), x < 60 ? 14 : 5) << "column " << x;
    for (int32_t y = 45; y < 49; ++y) EXPECT_EQ(textAt(0, y, 59), std::string(59, ' ')) << "row " << y;
}

// What the rows under the pattern boxes and the status line show, in
// reading order: rows 45 and 46, rows 47 and 48 right of the octave and
// instrument, the status line.
std::vector<std::string> shownLines() {
    // A run of cells that one line of a message may use: its first column, its row and its width.
    struct Stretch {
        int32_t x, y, width;
    };
    std::vector<std::string> lines;
    // The widths keep clear of the neighbours: column 59 belongs to the help page on rows 45 to
    // 48, and columns 0 to 10 of rows 47 and 48 are left to the octave and instrument. Together
    // the five runs have 59 + 59 + 48 + 48 + 60 = 274 cells.
    for (const Stretch s : {Stretch{0, 45, 59}, Stretch{0, 46, 59}, Stretch{11, 47, 48}, Stretch{11, 48, 48},
                            Stretch{0, 49, 60}}) {
        std::string line;
        for (int32_t x = s.x; x < s.x + s.width; ++x) line.push_back(static_cast<char>(screen::charAt(x, s.y)));
        // Cuts the blanks at the end. On a blank line find_last_not_of gives npos, and npos + 1
        // wraps to 0, so the whole line is erased and comes back empty.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

// Wrapping swaps spaces for line ends, and a broken word gains a space when the lines are joined.
// Comparing without spaces tests the characters and their order alone.
std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Shows each message over the remains of a longer one, then reads the rows back and checks that
// the text is complete, that words are whole and that the neighbouring cells are untouched.
TEST_F(FilePromptTest, EveryMessageIsShownWholeAndEndsOnTheStatusLine) {
    radimport::RadSong rad;
    rad.slowTimer = true;
    rad.fileSpeed = 255;
    rad.speed = 701;
    rad.dropped = {{"volume slide of 5xx", 4032}, {"break past line 63 (Dxx)", 4032}, {"key off", 4032}};
    // Longer than any line, so a message with this name can be shown whole only by breaking the
    // name.
    const std::string longName(200, 'n');
    const std::string folder = "/home/musician/Music/Tracker songs/2024/";
    const std::vector<std::string> messages = {
        "Load failed: the song needs 289 tracks; ours hold at most 204",
        "Load failed: the song needs 300 positions; ours hold at most 128",
        "Imported a RAD song; " + radimport::conversionText(rad),
        "Wrote capture of the last level.vgm (59:59.9, 16777215 register writes, looping from 59:59.9)",
        "Export failed: cannot write " + folder + "live take 2024.flac: FLAC is not available on Windows; "
            "write a .wav",
        "Export takes .wav, .flac, .vgm, .vgz or .dro, not " + folder + "final mix.mp3",
        "Esc again quits, losing changes: No space left on device",
        "Close again quits, losing changes: " + folder + "recovery: Permission denied",
        "Recovery copy not read: " + folder + "recovery/session-123456.pis: not a module",
        "Load failed: " + folder + "a very long song name.pis: File name too long",
        "Wrote " + longName + ".wav (10:02.0)",
        "Save failed: " + longName + ".pis: File name too long",
    };
    // 295 letters against 274 cells, so the earlier message is longer than the room there is.
    // Since no message in the list contains "eee", that string gives away a cell that was not
    // cleared.
    const std::string earlier(5 * 59, 'e');
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        files::showStatus(earlier);
        // The neighbours are drawn after the earlier message and before the tested one, so damage
        // found below comes from the tested one.
        screen::printAt("Octave: 04", 0, 47);
        screen::printAt("Instr.: 01", 0, 48);
        for (int32_t y = 45; y < 49; ++y) screen::printAt("h", 59, y);
        files::showStatus(message);
        const std::vector<std::string> lines = shownLines();
        EXPECT_FALSE(lines.back().empty()) << "the status line holds the message's end";
        std::string joined;
        for (const std::string& line : lines) {
            if (line.empty()) continue;
            // Puts one space between the lines and skips empty ones, because a short message does
            // not need the upper rows.
            joined += (joined.empty() ? "" : " ") + line;
            EXPECT_EQ(line.find("eee"), std::string::npos) << "left of the earlier message: " << line;
        }
        EXPECT_EQ(withoutSpaces(joined), withoutSpaces(message));
        // A word that fits on a line is never broken.
        std::istringstream words(message);
        for (std::string word; words >> word;) {
            // 48 is the width of the narrowest lines. A longer word may have to be broken, so it
            // is left to the comparison above.
            if (word.size() > 48) continue;
            bool whole = false;
            // The spaces around both line and word make it match whole words: "song" is not found
            // in "songs", yet a word at either edge of a line is.
            for (const std::string& line : lines) whole = whole || (" " + line + " ").find(" " + word + " ") != std::string::npos;
            EXPECT_TRUE(whole) << word;
        }
        EXPECT_EQ(textAt(0, 47, 10), "Octave: 04");
        EXPECT_EQ(textAt(0, 48, 10), "Instr.: 01");
        for (int32_t y = 45; y < 49; ++y) EXPECT_EQ(screen::charAt(59, y), 'h') << "help page, row " << y;
    }
}

TEST_F(FilePromptTest, LongMessageLeavesNoLineBehind) {
    // The 150 letters form one word that no line can hold, so the message has to spread over
    // several rows.
    const std::string longMessage = "Load failed: " + std::string(150, 'l');
    const struct {
        const char* name;
        // The action that follows the long message and has to clear its rows.
        std::function<void()> next;
    } cases[] = {
        {"a short message", [] { files::showStatus("Saved"); }},
        {"the typed prompt", [this] {
             files::fileNameMode = 1;
             script(typed("a"));
             std::string name;
             files::askFileName(name, "Save to file");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files::showStatus(longMessage);
        // Makes sure that the long message did reach row 46; otherwise the blank rows below would
        // prove nothing.
        ASSERT_NE(textAt(0, 46, 59), std::string(59, ' '));
        c.next();
        for (int32_t y = 45; y < 47; ++y) {
            EXPECT_EQ(textAt(0, y, 59), std::string(59, ' ')) << "row " << y;
            // The cells must get back attribute 7 as well as a blank, or a coloured stripe would
            // remain.
            EXPECT_EQ(screen::attrAt(0, y), 7) << "row " << y;
        }
        EXPECT_EQ(textAt(11, 47, 48), std::string(48, ' '));
        EXPECT_EQ(textAt(11, 48, 48), std::string(48, ' '));
    }
}

TEST_F(FilePromptTest, NamesShowTheFontsLettersAndAStandInForOthers) {
    const struct {
        const char* name;
        std::string utf8;
        std::string shown;
    } cases[] = {
        {"German and Cyrillic", "Wrote \xC3\x84pfel \xD0\x96\xD1\x83\xD0\xBA.wav", "Wrote \x8Epfel ???.wav"},
        {"accents and symbols the font has", "caf\xC3\xA9 \xC3\xB1 \xC2\xA3 \xCE\xB1 \xE2\x96\x91",
         "caf\x82 \xA4 \x9C \xE0 \xB0"},
        {"a letter outside the first 64K", "a\xF0\x9F\x8E\xB5" "b", "a?b"},
        {"bytes that are not UTF-8", "a\xFF\xC3", "a??"},
        {"a lead byte without its follower", "\xC3(", "?("},
        {"control codes", "a\tb\x7F", "a?b?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files::cp437FromUtf8(c.utf8), c.shown);
        files::showStatus(c.utf8);
        // The size of the converted text is its width on the screen, one byte per cell, which the
        // size of the UTF-8 text would not be.
        EXPECT_EQ(textAt(0, 49, static_cast<int32_t>(c.shown.size())), c.shown);
    }
    files::showStatus("Wrote \xC3\x84pfel.wav");
    // "Wrote " fills columns 0 to 5, so the umlaut is at 6, with the code 142, which is 8E in the
    // table above.
    EXPECT_EQ(screen::charAt(6, 49), 142);
}

}  // namespace
