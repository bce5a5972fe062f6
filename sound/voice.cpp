#include "sound/voice.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "fmport/fmport.h"
#include "shell/song.h"
#include "sound/registers.h"

namespace sound {

namespace {

bool validChannel(int32_t channel) { return channel >= 0 && channel < song::channelCount; }

// Guards channelInstrument together with the eleven writes that program a
// channel: the editor's note entry or live update and the player never
// interleave their writes on one channel, nor record what they did not
// program last.
std::mutex voiceMutex;
std::array<int32_t, song::channelCount> channelInstrument{noInstrument, noInstrument, noInstrument,
                                                           noInstrument, noInstrument, noInstrument,
                                                           noInstrument, noInstrument, noInstrument};

// Callers hold voiceMutex.
void program(int32_t channel, const tables::Instrument& instrument) {
    const int32_t op = tables::operatorOffset[channel];
    for (size_t i = 0; i < reg::instrumentRegisters.size(); ++i)
        writeRegister(reg::instrumentRegisters[i] + op, instrument[i]);
    writeRegister(reg::feedback(channel), instrument[tables::feedbackConnection]);
}

}  // namespace

void writeRegister(int32_t reg, int32_t value) { oplout(reg, value); }

int32_t heldInstrument(int32_t channel) {
    if (!validChannel(channel)) return noInstrument;
    std::lock_guard<std::mutex> lock(voiceMutex);
    return channelInstrument[channel];
}

void programSlot(int32_t channel, int32_t slot) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    program(channel, song::readInstrument(slot));
    channelInstrument[channel] = slot;
}

bool programSlotIfChanged(int32_t channel, int32_t slot) {
    if (!validChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(voiceMutex);
    if (channelInstrument[channel] == slot) return false;
    program(channel, song::readInstrument(slot));
    channelInstrument[channel] = slot;
    return true;
}

void programValues(int32_t channel, const tables::Instrument& values, int32_t recordAs) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    program(channel, values);
    channelInstrument[channel] = recordAs;
}

void reprogramHolders(int32_t slot, const tables::Instrument& values) {
    std::lock_guard<std::mutex> lock(voiceMutex);
    for (int32_t c = 0; c < song::channelCount; ++c)
        if (channelInstrument[c] == slot) program(c, values);
}

void forgetInstruments() {
    std::lock_guard<std::mutex> lock(voiceMutex);
    channelInstrument.fill(noInstrument);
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
    // Only the six attenuation bits scale; the key scale bits above them stay
    // as the instrument has them, and the level cannot wrap past either end.
    const int32_t keyScale = stored & reg::keyScaleBits;
    const int32_t attenuation = stored & reg::attenuationBits;
    const int32_t level = base - ((64 - attenuation) * volume) / 64;
    return keyScale | std::clamp(level, 0, reg::attenuationBits);
}

void applyVolume(int32_t channel, int32_t slot, int32_t volume, int32_t base) {
    if (!validChannel(channel)) return;
    const tables::Instrument instrument = song::readInstrument(slot);
    writeRegister(reg::modulator(reg::level, channel),
                  levelFromVolume(instrument[tables::modulatorLevel], volume, base));
    writeRegister(reg::carrier(reg::level, channel),
                  levelFromVolume(instrument[tables::carrierLevel], volume, base));
}

void silenceAll() {
    for (int32_t c = 0; c < song::channelCount; ++c) {
        keyOff(c);
        programValues(c, tables::silentInstrument, noInstrument);
    }
}

}  // namespace sound
