// The offline renderer: how songs end, the release after them, muting,
// stems and the files written. Built with the programs only.
#ifdef TRACKER_RENDER_PROGRAM

#include <atomic>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/module_file.h"
#include "editors/desk/desk.h"
#include "fuzz/file_test_support.h"
#include "render/options.h"
#include "render/program.h"
#include "render/progress.h"
#include "render/render.h"
#include "render/sound_file.h"
#include "shell/song.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

// tracker-render's signal flag, never raised here.
const std::atomic<bool> neverInterrupted{false};

// Ticks per row until an F effect sets another speed. The expected lengths below are built from
// this number, so it has to agree with the speed the player starts at.
constexpr int32_t startSpeed = 6;
// With a start speed of 6 this is 5 ticks. They count as song time, so one position at the start
// speed lasts 5 + 64 * 6 = 389 ticks. A speed set on row 0 comes too late to shorten them.
constexpr int32_t leadingTicks = startSpeed - 1;  // play starts with effect ticks before row 0
constexpr int32_t rows = song::rowsPerTrack;

// The tests fill this by position in braces, so the field order matters: {1, 8, 10, 0xF, 0x00} is
// F00 on row 10 of channel 8 in song position 1.
struct Effect {
    int32_t position, channel, row, effect, param;
};

// A sine on the carrier that sounds while keyed on and releases at `release` (0..15).
tables::Instrument sine(int32_t release) {
    // The release is passed twice, so both release fields hold the same rate. It is the one part
    // of the instrument that varies between tests.
    return {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, release, release, 0, 0, 0x00};
}

// Gives each position and channel a track of its own, numbered from 1: with nine channels,
// position 0 channel 0 is track 1 and position 1 channel 8 is 1 + 9 + 8 = 18. As no track is
// shared, an effect added at one position is not heard at another.
int32_t trackOf(int32_t position, int32_t channel) { return 1 + position * song::channelCount + channel; }

// Call this after makeSong, which writes whole rows and would clear the effect on a row that has a
// note. A row holds one effect, so a second call for the same cell replaces the first, including
// the speed makeSong puts on row 0 of channel 0.
void addEffect(const Effect& e) {
    const int32_t track = trackOf(e.position, e.channel);
    // The row is read first so that a note already there survives; just the effect and its
    // parameter change.
    song::TrackRow row = song::readTrackRow(desk::doc().song, track, e.row);
    row.effect = e.effect;
    row.param = e.param;
    song::writeTrackRow(desk::doc().song, track, e.row, row);
}

// Often filled by position: {1, 2, 8} is one position at speed 2 with release 8. Fields left out
// keep the defaults given here.
struct SongShape {
    int32_t positions = 1;
    int32_t speed = startSpeed;  // set on row 0 of channel 0 when not the start speed
    int32_t release = 4;
    render::ChannelSet empty{};  // channels without notes
};

// Each channel except the empty ones plays a note every eight rows, at a
// row and pitch of its own.
void makeSong(const SongShape& shape) {
    // Every note written below names instrument 1, so this one release rate governs how the whole
    // song rings out.
    song::writeInstrument(desk::doc(), 1, sine(shape.release));
    desk::doc().song.songLength.store(shape.positions);
    // Rows without a note are left as they are, not cleared. A test that builds several songs
    // therefore resets the song before each call, or notes of the previous one would remain.
    for (int32_t p = 0; p < shape.positions; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = trackOf(p, c);
            // The order table must name the same track the notes go to, and the one addEffect
            // later computes for this position and channel.
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(track);
            // Channel 3 gets notes on rows 3, 11, 19 and so on. Channels 0 and 8 share rows 0, 8,
            // 16, but differ in pitch: on row 0 channel 0 has note 0 in octave 3, channel 8 note 8
            // in octave 5.
            for (int32_t r = 0; r < rows; ++r)
                if (!shape.empty[c] && r % 8 == c % 8) song::writeTrackRow(desk::doc().song, track, r, {(r + c) % 12, 3 + c % 3, 1, 0, 0});
        }
    // The effect is written last because the loop above may have put a note on this row. It goes
    // in even when channel 0 is marked empty, so a song keeps its timing whichever channels are
    // silent.
    if (shape.speed != startSpeed) addEffect({0, 0, 0, 0xF, shape.speed});
}

