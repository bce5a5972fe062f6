#pragma once
// Offline rendering: the song in memory played by the player's own tick
// procedure into a chip of the renderer's own, one tick of samples after
// each tick, as fast as the machine allows. No thread, no sound device.
#include <array>
#include <cstdint>
#include <functional>

#include "fmport/chip.h"
#include "shell/song.h"

namespace render {

constexpr int32_t defaultSampleRate = fmport::sampleRate;
constexpr int32_t minSampleRate = 8000;
constexpr int32_t maxSampleRate = 192000;
// A song that does not end by itself stops once a pass has taken this much
// song time.
constexpr int32_t songTimeLimitSeconds = 10 * 60;
// After the song its notes are released and ring out for at most this long.
constexpr int32_t maxTailSeconds = 2;

using ChannelSet = std::array<bool, song::channelCount>;

struct Request {
    int32_t sampleRate = defaultSampleRate;
    // The song ends at F00, or when it starts its pass number `passes` + 1:
    // it reaches a row and position it has played already in this pass, at
    // the same speed (and in the same repeat of a pattern loop).
    int32_t passes = 1;
    // > 0: the output is exactly this long instead, whatever the song does.
    double seconds = 0;
    // > 0: the song ends as above, and its release runs on to exactly this
    // many frames (a stem takes the length of its mix).
    int64_t frames = 0;
    // Kept silent as muting in the editor keeps a channel.
    ChannelSet muted{};
    // >= 0 (and no length given): after the song its notes ring on for
    // exactly this many frames, silent or not.
    int64_t tailFrames = -1;
    // A pass that has not ended after this much song time stops the song there.
    int32_t timeLimitSeconds = songTimeLimitSeconds;
    // > 0: the render stops once the song has played this long in all,
    // however many passes are left: for a result that cannot be longer.
    int32_t totalLimitSeconds = 0;
    // false: no chip runs and the sink gets nothing, only the writes and the
    // lengths count. With no length given the render then ends where the
    // song does, before the release (only the chip knows how long that rings).
    bool sound = true;
};

enum class Ending {
    songStopped,   // F00
    passesPlayed,
    timeLimit,     // had not ended within Request::timeLimitSeconds
    totalLimit,    // would have played on past Request::totalLimitSeconds
    lengthReached, // Request::seconds
    cancelled,     // the frame sink said stop
};

struct Result {
    Ending ending = Ending::songStopped;
    int64_t songFrames = 0;  // up to the end of the song
    int64_t frames = 0;      // with the release
    ChannelSet keyedOn{};    // channels that started at least one note
    // Ending::passesPlayed: the tick the song's repeating part starts at
    // (where the row it came back to was first played); otherwise -1.
    int64_t loopTick = -1;
};

// Where the frames go, a tick at a time; false stops the rendering.
using FrameSink = std::function<bool(const int16_t* stereo, int32_t frames)>;

struct TickInfo {
    int32_t position = 0;
    int32_t row = 0;
    int32_t passesDone = 0;
    int64_t frames = 0;      // rendered so far
    bool releasing = false;  // the song is over, its notes ring out
    int32_t songLength = 1;  // positions in the song
    int32_t tempo = song::defaultTempo;  // the tick's
};
using TickObserver = std::function<void(const TickInfo&)>;
// Every register write the render sends to its chip, with its tick: tick
// k's writes come before its frames, which start at framesBeforeTick(k).
using WriteObserver = std::function<void(int64_t tick, int32_t reg, int32_t value)>;

// Plays a copy of `song` from position 0, row 0, speed 6, as loading it and
// pressing play does, with register 01's waveform-select enable set as at
// start-up, until it ends as `request` says; then releases its notes. The
// render has its own player and chip: any number may run at once, on any
// threads, beside the editors' player.
Result renderSong(const song::Song& song, const Request& request, const FrameSink& sink, const TickObserver& observer = {},
                  const WriteObserver& writes = {});

// The most frames renderSong can give for this request: its length, or
// every pass at the time limit and the longest release.
int64_t maxRenderFrames(const Request& request);

// Frames before tick `tick` at the default tempo: ticks are sampleRate / 50
// frames long, some a frame longer where that does not divide. Another
// tempo makes them tempo * 2 / 5 a second (player::TickClock).
int64_t framesBeforeTick(int64_t tick, int32_t sampleRate);
// A tick at the slowest tempo, and a frame.
int64_t longestTickFrames(int32_t sampleRate);

}  // namespace render
