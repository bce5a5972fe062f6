#include "render/log_render.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/byte_file.h"
#include "files/export_target.h"
#include "fmport/chip.h"
#include "render/dro_file.h"
#include "render/log_instruments.h"
#include "render/outcome.h"
#include "render/progress.h"
#include "render/sound_file.h"
#include "render/vgm_file.h"
#include "sound/player.h"
#include "sound/registers.h"

#ifndef TRACKER_VERSION
#error "TRACKER_VERSION must name the version, e.g. \"0.9.0\""
#endif

namespace render {

namespace {

constexpr int32_t playChunkFrames = 4096;

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

int report(std::FILE* messages, const std::string& message, int status) {
    std::fprintf(messages, "tracker-render: %s\n", message.c_str());
    return status;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), error);
}

std::string songName(const std::string& path) {
    std::string name = std::filesystem::u8path(path).filename().u8string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y/%m/%d", &local);
    return text;
}

int64_t frameOfTime(const RegisterLog& log, int64_t sampleRate, int64_t time) {
    return time * sampleRate / log.unitsPerSecond;
}

int64_t loopLengthOf(const RegisterLog& log) { return log.loops() ? log.length - log.loopTime : 0; }

// Where a play ends, in frames: the length asked for, else the log with its
// loop repeated for the passes asked, cut at the longest a log may play.
int64_t playEndFrame(const RegisterLog& log, const LogPlay& play, bool& timeLimited) {
    if (play.seconds > 0) return std::llround(play.seconds * static_cast<double>(play.sampleRate));
    const int64_t loopLength = loopLengthOf(log);
    int64_t end = log.length;
    if (loopLength > 0) {
        const int64_t limit = int64_t{maxLogSeconds} * log.unitsPerSecond;
        const int64_t more = std::max(play.passes - 1, 0);
        if (more > 0 && log.length + more * loopLength > limit) {
            end = std::max(limit, log.length);
            timeLimited = true;
        } else {
            end = log.length + more * loopLength;
        }
    }
    return frameOfTime(log, play.sampleRate, end);
}

// The chip a log plays on, and the frames it has handed to the sink.
class LogChip {
public:
    LogChip(const RegisterLog& log, int32_t sampleRate, const FrameSink& sink)
        : chip_(sampleRate, fmport::coreRateOfClock(log.clock)),
          waveformSelect_(log.waveformSelect),
          sink_(sink),
          buffer_(2 * static_cast<size_t>(playChunkFrames)) {
        chip_.setIdleSkipping(false);
        if (waveformSelect_ == WaveformSelect::always) write(reg::waveformEnable, 0);
    }

    // Register 01 bit 5 as the log's chip has it: the YM3526 never selects
    // a waveform, the YMF262 always does.
    void write(int32_t reg, int32_t value) {
        if (reg == reg::waveformEnable && waveformSelect_ == WaveformSelect::never)
            value &= ~reg::waveformEnableBit;
        if (reg == reg::waveformEnable && waveformSelect_ == WaveformSelect::always)
            value |= reg::waveformEnableBit;
        chip_.write(reg, value);
    }

    // False when the sink stops the play.
    bool renderTo(int64_t frame) {
        while (rendered_ < frame) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(playChunkFrames, frame - rendered_));
            chip_.render(buffer_.data(), n);
            if (!sink_(buffer_.data(), n)) return false;
            rendered_ += n;
        }
        return true;
    }

    int64_t rendered() const { return rendered_; }

private:
    fmport::Chip chip_;
    WaveformSelect waveformSelect_;
    const FrameSink& sink_;
    std::vector<int16_t> buffer_;
    int64_t rendered_ = 0;
};

