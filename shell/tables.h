#pragma once
// Built-in tables: fixed for the whole run.
#include <array>
#include <cstdint>

namespace tables {

constexpr int32_t channelCount = 9;

// One key press: the code page 437 character for a key that types one,
// 255 + 256 * extended code for the others.
using KeyCode = int32_t;

// Register offset of each channel's modulator; the carrier is 3 higher.
constexpr std::array<int32_t, channelCount> operatorOffset{0, 1, 2, 8, 9, 10, 16, 17, 18};

// F-numbers of C .. B.
constexpr std::array<int32_t, 12> fnumTable{343, 363, 385, 408, 432, 458,
                                            485, 514, 544, 577, 611, 647};

// Key codes of the hexadecimal digits in value order; only lower-case a..f.
constexpr std::array<KeyCode, 16> hexDigitKeys{48, 49, 50, 51, 52,  53,  54,  55,
                                               56, 57, 97, 98, 99, 100, 101, 102};

// Note names, entry 12 is "no note".
constexpr std::array<char, 13> noteNameLetter{'C', 'C', 'D', 'D', 'E', 'F', 'F',
                                              'G', 'G', 'A', 'A', 'B', '.'};
constexpr std::array<char, 13> noteNameSign{'-', '#', '-', '#', '-', '-', '#',
                                            '-', '#', '-', '#', '-', '.'};

// Note keys of a German keyboard. Entry i is semitone i.
constexpr std::array<KeyCode, 12> lowerRowKeys{121, 115, 120, 100, 99, 118,
                                               103, 98,  104, 110, 106, 109};
constexpr std::array<KeyCode, 5> lowerRowExtraKeys{44, 108, 46, 148, 45};  // , l . ö -
constexpr std::array<KeyCode, 12> upperRowKeys{113, 50, 119, 51, 101, 114,
                                               53,  116, 54, 122, 55,  117};
constexpr std::array<KeyCode, 5> upperRowExtraKeys{105, 57, 111, 48, 112};

// The eleven values of an instrument, in storage and file order: the two
// operators' register values (modulator, carrier) for 20, 40, 60, 80 and E0,
// then the channel's C0 value.
enum InstrumentByte : int32_t {
    modulatorCharacter,   // 20: tremolo, vibrato, sustain, key scale rate, multiplier
    carrierCharacter,
    modulatorLevel,       // 40: key scale level, total level
    carrierLevel,
    modulatorAttackDecay, // 60
    carrierAttackDecay,
    modulatorSustainRelease,  // 80
    carrierSustainRelease,
    modulatorWaveform,    // E0
    carrierWaveform,
    feedbackConnection,   // C0: feedback, connection
    instrumentByteCount,
};

using Instrument = std::array<int32_t, instrumentByteCount>;

// Both operators at the quietest level with the fastest release.
constexpr Instrument silentInstrument{0, 0, 63, 63, 15, 15, 15, 15, 0, 0, 0};

struct Rgb6 {
    int32_t red, green, blue;
};
// 6-bit components, as on a VGA colour register.
constexpr std::array<Rgb6, 16> startPalette{{{0, 8, 12},   {5, 5, 24},   {7, 13, 17},
                                             {10, 10, 47}, {27, 33, 37}, {19, 19, 19},
                                             {45, 45, 39}, {39, 39, 39}, {23, 28, 23},
                                             {28, 33, 28}, {33, 38, 33}, {38, 43, 38},
                                             {43, 48, 43}, {0, 0, 0},    {55, 55, 37},
                                             {0, 0, 0}}};

}  // namespace tables
