// Our chip core against the reference emulation on real material: every
// song the tests keep, as the renderer plays it, and every instrument of the
// banks the tests keep, held and released. Both cores start from reset at
// the chip's own rate and get the same writes on the same frames; every
// sample must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/instrument_bank.h"
#include "files/module_file.h"
#include "fmport/opl2_compare_internal.h"
#include "render/render.h"
#include "shell/song.h"

namespace {

namespace check = fmport::opl2check;
constexpr int32_t chipRate = 49716;

std::vector<std::filesystem::path> filesIn(const std::string& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Whether anything was loud: a song of silent instruments compares too, but
// a test of nothing but silence would prove nothing.
bool expectSameSamples(const std::vector<check::TimedWrite>& writes, int64_t frames, const std::string& what) {
    fmport::Opl2Core ours;
    fmport::reference::NukedOpl2 theirs(chipRate);
    const check::Outcome o = check::compare(ours, theirs, writes, frames);
    EXPECT_EQ(o.mismatch, -1) << what << ": first difference at frame " << o.mismatch << " of " << frames
                              << " (ours " << o.ours[0] << "/" << o.ours[1] << ", reference " << o.theirs[0]
                              << "/" << o.theirs[1] << ")";
    EXPECT_EQ(o.writes, static_cast<int64_t>(writes.size())) << what;
    return o.loud > 0;
}

TEST(SongsAgainstTheReferenceCore, EverySongOfTheTestsGivesTheSameSamples) {
    const auto songs = filesIn(TRACKER_SOURCE_DIR "/fuzz/corpus/module");
    ASSERT_FALSE(songs.empty());
    int32_t compared = 0;
    int32_t loud = 0;
    for (const auto& path : songs) {
        song::Song song;
        if (!files::loadModule(song, path.string()).ok) continue;  // the refused ones are the loader's tests
        std::vector<check::TimedWrite> writes;
        render::Request request;
        request.sampleRate = chipRate;
        const render::Result result = render::renderSong(song, request, [](const int16_t*, int32_t) { return true; }, {},
            [&](int64_t tick, int32_t reg, int32_t value) {
                writes.push_back({render::framesBeforeTick(tick, chipRate), reg, value});
            });
        if (std::none_of(result.keyedOn.begin(), result.keyedOn.end(), [](bool b) { return b; })) continue;  // a song of empty tracks writes only silence
        ++compared;
        loud += expectSameSamples(writes, result.frames, path.filename().string());
    }
    EXPECT_GE(compared, 3) << "too few songs with notes to compare";
    EXPECT_GE(loud, 1) << "no song sounded";
}

TEST(BanksAgainstTheReferenceCore, EveryInstrumentOfTheTestsBanksGivesTheSameSamples) {
    constexpr std::array<int32_t, 11> registers{0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0};
    constexpr int64_t held = chipRate / 4;
    for (const auto& path : filesIn(TRACKER_SOURCE_DIR "/fuzz/corpus/bank")) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const banks::Bank bank = banks::readBank(bytes);
        if (!bank.ok()) continue;
        std::vector<check::TimedWrite> writes{{0, 0x01, 0x20}};
        int64_t frame = 0;
        int32_t note = 0;
        for (const banks::BankInstrument& instrument : bank.instruments) {
            // Each on its own channel in turn, a different pitch each time:
            // a note held, then released while the next one starts.
            const int32_t channel = note % 9;
            const int32_t op = (channel / 3) * 8 + channel % 3;
            for (size_t i = 0; i < registers.size(); ++i) {
                const int32_t reg = registers[i] == 0xC0 ? 0xC0 + channel : registers[i] + op;
                writes.push_back({frame, reg, instrument.values[i]});
            }
            const int32_t fnumber = 0x200 + 37 * (note % 11);
            const int32_t block = 2 + note % 5;
            writes.push_back({frame, 0xA0 + channel, fnumber & 0xFF});
            writes.push_back({frame, 0xB0 + channel, 0x20 | block << 2 | fnumber >> 8});
            writes.push_back({frame + held, 0xB0 + channel, block << 2 | fnumber >> 8});
            frame += held;
            ++note;
        }
        if (writes.size() > 1) {
            EXPECT_TRUE(expectSameSamples(writes, frame + chipRate, path.filename().string()))
                << path.filename().string() << ": nothing sounded";
        }
    }
}

}  // namespace
