#pragma once
// The OPL2 itself: eighteen operators in nine channels, computed one sample
// at a time at the chip's own rate. A plain value: copy it to fork the sound,
// compare two copies by their samples. No global state, no allocation.
//
//   fmport::Opl2Core core;
//   core.write(0xB0, 0x31);
//   core.generate(stereo, frames);   // at Opl2Core::nativeRate
//
// Its samples are those of the cycle-exact OPL3 emulation this library used
// to run (in its OPL2 mode, waveform select enable applied as an OPL2 does),
// including that emulation's stereo timing: the right channel is one sample
// behind the left, and the left sees channels 6-8's second operator one
// sample late.
#include <array>
#include <cstdint>

namespace fmport {

namespace opl2 {
struct Tables;
}

class Opl2Core {
public:
    // 14.31818 MHz / 288.
    static constexpr int32_t nativeRate = 49716;
    static constexpr int32_t operatorCount = 18;
    static constexpr int32_t channelCount = 9;

    // All registers 0, every envelope fully attenuated.
    Opl2Core() { reset(); }
    void reset();
    // Register 00-FF; other numbers and registers an OPL2 lacks are ignored,
    // value's low 8 bits are kept. Takes effect from the next sample on.
    void write(int32_t reg, int32_t value);
    // `frames` interleaved stereo samples at nativeRate.
    void generate(int16_t* stereo, int32_t frames);
    // generate(), and each channel's own part of the mix (the right side's,
    // drums at the level they are heard) in `channels`: nine samples a frame.
    void generate(int16_t* stereo, int32_t frames, int16_t* channels);
    // Every envelope at full attenuation and none attacking at a rate above
    // 0: nothing can be heard until the next write.
    bool silent() const;

private:
    enum Stage : uint8_t { off, attack, decay, sustain, release };
    static constexpr uint8_t keyByChannel = 1;  // B0-B8 bit 5
    static constexpr uint8_t keyByRhythm = 2;   // BD bits 0-4

    struct Blank {};
    explicit Opl2Core(Blank) {}

    void sample(const opl2::Tables& t, int32_t& left, int32_t& right);
    // The nine channels' outputs of the sample just computed.
    void channelOutputs(int16_t* nine) const;
    int32_t advance(const opl2::Tables& t, int32_t op, int32_t channel);
    int16_t output(const opl2::Tables& t, int32_t op, uint32_t at, int32_t attenuation) const;

    void keyOn(int32_t op, uint8_t source);
    void keyOff(int32_t op, uint8_t source);
    void writeRhythm(uint8_t value);
    void channelChanged(int32_t channel);
    void updateRate(int32_t op);
    void updateLevel(int32_t op);
    void updateStep(int32_t op);
    void updateWaveform(int32_t op);

    // Per operator, in the chip's operator order (register offset 00-05,
    // 08-0D, 10-15 gives operator 0-17).
    std::array<uint32_t, operatorCount> phase{};      // 10.9 fixed point
    std::array<uint32_t, operatorCount> step{};       // phase step without vibrato
    std::array<int16_t, operatorCount> envelope{};    // attenuation, 0 loud .. 1FF silent
    std::array<int16_t, operatorCount> level{};       // total level and key scaling
    std::array<int16_t, operatorCount> out{};         // this sample's output
    std::array<int16_t, operatorCount> previous{};    // last sample's output
    std::array<Stage, operatorCount> stage{};
    std::array<uint8_t, operatorCount> rate{};        // effective rate of the stage, 0-60
    std::array<uint8_t, operatorCount> key{};
    std::array<uint8_t, operatorCount> reg20{};       // AM VIB EGT KSR MULT
    std::array<uint8_t, operatorCount> reg40{};       // KSL TL
    std::array<uint8_t, operatorCount> reg60{};       // AR DR
    std::array<uint8_t, operatorCount> reg80{};       // SL RR
    std::array<uint8_t, operatorCount> regE0{};       // waveform as written
    std::array<uint8_t, operatorCount> waveform{};    // waveform as played

    // Per channel.
    std::array<uint16_t, channelCount> fnum{};
    std::array<uint8_t, channelCount> block{};
    std::array<uint8_t, channelCount> keyScale{};     // block and one F-number bit, 0-15
    std::array<uint8_t, channelCount> feedback{};
    std::array<uint8_t, channelCount> additive{};

    // Chip-wide.
    uint16_t timer{};          // counts samples; the envelopes step on it
    uint32_t noise{};          // 23-bit shift register of the rhythm section
    uint8_t tremoloPosition{}; // 0..209, a triangle
    uint8_t tremolo{};         // the tremolo's current attenuation
    uint8_t tremoloShift{};    // 4 shallow, 2 deep
    uint8_t vibratoPosition{}; // 0..7
    uint8_t vibratoShift{};    // 1 shallow, 0 deep
    uint8_t rhythm{};          // BD bits 0-5
    bool noteSelect{};         // 08 bit 6
    bool waveformSelect{};     // 01 bit 5
    int32_t pendingRight{};    // the right channel's next sample
};

}  // namespace fmport
