#include "render/log_instruments.h"

#include <array>
#include <cstdio>
#include <map>

namespace render {

namespace {

constexpr uint8_t characterBase = 0x20, levelBase = 0x40, attackDecayBase = 0x60, sustainReleaseBase = 0x80;
constexpr uint8_t waveformBase = 0xE0, connectionBase = 0xC0, keyBase = 0xB0;
constexpr uint8_t keyOnBit = 0x20;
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
using Identity = std::array<int32_t, tables::instrumentByteCount + 1>;

// The levels that set a voice's volume: the carrier's, and in additive
// connection the modulator's too; a single-operator drum's own.
std::array<bool, 2> volumeLevels(Operators operators, int32_t connection) {
    if (operators == Operators::modulator) return {true, false};
    if (operators == Operators::carrier) return {false, true};
    return {(connection & additiveBit) != 0, true};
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
    explicit Lister(int32_t unitsPerSecond) : units(unitsPerSecond) {}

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

    std::vector<LogInstrument> take() { return std::move(listed); }

private:
    void keyOn(int64_t time, int32_t channel, RhythmVoice voice, Operators operators, const char* mark) {
        const int32_t modulator = tables::operatorOffset[channel];
        const int32_t carrier = modulator + 3;
        const std::array<uint8_t, tables::instrumentByteCount> raw{
            registers[characterBase + modulator],      registers[characterBase + carrier],
            registers[levelBase + modulator],          registers[levelBase + carrier],
            registers[attackDecayBase + modulator],    registers[attackDecayBase + carrier],
            registers[sustainReleaseBase + modulator], registers[sustainReleaseBase + carrier],
            registers[waveformBase + modulator],       registers[waveformBase + carrier],
            registers[connectionBase + channel]};
        tables::Instrument values{};
        for (size_t i = 0; i < raw.size(); ++i) values[i] = raw[i];
        // Reduced as the bank readers reduce an OPL3 instrument.
        bool opl3Waveform = false;
        for (const int32_t i : {tables::modulatorWaveform, tables::carrierWaveform}) {
            opl3Waveform = opl3Waveform || (raw[i] & opl3Waveforms) > opl2Waveforms;
            values[i] = raw[i] & opl2Waveforms;
        }
        values[tables::feedbackConnection] = raw[tables::feedbackConnection] & feedbackConnection;

        const std::array<bool, 2> volume = volumeLevels(operators, values[tables::feedbackConnection]);
        Identity identity{};
        for (size_t i = 0; i < values.size(); ++i) identity[i] = values[i];
        if (volume[0]) identity[tables::modulatorLevel] &= ~totalLevelMask;
        if (volume[1]) identity[tables::carrierLevel] &= ~totalLevelMask;
        if (operators != Operators::both) {
            const auto& unused = operators == Operators::modulator ? carrierValues : modulatorValues;
            for (const int32_t i : unused) identity[i] = 0;
            identity[tables::feedbackConnection] = 0;
        }
        identity.back() = static_cast<int32_t>(voice);

        const auto found = indexOf.find(identity);
        if (found == indexOf.end()) {
            LogInstrument instrument;
            instrument.values = values;
            instrument.voice = voice;
            instrument.channel = channel;
            instrument.firstTime = time;
            instrument.keys = 1;
            instrument.opl3Waveform = opl3Waveform;
            instrument.name = "ch" + std::to_string(channel) + " " + timeText(time, units);
            if (mark != nullptr) instrument.name += std::string(" ") + mark;
            indexOf.emplace(identity, listed.size());
            listed.push_back(std::move(instrument));
            return;
        }
        LogInstrument& instrument = listed[found->second];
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

    int32_t units;
    std::array<uint8_t, 256> registers{};
    std::map<Identity, size_t> indexOf;
    std::vector<LogInstrument> listed;
};

}  // namespace

std::vector<LogInstrument> logInstruments(const RegisterLog& log) {
    Lister lister(log.unitsPerSecond);
    for (const LogWrite& w : log.writes) lister.write(w.time, w.reg, w.value);
    return lister.take();
}

banks::Bank logInstrumentBank(const std::vector<LogInstrument>& instruments, const std::string& format,
                              bool withKeys) {
    banks::Bank bank;
    bank.format = format;
    for (const LogInstrument& instrument : instruments) {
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
