#pragma once
// Reality AdLib Tracker 1.x modules ("RAD by REALiTY!!", file version 1.0)
// turned into a song of ours: the same register values for the instruments,
// each channel column of each pattern a track (identical columns share one),
// the order list as our order table, the effects we have carried over and
// the others dropped and counted. The conversion is a pure function of the
// file's bytes; applyRadSong is the one place it is written into the song.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/song.h"
#include "shell/tables.h"

namespace radimport {

// Its 16 signature bytes.
bool isRad(const std::vector<uint8_t>& bytes);

// The largest RAD file read. Its patterns alone may take 74 KiB (32 of 64
// full lines), more than the largest module of ours, and a description
// before them has no limit of its own.
constexpr size_t maxRadBytes = size_t{1} << 20;

using RadTrack = std::array<song::TrackRow, song::rowsPerTrack>;

// What was dropped and how often: on `count` rows ("key off"), or from the
// song as a whole (an order list's jump marker, the initial speed).
struct Dropped {
    std::string what;
    int32_t count = 0;
    bool rows = true;
};

struct RadSong {
    std::array<tables::Instrument, song::lastInstrument> instruments{};  // slot 1 at index 0
    std::array<bool, song::lastInstrument> instrumentGiven{};
    // Track 0 is the empty column; the others in order of first use.
    std::vector<RadTrack> tracks;
    std::vector<std::array<int32_t, song::channelCount>> positions;  // track per channel
    int32_t fileSpeed = 6;   // the header's, in RAD's ticks
    int32_t speed = 6;       // in our ticks (50 a second)
    bool slowTimer = false;  // the file's speeds were for 18.2 ticks a second
    bool endsEarly = false;  // the file ends inside a pattern: its cells up to there are kept
    std::vector<Dropped> dropped;
};

struct RadResult {
    bool ok = false;
    std::string reason;  // refused: why, one line
    RadSong song;
};

RadResult convertRad(const std::vector<uint8_t>& bytes);

// The bottom line after a conversion: what was scaled and what was lost,
// "" when nothing.
std::string conversionText(const RadSong& song);

// Replaces the song with `rad` (every track, the order, the instruments,
// the position and speed back to their start).
void applyRadSong(song::Song& song, const RadSong& rad);

}  // namespace radimport
