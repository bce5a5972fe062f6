#include "render/log_instruments.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>

namespace render {

namespace {

constexpr uint8_t characterBase = 0x20, levelBase = 0x40, attackDecayBase = 0x60, sustainReleaseBase = 0x80;
constexpr uint8_t waveformBase = 0xE0, connectionBase = 0xC0, keyBase = 0xB0;
constexpr uint8_t fnumberLowBase = 0xA0;
constexpr uint8_t keyOnBit = 0x20;
constexpr int32_t fnumberHighMask = 0x03;  // B0-B8: F-number bits 8-9
constexpr int32_t blockShift = 2;
constexpr int32_t blockMask = 0x07;
constexpr uint8_t rhythmRegister = 0xBD;
constexpr uint8_t rhythmOnBit = 0x20;
constexpr int32_t totalLevelMask = 0x3F;  // below the key scale level bits
constexpr int32_t additiveBit = 0x01;     // C0: both operators sound
constexpr uint8_t opl2Waveforms = 0x03;
constexpr uint8_t opl3Waveforms = 0x07;
constexpr uint8_t feedbackConnection = 0x0F;  // C0 without the OPL3's stereo bits

// Which of a channel's operators a voice sounds.
enum class Operators { both, modulator, carrier };

struct Drum {
    RhythmVoice voice;
    uint8_t bit;  // in BD
    int32_t channel;
    Operators operators;
    const char* mark;
};
constexpr std::array<Drum, 5> drums{{
    {RhythmVoice::bassDrum, 0x10, 6, Operators::both, "BD"},
    {RhythmVoice::snareDrum, 0x08, 7, Operators::carrier, "SD"},
    {RhythmVoice::tomTom, 0x04, 8, Operators::modulator, "TT"},
    {RhythmVoice::cymbal, 0x02, 8, Operators::carrier, "CY"},
    {RhythmVoice::hiHat, 0x01, 7, Operators::modulator, "HH"},
}};

constexpr std::array<int32_t, 5> modulatorValues{tables::modulatorCharacter, tables::modulatorLevel,
                                                 tables::modulatorAttackDecay, tables::modulatorSustainRelease,
                                                 tables::modulatorWaveform};
constexpr std::array<int32_t, 5> carrierValues{tables::carrierCharacter, tables::carrierLevel,
                                               tables::carrierAttackDecay, tables::carrierSustainRelease,
                                               tables::carrierWaveform};

// The values that tell instruments apart, and the voice: levels a driver
// sets for volume and the operators a drum does not sound left out.
using Identity = std::array<uint8_t, tables::instrumentByteCount + 1>;

uint64_t hashOf(const Identity& identity) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const uint8_t byte : identity) hash = (hash ^ byte) * 1099511628211ull;
    return hash ^ hash >> 29;  // the high bits into the low ones, which pick the slot
}

// Where each listed identity is: open addressing over one array, so that a
// log of a million key-ons looks each up in a probe or two of memory close
// together.
class IdentityIndex {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // The index `identity` was added with, or none.
    uint32_t find(const Identity& identity) const {
        if (slots.empty()) return none;
        for (size_t at = hashOf(identity) & mask();; at = (at + 1) & mask()) {
            if (slots[at] == none || identities[slots[at]] == identity) return slots[at];
        }
    }

    // Adds an identity not yet there, under the next index.
    void add(const Identity& identity) {
        if (2 * (identities.size() + 1) > slots.size()) grow();
        identities.push_back(identity);
        place(static_cast<uint32_t>(identities.size() - 1));
    }

private:
    size_t mask() const { return slots.size() - 1; }

    void place(uint32_t index) {
        size_t at = hashOf(identities[index]) & mask();
        while (slots[at] != none) at = (at + 1) & mask();
        slots[at] = index;
    }

    void grow() {
        slots.assign(std::max<size_t>(64, 2 * slots.size()), none);
        for (uint32_t i = 0; i < identities.size(); ++i) place(i);
    }

    std::vector<uint32_t> slots;  // a power of two of them, at most half taken
    std::vector<Identity> identities;
};

// How often an instrument was keyed at one pitch; `first` orders equals.
struct PitchCount {
    uint16_t pitch;  // block << 10 | F-number
    uint32_t count;
    uint32_t first;
};
constexpr int32_t fnumberBits = 10;

