#include "sound/voice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "fmport/fmport.h"
#include "shell/song.h"
#include "sound/registers.h"

namespace sound {

namespace {

bool validChannel(int32_t channel) { return channel >= 0 && channel < song::channelCount; }

std::atomic<RegisterSink> registerSink{nullptr};
thread_local int64_t writeFrame = noFrame;

// Guards channelInstrument together with the eleven writes that program a
// channel: the editor's note entry or live update and the player never
// interleave their writes on one channel, nor record what they did not
// program last. Also guards the mute state and the level shadows.
std::mutex voiceMutex;
std::array<int32_t, song::channelCount> channelInstrument{noInstrument, noInstrument, noInstrument,
                                                           noInstrument, noInstrument, noInstrument,
                                                           noInstrument, noInstrument, noInstrument};
std::array<bool, song::channelCount> muted{};
// A muted channel silenced since it last sounded: its level registers hold
// full attenuation and `levels` what they should hold.
std::array<bool, song::channelCount> silencedByMute{};
// Last level bytes (40 and 43 of each channel) the program meant to write.
std::array<std::array<int32_t, 2>, song::channelCount> levels{};

int32_t levelRegister(int32_t channel, int32_t op) {
    return op == 0 ? reg::modulator(reg::level, channel) : reg::carrier(reg::level, channel);
}

// Callers hold voiceMutex. A silenced channel keeps its level bytes for later.
void writeLevel(int32_t channel, int32_t op, int32_t value) {
    levels[channel][op] = value;
    if (!silencedByMute[channel]) writeRegister(levelRegister(channel, op), value);
}

// Key-off and F-number 0: a keyed-off operator whose phase still turns
// flickers between 0 and -1 at full attenuation; a standing one gives 0.
void silenceForMute(int32_t channel) {
    writeRegister(reg::keyBlock(channel), 0);
    writeRegister(reg::fnumLow(channel), 0);
    for (int32_t op = 0; op < 2; ++op)
        writeRegister(levelRegister(channel, op), (levels[channel][op] & reg::keyScaleBits) | reg::attenuationBits);
    silencedByMute[channel] = true;
}

void restoreAfterMute(int32_t channel) {
    silencedByMute[channel] = false;
    for (int32_t op = 0; op < 2; ++op) writeRegister(levelRegister(channel, op), levels[channel][op]);
}

// Callers hold voiceMutex.
void program(int32_t channel, const tables::Instrument& instrument) {
    const int32_t op = tables::operatorOffset[channel];
    for (size_t i = 0; i < reg::instrumentRegisters.size(); ++i) {
        if (i == tables::modulatorLevel || i == tables::carrierLevel)
            writeLevel(channel, static_cast<int32_t>(i - tables::modulatorLevel), instrument[i]);
        else
            writeRegister(reg::instrumentRegisters[i] + op, instrument[i]);
    }
    writeRegister(reg::feedback(channel), instrument[tables::feedbackConnection]);
}

}  // namespace

void writeRegister(int32_t reg, int32_t value) {
    const RegisterSink sink = registerSink.load(std::memory_order_acquire);
    if (sink != nullptr) sink(reg, value);
    else if (writeFrame != noFrame) oploutat(reg, value, writeFrame);
    else oplout(reg, value);
}

void setRegisterSink(RegisterSink sink) { registerSink.store(sink, std::memory_order_release); }

void setWriteFrame(int64_t frame) { writeFrame = frame; }

void setMuted(int32_t channel, bool mute) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    if (muted[channel] == mute) return;
    muted[channel] = mute;
    if (mute) silenceForMute(channel);
}

bool isMuted(int32_t channel) {
    if (!validChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(voiceMutex);
    return muted[channel];
}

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

void programValues(int32_t channel, const tables::Instrument& values, int32_t recordAs, bool evenIfMuted) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    if (evenIfMuted && silencedByMute[channel]) silencedByMute[channel] = false;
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

void resetVoices() {
    std::lock_guard<std::mutex> lock(voiceMutex);
    channelInstrument.fill(noInstrument);
    muted.fill(false);
    silencedByMute.fill(false);
    for (auto& pair : levels) pair.fill(0);
}

void noteOn(int32_t channel, int32_t fnum, int32_t octave, bool evenIfMuted) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    if (muted[channel] && !evenIfMuted) {
        // Nothing of a muted channel's notes reaches the chip.
        if (!silencedByMute[channel]) silenceForMute(channel);
        return;
    }
    if (silencedByMute[channel]) restoreAfterMute(channel);
    writeRegister(reg::fnumLow(channel), fnum & 255);
    writeRegister(reg::keyBlock(channel), (octave * 4) | reg::keyOnBit | (fnum / 256));
}

void setPitch(int32_t channel, int32_t fnum, int32_t octave) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> lock(voiceMutex);
    if (silencedByMute[channel]) return;  // silent until its next note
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
    std::lock_guard<std::mutex> lock(voiceMutex);
    writeLevel(channel, 0, levelFromVolume(instrument[tables::modulatorLevel], volume, base));
    writeLevel(channel, 1, levelFromVolume(instrument[tables::carrierLevel], volume, base));
}

void silenceAll() {
    for (int32_t c = 0; c < song::channelCount; ++c) {
        keyOff(c);
        programValues(c, tables::silentInstrument, noInstrument);
    }
}

}  // namespace sound
