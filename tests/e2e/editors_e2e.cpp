// Switching between the three editors, and an instrument edit that reaches
// the window and the sound output.
#include <sys/stat.h>

#include <algorithm>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Editors = ProgramTest;

struct Label {
    int x;
    int y;
    const char* text;
};

bool mainScreenIntact(const CellPicture& p) {
    return p.text(14, 0, 31) == ".-* CURSE OF THE JADE HYDRA *-." && p.text(59, 3, 14) == "Pattern Editor" &&
           p.charAt(2, 3) == 218 && p.charAt(57, 44) == 217 && p.text(0, 47, 10) == "Octave: 02";
}

TEST_F(Editors, OrderAndInstrumentEditorsOpenAndGiveTheMainScreenBack) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));

    keys({"F1"});
    const auto order = waitForScreen(showsText(59, 4, "Order Editor"), "the order editor's help");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->attr(11, 7), 62);  // its cursor on the high digit of channel 0's track
    EXPECT_TRUE(order->hasAttr(3, 28, 23));  // the pattern cursor is gone
    keys({"F2"});
    ASSERT_TRUE(waitForScreen(showsText(59, 3, "Pattern Editor"), "the pattern editor's help"));

    keys({"F3"});
    const auto instrument = waitForScreen(showsText(12, 17, "Nr.01"), "the instrument window");
    ASSERT_TRUE(instrument);
    const Label labels[] = {
        {25, 18, "Op.1"},      {37, 18, "Op.2"},      {12, 20, "Multiple"},   {12, 21, "Level"},
        {12, 22, "Att / Dec"}, {12, 23, "Sus / Rel"}, {12, 27, "Waveform"},   {12, 29, "Connection"},
        {12, 32, "Test note:"}, {23, 32, "C-2"},      {25, 27, "Sine      "}, {59, 14, "Instr. Editor"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(instrument->text(l.x, l.y, static_cast<int>(std::string(l.text).size())), l.text)
            << "at " << l.x << "," << l.y;
    }
    EXPECT_EQ(instrument->charAt(10, 15), 218);
    EXPECT_EQ(instrument->charAt(49, 34), 217);
    EXPECT_EQ(instrument->attr(10, 15), 0x5E);
    EXPECT_EQ(instrument->text(25, 22, 2), "00");
    EXPECT_EQ(instrument->attr(25, 20), 62);  // the digit under edit
    EXPECT_EQ(instrument->attr(26, 20), 23);  // the rest of the bar

    keys({"Down", "Down"});
    type("7");
    const auto edited = waitForScreen(showsText(25, 22, "70"), "Att / Dec set to 70");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->attr(25, 22), 62);  // the digit stays under the cursor
    EXPECT_TRUE(edited->hasAttr(25, 20, 7));  // the bar left Multiple

    keys({"F2"});
    const auto back = waitForScreen(mainScreenIntact, "the main screen after the instrument editor");
    ASSERT_TRUE(back);
    EXPECT_NE(back->text(12, 17, 5), "Nr.01");
    EXPECT_EQ(back->charAt(10, 15), ' ');  // the window's corner is an empty pattern cell again
    EXPECT_EQ(back->charAt(13, 15), 179);
    EXPECT_EQ(back->attr(3, 28), 62);
    EXPECT_EQ(back->attr(60, 3), 30);
    EXPECT_NE(back->text(59, 14, 13), "Instr. Editor");

    // The edit was kept: the editor shows it again.
    keys({"F3"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(12, 17, 5) == "Nr.01" && s.text(25, 22, 2) == "70"; },
        "instrument 01 with Att / Dec 70"));
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(Editors, InstrumentTestNoteIsHeard) {
    const std::string audio = rootDir + "/audio.raw";
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt, audio));
    keys({"F3"});
    ASSERT_TRUE(waitForScreen(showsText(12, 17, "Nr.01"), "the instrument window"));
    // The all-zero instrument never sounds (attack rate 0); give the carrier
    // the fastest attack so the test note does.
    keys({"ctrl+Right", "Down", "Down"});
    type("f");
    ASSERT_TRUE(waitForScreen(showsText(37, 22, "F0"), "Op.2 Att / Dec set to F0"));

    ASSERT_TRUE(waitUntil([&] { return fileSize(audio) > 0; }, "the audio stream to start"));
    const std::string before = readFile(audio);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](char c) { return c == 0; }))
        << "the chip should be silent before any note";

    keys({"space"});
    waitUntil(
        [&] {
            const std::string now = readFile(audio);
            return now.size() > before.size() &&
                   std::any_of(now.begin() + static_cast<long>(before.size()), now.end(), [](char c) { return c != 0; });
        },
        "sound from the test note");
}

}  // namespace
}  // namespace e2e