// The levels that set a voice's volume: the carrier's, and in additive
// connection the modulator's too; a single-operator drum's own. Folded by
// sound, the modulator's level always counts as one.
std::array<bool, 2> volumeLevels(Operators operators, int32_t connection, LogFold fold) {
    if (operators == Operators::modulator) return {true, false};
    if (operators == Operators::carrier) return {false, true};
    return {fold == LogFold::bySound || (connection & additiveBit) != 0, true};
}

// What of a waveform register the log's chip plays: an OPL2 only bits 0-1,
// a YMF262 bits 0-2, a YM3526 none.
uint8_t waveformMask(WaveformSelect select) {
    switch (select) {
        case WaveformSelect::byRegister: return opl2Waveforms;
        case WaveformSelect::never: return 0;
        case WaveformSelect::always: return opl3Waveforms;
    }
    return opl2Waveforms;
}

std::string timeText(int64_t time, int32_t unitsPerSecond) {
    const int64_t hundredths = time * 100 / unitsPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                  static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
    return text;
}

class Lister {
public:
    Lister(const RegisterLog& log, LogFold fold, size_t cap)
        : units(log.unitsPerSecond), waveforms(waveformMask(log.waveformSelect)), fold(fold), cap(cap) {}

    void write(int64_t time, uint8_t reg, uint8_t value) {
        const uint8_t before = registers[reg];
        registers[reg] = value;
        if (reg >= keyBase && reg < keyBase + tables::channelCount) {
            if ((before & keyOnBit) == 0 && (value & keyOnBit) != 0)
                keyOn(time, reg - keyBase, RhythmVoice::none, Operators::both, nullptr);
            return;
        }
        if (reg != rhythmRegister || (value & rhythmOnBit) == 0) return;
        // A drum sounds when its bit comes on with the rhythm mode on.
        const uint8_t wasOn = (before & rhythmOnBit) != 0 ? before : 0;
        for (const Drum& drum : drums)
            if ((value & drum.bit) != 0 && (wasOn & drum.bit) == 0)
                keyOn(time, drum.channel, drum.voice, drum.operators, drum.mark);
    }

