// What the chip costs and how early the device calls back.
//   speed:  nine channels sounding, in the same run: the reference core
//           (the Nuked OPL3 emulation this library used to run), our core
//           alone at its own rate, the Chip class (our core converted to
//           48 kHz) and the stream, as multiples of real time;
//   idle:   CPU per second of audio once every note is keyed off with its
//           F-number left running, for a core that never idles (the old
//           exact-silence rule) and for the envelope rule;
//   jitter: callback start times on the dummy and disk drivers against the
//           line the writers place their writes on, and what that makes of
//           the delay from a key to its first sample.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fmport/chip.h"
#include "fmport/opl2_core.h"
#include "fmport/test_tone_internal.h"
#include "fmport/timing_internal.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace {

using namespace fmport;

constexpr int32_t seconds = 60;
constexpr int32_t tickFrames = sampleRate / 50;
constexpr int64_t buffers = int64_t(seconds) * sampleRate / timing::bufferFrames;

// CPU time of this thread: on a shared machine wall time measures the
// neighbours as much as the emulator.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Nine channels, each with feedback and full modulation: the dearest path
// through the core.
std::vector<testtone::Write> nineChannels() {
    std::vector<testtone::Write> writes;
    for (int32_t channel = 0; channel < 9; ++channel)
        for (const auto& w : testtone::toneOn(channel, 3 + channel % 4, 0x150 + 16 * channel)) {
            const int32_t value = (w.reg >= 0x40 && w.reg <= 0x55 && (w.reg & 7) < 3) ? 0x10
                                  : (w.reg >= 0xC0 && w.reg <= 0xC8)                   ? 0x0E
                                                                                       : w.value;
            writes.push_back({w.reg, value});
        }
    return writes;
}

std::vector<testtone::Write> nineKeyOffs() {
    std::vector<testtone::Write> writes;
    for (int32_t channel = 0; channel < 9; ++channel)
        writes.push_back(testtone::keyOff(channel, 3 + channel % 4, 0x150 + 16 * channel));
    return writes;
}

// The reference core as this library used to drive it.
class BareCore {
public:
    BareCore() : core(std::make_unique<opl3_chip>()) { OPL3_Reset(core.get(), sampleRate); }
    void write(int32_t reg, int32_t value) {
        OPL3_WriteReg(core.get(), static_cast<Bit16u>(reg), static_cast<Bit8u>(value));
    }
    void render(int16_t* stereo, int32_t frames) {
        OPL3_GenerateStream(core.get(), stereo, static_cast<Bit32u>(frames));
    }

private:
    std::unique_ptr<opl3_chip> core;
};

// One player tick's worth of writes every 20 ms: pitch and volume on every
// channel, through the stream at their own frames.
struct TickedStream {
    Stream stream;
    int64_t k = 0;
    void render(int16_t* stereo, int32_t frames) {
        const int64_t start = stream.frame();
        const int64_t firstTick = (start + tickFrames - 1) / tickFrames * tickFrames;
        for (int64_t tick = firstTick; tick < start + frames; tick += tickFrames)
            for (int32_t channel = 0; channel < 9; ++channel) {
                const int32_t op = testtone::operatorOffset[channel];
                stream.submitAt(0x40 + op, 0x10 + int32_t(k % 8), tick);
                stream.submitAt(0x43 + op, int32_t(k % 16), tick);
                stream.submitAt(0xA0 + channel, 0x50 + int32_t(k++ % 64), tick);
                stream.submitAt(0xB0 + channel, 0x2D, tick);
            }
        stream.render(stereo, frames);
    }
};

// Our core alone, at its own rate: as many of its samples as the same
// stretch of time holds.
struct OwnCore {
    Opl2Core core;
    std::vector<int16_t> native = std::vector<int16_t>(2 * 2 * timing::bufferFrames);
    int64_t outputFrames = 0;
    int64_t nativeFrames = 0;
    void write(int32_t reg, int32_t value) { core.write(reg, value); }
    void render(int16_t* stereo, int32_t frames) {
        outputFrames += frames;
        const int64_t due = outputFrames * Opl2Core::nativeRate / sampleRate;
        core.generate(native.data(), static_cast<int32_t>(due - nativeFrames));
        nativeFrames = due;
        stereo[0] = native[0];
    }
};

