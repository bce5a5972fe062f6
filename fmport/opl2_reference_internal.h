#pragma once
// Tests and benchmarks only: the OPL3 emulation this library used to run
// (libadplug's Nuked OPL3), driven as the library drove it, as the reference
// our own core must match sample for sample. Link PkgConfig::FMPORT_ADPLUG.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

extern "C" {
#include <adplug/nukedopl.h>
}

namespace fmport::reference {

class NukedOpl2 {
public:
    explicit NukedOpl2(int32_t rate = 49716) : core(std::make_unique<opl3_chip>()) { reset(rate); }

    void reset(int32_t rate = 49716) {
        OPL3_Reset(core.get(), static_cast<Bit32u>(rate));
        waveformSelect = false;
        waveforms.fill(0);
    }

    // Registers 00-FF only (the OPL3's second bank and mode switch stay
    // untouched). The core ignores an OPL2's waveform select enable (01 bit
    // 5): while it is clear the core is given waveform 0 everywhere, and the
    // written waveforms when it is set.
    void write(int32_t reg, int32_t value) {
        if (reg < 0 || reg > 0xFF) return;
        const auto byte = static_cast<uint8_t>(value);
        if (reg >= 0xE0 && reg <= 0xF5) {
            waveforms[reg - 0xE0] = byte;
            OPL3_WriteReg(core.get(), static_cast<Bit16u>(reg), waveformSelect ? byte : 0);
            return;
        }
        OPL3_WriteReg(core.get(), static_cast<Bit16u>(reg), byte);
        if (reg == 0x01 && ((byte & 0x20) != 0) != waveformSelect) {
            waveformSelect = !waveformSelect;
            for (int32_t i = 0; i < int32_t(waveforms.size()); ++i)
                OPL3_WriteReg(core.get(), static_cast<Bit16u>(0xE0 + i),
                              waveformSelect ? waveforms[i] : 0);
        }
    }

    // At the chip's own rate.
    void generate(int16_t* stereo, int32_t frames) {
        for (int32_t f = 0; f < frames; ++f) OPL3_Generate(core.get(), stereo + 2 * f);
    }

    // At the rate given to reset(), through the core's own interpolation.
    void render(int16_t* stereo, int32_t frames) {
        OPL3_GenerateStream(core.get(), stereo, static_cast<Bit32u>(frames));
    }

    // Every envelope at full attenuation and none attacking at a rate above 0.
    bool silent() const {
        return std::all_of(std::begin(core->slot), std::end(core->slot), [](const opl3_slot& s) {
            return !(s.eg_gen == 1 && s.reg_ar != 0) && s.eg_rout == 0x1FF;
        });
    }

private:
    std::unique_ptr<opl3_chip> core;
    bool waveformSelect = false;
    std::array<uint8_t, 0xF5 - 0xE0 + 1> waveforms{};
};

}  // namespace fmport::reference
