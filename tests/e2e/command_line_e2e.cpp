// The programs started with a song on the command line, and that song
// played live against tracker-render's offline rendering of it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int sampleRate = 48000;
constexpr int framesPerTick = sampleRate / 50;
constexpr int speed = 6;
constexpr int songRows = 32;  // F00 on the last
// Row 0 plays on the sixth tick after the play key; F00 ends the song after row 31.
constexpr int songFrames = songRows * speed * framesPerTick;

// A module file: channel 0 plays C-4, E-4, G-4 ... every four rows, channel 1
// an octave lower every eight, both with an instrument that dies away within
// a row, so every note starts from silence; F00 on row 31.
Bytes fixtureSong() {
    Bytes b{1, 2, 1, 1, 2, 1};  // length, track count, instrument count, track list, instrument list
    const Bytes order{1, 2, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), order.begin(), order.end());
    auto row = [&](int note, int octave, int instrument, int effect, int param) {
        b.push_back(static_cast<uint8_t>(note << 4 | octave << 1 | instrument >> 4));
        b.push_back(static_cast<uint8_t>((instrument & 15) << 4 | effect));
        b.push_back(static_cast<uint8_t>(param));
    };
    const int notes[] = {0, 4, 7, 11, 2, 5, 9, 0};
    for (int track = 1; track <= 2; ++track)
        for (int r = 0; r < 64; ++r) {
            const bool plays = track == 1 ? r % 4 == 0 : r % 8 == 2;
            const int effect = track == 2 && r == songRows - 1 ? 0xF : 0;
            if (plays) row(notes[(r / 4) % 8], track == 1 ? 4 : 3, 1, effect, 0);
            else row(12, 0, 0, effect, 0);
        }
    const Bytes instrument{0x01, 0x01, 0x3F, 0x00, 0xFB, 0xFB, 0xFF, 0xFF, 0, 0, 0x00};
    b.insert(b.end(), instrument.begin(), instrument.end());
    b.insert(b.end(), {'K', '.', 'W', '.'});
    return b;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string renderProgram() {
    return (std::filesystem::path(TRACKER_PROMPT_PATH).parent_path() / "tracker-render").string();
}

// Interleaved 16-bit stereo samples.
std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The samples of a 16-bit PCM WAV file: the data chunk, wherever it lies.
std::vector<int16_t> wavSamples(const std::string& file) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) return samplesOf(file.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return {};
}

// A frame is loud beyond the -1/0 flicker of a silent operator.
bool loud(const std::vector<int16_t>& s, size_t frame) {
    return std::abs(s[2 * frame]) > 64 || std::abs(s[2 * frame + 1]) > 64;
}

size_t firstOnset(const std::vector<int16_t>& s) {
    size_t f = 0;
    while (f < s.size() / 2 && !loud(s, f)) ++f;
    return f;
}

// Frames where a note starts: loud after at least 10 ms of quiet.
std::vector<long> onsets(const std::vector<int16_t>& s, size_t from, size_t frames) {
    std::vector<long> found;
    size_t quiet = sampleRate / 100;
    for (size_t f = from; f < from + frames && f < s.size() / 2; ++f) {
        if (!loud(s, f)) {
            ++quiet;
            continue;
        }
        if (quiet >= sampleRate / 100) found.push_back(static_cast<long>(f - from));
        quiet = 0;
    }
    return found;
}

class CommandLine : public ProgramTest {
protected:
    // The prompt program with `args`, as ProgramTest::launch starts it.
    // `editor`: the help page's title the window shows once the program is ready.
    void launchWith(const std::vector<std::string>& args, const std::string& audioFile = "",
                    int editorRow = 3, const std::string& editor = "Pattern Editor") {
        SpawnOptions options;
        options.workDir = workDir;
        options.logPath = desktop.logDir + "/program.log";
        options.env = audioFile.empty() ? desktop.env
                                        : withOverrides(desktop.env, {"SDL_AUDIODRIVER=disk",
                                                                      "SDL_DISKAUDIOFILE=" + audioFile});
        std::vector<std::string> argv{TRACKER_PROMPT_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        program = spawn(argv, options);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(waitForScreen(showsText(59, editorRow, editor), editor, Millis(20000)));
        runX(desktop, {"xdotool", "windowactivate", "--sync", window});
    }
};

TEST_F(CommandLine, StartsWithTheNamedSongOrSaysWhyItCannot) {
    writeBytes(workPath("song.pis"), fixtureSong());
    ASSERT_NO_FATAL_FAILURE(launchWith({"song.pis"}));
    const auto p = waitForScreen(showsText(3, 28, "C-4 01"), "row 0 of the song in the pattern view");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text(3, 32, 6), "E-4 01");
    keys({"Escape"});
    ASSERT_EQ(waitForExit(), 0);

