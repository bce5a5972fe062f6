// Offline, tick-driven onset benchmark: runs the player's real tick
// procedure tick by tick on the grid of 960 frames a tick (48 kHz, 50 ticks
// a second), renders the chip stream the tick writes go to (fmport::Stream,
// writes at exact frames) and finds the note onsets in the audio. Channel 0
// starts a short note on every row; each onset should lie exactly
// speed × 960 frames after the one before.
//   onset_bench [rows] [speed...]   (defaults: 256 rows at speeds 1..6)
// Prints a table; exits nonzero when an onset lies more than 1 frame off
// the grid, when onsets go missing, or when the two write paths disagree.
//
// Each speed runs twice, through the two ways a tick's writes reach a chip:
//  - writeFrame: what the live player does. It gives playerTick its tick's
//    frame, and every write reaches the register target with that frame;
//    the live target hands it to the chip library's oploutat. Here the
//    target submits to the Stream at the frame it is given.
//  - registerSink: what the offline renderer (render/) does: its target
//    takes each write as it comes, at the frame of the tick being run.
// The figures are those of the writeFrame path; the last column says
// whether the sink path rendered the same samples.
//
// The player thread's wake-up lateness does not appear here: it changes
// when a tick's writes are made, not the frame they carry, and only the
// live library's clock can turn lateness into a misplaced write (its own
// tests, fmport/stream_test.cpp LiveStreamTest, cover that).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fmport/chip.h"
#include "fmport/fmport.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/registers.h"
#include "sound/voice.h"

