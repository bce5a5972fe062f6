// The piano keys by position: the X display switches its keyboard layout
// (setxkbmap) and xdotool types each character on the key that carries it
// there, as a musician with that keyboard would.
#include <cstdio>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using KeyboardLayout = ProgramTest;

struct Played {
    const char* layout;
    const char* typed;  // characters of that layout
    std::vector<const char*> notes;  // the rows they enter, in order
};

TEST_F(KeyboardLayout, NoteKeysPlayTheSamePianoUnderUsFrenchAndGermanLayouts) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    // The key left of x, s, x, and the key right of t: German y s x z.
    // French also types its sharps on the digit row without Shift: é is
    // the 2 (C#), ç the 9 (C# an octave up); and a lies where German has q.
    const Played played[] = {
        {"us", "zsxy", {"C-2", "C#2", "D-2", "A-3"}},
        {"fr", "wsxa\xC3\xA9\xC3\xA7", {"C-2", "C#2", "D-2", "C-3", "C#3", "C#4"}},
        {"de", "ysxz", {"C-2", "C#2", "D-2", "A-3"}},
    };
    int row = 0;
    for (const Played& p : played) {
        const auto r = runX(desktop, {"setxkbmap", p.layout});
        ASSERT_EQ(r.status, 0) << "setxkbmap " << p.layout;
        type(p.typed);
        row += static_cast<int>(p.notes.size());
        char current[3];
        std::snprintf(current, sizeof current, "%02X", row);
        ASSERT_TRUE(waitForScreen(showsText(0, 28, current), std::string("the cursor on row ") + current +
                                                                 " after the " + p.layout + " notes"));
    }
    const auto picture = capture();
    // Screen row 28 is the cursor row; row r of the pattern is 28 - (row - r).
    int r = 0;
    for (const Played& p : played) {
        for (const char* note : p.notes) {
            EXPECT_EQ(picture.text(3, 28 - (row - r), 6), std::string(note) + " 01") << p.layout << ", row " << r;
            ++r;
        }
    }
}

}  // namespace
}  // namespace e2e