struct Speeds {
    double reference = 0;
    double core = 0;
    double chip = 0;
    double stream = 0;
};

// The four render the same stretch one after the other, in turns, so that
// the neighbours' load falls on all of them alike.
Speeds measureSpeed(int64_t& checksum) {
    BareCore reference;
    OwnCore own;
    Chip chip;
    TickedStream ticked;
    for (const auto& w : nineChannels()) {
        reference.write(w.reg, w.value);
        own.write(w.reg, w.value);
        chip.write(w.reg, w.value);
        ticked.stream.submitAt(w.reg, w.value, 0);
    }
    std::vector<int16_t> buffer(2 * timing::bufferFrames);
    double referenceSeconds = 0, coreSeconds = 0, chipSeconds = 0, streamSeconds = 0;
    auto timed = [&](auto& renderer, double& total) {
        const double start = threadSeconds();
        renderer.render(buffer.data(), timing::bufferFrames);
        total += threadSeconds() - start;
        checksum += buffer[size_t(checksum & 0xFF)];
    };
    for (int64_t k = 0; k < buffers; ++k) {
        if (k % 2 == 0) {
            timed(reference, referenceSeconds);
            timed(own, coreSeconds);
            timed(chip, chipSeconds);
            timed(ticked, streamSeconds);
        } else {
            timed(ticked, streamSeconds);
            timed(chip, chipSeconds);
            timed(own, coreSeconds);
            timed(reference, referenceSeconds);
        }
    }
    return {seconds / referenceSeconds, seconds / coreSeconds, seconds / chipSeconds,
            seconds / streamSeconds};
}

struct Idle {
    double bareMsPerSecond = 0;
    double chipMsPerSecond = 0;   // once idle
    double chipReleaseMs = 0;     // CPU until idle
    int64_t bareNonZero = 0;      // samples off zero after the release
    int64_t longestZeroRun = 0;   // frames; the old rule wanted half a second
    int64_t chipEmulated = 0;     // frames the chip ran its core for until idle
    int64_t chipEmulatedIdle = 0;  // and after
    int64_t chipIdleAfter = 0;    // frames after the key-offs
};

Idle measureIdle() {
    Idle idle;
    BareCore bare;
    Chip chip;
    for (const auto& w : nineChannels()) {
        bare.write(w.reg, w.value);
        chip.write(w.reg, w.value);
    }
    std::vector<int16_t> buffer(2 * timing::bufferFrames);
    // A second of sound, then every note released.
    for (int32_t k = 0; k < sampleRate / timing::bufferFrames; ++k) {
        bare.render(buffer.data(), timing::bufferFrames);
        chip.render(buffer.data(), timing::bufferFrames);
    }
    for (const auto& w : nineKeyOffs()) {
        bare.write(w.reg, w.value);
        chip.write(w.reg, w.value);
    }
    const int64_t emulatedBefore = chip.emulatedFrames();

    int64_t zeroRun = 0;
    double start = threadSeconds();
    for (int64_t k = 0; k < buffers; ++k) {
        bare.render(buffer.data(), timing::bufferFrames);
        for (int32_t f = 0; f < timing::bufferFrames; ++f) {
            const bool zero = buffer[2 * f] == 0 && buffer[2 * f + 1] == 0;
            idle.bareNonZero += !zero;
            zeroRun = zero ? zeroRun + 1 : 0;
            idle.longestZeroRun = std::max(idle.longestZeroRun, zeroRun);
        }
    }
    idle.bareMsPerSecond = (threadSeconds() - start) * 1000 / seconds;

    int64_t k = 0;
    start = threadSeconds();
    for (; k < buffers && !chip.idle(); ++k) chip.render(buffer.data(), timing::bufferFrames);
    idle.chipIdleAfter = k * timing::bufferFrames;
    idle.chipReleaseMs = (threadSeconds() - start) * 1000;
    idle.chipEmulated = chip.emulatedFrames() - emulatedBefore;
    start = threadSeconds();
    for (; k < buffers; ++k) chip.render(buffer.data(), timing::bufferFrames);
    const double idleSeconds =
        double(buffers * timing::bufferFrames - idle.chipIdleAfter) / sampleRate;
    idle.chipMsPerSecond = (threadSeconds() - start) * 1000 / idleSeconds;
    idle.chipEmulatedIdle = chip.emulatedFrames() - emulatedBefore - idle.chipEmulated;
    return idle;
}

