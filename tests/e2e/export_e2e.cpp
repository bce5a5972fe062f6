// Exporting from the real tracker_prompt: Ctrl+R and a typed name write the
// file tracker-render writes for the same song, while the song plays on;
// Ctrl+Shift+R writes its stems; a muted channel is silent in the export;
// Ctrl+C leaves no file.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// A module of `length` positions. Channels 0..2 play tracks 1..3 at every
// position: a note every eight rows with a sine instrument; row 0 of
// track 1 sets speed `speed`.
Bytes song(int length, int speed) {
    Bytes b{static_cast<uint8_t>(length), 3, 1, 1, 2, 3, 1};
    for (int p = 0; p < length; ++p) b.insert(b.end(), {1, 2, 3, 0, 0, 0, 0, 0, 0});
    for (int t = 1; t <= 3; ++t)
        for (int r = 0; r < 64; ++r) {
            const bool note = r % 8 == t - 1;
            const int pitch = note ? (r + t) % 12 : 12, octave = note ? 2 + t : 0, instrument = note ? 1 : 0;
            const bool speedRow = t == 1 && r == 0 && speed != 6;
            b.push_back(static_cast<uint8_t>(pitch << 4 | octave << 1 | instrument >> 4));
            b.push_back(static_cast<uint8_t>((instrument & 15) << 4 | (speedRow ? 0xF : 0)));
            b.push_back(static_cast<uint8_t>(speedRow ? speed : 0));
        }
    const Bytes sine{0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x44, 0x44, 0, 0, 0x00};
    b.insert(b.end(), sine.begin(), sine.end());
    b.insert(b.end(), {'K', '.', 'W', '.'});
    return b;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string renderProgram() {
    return (std::filesystem::path(TRACKER_PROMPT_PATH).parent_path() / "tracker-render").string();
}

class Export : public ProgramTest {
protected:
    void start(int length = 1, int speed = 6) {
        const Bytes bytes = song(length, speed);
        std::ofstream(workPath("s.pis"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt, "", {"s.pis"}));
        ASSERT_TRUE(waitForScreen(showsText(3, 28, "C#3 01"), "the song's first note"));
    }

    // Ctrl+R (Ctrl+Shift+R), the name typed on the bottom line, Enter.
    void exportAs(const std::string& name, bool stems = false) {
        keys({stems ? "ctrl+shift+r" : "ctrl+r"});
        ASSERT_TRUE(waitForScreen(showsText(0, 49, stems ? "Stems to:" : "Export to:"), "the export's prompt"));
        type(name);
        keys({"Return"});
    }

    // A message too long for the status line starts on a row above it.
    void waitForLine(const std::string& start, const std::string& what) {
        ASSERT_TRUE(waitForScreen(
            [&](const CellPicture& s) {
                for (int32_t y = 45; y <= 49; ++y)
                    if (showsText(0, y, start)(s)) return true;
                return false;
            },
            what, Millis(60000)));
    }

    // tracker-render's files for s.pis with `args`.
    void renderReference(std::vector<std::string> args) {
        args.insert(args.begin(), {renderProgram(), workPath("s.pis")});
        const auto rendered = runCommand(args, desktop.env, Millis(60000));
        ASSERT_EQ(rendered.status, 0);
    }

    void expectSameFile(const std::string& exported, const std::string& reference) {
        const std::string bytes = readFile(workPath(exported));
        EXPECT_GT(bytes.size(), 100U) << exported;
        EXPECT_TRUE(bytes == readFile(workPath(reference))) << exported << " differs from " << reference;
    }
};

TEST_F(Export, EachFormatIsTrackerRendersFileAndTheSongPlaysOn) {
    ASSERT_NO_FATAL_FAILURE(start());
    keys({"space"});
    ASSERT_TRUE(waitForScreen([](const CellPicture& s) { return s.text(0, 0, 4) == " 0:0"; }, "the play clock"));
    for (const std::string name : {"e.wav", "e.flac", "e.vgm"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(exportAs(name));
        ASSERT_NO_FATAL_FAILURE(waitForLine("Wrote " + name + " (", "the export's end"));
        ASSERT_NO_FATAL_FAILURE(renderReference({"-o", workPath("ref_" + name)}));
        expectSameFile(name, "ref_" + name);
    }
    // Still playing: the current row moves on.
    const auto now = capture();
    const std::string row = now.text(0, 28, 2);
    EXPECT_TRUE(waitForScreen([&](const CellPicture& s) { return s.text(0, 28, 2) != row; },
                              "the song to play on after the exports"));
}

TEST_F(Export, StemsAndAMutedChannelAreTrackerRenders) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(exportAs("st.wav", true));
    ASSERT_NO_FATAL_FAILURE(waitForLine("Wrote 3 stems: st.ch0.wav", "the stems written"));
    ASSERT_NO_FATAL_FAILURE(renderReference({"--stems", "-o", workPath("ref.wav")}));
    for (int c = 0; c < 3; ++c)
        expectSameFile("st.ch" + std::to_string(c) + ".wav", "ref.ch" + std::to_string(c) + ".wav");
    EXPECT_FALSE(exists(workPath("st.ch3.wav")));

    keys({"alt+m"});  // channel 0
    ASSERT_NO_FATAL_FAILURE(exportAs("m.wav"));
    ASSERT_NO_FATAL_FAILURE(waitForLine("Wrote m.wav (", "the muted export written"));
    EXPECT_TRUE(waitForScreen(showsText(0, 49, "Wrote m.wav"), "the line"));
    const auto line = capture().text(0, 49, 60);
    EXPECT_NE(line.find("ch 0 muted"), std::string::npos) << line;
    ASSERT_NO_FATAL_FAILURE(renderReference({"--mute", "0", "-o", workPath("ref_m.wav")}));
    expectSameFile("m.wav", "ref_m.wav");
}

TEST_F(Export, CtrlCStopsTheExportAndLeavesNoFile) {
    // Slow rows over many positions: ten minutes of song, seconds to render.
    ASSERT_NO_FATAL_FAILURE(start(40, 0x1F));
    ASSERT_NO_FATAL_FAILURE(exportAs("c.wav"));
    keys({"ctrl+c"});
    ASSERT_NO_FATAL_FAILURE(waitForLine("Export stopped; nothing written", "the export stopped"));
    for (const auto& entry : std::filesystem::directory_iterator(workDir))
        EXPECT_EQ(entry.path().filename().string(), "s.pis") << "left behind";
}

}  // namespace
}  // namespace e2e
