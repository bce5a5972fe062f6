// The offline renderer: how songs end, the release after them, muting,
// stems and the files written. Built with the programs only.
#ifdef TRACKER_RENDER_PROGRAM

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "render/options.h"
#include "render/program.h"
#include "render/render.h"
#include "shell/song.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

constexpr int32_t startSpeed = 6;
constexpr int32_t leadingTicks = startSpeed - 1;  // play starts with effect ticks before row 0
constexpr int32_t rows = song::rowsPerTrack;

struct Effect {
    int32_t position, channel, row, effect, param;
};

// A sine on the carrier that sounds while keyed on and releases at `release` (0..15).
tables::Instrument sine(int32_t release) {
    return {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, release, release, 0, 0, 0x00};
}

int32_t trackOf(int32_t position, int32_t channel) { return 1 + position * song::channelCount + channel; }

void addEffect(const Effect& e) {
    const int32_t track = trackOf(e.position, e.channel);
    song::TrackRow row = song::readTrackRow(track, e.row);
    row.effect = e.effect;
    row.param = e.param;
    song::writeTrackRow(track, e.row, row);
}

struct SongShape {
    int32_t positions = 1;
    int32_t speed = startSpeed;  // set on row 0 of channel 0 when not the start speed
    int32_t release = 4;
    render::ChannelSet empty{};  // channels without notes
};

// Each channel except the empty ones plays a note every eight rows, at a
// row and pitch of its own.
void makeSong(const SongShape& shape) {
    song::writeInstrument(1, sine(shape.release));
    song::songLength = shape.positions;
    for (int32_t p = 0; p < shape.positions; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = trackOf(p, c);
            song::orderTable[song::orderIndex(c, p)] = track;
            for (int32_t r = 0; r < rows; ++r)
                if (!shape.empty[c] && r % 8 == c % 8) song::writeTrackRow(track, r, {(r + c) % 12, 3 + c % 3, 1, 0, 0});
        }
    if (shape.speed != startSpeed) addEffect({0, 0, 0, 0xF, shape.speed});
}

