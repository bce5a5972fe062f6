// A RAD song of only the effects the import carries over plays the same
// notes as RAD's own player in libadplug (a test dependency only, as the
// reference chip is): each key-on on the same channel at the same pitch on
// the same tick, counted from the first.
#include <atomic>
#include <adplug/opl.h>
#include <adplug/rad2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "render/options.h"
#include "render/program.h"
#include "render/render.h"
#include "shell/song.h"
#include "tests/support/rad_bytes.h"

namespace {

// tracker-render's signal flag, never raised here.
const std::atomic<bool> neverInterrupted{false};

using radbytes::RadCell;

struct KeyOn {
    int32_t channel;
    int32_t pitch;  // F-number shifted by the block: the frequency, whatever the split
    int64_t tick;
    bool operator==(const KeyOn& o) const { return channel == o.channel && pitch == o.pitch && tick == o.tick; }
};

void PrintTo(const KeyOn& k, std::ostream* os) {
    *os << "{ch" << k.channel << " pitch " << k.pitch << " tick " << k.tick << "}";
}

// Key-ons from register writes: a channel's B register gaining the key bit.
class KeyOnWatch {
public:
    void write(int32_t channel, int32_t reg, int32_t value, int64_t tick) {
        const bool isB = (reg & 0xF0) == 0xB0;
        int32_t& b = keyRegister[channel];
        if (!isB) {
            fnumberLow[channel] = value;
            return;
        }
        if ((b & 0x20) == 0 && (value & 0x20) != 0) {
            const int32_t fnumber = fnumberLow[channel] | (value & 3) << 8;
            keyOns.push_back({channel, fnumber << ((value >> 2) & 7), tick});
        }
        b = value;
    }
    // From the first key-on's tick on.
    std::vector<KeyOn> relative(int64_t ticks) const {
        std::vector<KeyOn> out;
        for (const KeyOn& k : keyOns)
            if (k.tick - keyOns.front().tick < ticks) out.push_back({k.channel, k.pitch, k.tick - keyOns.front().tick});
        return out;
    }
    std::vector<KeyOn> keyOns;

private:
    std::array<int32_t, 9> keyRegister{};
    std::array<int32_t, 9> fnumberLow{};
};

// RAD's player drives an OPL3 and puts its nine two-operator voices on
// the second voice of each four-operator pair: on the first register set
// for its channels 0 to 2, on the second for 3 to 8.
class RecordingOpl : public Copl {
public:
    RecordingOpl() { currType = TYPE_OPL3; }
    void write(int reg, int val) override {
        const int32_t full = currChip * 0x100 + reg;
        const int32_t low = full & 0xFF;
        if ((low & 0xF0) != 0xA0 && (low & 0xF0) != 0xB0) return;
        for (int32_t c = 0; c < 9; ++c)
            if ((full & 0x10F) == voiceOffsets[c]) watch.write(c, low, val, tick);
    }
    void init() override {}