namespace {

constexpr int64_t framesPerTick = fmport::sampleRate / player::ticksPerSecond;
static_assert(framesPerTick == 960);
constexpr double framesPerMs = fmport::sampleRate / 1000.0;

// 01  --W-----  what start-up writes there: waveform select enabled
constexpr int32_t waveformSelectOn = 32;

// Onsets: the first frame louder than quietLevel (either side) after at
// least minQuietFrames of frames no louder. quietLevel is just above the
// 0/-1 flicker the core leaves after a release. The note's first frame after
// its write is already louder (the table shows how much), so a write that
// sounds a frame later would count as one.
constexpr int32_t quietLevel = 1;
constexpr int64_t minQuietFrames = 240;  // 5 ms, a quarter of a row at speed 1

// The play key's writes (silence, waveform select) go to frame 0 of a fresh
// stream, the player's ticks to frames 960, 1920, ...: tick n of the stream
// at frame n x 960, the first one the play key's. A write at frame 0 itself
// would sound a frame late (the core's resampler has made no sample of its
// own yet in the first frame after a reset), and the live player never
// starts there either: its first tick lies at the stream's clock.
constexpr int64_t firstPlayerTick = 1;

// The stream the writes of the running benchmark go to.
fmport::Stream* activeStream = nullptr;
// The frame of the tick being run, for the register sink.
int64_t sinkFrame = 0;

enum class Path { writeFrame, registerSink };

// Where the player's writes go: to the stream at the frame the tick gives
// them (as the live chip library places them), or at the frame of the tick
// being run whatever they carry (as the renderer's chip takes them).
class StreamTarget final : public sound::RegisterTarget {
public:
    explicit StreamTarget(Path path) : path(path) {}
    void write(int32_t reg, int32_t value, int64_t frame) override {
        if (path == Path::registerSink) activeStream->submitAt(reg, value, sinkFrame);
        else activeStream->submitAt(reg, value, frame != sound::noFrame ? frame : activeStream->frame());
    }

private:
    Path path;
};

// A carrier sine that sounds at once and dies within a few milliseconds
// (attack, decay and release 15, sustain level 15, not sustaining; the
// modulator at full attenuation), so every row's note starts from silence
// even at speed 1 (20 ms a row). Rows 0-63 of channel 0: a note on every
// row, rising by a semitone a row through one octave.
void makeSong(song::Document& doc) {
    song::writeInstrument(doc, 1, {0x01, 0x01, 0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x00});
    for (int32_t r = 0; r < 64; ++r) {
        const int32_t values[] = {r % 12, 4, 1, 0, 0};  // note, octave, instrument, effect, parameter
        for (int32_t f = 0; f < 5; ++f) song::setTrackValue(doc.song, song::trackIndex(1, r, f), values[f]);
    }
    doc.song.orderTable[song::orderIndex(0, 0)].store(1);
}

// What the play key does, as the offline renderer does it (render.cpp),
// without the player thread; then the benchmark's speed.
void startLikeThePlayKey(player::Player& p, int32_t speed) {
    sound::writeRegister(p.voices, reg::waveformEnable, waveformSelectOn);
    sound::silenceAll(p.voices);
    oplsongend(-1);
    player::rewind(p);  // position 0, row 0, speed 6, edit buffer loaded
    player::prepareToPlay(p);
    p.doc.shared.speed.store(speed);
}

struct Run {
    std::vector<int64_t> rowFrames;  // the frame of each row tick
    std::vector<int16_t> samples;    // interleaved stereo
};

// Plays `rows` rows tick by tick, rendering each tick's 960 frames after
// its writes; ends where the row after the last would start.
Run play(int32_t rows, int32_t speed, Path path) {
    fmport::Stream stream;
    activeStream = &stream;
    sinkFrame = 0;  // the writes before the first tick
    song::Document doc;
    StreamTarget target(path);
    player::Player player(doc, target);
    makeSong(doc);
    startLikeThePlayKey(player, speed);

    Run run;
    run.samples.reserve(static_cast<size_t>(2 * framesPerTick * (speed * (rows + 1) + firstPlayerTick)));
    std::vector<int16_t> tickFrames(2 * framesPerTick);
    for (int64_t tick = 0; tick < firstPlayerTick; ++tick) {
        stream.render(tickFrames.data(), static_cast<int32_t>(framesPerTick));
        run.samples.insert(run.samples.end(), tickFrames.begin(), tickFrames.end());
    }
    for (int64_t tick = firstPlayerTick;; ++tick) {
        const bool rowTickNext = player.state.tickCounter + 1 >= doc.shared.speed.load();
        if (rowTickNext && static_cast<int32_t>(run.rowFrames.size()) == rows) break;
        const int64_t frame = tick * framesPerTick;
        sinkFrame = frame;
        player::playerTick(player, frame);
        if (player.state.tickCounter == 0) run.rowFrames.push_back(frame);  // it was a row tick
        stream.render(tickFrames.data(), static_cast<int32_t>(framesPerTick));
        run.samples.insert(run.samples.end(), tickFrames.begin(), tickFrames.end());
    }

    activeStream = nullptr;
    return run;
}

struct Note {
    int64_t onset;
    int64_t lastLoud;
    int32_t onsetLevel;  // of the onset frame
};

std::vector<Note> findNotes(const std::vector<int16_t>& stereo) {
    std::vector<Note> notes;
    int64_t quiet = minQuietFrames;  // the stream starts silent
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        const int32_t level = std::max(std::abs(int32_t{stereo[2 * i]}), std::abs(int32_t{stereo[2 * i + 1]}));
        if (level <= quietLevel) {
            ++quiet;
            continue;
        }
        const auto frame = static_cast<int64_t>(i);
        if (quiet >= minQuietFrames) notes.push_back({frame, frame, level});
        if (!notes.empty()) notes.back().lastLoud = frame;
        quiet = 0;
    }
    return notes;
}

struct Figures {
    int32_t rows = 0;
    size_t onsets = 0;
    int64_t offset = 0;  // first onset after its row's write frame
    int64_t minDev = 0, medianDev = 0, maxDev = 0;
    double longestNoteMs = 0;
    int32_t quietestOnset = 0;  // the lowest level of an onset frame
    bool rowsOnGrid = true;  // the row ticks themselves every speed × 960 frames
};

Figures measure(const Run& run, int32_t speed) {
    Figures f;
    f.rows = static_cast<int32_t>(run.rowFrames.size());
    const std::vector<Note> notes = findNotes(run.samples);
    f.onsets = notes.size();
    if (notes.empty() || run.rowFrames.empty()) return f;
    const int64_t period = speed * framesPerTick;
    for (size_t i = 0; i < run.rowFrames.size(); ++i)
        if (run.rowFrames[i] != run.rowFrames[0] + static_cast<int64_t>(i) * period) f.rowsOnGrid = false;
    f.offset = notes[0].onset - run.rowFrames[0];
    // The grid is anchored at the first onset, not fitted: onset i belongs
    // to row i.
    std::vector<int64_t> deviations;
    f.quietestOnset = notes[0].onsetLevel;
    for (size_t i = 0; i < notes.size(); ++i) {
        deviations.push_back(notes[i].onset - (notes[0].onset + static_cast<int64_t>(i) * period));
        f.quietestOnset = std::min(f.quietestOnset, notes[i].onsetLevel);
        f.longestNoteMs =
            std::max(f.longestNoteMs, static_cast<double>(notes[i].lastLoud - notes[i].onset + 1) / framesPerMs);
    }
    std::sort(deviations.begin(), deviations.end());
    f.minDev = deviations.front();
    f.medianDev = deviations[deviations.size() / 2];
    f.maxDev = deviations.back();
    return f;
}

