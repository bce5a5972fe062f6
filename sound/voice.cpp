/*
 * Turns notes, volumes and instruments into OPL2 register writes and remembers per channel the
 * instrument, the mute state and the two level bytes. Entry points that touch this memory lock the
 * voices' mutex and then call the unlocked helpers; a std::mutex cannot be taken twice by one
 * thread, so those helpers must not lock. Muting acts at once, but unmuting waits for the next
 * note: until then silencedByMute holds back pitch and levels, while new level bytes are still
 * recorded for noteOn to write out.
 */
#include "sound/voice.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "shell/song.h"
#include "sound/registers.h"

namespace sound {

namespace {

bool validChannel(int32_t channel) { return channel >= 0 && channel < song::channelCount; }

int32_t levelRegister(int32_t channel, int32_t op) {
    return op == 0 ? reg::modulator(reg::level, channel) : reg::carrier(reg::level, channel);
}

// Callers hold the voices' mutex. A silenced channel keeps its level bytes for later.
void writeLevel(Port port, int32_t channel, int32_t op, int32_t value) {
    Voices& v = port.voices;
    v.levels[channel][op] = value;
    if (!v.silencedByMute[channel]) writeRegister(port, levelRegister(channel, op), value);
}

// Key-off and F-number 0: a keyed-off operator whose phase still turns
// flickers between 0 and -1 at full attenuation; a standing one gives 0.
void silenceForMute(Port port, int32_t channel) {
    Voices& v = port.voices;
    writeRegister(port, reg::keyBlock(channel), 0);
    writeRegister(port, reg::fnumLow(channel), 0);
    // Written directly, since writeLevel would replace the remembered byte with full attenuation.
    // The key scale bits stay: a level of 0x4A goes out as 0x7F.
    for (int32_t op = 0; op < 2; ++op)
        writeRegister(port, levelRegister(channel, op), (v.levels[channel][op] & reg::keyScaleBits) | reg::attenuationBits);
    v.silencedByMute[channel] = true;
}

// Brings back only the levels; pitch and key stay at 0 until the caller writes them.
void restoreAfterMute(Port port, int32_t channel) {
    Voices& v = port.voices;
    v.silencedByMute[channel] = false;
    for (int32_t op = 0; op < 2; ++op) writeRegister(port, levelRegister(channel, op), v.levels[channel][op]);
}

// Callers hold the voices' mutex.
void program(Port port, int32_t channel, const tables::Instrument& instrument) {
    const int32_t op = tables::operatorOffset[channel];
    for (size_t i = 0; i < reg::instrumentRegisters.size(); ++i) {
        // Levels go through writeLevel so that a silenced channel records them without sounding.
        // The subtraction turns the two neighbouring indexes into operator 0 or 1.
        if (i == tables::modulatorLevel || i == tables::carrierLevel)
            writeLevel(port, channel, static_cast<int32_t>(i - tables::modulatorLevel), instrument[i]);
        else
            writeRegister(port, reg::instrumentRegisters[i] + op, instrument[i]);
    }
    writeRegister(port, reg::feedback(channel), instrument[tables::feedbackConnection]);
}

}  // namespace

// Takes no lock, so it can be called with the mutex held. The port's frame goes with each write,
// which leaves call order to decide the sequence within a frame.
void writeRegister(Port port, int32_t reg, int32_t value) { port.voices.target.write(reg, value, port.frame); }

void setMuted(Port port, int32_t channel, bool mute) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.muted[channel] == mute) return;
    v.muted[channel] = mute;
    // Unmuting writes nothing here: the cut note stays silent and noteOn restores the channel.
    if (mute) silenceForMute(port, channel);
}

bool isMuted(Voices& v, int32_t channel) {
    if (!validChannel(channel)) return false;
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.muted[channel];
}

int32_t heldInstrument(Voices& v, int32_t channel) {
    if (!validChannel(channel)) return noInstrument;
    std::lock_guard<std::mutex> lock(v.mutex);
    return v.channelInstrument[channel];
}

void programSlot(Port port, int32_t channel, int32_t slot) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    program(port, channel, song::readInstrument(v.doc, slot));
    v.channelInstrument[channel] = slot;
}

// False means nothing was programmed, so levels changed by an earlier volume are still in force;
// the player then resets them itself. Only slot numbers are compared, so edited contents of a held
// slot need reprogramHolders.
bool programSlotIfChanged(Port port, int32_t channel, int32_t slot) {
    if (!validChannel(channel)) return false;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.channelInstrument[channel] == slot) return false;
    program(port, channel, song::readInstrument(v.doc, slot));
    v.channelInstrument[channel] = slot;
    return true;
}

void programValues(Port port, int32_t channel, const tables::Instrument& values, int32_t recordAs,
                   bool evenIfMuted) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    // Cleared before programming, because writeLevel would otherwise only record the levels. The
    // channel stays muted, and the next ordinary note silences it again.
    if (evenIfMuted && v.silencedByMute[channel]) v.silencedByMute[channel] = false;
    program(port, channel, values);
    v.channelInstrument[channel] = recordAs;
}

