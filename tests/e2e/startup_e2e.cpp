// The program as a user first sees it: the main screen, cell for cell, and
// Esc ending it.
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using StartUp = ProgramTest;

struct FrameCell {
    int x;
    int y;
    int character;
};

TEST_F(StartUp, DrawsTheMainScreenAndEndsOnEsc) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    const auto p = waitForScreen(
        [](const CellPicture& s) { return s.text(0, 47, 10) == "Octave: 02" && s.text(0, 48, 10) == "Instr.: 01"; },
        "the octave and instrument lines");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->error.empty()) << "every cell is a glyph in palette colours: " << p->error;

    EXPECT_EQ(p->text(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
    EXPECT_EQ(p->text(9, 1, 42), "Ported from pure XQ9.3 by one guy from NGB");
    EXPECT_EQ(p->attr(18, 0), 14);
    EXPECT_EQ(p->attr(9, 1), 14);

    const FrameCell frame[] = {
        {2, 3, 218},   {13, 3, 218},  {46, 3, 218},  {57, 3, 191},  {2, 4, 179},   {57, 10, 179},
        {2, 11, 218},  {24, 11, 218}, {57, 11, 191}, {3, 11, 196},  {56, 11, 196}, {2, 44, 192},
        {35, 44, 192}, {57, 44, 217}, {3, 44, 196},  {13, 30, 179}, {57, 43, 179},
    };
    for (const auto& f : frame) {
        EXPECT_EQ(p->charAt(f.x, f.y), f.character) << "at " << f.x << "," << f.y;
        EXPECT_EQ(p->attr(f.x, f.y), 4) << "at " << f.x << "," << f.y;
    }
    // Channel numbers above the pattern boxes.
    for (int j = 0; j < 5; ++j) EXPECT_EQ(p->text(7 + 11 * j, 11, 1), std::to_string(j));

    // Order view: position 00 on the current line, track 00 in each channel.
    EXPECT_EQ(p->text(0, 7, 2), "00");
    EXPECT_EQ(p->text(11, 7, 2), "00");
    EXPECT_EQ(p->text(0, 6, 2), "  ");

    // Pattern view: row 00 on the current line, nothing above it.
    EXPECT_EQ(p->text(0, 28, 2), "00");
    EXPECT_EQ(p->text(3, 28, 10), "... .. ...");
    EXPECT_EQ(p->text(0, 29, 2), "01");
    EXPECT_EQ(p->text(3, 29, 10), "... .. ...");
    EXPECT_EQ(p->text(0, 27, 2), "  ");
    EXPECT_EQ(p->text(3, 27, 10), "          ");
    EXPECT_EQ(p->text(0, 43, 2), "0F");

    // The current line is 23 across the view; the cursor cell is 62.
    for (int x = 0; x <= 57; ++x) {
        if (x == 3) continue;
        EXPECT_TRUE(p->hasAttr(x, 28, 23)) << "column " << x << " reads " << p->attr(x, 28);
    }
    EXPECT_EQ(p->attr(3, 28), 62);
    EXPECT_EQ(p->attr(0, 29), 7);

    EXPECT_EQ(p->text(59, 3, 14), "Pattern Editor");
    for (int x = 59; x < 73; ++x) EXPECT_TRUE(p->hasAttr(x, 3, 30)) << "column " << x;

    keys({"Escape"});
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace e2e