    writeBytes(workPath("bad.pis"), {1, 0, 0});
    ASSERT_NO_FATAL_FAILURE(launchWith({"bad.pis"}));
    EXPECT_TRUE(waitForScreen(showsText(0, 49, "Load failed: bad track count 0"), "the reason on the status line"));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

// An instrument file is no song: it opens in the instrument editor, loaded
// into instrument 01, and F2 goes on to the patterns.
TEST_F(CommandLine, AnInstrumentFileOpensInTheInstrumentEditor) {
    writeBytes(workPath("bell.ins"), {0x23, 0x01, 0x10, 0x05, 0xF2, 0xF3, 0x44, 0x45, 1, 2, 0x0C});
    ASSERT_NO_FATAL_FAILURE(launchWith({"bell.ins"}, "", 14, "Instr. Editor"));
    const auto p = waitForScreen(showsText(12, 20, "Multiple     03"), "the file's values in the fields");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text(12, 17, 5), "Nr.01");
    EXPECT_EQ(p->text(12, 21, 15), "Level        10");
    EXPECT_EQ(p->text(0, 49, 12), std::string(12, ' '));  // no complaint
    keys({"F2"});
    ASSERT_TRUE(waitForScreen(showsText(59, 3, "Pattern Editor"), "the pattern editor"));
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);
}

// The live capture comes from SDL's disk driver, which waits for the
// player's writes, and the chip restarts under the song's first tick as the
// renderer's does: from the first note on, the two agree sample for sample.
TEST_F(CommandLine, OfflineRenderMatchesLiveCaptureSampleForSample) {
    writeBytes(workPath("song.pis"), fixtureSong());
    const std::string audio = rootDir + "/live.raw";
    ASSERT_NO_FATAL_FAILURE(launchWith({"song.pis"}, audio));
    ASSERT_TRUE(waitUntil([&] { return fileSize(audio) > 0; }, "the audio stream to start"));
    keys({"space"});
    // The song and a second more after the first note.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto live = samplesOf(readFile(audio));
            const size_t onset = firstOnset(live);
            return onset < live.size() / 2 && live.size() / 2 > onset + songFrames + sampleRate;
        },
        "the song in the live stream", Millis(30000)));
    keys({"Escape"});
    ASSERT_EQ(waitForExit(), 0);

    const auto rendered = runCommand({renderProgram(), workPath("song.pis"), "-o", workPath("offline.wav")},
                                     desktop.env, Millis(30000));
    ASSERT_EQ(rendered.status, 0);
    const auto offline = wavSamples(readFile(workPath("offline.wav")));
    const auto live = samplesOf(readFile(audio));
    const size_t offlineStart = firstOnset(offline);
    const size_t liveStart = firstOnset(live);
    const size_t frames = songFrames - offlineStart;
    ASSERT_GE(offline.size() / 2, offlineStart + frames);
    ASSERT_GE(live.size() / 2, liveStart + frames);

    size_t differing = 0;
    size_t firstDifference = frames;
    int worst = 0;
    for (size_t f = 0; f < frames; ++f)
        for (size_t ch = 0; ch < 2; ++ch) {
            const int d = std::abs(live[2 * (liveStart + f) + ch] - offline[2 * (offlineStart + f) + ch]);
            if (d == 0) continue;
            if (ch == 0 || firstDifference != f) ++differing;
            firstDifference = std::min(firstDifference, f);
            worst = std::max(worst, d);
        }
    // Where each note starts, live against offline, counted from the first.
    const auto offlineNotes = onsets(offline, offlineStart, frames);
    const auto liveNotes = onsets(live, liveStart, frames);
    std::string drift = " (" + std::to_string(liveNotes.size()) + " live, " + std::to_string(offlineNotes.size()) +
                        " offline notes)";
    for (size_t i = 0; i < std::min(offlineNotes.size(), liveNotes.size()); ++i)
        drift += " " + std::to_string(liveNotes[i] - offlineNotes[i]);
    EXPECT_EQ(differing, 0u) << "of " << frames << " frames after the first note; first at frame "
                             << firstDifference << ", largest difference " << worst
                             << "; live note onsets minus offline, in frames:" << drift;
}

}  // namespace
}  // namespace e2e