// Puts the levels of the given values in place of any volume applied before.
void reprogramHolders(Port port, int32_t slot, const tables::Instrument& values) {
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    for (int32_t c = 0; c < song::channelCount; ++c)
        if (v.channelInstrument[c] == slot) program(port, c, values);
}

// Writes nothing to the chip; it makes the next programSlotIfChanged program its slot in full.
void forgetInstruments(Voices& v) {
    std::lock_guard<std::mutex> lock(v.mutex);
    v.channelInstrument.fill(noInstrument);
}

void resetVoices(Voices& v) {
    std::lock_guard<std::mutex> lock(v.mutex);
    v.channelInstrument.fill(noInstrument);
    v.muted.fill(false);
    v.silencedByMute.fill(false);
    for (auto& pair : v.levels) pair.fill(0);
}

void noteOn(Port port, int32_t channel, int32_t fnum, int32_t octave, bool evenIfMuted) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.muted[channel] && !evenIfMuted) {
        // Nothing of a muted channel's notes reaches the chip.
        if (!v.silencedByMute[channel]) silenceForMute(port, channel);
        return;
    }
    // Levels come back before the key-on below, so the attack starts at the right loudness.
    if (v.silencedByMute[channel]) restoreAfterMute(port, channel);
    writeRegister(port, reg::fnumLow(channel), fnum & 255);
    // The key-on goes last, when the low F-number byte is already in place. F-number 600 in octave
    // 4 gives low byte 88 and 16 | 32 | 2 = 50 here. Octave must stay within 0 to 7, as 8 * 4
    // would land on the key-on bit.
    writeRegister(port, reg::keyBlock(channel), (octave * 4) | reg::keyOnBit | (fnum / 256));
}

// Keeps the key-on bit set, so a sounding note changes pitch without a new attack. On a released
// channel the same write would start the note again, which is what setReleasedPitch avoids.
void setPitch(Port port, int32_t channel, int32_t fnum, int32_t octave) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.silencedByMute[channel]) return;  // silent until its next note
    writeRegister(port, reg::fnumLow(channel), fnum & 255);
    writeRegister(port, reg::keyBlock(channel), (octave * 4) | reg::keyOnBit | (fnum / 256));
}

void setReleasedPitch(Port port, int32_t channel, int32_t fnum, int32_t octave) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.silencedByMute[channel]) return;
    writeRegister(port, reg::fnumLow(channel), fnum & 255);
    writeRegister(port, reg::keyBlock(channel), ((octave * 4) | (fnum / 256)) & ~reg::keyOnBit);
}

// Keeps block and F-number so that the release fades at the note's own pitch; keyOff clears them
// along with the key.
void releaseNote(Port port, int32_t channel, int32_t fnum, int32_t octave) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.silencedByMute[channel]) return;
    writeRegister(port, reg::keyBlock(channel), ((octave * 4) | (fnum / 256)) & ~reg::keyOnBit);
}

void keyOff(Port port, int32_t channel) {
    if (!validChannel(channel)) return;
    writeRegister(port, reg::keyBlock(channel), 0);
}

int32_t levelFromVolume(int32_t stored, int32_t volume, int32_t base) {
    // Only the six attenuation bits scale; the key scale bits above them stay
    // as the instrument has them, and the level cannot wrap past either end.
    const int32_t keyScale = stored & reg::keyScaleBits;
    const int32_t attenuation = stored & reg::attenuationBits;
    // Volume scales the distance from silence. Stored 0x50 is key scale 0x40 and attenuation 16;
    // with volume 32 and base 63 the level is 63 - (48 * 32) / 64 = 39, so 0x67 is returned. With
    // volume and base both 63 the stored byte comes back unchanged.
    const int32_t level = base - ((64 - attenuation) * volume) / 64;
    return keyScale | std::clamp(level, 0, reg::attenuationBits);
}

// Starts from the song's instrument, not from the remembered levels, so repeated volumes do not
// add up. Slot must be a real one: the player first checks that heldInstrument gave 0 or more.
void applyVolume(Port port, int32_t channel, int32_t slot, int32_t volume, int32_t base) {
    if (!validChannel(channel)) return;
    Voices& v = port.voices;
    const tables::Instrument instrument = song::readInstrument(v.doc, slot);
    std::lock_guard<std::mutex> lock(v.mutex);
    writeLevel(port, channel, 0, levelFromVolume(instrument[tables::modulatorLevel], volume, base));
    writeLevel(port, channel, 1, levelFromVolume(instrument[tables::carrierLevel], volume, base));
}

void silenceAll(Port port) {
    for (int32_t c = 0; c < song::channelCount; ++c) {
        keyOff(port, c);
        // Recording noInstrument makes the next note program its instrument afresh. The mutex must
        // not be held here, as programValues locks it for each channel.
        programValues(port, c, tables::silentInstrument, noInstrument);
    }
}

}  // namespace sound
