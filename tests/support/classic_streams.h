#pragma once
// The register streams of classic songs, folded into one number each, so a
// test can hold them to what they were before the extended vocabulary came:
// the example songs, the benchmarks' busy song, and a classic song whose rows
// use every command and note value the extended vocabulary gives a meaning.
#include <cstdint>
#include <string>

#include "bench/busy_song.h"
#include "files/module_file.h"
#include "render/render.h"
#include "shell/song.h"

namespace classicstreams {

// A classic song using 4..A, the E commands and the key-off value: none of
// them may change what it plays.
inline song::Song everyNewCommand() {
    song::Song s;
    song::setInstrument(s, 1, {0x01, 0x01, 0x10, 0x00, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x06});
    song::setInstrument(s, 2, {0xC1, 0xC2, 0x08, 0x04, 0xA1, 0xA2, 0x41, 0x42, 2, 3, 0x0E});
    s.songLength.store(1);
    const int32_t extendedE[] = {0x13, 0x23, 0x92, 0xC2, 0xD3, 0xE2};
    for (int32_t c = 0; c < song::channelCount; ++c) {
        s.orderTable[song::orderIndex(c, 0)].store(1 + c);
        for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
            song::TrackRow row{(r + c) % 12, 3, 1 + (r + c) % 2, 0x1, 0x03};
            const int32_t pick = (r + c) % 12;
            if (pick < 7) row.effect = 0x4 + pick;  // 4..A
            else if (pick < 11) row.effect = 0xE, row.param = extendedE[(r + pick) % 6];
            if (r % 5 == 4) row.note = 13;  // the key-off value
            if (r % 3 == 1) row.instrument = 0;
            row.param = row.effect == 0xE ? row.param : 0x21 + r;
            song::writeTrackRow(s, 1 + c, r, row);
        }
    }
    return s;
}

// Every write of a render (tick, register, value), folded with FNV-1a.
inline uint64_t streamHash(const song::Song& song) {
    uint64_t hash = 14695981039346656037ull;
    auto fold = [&](int64_t value) {
        for (int32_t i = 0; i < 8; ++i) {
            hash ^= static_cast<uint64_t>(value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    render::Request request;
    request.sound = false;
    request.passes = 2;
    render::renderSong(song, request, [](const int16_t*, int32_t) { return true; }, {},
                       [&](int64_t tick, int32_t reg, int32_t value) {
                           fold(tick);
                           fold(reg);
                           fold(value);
                       });
    return hash;
}

inline uint64_t fileStreamHash(const std::string& path) {
    song::Song song;
    if (!files::loadModule(song, path).ok) return 0;
    return streamHash(song);
}

}  // namespace classicstreams
