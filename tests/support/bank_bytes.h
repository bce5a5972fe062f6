#pragma once
// Small instrument banks built byte by byte as the formats lay them out, for
// the bank readers' and the bank list's tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bankbytes {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, size_t at, std::string_view text) {
    if (b.size() < at + text.size()) b.resize(at + text.size());
    for (size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}
inline void put(Bytes& b, size_t at, std::initializer_list<uint8_t> values) {
    if (b.size() < at + values.size()) b.resize(at + values.size());
    size_t i = at;
    for (const uint8_t v : values) b[i++] = v;
}
inline void le16(Bytes& b, size_t at, uint32_t v) { put(b, at, {uint8_t(v), uint8_t(v >> 8)}); }
inline void be16(Bytes& b, size_t at, uint32_t v) { put(b, at, {uint8_t(v >> 8), uint8_t(v)}); }
inline void le32(Bytes& b, size_t at, uint32_t v) {
    put(b, at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// One 52-byte SBI record: marker, name (zero-padded), eleven register bytes, padding.
inline Bytes sbiRecord(std::string_view marker, std::string_view name, std::initializer_list<uint8_t> registers) {
    Bytes r(52, 0);
    put(r, 0, marker);
    put(r, 4, name);
    put(r, 36, registers);
    return r;
}
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Three records, the second with the 2OP marker, an OPL3 waveform (5) and
// the OPL3 stereo bits in C0.
inline Bytes sbiBank() {
    return concat({
        sbiRecord(std::string_view("SBI\x1A", 4), "Piano", {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0x00, 0x00, 0x06}),
        sbiRecord(std::string_view("2OP\x1A", 4), "Bass", {0x21, 0x31, 0x12, 0x05, 0xA4, 0xB5, 0x26, 0x37, 0x05, 0x02, 0x3E}),
        sbiRecord(std::string_view("SBI\x1A", 4), "Organ", {0xE2, 0xE1, 0x80, 0x83, 0xF0, 0xF0, 0x0F, 0x0E, 0x01, 0x03, 0x01}),
    });
}

// IBK: marker, 128 records of 16 register bytes, 128 names of 9 bytes.
inline Bytes ibkBank() {
    Bytes b(4 + 128 * 16 + 128 * 9, 0);
    put(b, 0, std::string_view("IBK\x1A", 4));
    put(b, 4, {0x31, 0x21, 0x1C, 0x03, 0xC2, 0xB3, 0x14, 0x25, 0x01, 0x00, 0x0A});
    put(b, 4 + 127 * 16, {0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x03, 0x02, 0x01});
    put(b, 2052, "PIANO1");
    put(b, 2052 + 127 * 9, "GUNSHOT");
    return b;
}

// OP2: marker, 175 instruments of 36 bytes, 175 names of 32. The first is
// a double-voice instrument.
inline Bytes op2Bank() {
    Bytes b(8 + 175 * 36 + 175 * 32, 0);
    put(b, 0, "#OPL_II#");
    le16(b, 8, 0x0004);
    // modulator 20 60 80 E0 KSL level, feedback, carrier 20 60 80 E0 KSL level
    put(b, 12, {0x21, 0xF2, 0x53, 0x01, 0x80, 0x1F, 0x0C, 0x31, 0xE3, 0x64, 0x02, 0x40, 0x05});
    put(b, 28, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99});  // second voice
    put(b, 8 + 174 * 36 + 4, {0x02, 0xF8, 0x0F, 0x00, 0x00, 0x3F, 0x06, 0x0E, 0xF6, 0x07, 0x03, 0xC0, 0x00});
    put(b, 6308, "Acoustic Grand Piano");
    put(b, 6308 + 174 * 32, "Open Triangle");
    return b;
}

// One BNK operator: KSL, multiple, feedback, attack, sustain level,
// sustaining, decay, release, total level, tremolo, vibrato, KSR, FM.
using BnkOperator = std::initializer_list<uint8_t>;

// BNK: two names in use out of three, pointing at data records 1 and 0.
inline Bytes bnkBank() {
    Bytes b(28 + 3 * 12 + 3 * 30, 0);
    put(b, 0, {1, 0});
    put(b, 2, "ADLIB-");
    le16(b, 8, 2);
    le16(b, 10, 3);
    le32(b, 12, 28);
    le32(b, 16, 64);
    le16(b, 28, 1);
    b[30] = 1;
    put(b, 31, "TRUMPET");
    le16(b, 40, 0);
    b[42] = 1;
    put(b, 43, "BASS1");
    le16(b, 52, 2);
    b[54] = 0;  // not in use
    put(b, 55, "UNUSED");
    const size_t trumpet = 64 + 30;
    put(b, trumpet + 2, BnkOperator{2, 1, 5, 15, 4, 1, 2, 6, 20, 1, 0, 1, 1});
    put(b, trumpet + 15, BnkOperator{1, 2, 0, 10, 3, 0, 5, 7, 0, 0, 1, 0, 0});
    put(b, trumpet + 28, {1, 3});
    put(b, 64 + 2, BnkOperator{0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0});  // BASS1, FM 0: both operators sound
    return b;
}

// HMI's BNK: version 0.0, and the name records' flag is a drum's note, 0
// for a melodic bank's every record. Its connection byte is the other way
// round: 0 for "the modulator modulates", 1 for both operators sounding.
inline Bytes hmiBnk() {
    Bytes b(28 + 3 * 12 + 3 * 30, 0);
    put(b, 2, "ADLIB-");
    le16(b, 8, 3);
    le16(b, 10, 3);
    le32(b, 12, 28);
    le32(b, 16, 64);
    put(b, 31, "PIANO");
    le16(b, 40, 1);
    put(b, 43, "ORGAN");
    le16(b, 52, 2);
    b[54] = 35;  // a drum's note
    put(b, 55, "KICK");
    // The modulator's KSR and connection bytes (11 and 12) of each record.
    put(b, 64 + 2, BnkOperator{0, 1, 3, 15, 2, 1, 4, 5, 10, 0, 0, 1, 0});
    put(b, 64 + 15, BnkOperator{0, 1, 0, 14, 3, 1, 2, 6, 0, 0, 0, 1, 0});
    put(b, 94 + 2, BnkOperator{0, 2, 0, 12, 1, 1, 3, 3, 20, 0, 1, 0, 1});
    put(b, 124 + 2, BnkOperator{0, 0, 7, 15, 0, 0, 8, 8, 0, 0, 0, 0, 0});
    return b;
}

// WOPL version 3, one melodic bank: "Lead" (2 operators, an OPL3 waveform),
// "Pad" (4 operators), the other 126 places blank.
inline Bytes woplBank() {
    constexpr size_t start = 19 + 34;
    Bytes b(start + 128 * 66, 0);
    put(b, 0, std::string_view("WOPL3-BANK\0", 11));
    le16(b, 11, 3);
    be16(b, 13, 1);
    be16(b, 15, 0);
    put(b, 19, "Melodic");
    for (size_t i = 2; i < 128; ++i) b[start + i * 66 + 39] = 0x04;
    put(b, start, "Lead");
    b[start + 40] = 0x3B;
    // carrier, then modulator: 20 40 60 80 E0 each
    put(b, start + 42, {0x21, 0x10, 0xF4, 0x35, 0x06, 0x01, 0x8F, 0xA2, 0x16, 0x02});
    put(b, start + 66, "Pad");
    b[start + 66 + 39] = 0x01;
    put(b, start + 66 + 42, {0x61, 0x00, 0x71, 0x0F, 0x00, 0x62, 0x20, 0x72, 0x0E, 0x01});
    return b;
}

}  // namespace bankbytes
