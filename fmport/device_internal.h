#pragma once
// The sound device a live stream plays on. One source file per sound system
// implements it (device.cpp on SDL, device_wasapi.cpp on Windows' WASAPI);
// what each keeps of the system lives behind `System`.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "fmport/live_internal.h"

namespace fmport {

class Device {
public:
    explicit Device(LiveStream& live);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Restarts the stream silent on the default sound device. Without one
    // returns false, writes go straight to the silent chip and error() says why.
    bool open();
    // Stops the stream; later writes are dropped. Safe to call more than once.
    void close();
    // nullptr while the stream plays on a device; otherwise one line saying
    // why there is no sound. Valid until the next open or close.
    const char* error() const;

private:
    struct System;
    void setReason(const char* what, const char* detail);

    LiveStream& live;
    std::unique_ptr<System> system;  // main thread only (start-up and exit)
    std::atomic<bool> playing{false};
    std::array<char, 256> reason{"no audio device: the library was not initialised"};
};

}  // namespace fmport
