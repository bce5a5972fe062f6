#pragma once
// Stand-in for the chip library's chip object, with the interface it will
// have: one emulated OPL2 as a value of its own, fed register writes and
// asked for samples, with no sound device and no thread. Built only while
// the chip library does not provide the target fmport_chip itself.
#include <cstdint>
#include <memory>

namespace fmport {

class Chip {
public:
    static constexpr int32_t defaultSampleRate = 48000;

    // A silent chip, all registers 0, waveform select disabled, rendering at
    // sampleRate frames a second.
    explicit Chip(int32_t sampleRate = defaultSampleRate);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // Registers outside 00-FF are ignored; only the low 8 bits of value count.
    void write(int32_t reg, int32_t value);
    // The next `frames` interleaved stereo frames.
    void render(int16_t* stereo, int32_t frames);
    // Nothing keyed on and every operator's envelope fully attenuated: from
    // here on nothing sounds until a register write starts a note.
    bool idle() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace fmport