// ---------------------------------------------------------------------------
// Callback jitter

struct Recorder {
    std::vector<int64_t> times;
    size_t count = 0;
    Stream stream;
};

void recordCallback(void* recorder, Uint8* stream, int length) {
    auto& r = *static_cast<Recorder*>(recorder);
    if (r.count < r.times.size()) r.times[r.count++] = timing::nowNs();
    // The callback's own work, as in the library: nine channels rendered.
    r.stream.render(reinterpret_cast<int16_t*>(stream), length / 4);
}

struct Recording {
    std::string driver;
    int64_t openNs = 0;
    std::vector<int64_t> times;
};

// Start times of the audio callbacks over `span` seconds on `driver`.
Recording record(const char* driver, int32_t span) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    Recording r{driver, 0, {}};
    Recorder recorder;
    recorder.times.resize(size_t(span) * 400);
    for (const auto& w : nineChannels()) recorder.stream.submitAt(w.reg, w.value, 0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return r;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = timing::bufferFrames;
    wanted.callback = recordCallback;
    wanted.userdata = &recorder;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id != 0) {
        r.openNs = timing::nowNs();
        SDL_PauseAudioDevice(id, 0);
        SDL_Delay(Uint32(span) * 1000);
        SDL_CloseAudioDevice(id);
        recorder.times.resize(recorder.count);
        r.times = recorder.times;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return r;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

// Replays the recorded callbacks through the clock the library uses: how
// far each callback started from the line the writers had at the time, and
// where keys struck at random moments would have sounded with a given
// margin.
void reportJitter(const Recording& r) {
    if (r.times.size() < 200) {
        std::printf("  %-6s no device or too few callbacks\n", r.driver.c_str());
        return;
    }
    timing::StreamClock clock;
    clock.reset({r.openNs, 0, timing::nominalNsPerFrame});
    std::vector<timing::Line> lines;  // as published after each callback
    std::vector<int64_t> starts;      // first frame of each callback
    std::vector<double> errorsMs;
    int32_t skips = 0;
    int64_t stepBack = 0;  // frames, the most the line went back at a callback
    int64_t frame = 0;
    for (size_t k = 0; k < r.times.size(); ++k) {
        const timing::Line before = clock.line();
        const int64_t from = clock.observe(r.times[k], frame);
        if (k > 0 && from != frame) ++skips;  // a stall: the stream jumped ahead
        stepBack =
            std::max(stepBack, before.frameAt(r.times[k]) - clock.line().frameAt(r.times[k]));
        // Skip the first second: the line is still settling.
        if (r.times[k] > r.times[0] + timing::nsPerSecond)
            errorsMs.push_back(double(r.times[k] - before.timeAt(from)) / 1e6);
        lines.push_back(clock.line());
        starts.push_back(from);
        frame = from + timing::bufferFrames;
    }
    const double periodMs =
        double(r.times.back() - r.times.front()) / 1e6 / double(r.times.size() - 1);
    std::printf("  %-6s %zu callbacks, %.3f ms apart (256 frames), %d skips, line stepped back"
                " at most %.2f ms\n",
                r.driver.c_str(), r.times.size(), periodMs, skips, double(stepBack) / 48.0);
    std::printf("         start against the line, ms: p1 %+.2f  p5 %+.2f  p10 %+.2f  median %+.2f"
                "  p90 %+.2f  p99 %+.2f\n",
                percentile(errorsMs, 0.01), percentile(errorsMs, 0.05), percentile(errorsMs, 0.10),
                percentile(errorsMs, 0.5), percentile(errorsMs, 0.9), percentile(errorsMs, 0.99));

    // Keys spread evenly over the recording, after the first second.
    std::printf("         key to first sample, ms, by margin:\n");
    for (int32_t marginFrames : {0, 24, 48, 72, 96, 144}) {
        std::vector<double> delaysMs;
        int32_t late = 0;
        size_t j = 0;
        const int64_t first = r.times[0] + timing::nsPerSecond;
        const int64_t last = r.times[r.times.size() - 2];
        for (int64_t t = first; t < last; t += 1'234'567) {
            while (j + 1 < r.times.size() && r.times[j + 1] < t) ++j;  // last callback begun
            if (j + 2 >= r.times.size()) break;
            const int64_t target = lines[j].frameAt(t) + timing::bufferFrames + marginFrames;
            // Queued before callback j+1 begins: it renders the target in
            // its buffer or a later one, or plays it late at its start.
            const int64_t landed = std::max(target, starts[j + 1]);
            late += landed > target;
            size_t n = j + 1;
            while (n + 1 < starts.size() && starts[n + 1] <= landed) ++n;
            if (landed >= starts[n] + timing::bufferFrames) continue;  // past the recording
            const double playedNs =
                double(r.times[n]) + double(landed - starts[n]) * lines[n].nsPerFrame;
            delaysMs.push_back((playedNs - double(t)) / 1e6);
        }
        std::printf("           %4.1f ms (%3d frames): median %.2f  p90 %.2f  p99 %.2f  "
                    "missed their frame %.1f %%%s\n",
                    marginFrames / 48.0, marginFrames, percentile(delaysMs, 0.5),
                    percentile(delaysMs, 0.9), percentile(delaysMs, 0.99),
                    100.0 * late / double(std::max<size_t>(delaysMs.size(), 1)),
                    marginFrames == timing::jitterMarginFrames ? "  <- chosen" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t jitterSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int64_t checksum = 0;

    std::printf("speed: %d s of audio, nine channels sounding, 256-frame buffers\n", seconds);
    const Speeds speed = measureSpeed(checksum);
    std::printf("  reference core (Nuked OPL3 at 48 kHz)   %6.1fx real time (CPU time)\n",
                speed.reference);
    std::printf("  our core alone at %d Hz              %6.1fx   ratio to reference %.2f\n",
                Opl2Core::nativeRate, speed.core, speed.core / speed.reference);
    std::printf("  Chip class (our core at 48 kHz)         %6.1fx   ratio to reference %.2f\n",
                speed.chip, speed.chip / speed.reference);
    std::printf("  Stream, 36 writes at every 20 ms        %6.1fx   ratio to reference %.2f\n",
                speed.stream, speed.stream / speed.reference);

    std::printf("idle: %d s after keying all nine off, F-numbers left running\n", seconds);
    const Idle idle = measureIdle();
    std::printf("  reference core, the exact-silence rule: %.2f ms CPU per audio second"
                " (%lld samples off zero, longest zero run %lld frames: never idle)\n",
                idle.bareMsPerSecond, (long long)idle.bareNonZero, (long long)idle.longestZeroRun);
    std::printf("  Chip, envelope rule:                    idle %.0f ms after the key-offs"
                " (%.2f ms CPU to get there), then %.4f ms CPU per audio second"
                " (core ran %lld frames while idle)\n",
                double(idle.chipIdleAfter) / 48.0, idle.chipReleaseMs, idle.chipMsPerSecond,
                (long long)idle.chipEmulatedIdle);

    std::printf("jitter: %d s on each driver (write delay now %d frames = %.2f ms)\n",
                jitterSeconds, timing::writeDelayFrames, timing::writeDelayFrames / 48.0);
    for (const char* driver : {"dummy", "disk"}) reportJitter(record(driver, jitterSeconds));

    if (checksum == 0) std::printf("(silent: the benchmark measured nothing)\n");
    return 0;
}
