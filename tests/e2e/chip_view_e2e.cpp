// The chip view through the real program: a sine on channel 0 shows as a
// trace that stands still, the register table holds its note, muting dims
// and silences it, and a stopped, silent chip leaves the picture alone.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "shell/tables.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int pictureWidth = 640, pictureHeight = 400;
// The chip view's layout: scope i's trace is 144x48 pixels from cell
// (1 + 19 * (i % 3), 13 + 7 * (i / 3)); the register table starts on row 34.
constexpr int traceWidth = 144, traceHeight = 48;
constexpr int traceLeft(int channel) { return 8 * (1 + 19 * (channel % 3)); }
constexpr int traceTop(int channel) { return 8 * (13 + 7 * (channel / 3)); }
constexpr int a0Line = 34 + 5, b0Line = 34 + 6;
constexpr int traceColour = 14, dimColour = 5;

// The note channel 0 plays: A-4.
constexpr int noteA = 9, octave = 4;
constexpr int fnum = tables::fnumTable[noteA];

// One position: channel 0 keys A-4 on row 0 with a held sine (carrier
// only, the modulator never starts); every other channel plays the empty
// track 0.
Bytes sineSong() {
    Bytes b{1, 1, 1, 1, 1};  // length, track count, instrument count, track list, instrument list
    const Bytes order{1, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), order.begin(), order.end());
    for (int r = 0; r < 64; ++r) {
        const int note = r == 0 ? noteA : 12, oct = r == 0 ? octave : 0, instrument = r == 0 ? 1 : 0;
        b.push_back(static_cast<uint8_t>(note << 4 | oct << 1 | instrument >> 4));
        b.push_back(static_cast<uint8_t>((instrument & 15) << 4));
        b.push_back(0);
    }
    // 20, 40, 60, 80, E0 (modulator, carrier), C0.
    const Bytes instrument{0x21, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0xFF, 0x05, 0, 0, 0x00};
    b.insert(b.end(), instrument.begin(), instrument.end());
    b.insert(b.end(), {'K', '.', 'W', '.'});
    return b;
}

std::string hex2(int v) {
    constexpr const char* digits = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// The 640x400 picture as palette indices (-1: no palette colour).
struct Indexed {
    std::vector<int> px;
    bool valid() const { return !px.empty(); }
    int at(int x, int y) const { return px[static_cast<size_t>(y) * pictureWidth + x]; }
};

class ChipView : public ProgramTest {
protected:
    Indexed grab() {
        std::string error;
        const RgbImage image = captureWindow(desktop, window, error);
        Indexed out;
        const int scale = std::min(image.width / pictureWidth, image.height / pictureHeight);
        if (scale < 1) return out;
        const int ox = (image.width - pictureWidth * scale) / 2, oy = (image.height - pictureHeight * scale) / 2;
        out.px.resize(static_cast<size_t>(pictureWidth) * pictureHeight, -1);
        for (int y = 0; y < pictureHeight; ++y)
            for (int x = 0; x < pictureWidth; ++x) {
                const uint32_t rgb = image.at(ox + x * scale, oy + y * scale) & 0xFFFFFF;
                for (int i = 0; i < 16; ++i)
                    if (paletteRgb(i) == rgb) {
                        out.px[static_cast<size_t>(y) * pictureWidth + x] = i;
                        break;
                    }
            }
        return out;
    }

    // Rows of channel's trace holding `colour`, and how many pixels.
    static std::pair<int, int> traceExtent(const Indexed& p, int channel, int colour) {
        int rows = 0, pixels = 0;
        for (int y = 0; y < traceHeight; ++y) {
            int inRow = 0;
            for (int x = 0; x < traceWidth; ++x) inRow += p.at(traceLeft(channel) + x, traceTop(channel) + y) == colour;
            rows += inRow > 0;
            pixels += inRow;
        }
        return {rows, pixels};
    }

    static int differingInTrace(const Indexed& a, const Indexed& b, int channel) {
        int n = 0;
        for (int y = 0; y < traceHeight; ++y)
            for (int x = 0; x < traceWidth; ++x) {
                const int px = traceLeft(channel) + x, py = traceTop(channel) + y;
                n += a.at(px, py) != b.at(px, py);
            }
        return n;
    }

    bool waitForPicture(const std::function<bool(const Indexed&)>& ready, const std::string& what,
                        Indexed* shown = nullptr) {
        Indexed last;
        const bool ok = waitUntil(
            [&] {
                last = grab();
                return last.valid() && ready(last);
            },
            what);
        if (shown != nullptr) *shown = last;
        return ok;
    }

    void startInChipView() {
        std::ofstream(workPath("sine.pis"), std::ios::binary)
            .write(reinterpret_cast<const char*>(sineSong().data()), static_cast<std::streamsize>(sineSong().size()));
        ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt, "", {"sine.pis"}));
        ASSERT_TRUE(waitForScreen(showsText(3, 28, "A-4 01"), "the song's note in the pattern view"));
        keys({"space", "F10"});
        ASSERT_TRUE(waitForScreen(showsText(1, 12, "Ch0"), "the chip view"));
        ASSERT_TRUE(waitForPicture([](const Indexed& p) { return traceExtent(p, 0, traceColour).first > 30; },
                                   "channel 0's sine across its scope"));
    }
};