    LogInstrumentList take() {
        for (size_t i = 0; i < list.instruments.size(); ++i) {
            const std::vector<PitchCount>& counts = pitches[i];
            const auto most = std::max_element(counts.begin(), counts.end(), [](const PitchCount& a, const PitchCount& b) {
                return a.count < b.count || (a.count == b.count && a.first > b.first);
            });
            if (most == counts.end()) continue;
            list.instruments[i].pitch = {most->pitch & ((1 << fnumberBits) - 1), most->pitch >> fnumberBits};
        }
        return std::move(list);
    }

private:
    void keyOn(int64_t time, int32_t channel, RhythmVoice voice, Operators operators, const char* mark) {
        ++list.keys;
        const int32_t modulator = tables::operatorOffset[channel];
        const int32_t carrier = modulator + 3;
        const std::array<uint8_t, tables::instrumentByteCount> raw{
            registers[characterBase + modulator],      registers[characterBase + carrier],
            registers[levelBase + modulator],          registers[levelBase + carrier],
            registers[attackDecayBase + modulator],    registers[attackDecayBase + carrier],
            registers[sustainReleaseBase + modulator], registers[sustainReleaseBase + carrier],
            registers[waveformBase + modulator],       registers[waveformBase + carrier],
            registers[connectionBase + channel]};
        Identity identity{};
        std::copy(raw.begin(), raw.end(), identity.begin());
        // Only what the log's chip plays of the waveforms counts; an OPL3's
        // are reduced as the bank readers reduce an OPL3 instrument.
        bool opl3Waveform = false;
        for (const int32_t i : {tables::modulatorWaveform, tables::carrierWaveform}) {
            const auto played = static_cast<uint8_t>(raw[i] & waveforms);
            opl3Waveform = opl3Waveform || played > opl2Waveforms;
            identity[i] = played & opl2Waveforms;
        }
        identity[tables::feedbackConnection] = raw[tables::feedbackConnection] & feedbackConnection;
        tables::Instrument values{};
        std::copy(identity.begin(), identity.begin() + tables::instrumentByteCount, values.begin());

        const std::array<bool, 2> volume = volumeLevels(operators, values[tables::feedbackConnection], fold);
        if (volume[0]) identity[tables::modulatorLevel] &= ~totalLevelMask;
        if (volume[1]) identity[tables::carrierLevel] &= ~totalLevelMask;
        if (operators != Operators::both) {
            const auto& unused = operators == Operators::modulator ? carrierValues : modulatorValues;
            for (const int32_t i : unused) identity[i] = 0;
            identity[tables::feedbackConnection] = 0;
        }
        identity.back() = static_cast<uint8_t>(voice);

        const int32_t pitch = (registers[keyBase + channel] >> blockShift & blockMask) << fnumberBits |
                              (registers[keyBase + channel] & fnumberHighMask) << 8 |
                              registers[fnumberLowBase + channel];
        const uint32_t found = indexOf.find(identity);
        if (found == IdentityIndex::none) {
            if (list.instruments.size() >= cap) {
                ++list.keysLeftOut;
                return;
            }
            LogInstrument instrument;
            instrument.values = values;
            instrument.voice = voice;
            instrument.channel = channel;
            instrument.firstTime = time;
            instrument.keys = 1;
            instrument.opl3Waveform = opl3Waveform;
            instrument.name = "ch" + std::to_string(channel) + " " + timeText(time, units);
            if (mark != nullptr) instrument.name += std::string(" ") + mark;
            indexOf.add(identity);
            list.instruments.push_back(std::move(instrument));
            pitches.push_back({{static_cast<uint16_t>(pitch), 1, 0}});
            return;
        }
        LogInstrument& instrument = list.instruments[found];
        countPitch(pitches[found], pitch, static_cast<uint32_t>(instrument.keys));
        ++instrument.keys;
        instrument.opl3Waveform = instrument.opl3Waveform || opl3Waveform;
        // Listed at its loudest: the lowest attenuation each volume level had.
        for (size_t op = 0; op < volume.size(); ++op) {
            if (!volume[op]) continue;
            int32_t& level = instrument.values[op == 0 ? tables::modulatorLevel : tables::carrierLevel];
            const int32_t now = values[op == 0 ? tables::modulatorLevel : tables::carrierLevel];
            if ((now & totalLevelMask) < (level & totalLevelMask)) level = now;
        }
    }

    // Sorted by pitch: a log that slides one instrument over every pitch
    // costs a search per key-on, not a walk.
    static void countPitch(std::vector<PitchCount>& counts, int32_t pitch, uint32_t keyIndex) {
        const auto at = std::lower_bound(counts.begin(), counts.end(), pitch,
                                         [](const PitchCount& c, int32_t p) { return c.pitch < p; });
        if (at != counts.end() && at->pitch == pitch) {
            ++at->count;
            return;
        }
        counts.insert(at, {static_cast<uint16_t>(pitch), 1, keyIndex});
    }

    int32_t units;
    uint8_t waveforms;
    LogFold fold;
    size_t cap;
    std::array<uint8_t, 256> registers{};
    IdentityIndex indexOf;
    LogInstrumentList list;
    std::vector<std::vector<PitchCount>> pitches;  // each listed instrument's
};

}  // namespace

LogInstrumentList logInstruments(const RegisterLog& log, LogFold fold, size_t cap) {
    Lister lister(log, fold, cap);
    for (const LogWrite& w : log.writes) lister.write(w.time, w.reg, w.value);
    return lister.take();
}

banks::Bank logInstrumentBank(const LogInstrumentList& list, const std::string& format, bool withKeys) {
    banks::Bank bank;
    bank.format = format;
    bank.instruments.reserve(list.instruments.size());
    for (const LogInstrument& instrument : list.instruments) {
        banks::BankInstrument entry;
        entry.name = instrument.name;
        if (withKeys) entry.name += " " + std::to_string(instrument.keys) + "x";
        entry.values = instrument.values;
        if (instrument.opl3Waveform) entry.lost = "OPL3 waveform";
        bank.instruments.push_back(std::move(entry));
    }
    if (bank.instruments.empty()) bank.reason = "the log keys no note on";
    return bank;
}

}  // namespace render
