#pragma once
// The emulated FM chip as a value, and a stream that applies register writes
// at exact frames. No sound device and no wall clock: an offline renderer and
// the live library (libfmport.so) both build on these. Link fmport_chip.
//
//   fmport::Chip chip;
//   chip.write(0xB0, 0x31);
//   chip.render(stereo, frames);
//
//   fmport::Stream stream;
//   stream.submitAt(0xB0, 0x31, 960);  // sounds from frame 960 on
//   stream.render(stereo, 2048);       // frames 0..2047
#include <cstdint>
#include <memory>

namespace fmport {

class ScopeTap;

constexpr int32_t sampleRate = 48000;

// The clock input an OPL2 is built for, and the core's rate from a clock:
// one sample every 72 cycles (the usual clock gives Opl2Core::nativeRate).
constexpr int64_t usualClock = 3579545;
constexpr int32_t coreRateOfClock(int64_t clockHz) { return static_cast<int32_t>((clockHz + 36) / 72); }

// An OPL2: nine melodic channels, registers 00-FF (fmport/opl2_core.h),
// converted to the caller's rate.
class Chip {
public:
    // Registers above this one (the OPL3's second bank) are ignored.
    static constexpr int32_t lastRegister = 0xFF;

    // A silent chip: all registers 0, waveform select disabled.
    // `rate`: frames a second of what render() gives (an offline renderer
    // may ask for another rate than the live stream's).
    explicit Chip(int32_t rate = sampleRate);
    // A chip on another clock: the core computes `coreRate` samples a
    // second (coreRateOfClock), so pitches and envelopes follow that clock,
    // and render() still gives `rate`.
    Chip(int32_t rate, int32_t coreRate);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    void reset();
    // Registers outside 00-FF are ignored; only the low 8 bits of value are
    // kept. While bit 5 of register 01 is clear every operator plays a sine,
    // whatever E0-F5 hold.
    void write(int32_t reg, int32_t value);
    // Renders `frames` interleaved stereo frames at sampleRate. The samples
    // depend only on the writes and the frames they were made at, not on how
    // the rendering is split into calls.
    void render(int16_t* stereo, int32_t frames);
    // True while no operator can sound before the next write: every envelope
    // fully attenuated and none attacking, whatever the key bits and
    // F-numbers hold. Rendering then writes zeros without running the core.
    // Checked every 256 frames of the chip's own count; any write wakes it.
    bool idle() const;
    // Whether an idle chip skips the core (the default). The core's own
    // timers (envelope steps, tremolo, vibrato, resampling phase) stand
    // still while it is skipped, so a note after a silence can differ
    // slightly from one the core reaches by running on. Renders that must
    // match each other sample for sample (stems and their mix) keep it
    // running.
    void setIdleSkipping(bool skip);
    // The chip view's feed (fmport/scope_tap.h): every register write from
    // now on, and each channel's output while the tap keeps samples. Null:
    // none. Not while another thread renders.
    void setScopeTap(ScopeTap* tap);
    // Frames the core has computed since the last reset; idle frames cost
    // nothing and are not counted.
    int64_t emulatedFrames() const;
    // A song starts here. A silent chip is reset and its registers written
    // back, in register order: what runs freely inside the core (envelope
    // steps, tremolo and vibrato, output phases, resampling) starts from the
    // same place every time, so that every play of a song from a silence
    // gives the same samples, live or offline. A chip still sounding is left
    // as it is. Returns whether it restarted.
    bool restart();
    // A song starts: restart(), and run through silences as an offline
    // render does (setIdleSkipping(false)) until endSong().
    void startSong();
    // The song has stopped: an idle chip skips the core again.
    void endSong();

private:
    struct State;
    std::unique_ptr<State> state;
};

// A chip and the writes waiting for their frame. Frames count from 0 at
// construction or reset and advance with every rendered frame.
class Stream {
public:
    // Writes waiting beyond this are merged per register: their timing is
    // lost, the final register state is not. Render often enough to stay
    // below it (a player's tick writes a few dozen).
    static constexpr int32_t queueCapacity = 4096;

    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Silent chip, no pending writes, frame 0. Not while another thread renders.
    void reset();
    // The write takes effect exactly at `frame`; a frame already rendered
    // means the start of the next render. A write never sounds before one
    // submitted earlier: call order is sound order. Any thread, also while
    // another renders.
    void submitAt(int32_t reg, int32_t value, int64_t frame);
    // Chip::startSong() and Chip::endSong() at `frame`, in call order with
    // the writes.
    void songStartAt(int64_t frame);
    void songEndAt(int64_t frame);
    // The next `frames` frames, with each due write applied at its frame.
    // One rendering thread at a time.
    void render(int16_t* stereo, int32_t frames);
    // Advances the frame count to `frame` (if it lies ahead) without
    // rendering: the frames in between are never heard, and their writes
    // take effect at the start of the next render. From the rendering thread.
    void skipTo(int64_t frame);
    // The frame the next render starts with.
    int64_t frame() const;
    // The chip itself, for writes or queries while nothing renders.
    Chip& chip();
    const Chip& chip() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace fmport