    int64_t tick = 0;
    KeyOnWatch watch;

private:
    static constexpr std::array<int32_t, 9> voiceOffsets{3, 4, 5, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};
};

radbytes::Bytes carriedOverSong() {
    radbytes::RadFile f;
    f.speed = 4;
    f.instruments = {{1, {0x21, 0x31, 0x05, 0x12, 0xB5, 0xA4, 0x37, 0x26, 0x0E, 0x02, 0x01}},
                     {2, {0x01, 0x02, 0x10, 0x20, 0xF2, 0xF3, 0x34, 0x35, 0x01, 0x00, 0x01}}};
    f.patterns = {
        {0,
         {{0, 0, 1, 3, 1, 0, 0},
          {0, 1, 4, 3, 2, 0, 0},
          {0, 4, 12, 2, 1, 0, 0},
          {2, 0, 7, 3, 0, 3, 20},   // tone portamento to G: no new note
          {4, 0, 9, 3, 0, 0, 0},    // a note without instrument on a sounding channel: no new attack
          {6, 1, 12, 3, 2, 1, 3},   // with a slide up
          {8, 2, 2, 2, 1, 0xC, 30}, // with a volume
          {10, 0, 6, 3, 1, 2, 4},   // with a slide down
          {12, 3, 11, 4, 2, 0, 0},
          {16, 5, 9, 1, 1, 0xD, 8}}},  // a break to line 8 of the next
        {1,
         {{0, 6, 1, 5, 2, 0, 0},  // skipped by the break
          {8, 6, 4, 5, 1, 0, 0},
          {8, 7, 7, 2, 2, 0xF, 3},
          {12, 8, 12, 4, 1, 0, 0},
          {20, 0, 1, 1, 1, 0, 0},
          {21, 1, 3, 6, 2, 0, 0}}},
    };
    f.order = {0, 1, 0, 0x81};  // a jump marker back to the second entry
    return radbytes::radBytes(f);
}

std::string writeSong(const radbytes::Bytes& bytes) {
    const std::string path = ::testing::TempDir() + "/carried_over.rad";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(RadAgainstItsOwnPlayer, ASongOfCarriedOverEffectsKeysTheSameNotesOnTheSameTicks) {
    const std::string path = writeSong(carriedOverSong());
    constexpr int64_t seconds = 12;
    constexpr int64_t ticks = seconds * 50;

    song::Song song;
    const files::FileResult loaded = files::loadModule(song, path);
    ASSERT_TRUE(loaded.ok) << loaded.reason;
    EXPECT_EQ(loaded.notice, "Imported a RAD song");
    KeyOnWatch ours;
    render::Request request;
    request.seconds = seconds;
    request.sound = false;
    render::renderSong(
        song, request, [](const int16_t*, int32_t) { return true; }, {},
        [&](int64_t tick, int32_t reg, int32_t value) {
            const int32_t channel = reg & 0x0F;
            if ((reg & 0xE0) == 0xA0 && channel < 9) ours.write(channel, reg, value, tick);
        });

    RecordingOpl opl;
    Crad2Player theirs(&opl);
    ASSERT_TRUE(theirs.load(path));
    EXPECT_FLOAT_EQ(theirs.getrefresh(), 50.0f);
    for (; opl.tick < ticks; ++opl.tick) theirs.update();

    ASSERT_FALSE(ours.keyOns.empty());
    ASSERT_FALSE(opl.watch.keyOns.empty());
    // Ours starts with a few ticks before its first row; the rest of the
    // first ticks' worth is compared, a loop and a half of the song.
    const int64_t lead = ours.keyOns.front().tick;
    const std::vector<KeyOn> expected = opl.watch.relative(ticks - lead);
    EXPECT_EQ(ours.relative(ticks - lead), expected);
    EXPECT_GE(expected.size(), 20u) << "the song keys too few notes to prove much";
}

TEST(RadAgainstItsOwnPlayer, TrackerRenderSaysWhatTheImportDropped) {
    radbytes::RadFile f;
    f.instruments = {{1, {0x21, 0x31, 0x05, 0x12, 0xB5, 0xA4, 0x37, 0x26, 0x0E, 0x02, 0x01}}};
    f.order = {0};
    f.patterns = {{0, {{0, 0, 1, 3, 1, 4, 0x21}, {1, 0, 1, 3, 1, 4, 0x21}, {2, 0, 15, 0, 0, 0, 0}}}};
    const std::string path = ::testing::TempDir() + "/dropping.rad";
    const radbytes::Bytes bytes = radbytes::radBytes(f);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const render::CommandLine line =
        render::parseCommandLine({path, "-o", ::testing::TempDir() + "/dropping.wav", "--seconds", "1"});
    ASSERT_EQ(line.action, render::Action::render) << line.error;
    std::FILE* messages = std::tmpfile();
    EXPECT_EQ(render::runRender(line.options, messages, false, neverInterrupted), render::exitWritten);
    std::rewind(messages);
    std::string printed;
    for (int c = std::fgetc(messages); c != EOF; c = std::fgetc(messages)) printed += static_cast<char>(c);
    std::fclose(messages);
    EXPECT_NE(printed.find("tracker-render: " + path +
                           ": Imported a RAD song; effect 4xx: 2 rows dropped\n"),
              std::string::npos)
        << printed;
}

}  // namespace