// Pass 0 is the whole log; each later pass repeats its loop, later by the
// loop's length each time, each time's writes collapsed to those that
// count: a pass costs what its registers are, not how often the log wrote
// them. False when the sink stops the play.
bool playPasses(const RegisterLog& log, int32_t sampleRate, int64_t endFrame, LogChip& chip) {
    const int64_t loopLength = loopLengthOf(log);
    const auto play = [&](const std::vector<LogWrite>& writes, size_t from, int64_t shift) {
        for (size_t i = from; i < writes.size(); ++i) {
            const LogWrite& w = writes[i];
            const int64_t frame = frameOfTime(log, sampleRate, w.time + shift);
            if (frame >= endFrame) break;
            if (!chip.renderTo(frame)) return false;
            chip.write(w.reg, w.value);
        }
        return true;
    };
    if (!play(log.writes, 0, 0)) return false;
    if (loopLength <= 0 || frameOfTime(log, sampleRate, log.loopTime + loopLength) >= endFrame) return true;
    const std::vector<LogWrite> loop = collapsedWrites(log.writes, log.loopWrite);
    for (int64_t pass = 1;; ++pass) {
        const int64_t shift = pass * loopLength;
        if (frameOfTime(log, sampleRate, log.loopTime + shift) >= endFrame) break;
        if (!play(loop, 0, shift)) return false;
    }
    return true;
}

}  // namespace

