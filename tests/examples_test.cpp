// The example songs and bank that ship with the programs: a newcomer's first
// Space must be heard. Every channel that plays notes is heard on its own,
// the songs end by themselves, and the bank opens with every instrument.
#ifdef TRACKER_RENDER_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/instrument_bank.h"
#include "editors/desk/desk.h"
#include "files/module_file.h"
#include "render/render.h"
#include "shell/song.h"

namespace {

const std::string examplesDir = TRACKER_EXAMPLES_DIR;

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Peak {
    render::Result result;
    int32_t peak = 0;
    int64_t clipped = 0;  // samples at full scale
};

Peak renderPeak(const render::ChannelSet& muted) {
    render::Request request;
    request.muted = muted;
    Peak out;
    out.result = render::renderSong(desk::doc().song, request, [&](const int16_t* stereo, int32_t frames) {
        for (int32_t i = 0; i < 2 * frames; ++i) {
            const int32_t v = std::abs(static_cast<int32_t>(stereo[i]));
            out.peak = std::max(out.peak, v);
            if (v >= 32767) ++out.clipped;
        }
        return true;
    });
    return out;
}

// Channels whose tracks hold a note somewhere in the song.
render::ChannelSet channelsWithNotes() {
    render::ChannelSet playing{};
    for (int32_t c = 0; c < song::channelCount; ++c)
        for (int32_t p = 0; p < desk::doc().song.songLength.load(); ++p) {
            const int32_t track = desk::doc().song.orderTable[song::orderIndex(c, p)].load();
            for (int32_t r = 0; r < song::rowsPerTrack; ++r)
                if (song::readTrackRow(desk::doc().song, track, r).note != song::noNote) playing[c] = true;
        }
    return playing;
}

class ExampleSongs : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { song::resetSong(desk::doc()); }
    void TearDown() override { song::resetSong(desk::doc()); }
};

TEST_P(ExampleSongs, EndBySelfWithEveryPlayingChannelHeardAndNothingClipped) {
    const std::string path = examplesDir + "/" + GetParam();
    const files::FileResult loaded = files::loadModule(desk::doc().song, path);
    ASSERT_TRUE(loaded.ok) << path << ": " << loaded.reason;

    const Peak mix = renderPeak({});
    EXPECT_EQ(mix.result.ending, render::Ending::songStopped) << "the song should end with F00";
    EXPECT_EQ(mix.clipped, 0) << "the mix reaches full scale";
    EXPECT_GT(mix.peak, 3000) << "the mix is nearly silent";

    const render::ChannelSet playing = channelsWithNotes();
    ASSERT_GE(std::count(playing.begin(), playing.end(), true), 5) << "an example should show several channels";
    for (int32_t c = 0; c < song::channelCount; ++c) {
        if (!playing[c]) continue;
        render::ChannelSet others{};
        for (int32_t o = 0; o < song::channelCount; ++o) others[o] = o != c;
        const Peak alone = renderPeak(others);
        EXPECT_GT(alone.peak, 500) << GetParam() << ": channel " << c + 1 << " plays notes nobody hears";
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ExampleSongs, ::testing::Values("intro.pis", "effects.pis", "expression.pis"));

TEST(ExampleBank, OpensWithEveryInstrumentNamedAndSounding) {
    const banks::Bank bank = banks::readBank(readBytes(examplesDir + "/examples.sb"));
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "SBI");
    EXPECT_EQ(bank.skipped, 0);
    ASSERT_FALSE(bank.instruments.empty());
    for (const banks::BankInstrument& instrument : bank.instruments) {
        EXPECT_FALSE(instrument.name.empty());
        EXPECT_TRUE(instrument.lost.empty()) << instrument.name << ": " << instrument.lost;
        // A carrier at its quietest level is never heard.
        EXPECT_LT(instrument.values[tables::carrierLevel] & 0x3F, 0x20) << instrument.name;
    }
}

// The songs use the bank's instruments under the same numbers, so a sound
// heard in a song is found in the bank.
TEST(ExampleBank, HoldsTheSongsInstrumentsInTheirOrder) {
    const banks::Bank bank = banks::readBank(readBytes(examplesDir + "/examples.sb"));
    ASSERT_TRUE(bank.ok()) << bank.reason;
    for (const char* name : {"intro.pis", "effects.pis", "expression.pis"}) {
        song::resetSong(desk::doc());
        ASSERT_TRUE(files::loadModule(desk::doc().song, examplesDir + "/" + name).ok) << name;
        for (size_t i = 0; i < bank.instruments.size(); ++i) {
            const tables::Instrument inSong = song::readInstrument(desk::doc(), static_cast<int32_t>(i) + 1);
            const bool used = inSong != tables::Instrument{};
            if (used) {
                EXPECT_EQ(inSong, bank.instruments[i].values) << name << ", instrument " << i + 1;
            }
        }
    }
    song::resetSong(desk::doc());
}

}  // namespace

#endif  // TRACKER_RENDER_PROGRAM
