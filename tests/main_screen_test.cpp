#include <gtest/gtest.h>

#include <cstring>

#include "editors/pattern/main_screen.h"
#include "editors/desk/desk.h"
#include "screen/cell_screen.h"
#include "shell/song.h"
#include "sound/player.h"
#include "tests/support/test_env.h"

namespace {

using screen::attrAt;
using screen::charAt;

class MainScreenTest : public testenv::TrackerTest {
protected:
    // Views are drawn after the main screen, the order whose final cells the frame and attribute
    // tests expect.
    void drawAll() {
        mainscreen::drawMainScreen();
        mainscreen::drawPatternView();
        mainscreen::drawOrderView();
    }
    void setRow(int32_t channel, int32_t row, const song::TrackRow& values) { testenv::setBufferRow(channel, row, values); }
};

TEST_F(MainScreenTest, FrameBoxesCellForCell) {
    drawAll();
    // Column 57 is left out because it closes the last box and so takes right-hand corners. Row 11
    // has top corners (218), since it is the top edge of the lower boxes.
    for (int32_t x : {2, 13, 24, 35, 46}) {
        EXPECT_EQ(charAt(x, 3), 218) << x;
        EXPECT_EQ(charAt(x, 11), 218) << x;
        EXPECT_EQ(charAt(x, 44), 192) << x;
    }
    EXPECT_EQ(charAt(57, 3), 191);
    EXPECT_EQ(charAt(57, 11), 191);
    EXPECT_EQ(charAt(57, 44), 217);
    for (int32_t x = 3; x < 57; ++x) {
        // Remainder 2 picks the box borders: 13, 24, 35 and 46 within this range.
        if (x % 11 == 2) continue;
        EXPECT_EQ(charAt(x, 3), 196) << x;
        EXPECT_EQ(charAt(x, 44), 196) << x;
    }
    // Row 11 is one line of 196 apart from the corners and the channel numbers.
    for (int32_t x = 3; x < 57; ++x) {
        // Remainder 7 is the channel number's cell: 7, 18, 29, 40 and 51.
        if (x % 11 == 2 || x % 11 == 7) continue;
        EXPECT_EQ(charAt(x, 11), 196) << x;
    }
    for (int32_t y : {4, 10, 12, 27, 29, 43})
        for (int32_t x : {2, 13, 24, 35, 46, 57}) EXPECT_EQ(charAt(x, y), 179) << x << "," << y;
    EXPECT_EQ(charAt(1, 3), 0);
    EXPECT_EQ(charAt(58, 3), 0);
}

TEST_F(MainScreenTest, RowAttributesTitleAndStatusLines) {
    drawAll();
    struct RowAttr {
        int32_t y, attr;
    };
    for (const RowAttr& r : {RowAttr{4, 8}, RowAttr{5, 8}, RowAttr{6, 9}, RowAttr{7, 23}, RowAttr{8, 10},
                             RowAttr{9, 11}, RowAttr{10, 12}, RowAttr{28, 23}}) {
        // Frame cells keep the boxes' 4, except on the two current lines painted after them.
        for (int32_t x = 0; x < 58; ++x) {
            const bool frame = x >= 2 && x % 11 == 2;
            const int32_t expected = frame && r.y != 7 && r.y != 28 ? 4 : r.attr;
            ASSERT_EQ(attrAt(x, r.y), expected) << x << "," << r.y;
        }
        EXPECT_EQ(attrAt(58, r.y), 7);
    }
    EXPECT_EQ(attrAt(2, 3), 4);   // frame
    EXPECT_EQ(attrAt(2, 20), 4);
    EXPECT_EQ(attrAt(5, 20), 7);  // pattern cell
    EXPECT_EQ(textAt(14, 0, 31), ".-* CURSE OF THE JADE HYDRA *-.");
    EXPECT_EQ(attrAt(14, 0), 14);
    // The title's 31 characters end at column 44, but its colour runs one cell further. The line
    // below has 42 characters from column 9, so text and colour both end at 50.
    EXPECT_EQ(attrAt(45, 0), 14);
    EXPECT_EQ(attrAt(46, 0), 7);
    EXPECT_EQ(textAt(9, 1, 42), "Ported from pure XQ9.3 by one guy from NGB");
    EXPECT_EQ(attrAt(50, 1), 14);
    EXPECT_EQ(attrAt(51, 1), 7);
    EXPECT_EQ(textAt(0, 47, 10), "Octave: 02");
    EXPECT_EQ(textAt(0, 48, 10), "Instr.: 01");
    for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(attrAt(x, 49), 14);
    EXPECT_EQ(attrAt(60, 49), 7);
    EXPECT_EQ(textAt(0, 11, 58).substr(7, 1), "0");
    EXPECT_EQ(charAt(51, 11), '4');
}

TEST_F(MainScreenTest, PatternViewAroundTheCurrentRow) {
    desk::doc().shared.currentRow.store(0);
    drawAll();
    for (int32_t y = 12; y < 28; ++y) {
        EXPECT_EQ(textAt(0, y, 2), "  ") << y;
        EXPECT_EQ(textAt(3, y, 10), std::string(10, ' ')) << y;
        EXPECT_EQ(charAt(2, y), 179) << y;  // frame columns are not written
    }
    EXPECT_EQ(textAt(0, 28, 2), "00");
    EXPECT_EQ(textAt(0, 43, 2), "0F");
    EXPECT_EQ(textAt(3, 28, 10), "... .. ...");

    desk::doc().shared.currentRow.store(63);
    mainscreen::drawPatternView();
    EXPECT_EQ(textAt(0, 28, 2), "3F");
    EXPECT_EQ(textAt(0, 12, 2), "2F");
    for (int32_t y = 29; y < 44; ++y) EXPECT_EQ(textAt(0, y, 2), "  ");
}

TEST_F(MainScreenTest, PatternCellLayout) {
    struct Case {
        song::TrackRow row;
        const char* text;
    };
    // Values are note, octave, instrument, effect and parameter. Instrument and effect print in
    // hex, so 17 gives 11 and 10 with 0x37 gives A37. Note 12 hides the octave, and the effect
    // field turns to dots only when effect and parameter are both 0, hence 005.
    const Case cases[] = {
        {{12, 0, 0, 0, 0}, "... .. ..."},
        {{0, 2, 1, 0, 0}, "C-2 01 ..."},
        {{1, 4, 17, 10, 0x37}, "C#4 11 A37"},
        {{11, 9, 31, 1, 0}, "B-9 1F 100"},
        {{12, 3, 16, 0, 5}, "... 10 005"},
        {{14, 0, 0, 0, 0}, "... .. ..."},  // foreign note values show as no note
    };
    desk::doc().shared.currentRow.store(0);
    for (const Case& c : cases) {
        setRow(0, 0, c.row);
        mainscreen::drawMainScreen();
        mainscreen::drawPatternView();
        EXPECT_EQ(textAt(3, 28, 10), c.text);
    }
}

TEST_F(MainScreenTest, OrderViewAndChannelNumbers) {
    desk::doc().song.songLength.store(3);
    desk::doc().shared.currentPosition.store(1);
    desk::doc().song.orderTable[song::orderIndex(0, 2)].store(203);
    desk::doc().song.orderTable[song::orderIndex(8, 1)].store(5);
    drawAll();
    EXPECT_EQ(textAt(0, 5, 2), "  ");
    EXPECT_EQ(textAt(0, 6, 2), "00");
    EXPECT_EQ(textAt(0, 7, 2), "01");
    EXPECT_EQ(textAt(0, 8, 2), "02");
    EXPECT_EQ(textAt(11, 8, 2), "CB");
    EXPECT_EQ(textAt(0, 9, 2), "  ");
    EXPECT_EQ(textAt(11, 9, 2), "  ");

    desk::doc().editor.firstVisibleChannel = 4;
    drawAll();
    // With channel 4 leftmost, channel 8 is the fifth box, and its order entry is at 11 + 4 * 11 =
    // 55.
    EXPECT_EQ(textAt(55, 7, 2), "05");
    std::string numbers;
    for (int32_t j = 0; j < 5; ++j) numbers += static_cast<char>(charAt(7 + 11 * j, 11));
    EXPECT_EQ(numbers, "45678");
}

TEST_F(MainScreenTest, PlayClockFormats) {
    struct Case {
        int32_t minutes, seconds;
        const char* text;
    };
    // Minutes are padded to two places, but 100 widens the text to six cells, so the comparison
    // takes its length from each expected string.
    for (const Case& c : {Case{0, 0, " 0:00"}, Case{9, 5, " 9:05"}, Case{12, 45, "12:45"},
                          Case{100, 0, "100:00"}}) {
        desk::player().shared.playMinutes.store(c.minutes);
        desk::player().shared.playSeconds.store(c.seconds);
        mainscreen::drawPlayClock();
        EXPECT_EQ(textAt(0, 0, static_cast<int32_t>(std::strlen(c.text))), c.text);
    }
}

}  // namespace
