#include "render/program.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <chrono>
#include <vector>

#include "files/export_target.h"
#include "files/log_signature.h"
#include "files/module_file.h"
#include "render/log_render.h"
#include "render/progress.h"
#include "render/render.h"
#include "render/sound_file.h"
#include "shell/song.h"
#include "sound/player.h"

namespace render {

std::string timeLimitNote() {
    return "the song had not ended after " + std::to_string(songTimeLimitSeconds / 60) + " minutes; stopped there";
}

namespace {

// A register log under a name of its own: the module reader refused it,
// and its first bytes say what it is.
bool isRegisterLog(const std::string& fileName) {
    constexpr size_t signatureBytes = 8;
    files::ByteReader head;
    return files::readWholeFile(fileName, signatureBytes, head).ok &&
           files::logSignatureOf(head.bytes) != files::LogSignature::none;
}

using StemFiles = std::array<std::unique_ptr<SoundFile>, song::channelCount>;

class Run {
public:
    Run(const Options& options, const song::Song& song, Report& bar, const std::atomic<bool>& interrupted)
        : options(options), song(song), bar(bar), interrupted(interrupted) {}

    int fail(const std::string& message, int status) {
        bar.message(message);
        return status;
    }

    // Why a render stopped early.
    int stopped(const SoundFile& file) {
        if (interrupted) return fail("interrupted; nothing written", exitInterrupted);
        return fail(file.error(), exitFileFailed);
    }

    void noteTimeLimit(const Result& result) {
        if (result.ending == Ending::timeLimit) bar.message(timeLimitNote());
    }

    int64_t fixedLength(const Request& request) const {
        return request.seconds > 0 ? std::llround(request.seconds * request.sampleRate) : 0;
    }

    Result play(const Request& request, SoundFile* file) {
        return renderSong(
            song, request,
            [&](const int16_t* s, int32_t n) { return !interrupted && (file == nullptr || file->write(s, n)); },
            [&](const TickInfo& tick) { bar.update(tick); });
    }

    int mix(const Request& request, const std::string& name) {
        if (sameFile(name, options.song)) return fail(name + " is the song itself", exitFileFailed);
        if (const std::string refusal = files::exportTargetRefusal(name); !refusal.empty())
            return fail("cannot write " + name + ": " + refusal, exitFileFailed);
        SoundFile file;
        if (!file.create(name, request.sampleRate, maxRenderFrames(request)))
            return fail(file.error(), exitFileFailed);
        bar.begin("", request.passes, fixedLength(request), request.sampleRate);
        const Result result = play(request, &file);
        bar.end("");
        if (result.ending == Ending::cancelled) return stopped(file);
        noteTimeLimit(result);
        if (!file.commit()) return fail(file.error(), exitFileFailed);
        bar.end("wrote " + name + " (" + songTime(result.frames, request.sampleRate) + ")");
        return exitWritten;
    }

    // Each channel that plays a note, alone with the others muted, as long
    // as the mix: a first pass renders the mix to learn both. The files are
    // started first, so an output that cannot be written fails at once.
    int stems(const Request& request, const std::string& mixName) {
        std::array<std::unique_ptr<SoundFile>, song::channelCount> files;
        for (int32_t c = 0; c < song::channelCount; ++c) {
            if (request.muted[c]) continue;
            const std::string name = stemFileName(mixName, c);
            if (sameFile(name, options.song)) return fail(name + " is the song itself", exitFileFailed);
            if (const std::string refusal = files::exportTargetRefusal(name); !refusal.empty())
                return fail("cannot write " + name + ": " + refusal, exitFileFailed);
            files[c] = std::make_unique<SoundFile>();
            if (!files[c]->create(name, request.sampleRate, maxRenderFrames(request)))
                return fail(files[c]->error(), exitFileFailed);
        }

        if (options.jobs > 1) return stemsTogether(request, mixName, files);

        bar.begin("mix", request.passes, fixedLength(request), request.sampleRate);
        const Result whole = play(request, nullptr);
        bar.end("");
        if (whole.ending == Ending::cancelled) return fail("interrupted; nothing written", exitInterrupted);
        noteTimeLimit(whole);

        std::vector<int32_t> channels;
        for (int32_t c = 0; c < song::channelCount; ++c) {
            if (files[c] && whole.keyedOn[c]) channels.push_back(c);
            else files[c].reset();
        }
        if (channels.empty()) {
            bar.message("no channel plays a note; no stems written");
            return exitWritten;
        }
        const int status = stemsInTurn(request, whole, channels, files);
        if (status != exitWritten) return status;
        return commitStems(request, whole, channels, files, mixName);
    }

