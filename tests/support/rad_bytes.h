#pragma once
// Reality AdLib Tracker 1.0 files by hand, for the import tests: a header,
// instruments, the order list, the 32 pattern offsets, the patterns.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace radbytes {

using Bytes = std::vector<uint8_t>;

struct RadCell {
    int32_t line, channel;
    int32_t note, octave;  // note 1..12 = C# .. C, 15 = key off, 0 = none
    int32_t instrument;    // 0..31
    int32_t effect, param;
};

struct RadFile {
    uint8_t version = 0x10;
    bool slowTimer = false;
    int32_t speed = 6;
    std::string description;  // "" = none
    // Instrument number and its 11 bytes in the file's order: carrier 20,
    // modulator 20, carrier 40, modulator 40, carrier 60, modulator 60,
    // carrier 80, modulator 80, C0, carrier E0, modulator E0.
    std::vector<std::pair<int32_t, std::array<uint8_t, 11>>> instruments;
    std::vector<uint8_t> order;
    // Pattern number and its cells, in line order then channel order.
    std::vector<std::pair<int32_t, std::vector<RadCell>>> patterns;
};

inline Bytes radBytes(const RadFile& f) {
    const std::string signature = "RAD by REALiTY!!";
    Bytes b(signature.begin(), signature.end());
    b.push_back(f.version);
    b.push_back(static_cast<uint8_t>((f.description.empty() ? 0 : 0x80) | (f.slowTimer ? 0x40 : 0) | f.speed));
    if (!f.description.empty()) {
        b.insert(b.end(), f.description.begin(), f.description.end());
        b.push_back(0);
    }
    for (const auto& [number, values] : f.instruments) {
        b.push_back(static_cast<uint8_t>(number));
        b.insert(b.end(), values.begin(), values.end());
    }
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(f.order.size()));
    b.insert(b.end(), f.order.begin(), f.order.end());
    const size_t offsetsAt = b.size();
    b.resize(b.size() + 64, 0);
    for (const auto& [number, cells] : f.patterns) {
        const size_t start = b.size();
        b[offsetsAt + 2 * number] = static_cast<uint8_t>(start);
        b[offsetsAt + 2 * number + 1] = static_cast<uint8_t>(start >> 8);
        for (size_t i = 0; i < cells.size(); ++i) {
            const RadCell& c = cells[i];
            const bool firstOfLine = i == 0 || cells[i - 1].line != c.line;
            const bool lastOfLine = i + 1 == cells.size() || cells[i + 1].line != c.line;
            const bool lastLine = cells.back().line == c.line;
            if (firstOfLine) b.push_back(static_cast<uint8_t>((lastLine ? 0x80 : 0) | c.line));
            b.push_back(static_cast<uint8_t>((lastOfLine ? 0x80 : 0) | c.channel));
            b.push_back(static_cast<uint8_t>((c.instrument & 0x10) << 3 | c.octave << 4 | c.note));
            b.push_back(static_cast<uint8_t>((c.instrument & 0x0F) << 4 | c.effect));
            if (c.effect != 0) b.push_back(static_cast<uint8_t>(c.param));
        }
    }
    return b;
}

}  // namespace radbytes