// The samples are interleaved left and right, so there are two for each frame.
struct Rendered {
    std::vector<int16_t> samples;
    render::Result result;
    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

// The default song is looked up at each call, so it is the desk's song as it stands then. The sink
// appends each block it is handed, which lets tests compare the collected length with the one the
// result reports.
Rendered renderToMemory(const render::Request& request, const song::Song& song = desk::doc().song) {
    Rendered out;
    out.result = render::renderSong(song, request, [&](const int16_t* stereo, int32_t frames) {
        out.samples.insert(out.samples.end(), stereo, stereo + 2 * frames);
        return true;
    });
    return out;
}

// There are 50 ticks a second. Multiplying before dividing keeps the half frames: at 11025 Hz a
// tick is 220.5 frames, so 389 ticks give 85774, where 389 ticks of 220 frames would give 85580.
int64_t framesOfTicks(int64_t ticks, int32_t rate) { return ticks * rate / 50; }

class RenderTest : public testenv::TrackerTest {};

// Each render plays its own copy of its song with its own player and chip:
// two at once, while the editors' song changes, give the bytes each gives alone.
TEST_F(RenderTest, TwoSongsOnTwoThreadsGiveWhatEachGivesAlone) {
    makeSong({2, 3, 4, {}});
    addEffect({0, 1, 8, 0x3, 0x10});
    // This has to be a copy, since the desk's song is rebuilt below for the second render.
    const song::Song first = desk::doc().song;
    useDesk();
    SongShape sparse{1, startSpeed, 9, {}};
    for (int32_t c = 0; c < 4; ++c) sparse.empty[c] = true;
    makeSong(sparse);
    addEffect({0, 6, 0, 0xC, 0x20});
    const song::Song second = desk::doc().song;
    render::Request atTheirRate;
    atTheirRate.sampleRate = 49716;

    const Rendered firstAlone = renderToMemory({}, first);
    const Rendered secondAlone = renderToMemory(atTheirRate, second);
    // If both songs sounded alike, a mix-up between the two threads would go unnoticed.
    ASSERT_NE(firstAlone.samples, secondAlone.samples);
    // Whether two threads disturb each other depends on timing, so a single round could miss it.
    for (int32_t round = 0; round < 3; ++round) {
        // Each thread writes its own result, and neither is read until both threads are joined.
        Rendered a, b;
        std::thread one([&] { a = renderToMemory({}, first); });
        std::thread two([&] { b = renderToMemory(atTheirRate, second); });
        // The editors' song is no part of either.
        song::clearTrack(desk::doc().song, trackOf(0, 5));
        one.join();
        two.join();
        EXPECT_EQ(a.samples, firstAlone.samples);
        EXPECT_EQ(b.samples, secondAlone.samples);
        EXPECT_EQ(a.result.frames, firstAlone.result.frames);
    }
}

// songTicks is the expected length from the first leading tick to the point where the song ends;
// the release that rings out afterwards is not part of it.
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
    // Some of the sums, with 64 rows and 5 leading ticks: F00 on row 10 of position 1 ends the
    // song at 5 + 64 + 11 = 80 ticks. The jump's second pass plays positions 1 and 2 but not 0, so
    // both passes take 5 + 5 * 64 = 325. The loop plays its four rows twice more, which gives 5 +
    // 64 + 8 = 77.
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
        // The order is fixed: reset to drop the previous case's notes and effects, then build the
        // song, then add this case's effects on top of it.
        song::resetSong(desk::doc());
        makeSong(c.shape);
        for (const auto& e : c.effects) addEffect(e);
        render::Request request;
        request.passes = c.passes;
        request.sampleRate = c.rate;
        const Rendered out = renderToMemory(request);
        EXPECT_EQ(out.result.ending, c.ending);
        EXPECT_EQ(out.result.songFrames, framesOfTicks(c.songTicks, c.rate));
        // The reported total must equal what the sink received, so no block is lost or counted
        // twice.
        EXPECT_EQ(out.result.frames, out.frames());
        EXPECT_GT(out.result.frames, out.result.songFrames) << "the last notes ring out";
        // The tail is bounded as well, so a note that does not decay cannot keep the render going.
        EXPECT_LE(out.result.frames, out.result.songFrames + render::maxTailSeconds * c.rate);
    }
}