    int commitStems(const Request& request, const Result& whole, const std::vector<int32_t>& channels,
                    StemFiles& files, const std::string& mixName) {
        for (const int32_t c : channels)
            if (!files[c]->commit()) return fail(files[c]->error(), exitFileFailed);
        bar.end("wrote " + std::to_string(channels.size()) + " stems: " + stemFileName(mixName, channels.front()) +
                (channels.size() > 1 ? " ..." : "") + " (" + songTime(whole.frames, request.sampleRate) + ")");
        return exitWritten;
    }

    // Channel `channel` alone, as long as the mix.
    static Request stemRequest(const Request& request, const Result& whole, int32_t channel) {
        Request stem = request;
        stem.muted.fill(true);
        stem.muted[channel] = false;
        stem.frames = whole.frames;
        return stem;
    }

    // One stem after another, each with its own progress line.
    int stemsInTurn(const Request& request, const Result& whole, const std::vector<int32_t>& channels,
                    StemFiles& files) {
        for (size_t k = 0; k < channels.size(); ++k) {
            const int32_t channel = channels[k];
            bar.begin("ch" + std::to_string(channel) + " " + std::to_string(k + 1) + "/" +
                          std::to_string(channels.size()),
                      request.passes, whole.frames, request.sampleRate);
            const Result result = play(stemRequest(request, whole, channel), files[channel].get());
            bar.end("");
            if (result.ending == Ending::cancelled) return stopped(*files[channel]);
        }
        return exitWritten;
    }

    // A stem rendered beside the mix, before the mix's length is known: its
    // last frames are held back, and written once the mix says where it ends.
    struct StemInProgress {
        int32_t channel = 0;
        std::vector<int16_t> held;  // interleaved stereo, after the frames written
        int64_t written = 0;        // frames in the file
        bool writeFailed = false;
    };

    // The mix and every stem on options.jobs threads at once, each render
    // with its own copy of the song, player and chip. A stem rings out for
    // the longest release a mix can have and holds back that much; once all
    // are done, each ends where the mix ends, as the stems rendered in turn
    // do, and the stems of channels that never played a note are dropped.
    int stemsTogether(const Request& request, const std::string& mixName, StemFiles& files) {
        std::vector<StemInProgress> stems;
        for (int32_t c = 0; c < song::channelCount; ++c)
            if (files[c]) stems.push_back({c, {}, 0, false});
        const Result whole = renderTogether(request, stems, files);
        for (const StemInProgress& stem : stems)
            if (stem.writeFailed) return stopped(*files[stem.channel]);
        if (interrupted.load() || whole.ending == Ending::cancelled)
            return fail("interrupted; nothing written", exitInterrupted);
        noteTimeLimit(whole);

        std::vector<int32_t> channels;
        const int status = endStemsWithMix(whole, stems, files, channels);
        if (status != exitWritten) return status;
        if (channels.empty()) {
            bar.message("no channel plays a note; no stems written");
            return exitWritten;
        }
        return commitStems(request, whole, channels, files, mixName);
    }

    // Longer than any release (a stem's song part is the mix's), and a tick.
    static int64_t holdFramesAt(int32_t rate) {
        return int64_t{maxTailSeconds} * rate + rate / player::ticksPerSecond + 1;
    }

