#pragma once
// The song as undo and the recovery copy must keep it: the tracks with the
// edit buffer written back, the order table, the length and instruments
// 1..31. Captured independently of the history code, for comparing.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/song.h"
#include "editors/desk/desk.h"
#include "sound/player.h"

namespace testsong {

struct Content {
    std::vector<int32_t> tracks;
    std::vector<int32_t> order;
    int32_t length = 0;
    std::vector<int32_t> instruments;
};

inline Content capture() {
    {
        player::PlayerPause pause(desk::player());
        song::storeEditBuffer(desk::doc());
    }
    Content c;
    for (int32_t i = 0; i < song::trackCount * song::trackSize; ++i) c.tracks.push_back(desk::doc().song.trackData[i].load());
    for (const auto& v : desk::doc().song.orderTable) c.order.push_back(v.load());
    c.length = desk::doc().song.songLength.load();
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        for (const auto& v : desk::doc().song.instrumentBank[slot]) c.instruments.push_back(v.load());
    return c;
}

// "" when equal, else where the first difference is (a readable failure
// instead of two dumps of 68,000 values).
inline std::string difference(const Content& a, const Content& b) {
    auto first = [](const char* table, const std::vector<int32_t>& x, const std::vector<int32_t>& y) -> std::string {
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (x[i] != y[i])
                return std::string(table) + "[" + std::to_string(i) + "]: " + std::to_string(x[i]) + " vs " +
                       std::to_string(y[i]);
        return x.size() == y.size() ? "" : std::string(table) + " sizes differ";
    };
    std::string d = first("track value", a.tracks, b.tracks);
    if (d.empty()) d = first("order entry", a.order, b.order);
    if (d.empty() && a.length != b.length)
        d = "length: " + std::to_string(a.length) + " vs " + std::to_string(b.length);
    if (d.empty()) d = first("instrument value (slot 1 at 0)", a.instruments, b.instruments);
    return d;
}

}  // namespace testsong