bool parsePositive(const char* text, int32_t limit, int32_t& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > limit) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

// The chip library's C face, standing in for libfmport.so: every write goes
// to the running benchmark's stream, at its frame (oploutat) or at the
// stream's current frame (oplout, the writes made outside a tick).
extern "C" int oplinit(void) { return 0; }
extern "C" int oplout(int reg, int value) {
    if (activeStream != nullptr) activeStream->submitAt(reg, value, activeStream->frame());
    return 0;
}
extern "C" long long oplclock(void) { return activeStream != nullptr ? activeStream->frame() : 0; }
extern "C" int oploutat(int reg, int value, long long frame) {
    if (activeStream != nullptr) activeStream->submitAt(reg, value, frame);
    return 0;
}
extern "C" long long oplframens(long long) { return 0; }
extern "C" const char* oplerror(void) { return nullptr; }
extern "C" void oplsongstart(long long frame) {
    if (activeStream != nullptr) activeStream->songStartAt(frame);
}
extern "C" void oplsongend(long long frame) {
    if (activeStream != nullptr) activeStream->songEndAt(frame < 0 ? activeStream->frame() : frame);
}
extern "C" void oplwritten(long long) {}
// No chip view in a benchmark.
extern "C" void oplscope(int) {}
extern "C" void oplscoperead(struct OplScopeView*) {}
extern "C" void oplscopenotify(void (*)(void)) {}

int main(int argc, char** argv) {
    int32_t rows = 256;
    std::vector<int32_t> speeds;
    if (argc > 1 && !parsePositive(argv[1], 1 << 20, rows)) {
        std::fprintf(stderr, "usage: onset_bench [rows] [speed...]   (rows >= 1, speeds 1..255)\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        int32_t speed = 0;
        if (!parsePositive(argv[i], 255, speed)) {
            std::fprintf(stderr, "usage: onset_bench [rows] [speed...]   (rows >= 1, speeds 1..255)\n");
            return 2;
        }
        speeds.push_back(speed);
    }
    if (speeds.empty()) speeds = {1, 2, 3, 4, 5, 6};

    std::printf("%d rows a speed; grid: speed x %lld frames at %d Hz, anchored at the first onset\n", rows,
                static_cast<long long>(framesPerTick), fmport::sampleRate);
    std::printf("onset: first frame with |s| > %d after >= %lld quiet frames\n\n", quietLevel,
                static_cast<long long>(minQuietFrames));
    std::printf("speed  rows  onsets  write->onset  deviation (frames)  onset |s|  longest note  sink path\n");
    std::printf("                     (frames)      min  median  max    (lowest)   (ms)\n");
    bool ok = true;
    for (const int32_t speed : speeds) {
        const Run viaFrame = play(rows, speed, Path::writeFrame);
        const Run viaSink = play(rows, speed, Path::registerSink);
        const Figures f = measure(viaFrame, speed);
        const bool same = viaFrame.samples == viaSink.samples && viaFrame.rowFrames == viaSink.rowFrames;
        const bool good = f.rows == rows && f.onsets == static_cast<size_t>(rows) && f.rowsOnGrid &&
                          f.minDev >= -1 && f.maxDev <= 1 && same;
        ok = ok && good;
        std::printf("%5d  %4d  %6zu  %12lld  %3lld  %6lld  %3lld    %9d  %12.2f  %s%s%s\n", speed, f.rows,
                    f.onsets, static_cast<long long>(f.offset), static_cast<long long>(f.minDev),
                    static_cast<long long>(f.medianDev), static_cast<long long>(f.maxDev), f.quietestOnset,
                    f.longestNoteMs, same ? "same" : "DIFFERS", f.rowsOnGrid ? "" : "  row ticks off the grid",
                    good ? "" : "  FAIL");
    }
    return ok ? 0 : 1;
}
