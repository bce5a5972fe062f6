// How long tracker-render takes to write a long song as a VGM (and VGZ,
// DRO) next to rendering it to a WAV file, for a song that repeats (its log
// needs no chip) and one that stops with F00 (the chip runs to learn where
// the release ends), and how long listing the instruments of such a log
// takes, and how long a log of 1.7 million distinct key-ons takes to list
// and a one-sample loop of 5 million writes to play 1000 times. Times are
// the thread's CPU time, best of the rounds, files written
// to a scratch folder and removed.
//   log_bench [rounds] [positions]   (defaults 2 and 40: about 5 minutes of song)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "files/byte_file.h"
#include "render/dro_file.h"
#include "render/log_instruments.h"
#include "render/log_render.h"
#include "render/register_log.h"
#include "render/render.h"
#include "render/sound_file.h"
#include "render/vgm_file.h"
#include "shell/song.h"

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// `positions` positions at speed 6 sharing nine busy tracks (every channel
// sounds on every row, with arpeggio, slides, portamento, volume changes),
// ending with a jump back to the start or with F00 on the last row.
// The song the benchmark writes and renders.
song::Song theSong;

void makeSong(int32_t positions, bool stops) {
    theSong = song::Song{};
    song::setInstrument(theSong, 1, {0x01, 0x01, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::setInstrument(theSong, 2, {0x21, 0x22, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    theSong.songLength.store(positions);
    const int32_t lastTrack = 1 + song::channelCount;
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const int32_t track = 1 + c;
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
            const int32_t note = (r + c) % 12;
            const int32_t instrument = 1 + (r / 4 + c) % 2;
            song::TrackRow row{note, 3 + c % 3, instrument, 0, 0};
            switch (c) {
                case 0: row = {note, 4, r % 8 == 0 ? 1 : 0, 0x0, 0x37}; break;
                case 1: row = {r % 4 == 0 ? note : 12, 3, 1, 0x1, 0x02}; break;
                case 2: row = {r % 8 == 0 ? note : 12, 3 + r % 2, instrument, 0x3, 0x08}; break;
                case 3: row = {note, 4, instrument, 0xC, r}; break;
                case 4: row = {note, 2, 1, 0xE, r % 2 ? 0xA3 : 0xB3}; break;
                default: row = {note, c - 2, instrument, 0x0, 0x47 + c}; break;
            }
            song::writeTrackRow(theSong, track, r, row);
            if (c == song::channelCount - 1) song::writeTrackRow(theSong, lastTrack, r, row);
        }
    }
    song::TrackRow end = song::readTrackRow(theSong, lastTrack, song::rowsPerTrack - 1);
    end.effect = stops ? 0xF : 0xB;
    end.param = 0;
    song::writeTrackRow(theSong, lastTrack, song::rowsPerTrack - 1, end);
    for (int32_t p = 0; p < positions; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c)
            theSong.orderTable[song::orderIndex(c, p)].store(p == positions - 1 && c == song::channelCount - 1 ? lastTrack : 1 + c);
}

struct Timing {
    double best = 1e9;
    size_t bytes = 0;
    double audioSeconds = 0;
};

void keep(Timing& t, double seconds, size_t bytes, double audio) {
    t.best = std::min(t.best, seconds);
    t.bytes = bytes;
    t.audioSeconds = audio;
}

std::string scratch;

Timing* wavTiming;
void writeWav() {
    const std::string name = scratch + "/song.wav";
    const double start = cpuSeconds();
    render::SoundFile file;
    if (!file.create(name, render::defaultSampleRate, render::maxRenderFrames({}))) std::abort();
    const render::Result result = render::renderSong(theSong, {}, [&](const int16_t* s, int32_t n) { return file.write(s, n); });
    if (!file.commit()) std::abort();
    keep(*wavTiming, cpuSeconds() - start, std::filesystem::file_size(name),
         static_cast<double>(result.frames) / render::defaultSampleRate);
}

void writeLog(render::LogFormat format, Timing& timing) {
    const std::string name = scratch + (format == render::LogFormat::dro ? "/song.dro" : "/song.vgm");
    const double start = cpuSeconds();
    render::RegisterLog log;
    const int32_t units = format == render::LogFormat::dro ? render::droUnitsPerSecond : render::vgmUnitsPerSecond;
    render::recordSong(theSong, {}, units, log);
    std::vector<uint8_t> bytes;
    std::string reason;
    if (format == render::LogFormat::dro) {
        if (!render::encodeDro(log, bytes, reason)) std::abort();
    } else {
        bytes = render::encodeVgm(log, {"bench", "log_bench", "2026/01/01"});
        if (format == render::LogFormat::vgz) bytes = render::gzipBytes(bytes);
    }
    if (!files::saveAtomically(name, bytes).ok) std::abort();
    keep(timing, cpuSeconds() - start, bytes.size(), static_cast<double>(log.length) / units);
}

// The instruments of the song's VGM as F4 and --instruments list them.
void listInstruments(int32_t rounds) {
    render::RegisterLog log;
    render::recordSong(theSong, {}, render::vgmUnitsPerSecond, log);
    double best = 1e9;
    size_t listed = 0;
    int64_t keys = 0;
    for (int32_t r = 0; r < rounds; ++r) {
        const double start = cpuSeconds();
        const render::LogInstrumentList list = render::logInstruments(log);
        best = std::min(best, cpuSeconds() - start);
        listed = list.instruments.size();
        keys = list.keys;
    }
    std::printf("  instruments: %zu from %lld key-ons in %zu writes (%.1f s of song): %.3f s CPU\n", listed,
                static_cast<long long>(keys), log.writes.size(),
                static_cast<double>(log.length) / render::vgmUnitsPerSecond, best);
}

// A hostile log: `count` key-ons of as many instruments, listed up to the cap.
void listManyInstruments(int32_t rounds, int32_t count) {
    render::RegisterLog log;
    log.unitsPerSecond = render::droUnitsPerSecond;
    for (int32_t i = 0; i < count; ++i) {
        log.writes.push_back({0, 0x20, static_cast<uint8_t>(i)});
        log.writes.push_back({0, 0x60, static_cast<uint8_t>(i >> 8)});
        log.writes.push_back({0, 0x80, static_cast<uint8_t>(i >> 16)});
        log.writes.push_back({0, 0xB0, 0x31});
        log.writes.push_back({0, 0xB0, 0x11});
    }
    log.length = 1;
    double best = 1e9;
    render::LogInstrumentList list;
    for (int32_t r = 0; r < rounds; ++r) {
        const double start = cpuSeconds();
        list = render::logInstruments(log);
        best = std::min(best, cpuSeconds() - start);
    }
    std::printf("%d distinct key-ons: %zu instruments listed, %lld key-ons left out: %.3f s CPU\n", count,
                list.instruments.size(), static_cast<long long>(list.keysLeftOut), best);
}

// A hostile loop: `count` writes in one sample, played 1000 times over.
void playLoopOfManyWrites(int32_t rounds, int32_t count) {
    render::RegisterLog log;
    log.unitsPerSecond = render::vgmUnitsPerSecond;
    for (int32_t i = 0; i < count; ++i)
        log.writes.push_back({0, static_cast<uint8_t>(0x20 + i % 0x80), static_cast<uint8_t>(i)});
    log.writes.push_back({0, 0xB0, 0x31});
    log.length = 1;
    log.loopTime = 0;
    log.loopWrite = 0;
    render::LogPlay play;
    play.passes = 1000;
    double best = 1e9;
    int64_t frames = 0;
    for (int32_t r = 0; r < rounds; ++r) {
        const double start = cpuSeconds();
        frames = render::playLog(log, play, [](const int16_t*, int32_t) { return true; }).frames;
        best = std::min(best, cpuSeconds() - start);
    }
    std::printf("a one-sample loop of %d writes, 1000 passes (%lld frames): %.3f s CPU\n", count,
                static_cast<long long>(frames), best);
}

void print(const char* what, const Timing& t, const Timing& wav) {
    std::printf("  %-5s %7.3f s CPU  %8.0fx realtime  %6.2fx the WAV's speed  %9zu bytes  (%.1f s of song)\n", what,
                t.best, t.audioSeconds / t.best, wav.best / t.best, t.bytes, t.audioSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int32_t positions = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, song::positionCount) : 40;
    scratch = (std::filesystem::temp_directory_path() / ("log_bench." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scratch);

    for (const bool stops : {false, true}) {
        makeSong(positions, stops);
        Timing wav, vgm, vgz, dro;
        wavTiming = &wav;
        for (int32_t r = 0; r < rounds; ++r) {
            writeWav();
            writeLog(render::LogFormat::vgm, vgm);
            writeLog(render::LogFormat::vgz, vgz);
            writeLog(render::LogFormat::dro, dro);
        }
        std::printf("%s song, %d positions:\n", stops ? "stopping (F00)" : "repeating", positions);
        print("WAV", wav, wav);
        print("VGM", vgm, wav);
        print("VGZ", vgz, wav);
        print("DRO", dro, wav);
        if (!stops) listInstruments(rounds);
    }
    // Full size only when asked for by hand: the short run in CTest keeps them small.
    const bool full = positions > 2;
    listManyInstruments(rounds, full ? 1700000 : 1000);
    playLoopOfManyWrites(rounds, full ? 5000000 : 1000);
    std::filesystem::remove_all(scratch);
    return 0;
}
