// The floor of playing: the Nuked core with the nine-voice chord keyed on,
// rendered straight into the sound device's callback, next to the same
// window and event loop as minimal_sdl. No write queue, no idle check, no
// player: what is left is the emulation itself.
//   bare_core_sdl [WAIT_MS]   (the event loop's timeout, default 1000)
extern "C" {
#include <adplug/nukedopl.h>
}

#include <array>
#include <cstdint>

#include "bench/nine_voices.h"
#include "bench/sdl_reference.h"
#include "shell/tables.h"

namespace {

// 01  --W-----  waveform select enable, as the tracker sets it at start-up
constexpr Bit16u waveformEnableRegister = 0x01;
constexpr Bit8u waveformEnableBit = 0x20;
// Operator registers of an instrument's first ten values, in their order.
constexpr std::array<Bit16u, 10> operatorRegisters{0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
constexpr Bit16u feedbackRegister = 0xC0;
constexpr Bit16u fnumLowRegister = 0xA0;
// B0-B8  --KBBBFF  key-on, block, F-number high bits
constexpr Bit16u keyBlockRegister = 0xB0;
constexpr int keyOnBit = 0x20;

void keyOnChord(opl3_chip& chip) {
    OPL3_WriteReg(&chip, waveformEnableRegister, waveformEnableBit);
    for (int32_t c = 0; c < tables::channelCount; ++c) {
        const auto op = static_cast<Bit16u>(tables::operatorOffset[c]);
        for (size_t i = 0; i < operatorRegisters.size(); ++i)
            OPL3_WriteReg(&chip, static_cast<Bit16u>(operatorRegisters[i] + op),
                          static_cast<Bit8u>(ninevoices::instrument[i]));
        const auto channel = static_cast<Bit16u>(c);
        OPL3_WriteReg(&chip, feedbackRegister + channel,
                      static_cast<Bit8u>(ninevoices::instrument[tables::feedbackConnection]));
        const auto& note = ninevoices::notes[c];
        const int32_t fnum = tables::fnumTable[note.semitone];
        OPL3_WriteReg(&chip, fnumLowRegister + channel, static_cast<Bit8u>(fnum & 0xFF));
        OPL3_WriteReg(&chip, keyBlockRegister + channel,
                      static_cast<Bit8u>(keyOnBit | note.octave << 2 | fnum >> 8));
    }
}

void renderChip(void* chip, Uint8* stream, int length) {
    constexpr int bytesPerFrame = sdlref::channels * static_cast<int>(sizeof(Bit16s));
    OPL3_GenerateStream(static_cast<opl3_chip*>(chip), reinterpret_cast<Bit16s*>(stream),
                        static_cast<Bit32u>(length / bytesPerFrame));
}

}  // namespace

int main(int argc, char** argv) {
    static opl3_chip chip;  // ~17 KB
    OPL3_Reset(&chip, sdlref::sampleRate);
    keyOnChord(chip);
    return sdlref::run("bare_core_sdl", renderChip, &chip, sdlref::waitFromArguments(argc, argv));
}