TEST_F(RenderTest, ALongSongStopsAtTheTimeLimit) {
    // Four positions at the start speed take 5 + 4 * 384 = 1541 ticks, or 30.82 s, so the limit of
    // 2 s falls well inside the first pass.
    makeSong({4});
    render::Request request;
    request.timeLimitSeconds = 2;
    const Rendered out = renderToMemory(request);
    EXPECT_EQ(out.result.ending, render::Ending::timeLimit);
    EXPECT_EQ(out.result.songFrames, 2 * 48000);
}

// Ten passes last 5 + 640 = 645 ticks, or 12.9 s, and still play to the end under a limit of 2 s,
// because no single pass exceeds it. With a limit of 1 s the first pass is already too long, and
// the song stops at exactly 50 ticks.
TEST_F(RenderTest, TheTimeLimitCountsEachPassNotAllOfThem) {
    // One position at speed 1: a pass of 64 ticks, 1.28 s.
    const struct {
        const char* name;
        int32_t passes;
        int32_t limitSeconds;
        int64_t songTicks;
        render::Ending ending;
    } cases[] = {
        {"three passes, each well within the limit", 3, 2, leadingTicks + 3 * rows, render::Ending::passesPlayed},
        {"ten passes, each within the limit", 10, 2, leadingTicks + 10 * rows, render::Ending::passesPlayed},
        {"a pass longer than the limit", 3, 1, 50, render::Ending::timeLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        song::resetSong(desk::doc());
        makeSong({1, 1});
        render::Request request;
        request.passes = c.passes;
        request.timeLimitSeconds = c.limitSeconds;
        const Rendered out = renderToMemory(request);
        EXPECT_EQ(out.result.ending, c.ending);
        EXPECT_EQ(out.result.songFrames, framesOfTicks(c.songTicks, 48000));
    }
}

// Durations are said to the nearest tenth of a second, not cut.
TEST(RenderTimes, DurationsAreRoundedToTheTenth) {
    struct Case {
        int64_t frames;
        int32_t rate;
        const char* text;
    };
    // Rounding has to carry into the minutes: 59.9625 s becomes 1:00.0 and not 0:60.0. The last
    // case is one frame short of an hour and reads 60:00.0, so minutes do not turn into hours.
    const Case cases[] = {{0, 48000, "0:00.0"},          {469440, 48000, "0:09.8"},  // 9.78 s
                          {467520, 48000, "0:09.7"},     {2398, 48000, "0:00.0"},    // 9.74 s, 0.049 s
                          {2400, 48000, "0:00.1"},       {2878200, 48000, "1:00.0"},  // 0.05 s, 59.9625 s
                          {26546895, 44100, "10:02.0"},  {int64_t{3600} * 44100 - 1, 44100, "60:00.0"}};
    for (const Case& c : cases) EXPECT_EQ(render::songTime(c.frames, c.rate), c.text) << c.frames;
}

TEST_F(RenderTest, SecondsGiveExactlyThatLongWhateverTheSongDoes) {
    // Two positions take 773 ticks, or 15.46 s, so it is the requested length that ends the first
    // render: 1.5 s at 48000 Hz is 72000 frames.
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
    // The row with F00 lasts a single tick: 5 leading ticks, rows 0 and 1 at 6 ticks each, and 1
    // tick of row 2 make 18, the same as 3 * 6. That is 17280 frames, or 0.36 s.
    EXPECT_EQ(out.result.songFrames, framesOfTicks(3 * startSpeed, 48000));
    // The ending reported is F00's, yet the file is still filled up to the requested length.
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
        song::resetSong(desk::doc());
        makeSong({1, 2, c.release});
        const Rendered out = renderToMemory({});
        // The tail is whatever follows the song's own frames. The divisor is the sample rate a
        // default request renders at.
        const double tail = static_cast<double>(out.result.frames - out.result.songFrames) / 48000;
        EXPECT_GE(tail, c.minSeconds);
        EXPECT_LE(tail, c.maxSeconds);
        // The notes still sound as the release begins: nothing is cut at the song's end.
        int32_t loudest = 0;
        // Looks at the first 240 frames after the song's end, which is 5 ms. Indices are doubled
        // because each frame holds two samples.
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
    // The sets are indexed by channel, true meaning silent. In the last case channel 1 is both
    // soloed and muted and ends up silent: mute wins over solo, leaving channel 0 alone.
    const Case cases[] = {
        {{"--mute", "1,4"}, {false, true, false, false, true, false, false, false, false}},
        {{"--solo", "0,2"}, {false, true, false, true, true, true, true, true, true}},
        {{"--solo", "0,1", "--mute", "1"}, {false, true, true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // This name just fills the song argument on the command line. The renders below take the
        // song from the desk, so no such file is needed.
        std::vector<std::string> args{"song.pis"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const render::CommandLine line = render::parseCommandLine(args);
        ASSERT_EQ(line.action, render::Action::render) << line.error;
        render::Request muted;
        muted.muted = render::silentChannels(line.options);
        // Checked apart from the sound, so a failure tells whether the options were read wrongly
        // or the muting itself went wrong.
        EXPECT_EQ(muted.muted, c.silent);

        song::resetSong(desk::doc());
        makeSong({1, 2});
        const Rendered withMutes = renderToMemory(muted);
        // The render mutes voices of its own; those the editors play through must be untouched
        // afterwards.
        for (int32_t ch = 0; ch < song::channelCount; ++ch) EXPECT_FALSE(sound::isMuted(desk::live().voices, ch)) << "left muted";
        song::resetSong(desk::doc());
        // Speed and release must match the song built above, where the release was left at its
        // default of 4. If that default changes, this 4 has to change with it.
        makeSong({1, 2, 4, c.silent});
        const Rendered withoutTracks = renderToMemory({});
        EXPECT_EQ(withMutes.result.frames, withoutTracks.result.frames);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long sample lists.
        EXPECT_TRUE(withMutes.samples == withoutTracks.samples) << "not the same samples";
    }
}

// Files written by the program itself (in this process).
class RenderFilesTest : public RenderTest {
protected:
    filetest::TempFolder folder{::testing::TempDir()};
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    std::string songPath = folder.file("song.pis");

    // run() reads the song from this file and not from the desk, so call this after the last
    // change to the song and before the first run.
    void saveSong() { ASSERT_TRUE(files::saveModule(desk::doc().song, songPath).ok); }

    // Takes the arguments that follow the song's name, puts the song in front, and goes through
    // the real command-line parser, so these tests cover option handling along with the writing of
    // files. It returns the program's exit status.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), songPath);
        const render::CommandLine line = render::parseCommandLine(args);
        EXPECT_EQ(line.action, render::Action::render) << line.error;
        return render::runRender(line.options, stderr, false, neverInterrupted);
    }
};

struct Sound {
    // Must start zeroed: libsndfile expects the format field to be 0 when a file is opened for
    // reading.
    SF_INFO info{};
    std::vector<int16_t> samples;
};

// A file that cannot be opened is reported as a test failure and comes back as an empty Sound, so
// the caller goes on with no samples.
Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
    // sf_readf_short counts frames, not single samples, so both the request and the expected
    // result are in frames.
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
    // The tolerance of 8 is one step for each of the eight stems written; channel 7 has none.
    const Case cases[] = {{"49716", 0}, {"48000", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("rate ") + c.rate);
        const std::string mixName = folder.file(std::string("mix") + c.rate + ".wav");
        ASSERT_EQ(run({"--rate", c.rate, "-o", mixName}), render::exitWritten);
        // Stem names are derived from the mix's name, so the second run puts its files beside the
        // mix of the first.
        ASSERT_EQ(run({"--rate", c.rate, "--stems", "-o", mixName}), render::exitWritten);
        const Sound mix = readSound(mixName);
        EXPECT_EQ(mix.info.samplerate, std::atoi(c.rate));
        // Sums are kept in 32 bits because eight 16-bit samples added together can exceed the
        // range of one.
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
    // That is 1 + 2 * 9 = 19 entries, so a temporary file left behind would show up here.
    EXPECT_EQ(folder.entries().size(), 1u + 2 * (1 + 8)) << "the song, two mixes and their stems, nothing else";
}

// The mix and the stems on threads of their own: the same files as the
// stems rendered one after another, however the song ends.
TEST_F(RenderFilesTest, StemsOnSeveralThreadsAreTheStemsRenderedInTurn) {
    SongShape shape{2, 3, 8};
    shape.empty[2] = true;
    makeSong(shape);
    addEffect({0, 4, 16, 0x1, 0x20});
    addEffect({1, 5, 8, 0x0, 0x47});
    saveSong();
    const std::vector<std::vector<std::string>> endings = {
        {}, {"--seconds", "1.5"}, {"--loops", "2", "--rate", "49716"}, {"-o", "x.flac"}};
    for (size_t e = 0; e < endings.size(); ++e) {
        SCOPED_TRACE(e);
        // The last entry serves as a marker: its x.flac is never used as a name. It switches both
        // outputs to .flac and drops the entry's own options.
        const bool flac = !endings[e].empty() && endings[e][0] == "-o";
        const std::string inTurn = folder.file("turn" + std::to_string(e) + (flac ? ".flac" : ".wav"));
        const std::string together = folder.file("together" + std::to_string(e) + (flac ? ".flac" : ".wav"));
        std::vector<std::string> options = flac ? std::vector<std::string>{} : endings[e];
        // Both runs share the same options and differ in the number of jobs and the output name
        // alone, so any difference between the files comes from the threads.
        auto args = [&](const char* jobs, const std::string& out) {
            std::vector<std::string> a = options;
            for (const std::string& x : {std::string("--stems"), std::string("--jobs"), std::string(jobs),
                                         std::string("-o"), out})
                a.push_back(x);
            return a;
        };
        ASSERT_EQ(run(args("1", inTurn)), render::exitWritten);
        ASSERT_EQ(run(args("3", together)), render::exitWritten);
        for (int32_t ch = 0; ch < song::channelCount; ++ch) {
            SCOPED_TRACE(ch);
            ASSERT_EQ(std::filesystem::exists(render::stemFileName(together, ch)), ch != 2);
            if (ch == 2) continue;
            // Whole files are compared, headers included, which is stricter than comparing the
            // samples.
            EXPECT_EQ(filetest::readBytes(render::stemFileName(together, ch)),
                      filetest::readBytes(render::stemFileName(inTurn, ch)));
        }
    }
}

TEST_F(RenderFilesTest, OutputNameAndFormatFollowOut) {
    makeSong({});
    saveSong();
    // This folder has to exist beforehand, as it is what makes the name without a slash mean a
    // folder. In the case of new/ the slash alone says so, and the render makes the folder itself.
    std::filesystem::create_directory(folder.file("existing"));
    struct Case {
        std::vector<std::string> args;
        std::string written;
        int format;
    };
    // The extension picks the format whatever its case, and a name without one gives WAV. Without
    // -o the output lands beside the song, under the song's name.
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
        // A quarter of a second at 44100 Hz is 11025 frames.
        EXPECT_EQ(sound.info.frames, 11025);
    }
}

// As root, modes do not count: a child that checks write protection runs
// as an ordinary user.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
// The child's own exit status for a failed setup, whether of the user or of the size limit. It
// must differ from the statuses runRender returns, or the parent could not tell the two apart.
constexpr int cannotDropRoot = 99;

bool isRoot() { return geteuid() == 0; }

// Does nothing unless the tests run as root, since otherwise the files already belong to the user
// the child runs as. lchown changes a link itself and not the file it names.
void giveToOrdinaryUser(const std::string& path) {
    if (isRoot()) {
        ASSERT_EQ(lchown(path.c_str(), nobody, nogroup), 0) << path;
    }
}

// Uses lstat, so a symbolic link counts as a link and not as its target. A missing path is simply
// false.
bool isA(const std::string& path, mode_t kind) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// The word struct is needed in the return type because stat is also the name of a function. On
// failure the test is marked as failed and a zeroed record comes back.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The status is the child's exit code, or 128 plus the signal's number if a signal ended it.
struct ChildRender {
    int status = -1;
    std::string messages;
};

// The whole program in a child process, as an ordinary user where asked,
// with its messages caught.
ChildRender renderInChild(const render::Options& options, bool asOrdinaryUser,
                          rlim_t fileSizeLimit = RLIM_INFINITY) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    // A separate process is needed because a dropped root identity cannot be taken back, and a
    // file-size limit would bind the test program too.
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        // Opening a FIFO that has no reader can block for ever. The alarm ends such a child, so
        // the test fails instead of hanging.
        alarm(20);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        if (fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(cannotDropRoot);
        // The order matters: supplementary groups first, then the group, then the user. Once the
        // user is no longer root, the process may not change its groups.
        if (asOrdinaryUser && isRoot() &&
            (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
            _exit(cannotDropRoot);
        std::FILE* messages = fdopen(channel[1], "w");
        const int status = render::runRender(options, messages, false, neverInterrupted);
        // Closing the stream flushes it; _exit does not, and the messages would be lost.
        std::fclose(messages);
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // belong to the test program and must run and be written once.
        _exit(status);
    }
    // The parent must close its copy of the writing end, or the read loop below would never see
    // the end of the messages.
    close(channel[1]);
    ChildRender outcome;
    char chunk[256];
    ssize_t n;
    while ((n = read(channel[0], chunk, sizeof chunk)) > 0) outcome.messages.append(chunk, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    // Waiting comes after reading: a child with more messages than the pipe holds would block on
    // writing while the parent blocked here.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // For example, a child ended by SIGALRM, which is 14, gives 142, a value that none of the
    // tests expects.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// bind creates the socket's entry in the folder, and the entry stays there after the descriptor is
// closed.
void makeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A Unix socket's address has room for a short path only, and the terminating zero must fit
    // too. A long temporary folder fails here instead of overrunning the copy below.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

const filetest::Bytes oldBytes{'o', 'l', 'd'};

// The numbers belong to the test below: 0.1 s at 44100 Hz is 4410 frames. A file still holding the
// old bytes does not open as sound and gives false.
bool isSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    sf_close(file);
    return info.frames == 4410 && info.samplerate == 44100;
}

TEST_F(RenderFilesTest, OutputTargetsAreTreatedAsTheEditorsSavesTreatThem) {
    makeSong({});
    saveSong();
    using Step = std::function<void(const std::string& dir)>;
    auto at = [](const std::string& dir, const std::string& name) { return dir + "/" + name; };
    // 251 letters and the extension make 255 bytes, the longest file name Linux allows.
    const std::string longName = std::string(251, 'n') + ".wav";
    // Seven bytes remain below the limit of 255, so a temporary name made by adding more than that
    // to this one could not be created.
    const std::string longerName = std::string(244, 'n') + ".wav";  // 248 bytes
    const struct Case {
        const char* name;
        // Runs in the parent, after the case's folder is made and handed over and before the child
        // starts.
        Step setUp;
        std::string out;
        // Set for the cases that depend on permissions, which root would pass regardless.
        bool asOrdinaryUser;
        std::string error;  // after "cannot write OUT: ", "" when written
        // Must be listed in sorted order, since the names found are sorted before the comparison.
        std::vector<std::string> entries;  // in the case's folder afterwards
        Step check;
    } cases[] = {
        {"new file", [](const std::string&) {}, "new.wav", false, "", {"new.wav"},
         [&](const std::string& d) { EXPECT_TRUE(isSound(at(d, "new.wav"))); }},
        {"link to a file: the file is written, the link stays",
         [&](const std::string& d) {
             filetest::writeBytes(at(d, "real.wav"), oldBytes);
             // The target is relative, so it is resolved from the folder the link is in.
             ASSERT_EQ(symlink("real.wav", at(d, "link.wav").c_str()), 0);
         },
         "link.wav", false, "", {"link.wav", "real.wav"},
         [&](const std::string& d) {
             EXPECT_TRUE(isA(at(d, "link.wav"), S_IFLNK));
             EXPECT_TRUE(isSound(at(d, "real.wav")));
         }},
        {"dangling link: the file it names is made",
         [&](const std::string& d) { ASSERT_EQ(symlink("made.wav", at(d, "link.wav").c_str()), 0); }, "link.wav",
         false, "", {"link.wav", "made.wav"},
         [&](const std::string& d) {
             EXPECT_TRUE(isA(at(d, "link.wav"), S_IFLNK));
             EXPECT_TRUE(isSound(at(d, "made.wav")));
         }},
        {"write-protected file",
         [&](const std::string& d) {
             filetest::writeBytes(at(d, "kept.wav"), oldBytes);
             giveToOrdinaryUser(at(d, "kept.wav"));
             ASSERT_EQ(chmod(at(d, "kept.wav").c_str(), 0444), 0);
         },
         "kept.wav", true, std::strerror(EACCES), {"kept.wav"},
         [&](const std::string& d) {
             EXPECT_EQ(filetest::readBytes(at(d, "kept.wav")), oldBytes);
             // The mode is checked along with the content, as the file must not be made writable
             // on the way either.
             EXPECT_EQ(statOf(at(d, "kept.wav")).st_mode & 07777, 0444u);
         }},
        {"FIFO", [&](const std::string& d) { ASSERT_EQ(mkfifo(at(d, "fifo.wav").c_str(), 0666), 0); }, "fifo.wav",
         false, "not a regular file", {"fifo.wav"},
         [&](const std::string& d) { EXPECT_TRUE(isA(at(d, "fifo.wav"), S_IFIFO)); }},
        {"socket", [&](const std::string& d) { makeSocket(at(d, "socket.wav")); }, "socket.wav", false,
         "not a regular file", {"socket.wav"},
         [&](const std::string& d) { EXPECT_TRUE(isA(at(d, "socket.wav"), S_IFSOCK)); }},
        {"link to a device",
         [&](const std::string& d) { ASSERT_EQ(symlink("/dev/null", at(d, "null.wav").c_str()), 0); }, "null.wav",
         false, "not a regular file", {"null.wav"},
         [&](const std::string& d) {
             EXPECT_TRUE(isA(at(d, "null.wav"), S_IFLNK));
             // Had the link been followed and its target replaced by a file, /dev/null would no
             // longer be a character device.
             EXPECT_TRUE(isA("/dev/null", S_IFCHR));
         }},
        {"hard-linked file: written in place, its twin follows",
         [&](const std::string& d) {
             filetest::writeBytes(at(d, "a.wav"), oldBytes);
             ASSERT_EQ(link(at(d, "a.wav").c_str(), at(d, "twin.wav").c_str()), 0);
         },
         "a.wav", false, "", {"a.wav", "twin.wav"},
         [&](const std::string& d) {
             // Reading through the other name shows that the data went into the shared file. A new
             // file renamed over a.wav would leave the twin with its old bytes.
             EXPECT_TRUE(isSound(at(d, "twin.wav")));
             EXPECT_EQ(statOf(at(d, "a.wav")).st_ino, statOf(at(d, "twin.wav")).st_ino);
         }},
        {"file in a folder that takes no new file: written in place",
         [&](const std::string& d) {
             filetest::writeBytes(at(d, "only.wav"), oldBytes);
             giveToOrdinaryUser(at(d, "only.wav"));
             // Without write permission on the folder no temporary file can be made beside the
             // target, so the existing file has to be written directly.
             ASSERT_EQ(chmod(d.c_str(), 0555), 0);
         },
         "only.wav", true, "", {"only.wav"},
         [&](const std::string& d) {
             EXPECT_TRUE(isSound(at(d, "only.wav")));
             // Restores write permission, without which an ordinary user could not delete the
             // folder's content at cleanup.
             chmod(d.c_str(), 0755);
         }},
        {"a name of 255 bytes", [](const std::string&) {}, longName, false, "", {longName},
         [&](const std::string& d) { EXPECT_TRUE(isSound(at(d, longName))); }},
        {"a name of 248 bytes over an old file",
         [&](const std::string& d) { filetest::writeBytes(at(d, longerName), oldBytes); }, longerName, false, "",
         {longerName}, [&](const std::string& d) { EXPECT_TRUE(isSound(at(d, longerName))); }},
    };
    int32_t number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = folder.file("case" + std::to_string(number++));
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        // The folder is handed over before the set-up, so that a child running as an ordinary user
        // may create files in it.
        giveToOrdinaryUser(dir);
        c.setUp(dir);
        render::Options options;
        options.song = songPath;
        options.out = at(dir, c.out);
        options.seconds = 0.1;
        options.sampleRate = 44100;
        const ChildRender outcome = renderInChild(options, c.asOrdinaryUser);
        // GTEST_SKIP returns from the whole test, so the cases after this one are not run either.
        if (outcome.status == cannotDropRoot) GTEST_SKIP() << "cannot become an ordinary user";
        if (c.error.empty()) {
            EXPECT_EQ(outcome.status, render::exitWritten) << outcome.messages;
        } else {
            EXPECT_EQ(outcome.status, render::exitFileFailed);
            // The message is compared whole: a warning or a second line beside it fails the case.
            EXPECT_EQ(outcome.messages, "tracker-render: cannot write " + options.out + ": " + c.error + "\n");
        }
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(dir)) entries.push_back(e.path().filename().string());
        // directory_iterator gives the names in no particular order.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries) << "nothing else left behind";
        // Runs last because a check may alter the folder, as the one that restores its mode does.
        c.check(dir);
    }
}

// A render that meets the file-size limit (ulimit -f) says so and leaves
// nothing, instead of being ended by the system's signal for it.
TEST_F(RenderFilesTest, FileSizeLimitIsAnErrorThatLeavesNothing) {
    makeSong({});
    saveSong();
    const std::string dir = folder.file("limited");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    render::Options options;
    options.song = songPath;
    options.out = dir + "/big.wav";
    options.seconds = 2;  // 352,844 bytes at 44100 Hz
    options.sampleRate = 44100;
    // 65536 bytes are used up after about 0.37 s of the 2 s of sound, so the limit strikes in the
    // middle of writing.
    const ChildRender outcome = renderInChild(options, false, 64 * 1024);
    // A child ended by SIGXFSZ would give a status above 128 here.
    EXPECT_EQ(outcome.status, render::exitFileFailed) << outcome.messages;
    EXPECT_NE(outcome.messages.find("cannot write " + options.out), std::string::npos) << outcome.messages;
    // The part already written must be gone too, under whatever name it was written.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(RenderFilesTest, DeviceNodeIsNotReplaced) {
    if (!isRoot()) GTEST_SKIP() << "making a device node needs root";
    makeSong({});
    saveSong();
    const std::string device = folder.file("full.wav");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // as /dev/full
    // Runs in this process and thus as root, so permissions do not keep the node from being
    // replaced.
    EXPECT_EQ(run({"--seconds", "0.1", "-o", device}), render::exitFileFailed);
    EXPECT_TRUE(isA(device, S_IFCHR));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"full.wav", "song.pis"}));
}

