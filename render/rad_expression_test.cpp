// A RAD song's key-offs and volume slides, imported, play as RAD's own
// player in libadplug plays them: each key-off within a tick of its, and
// the carriers' levels moving with its levels.
#include <adplug/opl.h>
#include <adplug/rad2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "render/render.h"
#include "shell/song.h"
#include "shell/tables.h"
#include "tests/support/rad_bytes.h"

namespace {

using radbytes::RadCell;

// What a channel holds after each tick: the key-on bit and the carrier's
// attenuation.
struct ChannelTrace {
    std::vector<bool> keyed;
    std::vector<int32_t> level;
};
using Trace = std::array<ChannelTrace, 9>;

class Watch {
public:
    void write(int32_t channel, bool isKey, int32_t value) {
        if (isKey) keyed[channel] = (value & 0x20) != 0;
        else level[channel] = value & 0x3F;
    }
    void endTick(Trace& trace) const {
        for (int32_t c = 0; c < 9; ++c) {
            trace[c].keyed.push_back(keyed[c]);
            trace[c].level.push_back(level[c]);
        }
    }

private:
    std::array<bool, 9> keyed{};
    std::array<int32_t, 9> level{};
};

// RAD's player puts its nine voices on an OPL3's second voice of each
// pair: the first register set's channels 3 to 5 for its 0 to 2, the
// second set's 3 to 8 for its 3 to 8.
class RecordingOpl : public Copl {
public:
    RecordingOpl() { currType = TYPE_OPL3; }
    void write(int reg, int val) override {
        for (int32_t c = 0; c < 9; ++c) {
            const int32_t bank = voices[c] & 0x100;
            const int32_t voice = voices[c] & 0xFF;
            if (currChip * 0x100 != bank) continue;
            if (reg == 0xB0 + voice) watch.write(c, true, val);
            if (reg == 0x43 + tables::operatorOffset[voice]) watch.write(c, false, val);
        }
    }
    void init() override {}
    Watch watch;

private:
    static constexpr std::array<int32_t, 9> voices{3, 4, 5, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};
};

// Carriers at full level, so both players start a note at the same
// attenuation; slow releases, so a key-off is heard.
constexpr std::array<uint8_t, 11> organ{0x21, 0x21, 0x00, 0x10, 0xF2, 0xF2, 0x45, 0x45, 0x04, 0x00, 0x00};
constexpr std::array<uint8_t, 11> pad{0x01, 0x02, 0x00, 0x18, 0x84, 0x73, 0x34, 0x36, 0x06, 0x00, 0x00};

radbytes::Bytes expressiveSong() {
    radbytes::RadFile f;
    f.speed = 4;
    f.instruments = {{1, organ}, {2, pad}};
    std::vector<RadCell> cells;
    auto at = [&](int32_t line, int32_t channel, int32_t note, int32_t octave, int32_t instrument, int32_t effect,
                  int32_t param) { cells.push_back({line, channel, note, octave, instrument, effect, param}); };
    for (int32_t line = 0; line < 64; ++line) {
        const int32_t bar = line % 16;
        // Channel 0: short phrases, each released by a key-off.
        if (bar == 0 || bar == 6 || bar == 10) at(line, 0, 1 + bar % 12, 3, 1, 0, 0);
        if (bar == 3 || bar == 8 || bar == 13) at(line, 0, 15, 0, 0, 0, 0);
        // Channel 1: a fade down, a swell up, a set volume and a fade out.
        if (bar == 0) at(line, 1, 5, 4, 2, 0, 0);
        if (bar == 1 || bar == 2) at(line, 1, 0, 0, 0, 0xA, 3);
        if (bar == 4 || bar == 5) at(line, 1, 0, 0, 0, 0xA, 52);
        if (bar == 8) at(line, 1, 0, 0, 0, 0xC, 40);
        if (bar == 9 || bar == 10 || bar == 11) at(line, 1, 0, 0, 0, 0xA, 1);
        if (bar == 12) at(line, 1, 15, 0, 0, 0, 0);
        // Channel 4: a glide with a fade (5xx), then a key-off.
        if (bar == 0) at(line, 4, 8, 3, 1, 0, 0);
        if (bar == 2) at(line, 4, 3, 4, 0, 3, 12);
        if (bar == 3 || bar == 4) at(line, 4, 0, 0, 0, 5, 2);
        if (bar == 7) at(line, 4, 15, 0, 0, 0, 0);
        // Channel 7: a slow swell from a low volume, then a key-off.
        if (bar == 0) at(line, 7, 10, 3, 2, 0xC, 16);
        if (bar >= 1 && bar <= 4) at(line, 7, 0, 0, 0, 0xA, 51);
        if (bar == 14) at(line, 7, 15, 0, 0, 0, 0);
    }
    std::sort(cells.begin(), cells.end(),
              [](const RadCell& a, const RadCell& b) { return a.line != b.line ? a.line < b.line : a.channel < b.channel; });
    f.patterns = {{0, cells}};
    f.order = {0, 0};
    return radbytes::radBytes(f);
}

// Ticks where a channel's key-on bit goes off, from `from` on.
std::vector<int64_t> keyOffs(const ChannelTrace& t, int64_t from) {
    std::vector<int64_t> out;
    for (size_t i = static_cast<size_t>(from) + 1; i < t.keyed.size(); ++i)
        if (t.keyed[i - 1] && !t.keyed[i]) out.push_back(static_cast<int64_t>(i) - from);
    return out;
}

int64_t firstKeyOn(const Trace& trace) {
    for (size_t i = 0; i < trace[0].keyed.size(); ++i)
        for (const ChannelTrace& t : trace)
            if (t.keyed[i]) return static_cast<int64_t>(i);
    return -1;
}

TEST(RadExpressionAgainstItsOwnPlayer, KeyOffsAndVolumeSlidesFollowIt) {
    const radbytes::Bytes bytes = expressiveSong();
    const std::string path = ::testing::TempDir() + "/expressive.rad";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    constexpr int64_t ticks = 2 * 64 * 4 + 40;

    song::Song song;
    const files::FileResult loaded = files::loadModule(song, path);
    ASSERT_TRUE(loaded.ok) << loaded.reason;
    EXPECT_EQ(loaded.notice, "Imported a RAD song") << "nothing is lost";
    EXPECT_TRUE(song::speaksExtended(song));

    // Ours, converted and rendered as a VGM is written: every write by tick.
    Watch ourWatch;
    Trace ours;
    int64_t tick = 0;
    render::Request request;
    request.seconds = static_cast<double>(ticks) / 50;
    request.sound = false;
    render::renderSong(
        song, request, [](const int16_t*, int32_t) { return true; }, {},
        [&](int64_t writeTick, int32_t reg, int32_t value) {
            while (tick < writeTick) {
                ourWatch.endTick(ours);
                ++tick;
            }
            for (int32_t c = 0; c < 9; ++c) {
                if (reg == 0xB0 + c) ourWatch.write(c, true, value);
                if (reg == 0x43 + tables::operatorOffset[c]) ourWatch.write(c, false, value);
            }
        });
    while (tick < ticks) {
        ourWatch.endTick(ours);
        ++tick;
    }

    RecordingOpl opl;
    Crad2Player player(&opl);
    ASSERT_TRUE(player.load(path));
    Trace theirs;
    for (int64_t t = 0; t < ticks; ++t) {
        player.update();
        opl.watch.endTick(theirs);
    }

    // Each starts its first note on its own tick; the comparison starts there.
    const int64_t ourStart = firstKeyOn(ours);
    const int64_t theirStart = firstKeyOn(theirs);
    ASSERT_GE(ourStart, 0);
    ASSERT_GE(theirStart, 0);
    const int64_t span = ticks - std::max(ourStart, theirStart) - 1;

    int32_t compared = 0;
    for (int32_t c : {0, 1, 4, 7}) {
        SCOPED_TRACE("channel " + std::to_string(c));
        std::vector<int64_t> mine = keyOffs(ours[c], ourStart);
        std::vector<int64_t> its = keyOffs(theirs[c], theirStart);
        mine.erase(std::remove_if(mine.begin(), mine.end(), [&](int64_t t) { return t >= span; }), mine.end());
        its.erase(std::remove_if(its.begin(), its.end(), [&](int64_t t) { return t >= span - 1; }), its.end());
        ASSERT_GE(mine.size(), its.size());
        for (size_t i = 0; i < its.size(); ++i) EXPECT_LE(std::abs(mine[i] - its[i]), 1) << "key-off " << i;
        compared += static_cast<int32_t>(its.size());
    }
    EXPECT_GE(compared, 20) << "too few key-offs to prove much";

    // Levels: within two steps on 90% of the ticks, and never moving the
    // other way; the moves RAD makes on a line's own tick ours makes on
    // the next (our slides run on the ticks after the row's first).
    for (int32_t c : {1, 4, 7}) {
        SCOPED_TRACE("channel " + std::to_string(c));
        int32_t close = 0, moves = 0, sameWay = 0, otherWay = 0;
        for (int64_t t = 1; t < span; ++t) {
            const auto mine = [&](int64_t k) { return ours[c].level[static_cast<size_t>(ourStart + k)]; };
            const auto its = [&](int64_t k) { return theirs[c].level[static_cast<size_t>(theirStart + k)]; };
            if (std::abs(mine(t) - its(t)) <= 2) ++close;
            const int32_t myMove = mine(t) - mine(t - 1);
            const int32_t itsMove = its(t) - its(t - 1);
            if (itsMove != 0) ++moves;
            if (itsMove != 0 && myMove != 0 && (itsMove > 0) == (myMove > 0)) ++sameWay;
            if (itsMove != 0 && myMove != 0 && (itsMove > 0) != (myMove > 0)) ++otherWay;
        }
        std::printf("channel %d: levels within 2 steps on %d of %lld ticks; RAD moved on %d, ours the same way on %d, "
                    "the other way on %d\n",
                    c, close, static_cast<long long>(span - 1), moves, sameWay, otherWay);
        EXPECT_GE(close * 10, (span - 1) * 9);
        EXPECT_EQ(otherWay, 0);
        EXPECT_GT(moves, 10) << "the channel's level should move";
        EXPECT_GE(sameWay * 10, moves * 7);
    }
}

}  // namespace