TEST_F(ChipView, SineStandsStillItsRegistersShowAndAStoppedChipLeavesThePictureAlone) {
    ASSERT_NO_FATAL_FAILURE(startInChipView());

    // Two looks a redraw apart. The song keys its note again every 64 rows,
    // so one pair may catch that: a second pair is allowed.
    int differing = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Indexed first = grab();
        std::this_thread::sleep_for(Millis(20));
        const Indexed second = grab();
        ASSERT_TRUE(first.valid() && second.valid());
        differing = differingInTrace(first, second, 0);
        if (differing == 0) break;
    }
    EXPECT_EQ(differing, 0) << "channel 0's trace moved between two looks";

    const Indexed now = grab();
    const auto [rows, pixels] = traceExtent(now, 1, traceColour);
    EXPECT_EQ(rows, 1) << "channel 1's scope is a flat line";
    EXPECT_EQ(pixels, traceWidth);

    const auto cells = capture();
    const int b0 = 0x20 | octave << 2 | fnum >> 8;
    EXPECT_EQ(cells.text(0, b0Line, 6), "B0 " + hex2(b0) + " ") << "key-on, block and F-number\n" << cells.dump();
    const int a0 = fnum & 0xFF;
    EXPECT_EQ(cells.text(0, a0Line, 6), "A0 " + hex2(a0) + " ") << "the F-number's low byte";
    EXPECT_EQ(cells.text(6, b0Line, 3), "00 ") << "channel 1 never keyed";

    keys({"space"});
    ASSERT_TRUE(waitForPicture([](const Indexed& p) { return traceExtent(p, 0, traceColour).first == 1; },
                               "channel 0's note to die away"));
    // Silent and stopped: once the meters have fallen back, nothing on the
    // window changes any more.
    constexpr Millis restSpan(1500);
    Indexed still = grab();
    auto stillSince = Clock::now();
    ASSERT_TRUE(waitUntil(
        [&] {
            const Indexed now = grab();
            if (!now.valid() || now.px != still.px) {
                still = now;
                stillSince = Clock::now();
            }
            return Clock::now() - stillSince >= restSpan;
        },
        "the picture to stay unchanged for 1.5 s"));
    keys({"F10"});
    // Pattern cells ("... .. ..." or a note) where the scopes were.
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& p) {
            return p.text(1, 12, 3) != "Ch0" && p.text(6, 12, 1) == " " && p.text(9, 12, 1) == " ";
        },
        "the pattern view back"));
}

TEST_F(ChipView, AltMDimsAndSilencesTheCursorChannel) {
    ASSERT_NO_FATAL_FAILURE(startInChipView());
    keys({"alt+m"});
    Indexed muted;
    ASSERT_TRUE(waitForPicture(
        [](const Indexed& p) {
            return traceExtent(p, 0, traceColour).second == 0 && traceExtent(p, 0, dimColour).first == 1;
        },
        "channel 0's scope dim and flat", &muted));
    EXPECT_EQ(traceExtent(muted, 0, dimColour).second, traceWidth);
    const auto cells = capture();
    EXPECT_EQ(cells.text(0, b0Line, 6), "B0 00 ") << "keyed off while muted";
    EXPECT_TRUE(cells.hasAttr(1, 12, 0x35)) << "the label dim under the cursor";
    keys({"Escape", "Escape"});
    EXPECT_TRUE(waitForExit().has_value());
}

}  // namespace
}  // namespace e2e
