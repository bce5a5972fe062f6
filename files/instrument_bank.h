#pragma once
// Instrument banks of other programs, read from bytes into our eleven
// register values per instrument: SBI banks (52-byte records), IBK, OP2
// (GENMIDI), the AdLib BNK and WOPL. Only what the two-operator register
// model holds is taken; what an instrument loses on the way (an OPL3
// waveform, a second voice, two more operators) is said per instrument.
// Pure functions: no file system, no song.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/tables.h"

namespace banks {

// The largest bank file read; real banks are far smaller.
constexpr size_t maxBankBytes = size_t{8} << 20;
// An SBI bank's record: marker, name, values, padding.
constexpr size_t sbiRecordSize = 52;
// The most instruments a bank file we read can hold.
constexpr size_t maxSbiBankInstruments = maxBankBytes / sbiRecordSize;

struct BankInstrument {
    std::string name;           // code page 437 text as the bank has it; "" when it has none
    tables::Instrument values{};  // 0..255 each, waveforms 0..3, C0 without the OPL3 stereo bits
    std::string lost;           // what could not be taken ("" when nothing)
};

struct Bank {
    std::string format;  // "SBI", "IBK", "OP2", "BNK", "WOPL"
    std::vector<BankInstrument> instruments;
    int32_t skipped = 0;  // records left out because they were not sound
    std::string reason;   // why the bank was refused; "" when it opened
    bool ok() const { return reason.empty(); }
};

// What the bytes of an instrument file hold, by content alone.
enum class FileKind {
    ourInstrument,  // exactly eleven bytes: our own instrument file
    sbi,            // one SBI instrument: the marker, and no more records after 52 bytes
    bank,           // one of the bank formats
    unknown,
};
FileKind classify(const std::vector<uint8_t>& bytes);

// The bank's instruments in file order, or the reason it is refused. A bank
// whose frame is broken (too short, counts or offsets past the end) is
// refused, and so is one whose end is cut off; records that are not sound
// themselves (no marker, a name without its terminating zero, an index past
// the data) are left out, and a bank with no sound record left is refused
// with the first record's fault.
Bank readBank(const std::vector<uint8_t>& bytes);

// An SBI bank of the instruments: a 52-byte record each, its name cut to 31
// bytes and ended by a zero, our eleven values, five zero bytes.
std::vector<uint8_t> sbiBankBytes(const std::vector<BankInstrument>& instruments);

}  // namespace banks
