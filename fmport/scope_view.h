#pragma once
// What oplscoperead copies (C, as fmport.h).

// The chip as a screen shows it: each channel's own output at the chip's
// rate (49716 samples a second) and the registers as the chip holds them
// where the stream has got to, timed writes applied.
#define OPL_SCOPE_CHANNELS 9
#define OPL_SCOPE_SAMPLES 2048
struct OplScopeView {
    // Samples kept since the view was turned on; stands still while the
    // chip is silent and idle.
    long long samples;
    // The latest OPL_SCOPE_SAMPLES of each channel, oldest first.
    short channel[OPL_SCOPE_CHANNELS][OPL_SCOPE_SAMPLES];
    unsigned char registers[256];
    // 1: written since the previous oplscoperead.
    unsigned char written[256];
};