    // Runs the mix (job 0) and the stems on the threads, showing the mix's
    // progress until all are done; the mix's result.
    Result renderTogether(const Request& request, std::vector<StemInProgress>& stems, StemFiles& files) {
        const auto jobs = static_cast<size_t>(std::min<int32_t>(options.jobs, static_cast<int32_t>(stems.size()) + 1));
        Result whole;
        std::mutex progressLock;
        TickInfo progress;
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        std::atomic<size_t> running{jobs};
        auto work = [&] {
            for (size_t k = next.fetch_add(1); k <= stems.size() && !stop.load(); k = next.fetch_add(1)) {
                if (k > 0) {
                    renderHeldStem(request, stems[k - 1], *files[stems[k - 1].channel], stop);
                    continue;
                }
                whole = renderSong(
                    song, request, [&](const int16_t*, int32_t) { return !interrupted.load() && !stop.load(); },
                    [&](const TickInfo& tick) {
                        std::lock_guard<std::mutex> lock(progressLock);
                        progress = tick;
                    });
            }
            running.fetch_sub(1);
        };
        std::vector<std::thread> threads;
        for (size_t j = 0; j < jobs; ++j) threads.emplace_back(work);
        bar.begin("mix and " + std::to_string(stems.size()) + " stems", request.passes, fixedLength(request),
                  request.sampleRate);
        while (running.load() > 0) {
            {
                std::lock_guard<std::mutex> lock(progressLock);
                bar.update(progress);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (std::thread& t : threads) t.join();
        bar.end("");
        return whole;
    }

    // One stem, ringing out as long as any release; all but the last
    // holdFrames go to its file as they come. A failed write stops every job.
    void renderHeldStem(const Request& request, StemInProgress& stem, SoundFile& file, std::atomic<bool>& stop) {
        const int64_t holdFrames = holdFramesAt(request.sampleRate);
        Request alone = request;
        alone.muted.fill(true);
        alone.muted[stem.channel] = false;
        alone.tailFrames = int64_t{maxTailSeconds} * request.sampleRate;
        renderSong(song, alone, [&](const int16_t* samples, int32_t frames) {
            if (interrupted.load() || stop.load()) return false;
            stem.held.insert(stem.held.end(), samples, samples + 2 * frames);
            const auto heldFrames = static_cast<int64_t>(stem.held.size() / 2);
            if (heldFrames < 2 * holdFrames) return true;
            const int64_t out = heldFrames - holdFrames;
            if (!file.write(stem.held.data(), static_cast<int32_t>(out))) {
                stem.writeFailed = true;
                stop.store(true);
                return false;
            }
            stem.held.erase(stem.held.begin(), stem.held.begin() + 2 * out);
            stem.written += out;
            return true;
        });
    }

    // Each stem whose channel keyed a note on gets the held frames up to the
    // mix's end and joins `channels`; the others' files are dropped.
    int endStemsWithMix(const Result& whole, std::vector<StemInProgress>& stems, StemFiles& files,
                        std::vector<int32_t>& channels) {
        for (StemInProgress& stem : stems) {
            if (!whole.keyedOn[stem.channel]) {
                files[stem.channel].reset();
                continue;
            }
            const int64_t rest = whole.frames - stem.written;
            if (rest < 0 || 2 * rest > static_cast<int64_t>(stem.held.size()))
                return fail("a stem did not last as long as the mix", exitFileFailed);
            if (rest > 0 && !files[stem.channel]->write(stem.held.data(), static_cast<int32_t>(rest)))
                return stopped(*files[stem.channel]);
            channels.push_back(stem.channel);
        }
        return exitWritten;
    }

    static bool sameFile(const std::string& a, const std::string& b) {
        std::error_code error;
        return std::filesystem::equivalent(a, b, error);
    }

private:
    const Options& options;
    const song::Song& song;
    Report& bar;
    const std::atomic<bool>& interrupted;
};

}  // namespace

int renderSongFiles(const song::Song& song, const Options& options, const std::string& mixName, Report& report,
                    const std::atomic<bool>& interrupted) {
    Request request;
    request.sampleRate = options.sampleRate;
    request.passes = options.loops;
    request.seconds = options.seconds;
    request.muted = silentChannels(options);
    if (logFormatOfName(mixName) != LogFormat::none)
        return writeSongLog(options, song, request, mixName, report, interrupted);
    Run run(options, song, report, interrupted);
    return options.stems ? run.stems(request, mixName) : run.mix(request, mixName);
}

int runRender(const Options& options, std::FILE* messages, bool showProgress, const std::atomic<bool>& interrupted) {
    song::Song song;
    ProgressBar terminal(messages, showProgress);
    const auto fail = [&](const std::string& message, int status) {
        terminal.message(message);
        return status;
    };
    // A register log plays through the chip in place of a song.
    bool fromLog = logFormatOfName(options.song) != LogFormat::none;
    if (!fromLog) {
        const files::FileResult loaded = files::loadModule(song, options.song);
        if (!loaded.ok && isRegisterLog(options.song)) {
            const std::string error = logOptionsError(options);
            if (!error.empty()) return fail(error, exitUsage);
            fromLog = true;
        } else if (!loaded.ok) {
            return fail("cannot load " + options.song + ": " + loaded.reason, exitFileFailed);
        }
        // The editors say the same on their bottom line; the render goes on.
        if (!loaded.notice.empty()) terminal.message(options.song + ": " + loaded.notice);
    }

    // OUT ending in / is a folder, made when missing; so is OUT naming one.
    std::error_code error;
    const std::string& out = options.out;
    if (namesFolder(out) && !std::filesystem::is_directory(out, error) &&
        !std::filesystem::create_directories(out, error))
        return fail("cannot make the folder " + out + ": " + error.message(), exitFileFailed);
    if (!options.instruments.empty()) {
        if (!fromLog) return fail("--instruments takes a register log, not a song", exitUsage);
        return writeLogInstruments(options, messages);
    }
    const bool outIsFolder = !out.empty() && std::filesystem::is_directory(out, error);
    const std::string mixName = mixFileName(options, outIsFolder);
    if (fromLog) return renderLogFile(options, mixName, messages, showProgress, interrupted);
    return renderSongFiles(song, options, mixName, terminal, interrupted);
}

}  // namespace render
