// Any bytes as an instrument bank. The readers may refuse, never crash or
// read outside the bytes, and what they give must fit the register model:
// a bank opens exactly when it has an instrument, every value is a byte,
// waveforms are 0..3 and the channel value holds only feedback/connection.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/instrument_bank.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_bank_load: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const banks::FileKind kind = banks::classify(bytes);
    const banks::Bank bank = banks::readBank(bytes);
    if (bank.ok() == bank.instruments.empty()) fail("a bank opened without instruments, or was refused with some");
    // A single SBI instrument reads as a bank of one; nothing without a marker opens.
    if (bank.ok() && (kind == banks::FileKind::unknown || kind == banks::FileKind::ourInstrument))
        fail("a bank opened from bytes without a bank's marker");
    for (const banks::BankInstrument& instrument : bank.instruments) {
        for (const int32_t v : instrument.values)
            if (v < 0 || v > 255) fail("a value is no byte");
        if (instrument.values[tables::modulatorWaveform] > 3 || instrument.values[tables::carrierWaveform] > 3)
            fail("an OPL3 waveform got through");
        if (instrument.values[tables::feedbackConnection] > 15) fail("stereo bits got through");
    }
    return 0;
}