struct Rendered {
    std::vector<int16_t> samples;
    render::Result result;
    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

Rendered renderToMemory(const render::Request& request) {
    Rendered out;
    out.result = render::renderSong(request, [&](const int16_t* stereo, int32_t frames) {
        out.samples.insert(out.samples.end(), stereo, stereo + 2 * frames);
        return true;
    });
    return out;
}

int64_t framesOfTicks(int64_t ticks, int32_t rate) { return ticks * rate / 50; }

class RenderTest : public testenv::TrackerTest {};

struct EndingCase {
    const char* name;
    SongShape shape;
    std::vector<Effect> effects;
    int32_t passes;
    int32_t rate;
    int64_t songTicks;
    render::Ending ending;
};

TEST_F(RenderTest, SongsEndWhereTheirPassesOrF00EndThem) {
    // Most songs here run at speed 1 (set on their first row), a tick a row.
    const SongShape one{1, 1}, two{2, 1}, three{3, 1};
    const EndingCase cases[] = {
        {"once through at the start speed", {}, {}, 1, 48000, leadingTicks + rows * startSpeed,
         render::Ending::passesPlayed},
        {"three times, at a rate where ticks are 220 or 221 frames", two, {}, 3, 11025, leadingTicks + 3 * 2 * rows,
         render::Ending::passesPlayed},
        {"F00 ends the song after its row", two, {{1, 8, 10, 0xF, 0x00}}, 5, 48000, leadingTicks + rows + 11,
         render::Ending::songStopped},
        {"a jump back replays positions 1 and 2", three, {{2, 0, 63, 0xB, 0x01}}, 1, 48000, leadingTicks + 3 * rows,
         render::Ending::passesPlayed},
        {"the second pass starts at the jump's target", three, {{2, 0, 63, 0xB, 0x01}}, 2, 48000,
         leadingTicks + (3 + 2) * rows, render::Ending::passesPlayed},
        // Channel 4's F03 comes after channel 0's F01 on the same row, and wins.
        {"a speed set on row 0 does not replay row 0", one, {{0, 4, 0, 0xF, 0x03}}, 1, 48000, leadingTicks + rows * 3,
         render::Ending::passesPlayed},
        {"a pattern loop plays rows 4-7 three times in one pass", one, {{0, 0, 4, 0xE, 0x60}, {0, 0, 7, 0xE, 0x62}}, 1,
         48000, leadingTicks + rows + 2 * 4, render::Ending::passesPlayed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        song::resetSong();
        makeSong(c.shape);
        for (const auto& e : c.effects) addEffect(e);
        render::Request request;
        request.passes = c.passes;
        request.sampleRate = c.rate;
        const Rendered out = renderToMemory(request);
        EXPECT_EQ(out.result.ending, c.ending);
        EXPECT_EQ(out.result.songFrames, framesOfTicks(c.songTicks, c.rate));
        EXPECT_EQ(out.result.frames, out.frames());
        EXPECT_GT(out.result.frames, out.result.songFrames) << "the last notes ring out";
        EXPECT_LE(out.result.frames, out.result.songFrames + render::maxTailSeconds * c.rate);
    }
}

TEST_F(RenderTest, ALongSongStopsAtTheTimeLimit) {
    makeSong({4});
    render::Request request;
    request.timeLimitSeconds = 2;
    const Rendered out = renderToMemory(request);
    EXPECT_EQ(out.result.ending, render::Ending::timeLimit);
    EXPECT_EQ(out.result.songFrames, 2 * 48000);
}

TEST_F(RenderTest, SecondsGiveExactlyThatLongWhateverTheSongDoes) {
    makeSong({2});
    render::Request request;
    request.seconds = 1.5;
    Rendered out = renderToMemory(request);
    EXPECT_EQ(out.result.ending, render::Ending::lengthReached);
    EXPECT_EQ(out.frames(), 72000);

    // Ended by F00 after 0.36 s: the release and then silence fill the rest.
    addEffect({0, 0, 2, 0xF, 0x00});
    out = renderToMemory(request);
    EXPECT_EQ(out.result.ending, render::Ending::songStopped);
    EXPECT_EQ(out.result.songFrames, framesOfTicks(3 * startSpeed, 48000));
    EXPECT_EQ(out.frames(), 72000);
}

TEST_F(RenderTest, ReleaseRingsOutUntilSilentOrTwoSeconds) {
    struct Case {
        int32_t release;
        double minSeconds, maxSeconds;
    };
    // Release rate 0 never decays: cut at 2 s, no fade. A fast release goes
    // quiet at once, and the file ends soon after.
    const Case cases[] = {{15, 0.0, 0.1}, {6, 0.1, 1.99}, {0, 2.0, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("release rate " + std::to_string(c.release));
        song::resetSong();
        makeSong({1, 2, c.release});
        const Rendered out = renderToMemory({});
        const double tail = static_cast<double>(out.result.frames - out.result.songFrames) / 48000;
        EXPECT_GE(tail, c.minSeconds);
        EXPECT_LE(tail, c.maxSeconds);
        // The notes still sound as the release begins: nothing is cut at the song's end.
        int32_t loudest = 0;
        for (int64_t i = 2 * out.result.songFrames; i < 2 * (out.result.songFrames + 240); ++i)
            loudest = std::max(loudest, std::abs(static_cast<int32_t>(out.samples[static_cast<size_t>(i)])));
        EXPECT_GT(loudest, 100);
    }
}

TEST_F(RenderTest, MutedOrUnsoloedChannelsSoundAsIfTheirTracksWereEmpty) {
    struct Case {
        std::vector<std::string> args;
        render::ChannelSet silent;
    };
    const Case cases[] = {
        {{"--mute", "1,4"}, {false, true, false, false, true, false, false, false, false}},
        {{"--solo", "0,2"}, {false, true, false, true, true, true, true, true, true}},
        {{"--solo", "0,1", "--mute", "1"}, {false, true, true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"song.pis"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const render::CommandLine line = render::parseCommandLine(args);
        ASSERT_EQ(line.action, render::Action::render) << line.error;
        render::Request muted;
        muted.muted = render::silentChannels(line.options);
        EXPECT_EQ(muted.muted, c.silent);

        song::resetSong();
        makeSong({1, 2});
        const Rendered withMutes = renderToMemory(muted);
        for (int32_t ch = 0; ch < song::channelCount; ++ch) EXPECT_FALSE(sound::isMuted(ch)) << "left muted";
        song::resetSong();
        makeSong({1, 2, 4, c.silent});
        const Rendered withoutTracks = renderToMemory({});
        EXPECT_EQ(withMutes.result.frames, withoutTracks.result.frames);
        EXPECT_TRUE(withMutes.samples == withoutTracks.samples) << "not the same samples";
    }
}

// Files written by the program itself (in this process).
class RenderFilesTest : public RenderTest {
protected:
    filetest::TempFolder folder{::testing::TempDir()};
    std::string songPath = folder.file("song.pis");

    void saveSong() { ASSERT_TRUE(files::saveModule(songPath).ok); }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), songPath);
        const render::CommandLine line = render::parseCommandLine(args);
        EXPECT_EQ(line.action, render::Action::render) << line.error;
        return render::runRender(line.options, stderr, false);
    }
};

struct Sound {
    SF_INFO info{};
    std::vector<int16_t> samples;
};

Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
    EXPECT_EQ(sf_readf_short(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

TEST_F(RenderFilesTest, StemsOfTheSoundingChannelsAddUpToTheMix) {
    SongShape shape{1, 2, 8};
    shape.empty[7] = true;  // plays no note: gets no stem
    makeSong(shape);
    saveSong();
    // At the chip's own rate the sums are exact. At another rate the core
    // interpolates each file and rounds toward zero, so each stem may be up
    // to one step off: the sum is within one step per stem.
    struct Case {
        const char* rate;
        int32_t tolerance;
    };
    const Case cases[] = {{"49716", 0}, {"48000", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("rate ") + c.rate);
        const std::string mixName = folder.file(std::string("mix") + c.rate + ".wav");
        ASSERT_EQ(run({"--rate", c.rate, "-o", mixName}), render::exitWritten);
        ASSERT_EQ(run({"--rate", c.rate, "--stems", "-o", mixName}), render::exitWritten);
        const Sound mix = readSound(mixName);
        EXPECT_EQ(mix.info.samplerate, std::atoi(c.rate));
        std::vector<int32_t> sum(mix.samples.size());
        for (int32_t ch = 0; ch < song::channelCount; ++ch) {
            const std::string stemName = render::stemFileName(mixName, ch);
            ASSERT_EQ(std::filesystem::exists(stemName), ch != 7) << stemName;
            if (ch == 7) continue;
            const Sound stem = readSound(stemName);
            ASSERT_EQ(stem.info.frames, mix.info.frames) << "every stem is as long as the mix";
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += stem.samples[i];
        }
        int32_t worst = 0;
        for (size_t i = 0; i < sum.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mix.samples[i]));
        EXPECT_LE(worst, c.tolerance);
    }
    EXPECT_EQ(folder.entries().size(), 1u + 2 * (1 + 8)) << "the song, two mixes and their stems, nothing else";
}

TEST_F(RenderFilesTest, OutputNameAndFormatFollowOut) {
    makeSong({});
    saveSong();
    std::filesystem::create_directory(folder.file("existing"));
    struct Case {
        std::vector<std::string> args;
        std::string written;
        int format;
    };
    const Case cases[] = {
        {{}, "song.wav", SF_FORMAT_WAV},
        {{"-o", folder.file("loud.FLAC")}, "loud.FLAC", SF_FORMAT_FLAC},
        {{"-o", folder.file("new/")}, "new/song.wav", SF_FORMAT_WAV},
        {{"-o", folder.file("existing")}, "existing/song.wav", SF_FORMAT_WAV},
        {{"--output=" + folder.file("plain")}, "plain", SF_FORMAT_WAV},
        {{"--stems", "--solo", "0", "-o", folder.file("parts.flac")}, "parts.ch0.flac", SF_FORMAT_FLAC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::vector<std::string> args{"--seconds", "0.25", "--rate", "44100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run(args), render::exitWritten);
        const Sound sound = readSound(folder.file(c.written));
        EXPECT_EQ(sound.info.format & SF_FORMAT_TYPEMASK, c.format);
        EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        EXPECT_EQ(sound.info.channels, 2);
        EXPECT_EQ(sound.info.samplerate, 44100);
        EXPECT_EQ(sound.info.frames, 11025);
    }
}

TEST(RenderNames, StemNamesGoBeforeTheExtension) {
    struct Case {
        const char* mix;
        const char* stem;
    };
    const Case cases[] = {
        {"song.wav", "song.ch4.wav"},
        {"out/a.b.flac", "out/a.b.ch4.flac"},
        {"dir.v2/mix", "dir.v2/mix.ch4"},
        {".hidden", ".hidden.ch4"},
    };
    for (const auto& c : cases) EXPECT_EQ(render::stemFileName(c.mix, 4), c.stem);
}

}  // namespace


namespace {

// The mix with channel c muted plus the stem of channel c is the full mix:
// muting in a render is the same mechanism as a stem's.
TEST_F(RenderFilesTest, MixWithAChannelMutedPlusItsStemIsTheFullMix) {
    makeSong(SongShape{1, 2, 8});
    saveSong();
    const std::string seconds = "2";
    const std::string mixName = folder.file("all.wav");
    ASSERT_EQ(run({"--seconds", seconds, "-o", mixName}), render::exitWritten);
    ASSERT_EQ(run({"--seconds", seconds, "--stems", "-o", mixName}), render::exitWritten);
    const Sound mix = readSound(mixName);
    for (int32_t c : {0, 3, 8}) {
        SCOPED_TRACE(c);
        const std::string mutedName = folder.file("without" + std::to_string(c) + ".wav");
        ASSERT_EQ(run({"--seconds", seconds, "--mute", std::to_string(c), "-o", mutedName}), render::exitWritten);
        const Sound muted = readSound(mutedName);
        const Sound stem = readSound(render::stemFileName(mixName, c));
        ASSERT_EQ(muted.samples.size(), mix.samples.size());
        ASSERT_EQ(stem.samples.size(), mix.samples.size());
        int32_t worst = 0;
        bool stemSounds = false;
        for (size_t i = 0; i < mix.samples.size(); ++i) {
            worst = std::max(worst, std::abs(muted.samples[i] + stem.samples[i] - mix.samples[i]));
            stemSounds = stemSounds || stem.samples[i] != 0;
        }
        EXPECT_TRUE(stemSounds);
        EXPECT_LE(worst, 1) << "within one step";
    }
}

}  // namespace

#endif  // TRACKER_RENDER_PROGRAM
