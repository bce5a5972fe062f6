#include "fuzz/song_snapshot.h"
#include "editors/desk/desk.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/file_test_support.h"

namespace fuzzsnapshot {

namespace {
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}
bool inRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Kept between inputs: a fresh 290 KB buffer per input costs more than the load.
std::vector<int32_t> before;
}  // namespace

void take() { filetest::snapshotSongInto(before); }

void expectUnchanged(const char* what) {
    if (!filetest::songEquals(before)) fail(what);
}

void expectValuesInRange() {
    if (!inRange(desk::doc().song.songLength.load(), 1, song::positionCount)) fail("song length out of range");
    for (int32_t p = 0; p < desk::doc().song.songLength.load(); ++p)
        for (int32_t c = 0; c < song::channelCount; ++c)
            if (!inRange(desk::doc().song.orderTable[song::orderIndex(c, p)].load(), 0, song::lastTrack)) fail("order entry out of range");
    // A note is 0..11, no note or, in a song of the new vocabulary, a key-off.
    constexpr std::array<int32_t, 5> top{song::keyOffNote, 7, 31, 15, 255};
    for (int32_t t = 0; t < song::trackCount; ++t)
        for (int32_t r = 0; r < song::rowsPerTrack; ++r)
            for (int32_t f = 0; f < song::fieldsPerRow; ++f)
                if (!inRange(song::getTrackValue(desk::doc().song, song::trackIndex(t, r, f)), 0, top[f])) fail("row field out of range");
    for (int32_t slot = 1; slot <= 31; ++slot)
        for (int32_t v : song::readInstrument(desk::doc(), slot))
            if (!inRange(v, 0, 255)) fail("instrument value out of range");
}

}  // namespace fuzzsnapshot
