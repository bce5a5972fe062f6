#pragma once
// Register logs and the renderer: a song's render recorded as the writes it
// sends to the chip, and a log played through the chip instead of a song.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "render/options.h"
#include "render/progress.h"
#include "render/register_log.h"
#include "render/render.h"

namespace render {

// The song in memory rendered as `request` asks, its writes kept in a log
// counting `unitsPerSecond`: each tick's writes where the tick starts, at
// the tempo in force (tick k at k / 50 s at the default tempo). A song that
// repeats ends where it jumps back, without the release, and loops from
// the first write of its repeating part; otherwise the log is as long as
// the render. The chip runs only where the length depends on it (the
// release of a song that stops); `keepGoing` false then stops that. A song
// that would play on past maxLogSeconds stops there (Ending::totalLimit)
// and leaves `log` as it was: the writes kept never outgrow what a log holds.
Result recordSong(const song::Song& song, const Request& request, int32_t unitsPerSecond, RegisterLog& log,
                  const std::function<bool()>& keepGoing = {}, const TickObserver& observer = {});

struct LogPlay {
    int32_t sampleRate = defaultSampleRate;
    // A log that loops plays its repeating part `passes` - 1 more times.
    int32_t passes = 1;
    // > 0: exactly this long, a log that loops looping on.
    double seconds = 0;
};

struct LogPlayResult {
    bool completed = true;  // false: the sink said stop
    int64_t frames = 0;
    bool timeLimited = false;  // the passes would have run past maxLogSeconds
};

// The chip from reset, nothing else written, running through silences as
// a song's render does; a write at time t lands on frame
// floor(t * sampleRate / unitsPerSecond).
LogPlayResult playLog(const RegisterLog& log, const LogPlay& play, const FrameSink& sink);

// tracker-render's two uses of them; each returns the exit status.
// `song`, written to `name` as a VGM, VGZ or DRO.
int writeSongLog(const Options& options, const song::Song& song, const Request& request, const std::string& name,
                 Report& report, const std::atomic<bool>& interrupted);
// The instruments the log options.song names keys on, written to the SBI
// bank options.instruments.
int writeLogInstruments(const Options& options, std::FILE* messages);
// The log options.song names, rendered to the sound file `name`.
int renderLogFile(const Options& options, const std::string& name, std::FILE* messages, bool showProgress,
                  const std::atomic<bool>& interrupted);

}  // namespace render
