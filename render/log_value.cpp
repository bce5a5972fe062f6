/*
 * Watches the writes to a chip's second register bank for the first one that turns OPL3 mode on,
 * and turns its moment into a note giving the time in seconds.
 */
#include "render/log_value.h"

#include <cstdio>

namespace render {

void Opl3ModeWatch::secondBankWrite(int64_t now, uint8_t reg, uint8_t value) {
    constexpr uint8_t modeRegister = 0x05;  // 105 in the second bank
    constexpr uint8_t modeBit = 0x01;
    // A negative time means not seen yet, so later switches leave the first moment standing.
    if (time < 0 && reg == modeRegister && (value & modeBit) != 0) time = now;
}

void Opl3ModeWatch::addNote(std::vector<std::string>& notes, int32_t unitsPerSecond) const {
    if (time < 0) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", static_cast<double>(time) / unitsPerSecond);
    notes.push_back(std::string("switches the YMF262's OPL3 mode on at ") + seconds +
                    " (register 105 bit 0); a real one sounds otherwise from there (stereo bits, more waveforms, "
                    "four-operator voices), here it stays an OPL2");
}

}  // namespace render