TEST(RenderHelp, GivesEveryExitStatus) {
    const std::string help = render::usageText();
    const size_t section = help.find("Exit status: ");
    // Has to stop the test here: substr below throws when given npos.
    ASSERT_NE(section, std::string::npos);
    const std::string statuses = help.substr(section);
    // A status counts as named when it stands after a space or a line break and before a space, so
    // 1 is not found inside 130.
    auto names = [&](int status) {
        const std::string number = std::to_string(status) + " ";
        return statuses.find(" " + number) != std::string::npos || statuses.find("\n" + number) != std::string::npos;
    };
    for (const int status : {render::exitWritten, render::exitFileFailed, render::exitUsage, render::exitInterrupted})
        EXPECT_TRUE(names(status)) << status;
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(render::exitInterrupted, 130);
}

TEST(RenderNames, StemNamesGoBeforeTheExtension) {
    struct Case {
        const char* mix;
        const char* stem;
    };
    // A dot counts as the start of an extension only in the last part of the path, and not when it
    // is that part's first character. Otherwise dir.v2/mix would be split inside its folder's
    // name.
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
    // A fixed length gives every file the same number of frames, so they can be compared sample by
    // sample. With the release left to ring out, a file could end earlier once a channel is muted.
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
        // The loop below indexes all three by the mix's size, so unequal lengths must stop the
        // test first.
        ASSERT_EQ(muted.samples.size(), mix.samples.size());
        ASSERT_EQ(stem.samples.size(), mix.samples.size());
        int32_t worst = 0;
        bool stemSounds = false;
        for (size_t i = 0; i < mix.samples.size(); ++i) {
            worst = std::max(worst, std::abs(muted.samples[i] + stem.samples[i] - mix.samples[i]));
            stemSounds = stemSounds || stem.samples[i] != 0;
        }
        // If the stem were silent and muting did nothing, the sum would still equal the mix. This
        // rules that out.
        EXPECT_TRUE(stemSounds);
        EXPECT_LE(worst, 1) << "within one step";
    }
}

}  // namespace

#endif  // TRACKER_RENDER_PROGRAM