Result recordSong(const song::Song& song, const Request& request, int32_t unitsPerSecond, RegisterLog& log,
                  const std::function<bool()>& keepGoing, const TickObserver& observer) {
    RegisterLog out;
    out.unitsPerSecond = unitsPerSecond;
    // Where each tick starts in the log's units, cut as the render cuts its
    // frames at the tempo in force. A tick's writes come before it is
    // reported, so they belong where the last reported tick ended.
    std::vector<int64_t> tickTime{0};
    player::TickClock clock(unitsPerSecond);
    const WriteObserver record = [&](int64_t, int32_t reg, int32_t value) {
        // The chip has no registers beyond FF and ignores writes to them.
        if (reg < 0 || reg > fmport::Chip::lastRegister) return;
        out.writes.push_back({tickTime.back(), static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
    };
    const TickObserver timing = [&](const TickInfo& info) {
        tickTime.push_back(tickTime.back() + clock.next(info.tempo));
        if (observer) observer(info);
    };
    const auto goOn = [&](const int16_t*, int32_t) { return !keepGoing || keepGoing(); };

    // A log holds no more than the readers play: the render stops there,
    // however many passes are asked for, so the writes kept stay bounded.
    Request bounded = request;
    bounded.totalLimitSeconds = maxLogSeconds;
    // The writes do not depend on the chip, so it is left out where it does
    // not decide the length: a repeating song ends where it jumps back, and
    // a length given is filled whatever the chip does.
    Request quick = bounded;
    quick.sound = false;
    Result result = renderSong(song, quick, goOn, timing, record);
    if (result.ending == Ending::totalLimit) return result;
    const bool lengthGiven = request.seconds > 0 || request.frames > 0;
    const bool repeats = result.ending == Ending::passesPlayed && !lengthGiven;
    if (!repeats && !lengthGiven) {
        // The release ends once the chip is silent: only a render with it knows when.
        out.writes.clear();
        tickTime.assign(1, 0);
        clock = player::TickClock(unitsPerSecond);
        Request full = bounded;
        full.sound = true;
        result = renderSong(song, full, goOn, timing, record);
        if (result.ending == Ending::cancelled || result.ending == Ending::totalLimit) return result;
    }

    out.length = ceilDiv(result.frames * unitsPerSecond, request.sampleRate);
    // A release begun where a given length already ends is never heard.
    out.writes.erase(std::upper_bound(out.writes.begin(), out.writes.end(), out.length,
                                      [](int64_t time, const LogWrite& w) { return time < w.time; }),
                     out.writes.end());
    out.writes.shrink_to_fit();
    if (repeats) {
        out.loopTime = tickTime[static_cast<size_t>(result.loopTick)];
        out.loopWrite = static_cast<size_t>(
            std::lower_bound(out.writes.begin(), out.writes.end(), out.loopTime,
                             [](const LogWrite& w, int64_t time) { return w.time < time; }) -
            out.writes.begin());
    }
    log = std::move(out);
    return result;
}

LogPlayResult playLog(const RegisterLog& log, const LogPlay& play, const FrameSink& sink) {
    LogPlayResult result;
    const int64_t endFrame = playEndFrame(log, play, result.timeLimited);
    LogChip chip(log, play.sampleRate, sink);
    result.completed = playPasses(log, play.sampleRate, endFrame, chip) && chip.renderTo(endFrame);
    result.frames = chip.rendered();
    return result;
}

int writeSongLog(const Options& options, const song::Song& song, const Request& request, const std::string& name,
                 Report& bar, const std::atomic<bool>& interrupted) {
    const auto report = [&](const std::string& message, int status) {
        bar.message(message);
        return status;
    };
    const LogFormat format = logFormatOfName(name);
    if (sameFile(name, options.song)) return report(name + " is the song itself", exitFileFailed);
    if (const std::string refusal = files::exportTargetRefusal(name); !refusal.empty())
        return report("cannot write " + name + ": " + refusal, exitFileFailed);
    // What the readers refuse is not written either.
    const auto tooLong = [&](int64_t length, int32_t unitsPerSecond) {
        return report("cannot write " + name + ": it would run " + songTime(length, unitsPerSecond) +
                          "; a register log holds at most " + std::to_string(maxLogSeconds / 60) + " minutes",
                      exitFileFailed);
    };
    if (request.seconds > maxLogSeconds) return tooLong(std::llround(request.seconds * 1000), 1000);
    // The target is checked, and its new file begun, before the render,
    // which can take seconds: a folder that takes no file fails at once.
    files::OutputFile file;
    const files::FileResult opened = file.open(name);
    if (!opened.ok) return report("cannot write " + name + ": " + opened.reason, exitFileFailed);
    const int64_t fixedLength = request.seconds > 0 ? std::llround(request.seconds * request.sampleRate) : 0;
    bar.begin("", request.passes, fixedLength, request.sampleRate);
    RegisterLog log;
    const int32_t units = format == LogFormat::dro ? droUnitsPerSecond : vgmUnitsPerSecond;
    const Result result = recordSong(
        song, request, units, log, [&] { return !interrupted; }, [&](const TickInfo& tick) { bar.update(tick); });
    bar.end("");
    if (result.ending == Ending::cancelled || interrupted)
        return report("interrupted; nothing written", exitInterrupted);
    if (result.ending == Ending::totalLimit)
        return report("cannot write " + name + ": the song runs past " + std::to_string(maxLogSeconds / 60) +
                          " minutes; a register log holds at most " + std::to_string(maxLogSeconds / 60) + " minutes",
                      exitFileFailed);
    if (result.ending == Ending::timeLimit) bar.message(timeLimitNote());

    if (log.length > int64_t{maxLogSeconds} * units) return tooLong(log.length, units);
    std::vector<uint8_t> bytes;
    if (format == LogFormat::dro) {
        std::string reason;
        if (!encodeDro(log, bytes, reason))
            return report("cannot write " + name + ": " + reason, exitFileFailed);
    } else {
        const VgmTags tags{songName(options.song), std::string("tracker-render ") + TRACKER_VERSION, today()};
        bytes = encodeVgm(log, tags);
        if (format == LogFormat::vgz) bytes = gzipBytes(bytes);
        if (bytes.empty()) return report("cannot write " + name + ": compression failed", exitFileFailed);
    }
    files::FileResult saved = file.writeAt(0, bytes.data(), bytes.size());
    if (saved.ok) saved = file.commit();
    if (!saved.ok) return report("cannot write " + name + ": " + saved.reason, exitFileFailed);
    std::string summary = "wrote " + name + " (" + songTime(log.length, units) + ", " +
                          std::to_string(log.writes.size()) + " register writes";
    if (log.loops()) summary += ", looping from " + songTime(log.loopTime, units);
    bar.end(summary + ")");
    return exitWritten;
}

namespace {

// The log options.song names; "" when read, else why not.
std::string readLogFile(const Options& options, RegisterLog& log) {
    files::ByteReader file;
    const files::FileResult loaded = files::readWholeFile(options.song, maxLogBytes + 1, file);
    if (!loaded.ok) return "cannot load " + options.song + ": " + loaded.reason;
    const LogReadResult read = readRegisterLog(file.bytes, log, logReadOptionsOf(options.song, options.imfRate));
    if (!read.ok) return "cannot play " + options.song + ": " + read.reason;
    return {};
}

}  // namespace

int writeLogInstruments(const Options& options, std::FILE* messages) {
    RegisterLog log;
    const std::string error = readLogFile(options, log);
    if (!error.empty()) return report(messages, error, exitFileFailed);
    if (sameFile(options.instruments, options.song))
        return report(messages, options.instruments + " is the log itself", exitFileFailed);
    std::error_code notFound;
    if (namesFolder(options.instruments) || std::filesystem::is_directory(options.instruments, notFound))
        return report(messages,
                      "cannot write " + options.instruments + ": --instruments takes a bank file's name, not a folder's",
                      exitFileFailed);
    if (const std::string refusal = files::exportTargetRefusal(options.instruments); !refusal.empty())
        return report(messages, "cannot write " + options.instruments + ": " + refusal, exitFileFailed);
    const LogInstrumentList list = logInstruments(log);
    if (list.instruments.empty())
        return report(messages, options.song + " keys no note on; no bank written", exitFileFailed);
    const banks::Bank bank = logInstrumentBank(list, "SBI", false);
    const files::FileResult saved = files::saveAtomically(options.instruments, banks::sbiBankBytes(bank.instruments));
    if (!saved.ok) return report(messages, "cannot write " + options.instruments + ": " + saved.reason, exitFileFailed);
    std::string summary = "wrote " + options.instruments + " (" + std::to_string(list.instruments.size()) +
                          " instruments from " + std::to_string(list.keys - list.keysLeftOut) + " key-ons";
    if (list.keysLeftOut > 0)
        summary += "; " + std::to_string(list.keysLeftOut) + " key-ons of further instruments left out, a bank holds " +
                   std::to_string(maxLogInstruments);
    return report(messages, summary + ")", exitWritten);
}

int renderLogFile(const Options& options, const std::string& name, std::FILE* messages, bool showProgress,
                  const std::atomic<bool>& interrupted) {
    RegisterLog log;
    const std::string error = readLogFile(options, log);
    if (!error.empty()) return report(messages, error, exitFileFailed);
    std::vector<std::string> notes = log.notes;
    if (options.loops > 1 && !log.loops())
        notes.push_back("the log has no loop point; --loops " + std::to_string(options.loops) + " plays it once");
    for (const std::string& note : notes)
        std::fprintf(messages, "tracker-render: %s: %s\n", options.song.c_str(), note.c_str());
    if (sameFile(name, options.song)) return report(messages, name + " is the log itself", exitFileFailed);
    if (const std::string refusal = files::exportTargetRefusal(name); !refusal.empty())
        return report(messages, "cannot write " + name + ": " + refusal, exitFileFailed);

    // The most a play can produce, for the sound file's choice of RF64: each
    // pass is bounded by the longest log we read.
    const int64_t maxFrames = options.seconds > 0
                                  ? std::llround(options.seconds * options.sampleRate)
                                  : (int64_t{options.loops} * maxLogSeconds + 1) * options.sampleRate;
    SoundFile out;
    if (!out.create(name, options.sampleRate, maxFrames)) return report(messages, out.error(), exitFileFailed);
    LogPlay play;
    play.sampleRate = options.sampleRate;
    play.passes = options.loops;
    play.seconds = options.seconds;
    const LogPlayResult result =
        playLog(log, play, [&](const int16_t* s, int32_t frames) { return !interrupted && out.write(s, frames); });
    if (!result.completed) {
        if (interrupted) return report(messages, "interrupted; nothing written", exitInterrupted);
        return report(messages, out.error(), exitFileFailed);
    }
    if (result.timeLimited)
        std::fprintf(messages, "tracker-render: the loops would run past %d minutes; stopped there\n",
                     maxLogSeconds / 60);
    if (!out.commit()) return report(messages, out.error(), exitFileFailed);
    ProgressBar bar(messages, showProgress);
    bar.end("wrote " + name + " (" + songTime(result.frames, options.sampleRate) + ")");
    return exitWritten;
}

}  // namespace render
