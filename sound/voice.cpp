#include "sound/voice.h"

#include <mutex>

#include "fmport/fmport.h"
#include "shell/song.h"
#include "sound/registers.h"

namespace sound {

std::array<SharedInt, 9> channelInstrument{-1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {
bool validChannel(int32_t channel) { return channel >= 0 && channel < 9; }

// The editor's live update and the player may program the same channel at
// the same moment; their eleven writes must not interleave on the chip.
std::mutex programMutex;
}  // namespace

void writeRegister(int32_t reg, int32_t value) { oplout(reg, value); }

void programInstrument(int32_t channel, const tables::Instrument& instrument) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(programMutex);
    const int32_t op = tables::operatorOffset[channel];
    for (size_t i = 0; i < reg::instrumentRegisters.size(); ++i)
        writeRegister(reg::instrumentRegisters[i] + op, instrument[i]);
    writeRegister(reg::feedback(channel), instrument[10]);
}

void programBankInstrument(int32_t channel, int32_t slot) {
    programInstrument(channel, song::readInstrument(slot));
}

void noteOn(int32_t channel, int32_t fnum, int32_t octave) {
    if (!validChannel(channel)) return;
    writeRegister(reg::fnumLow(channel), fnum & 255);
    writeRegister(reg::keyBlock(channel), (octave * 4) | reg::keyOnBit | (fnum / 256));
}

void keyOff(int32_t channel) {
    if (!validChannel(channel)) return;
    writeRegister(reg::keyBlock(channel), 0);
}

int32_t levelFromVolume(int32_t stored, int32_t volume, int32_t base) {
    return base - ((64 - stored) * volume) / 64;
}

void applyVolume(int32_t channel, int32_t slot, int32_t volume, int32_t base) {
    if (!validChannel(channel)) return;
    const tables::Instrument instrument = song::readInstrument(slot);
    writeRegister(reg::modulator(0x40, channel), levelFromVolume(instrument[2], volume, base));
    writeRegister(reg::carrier(0x40, channel), levelFromVolume(instrument[3], volume, base));
}

void silenceAll() {
    for (int32_t c = 0; c < 9; ++c) {
        keyOff(c);
        programInstrument(c, tables::silentInstrument);
        channelInstrument[c] = -1;
    }
}

}  // namespace sound
