#include "files/instrument_bank.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace banks {

namespace {

using Bytes = std::vector<uint8_t>;
using tables::Instrument;

// Register bytes in our order: 20, 23, 40, 43, 60, 63, 80, 83, E0, E3, C0.
using Registers = std::array<uint8_t, tables::instrumentByteCount>;

constexpr std::string_view sbiMarker{"SBI\x1A", 4};
constexpr std::string_view twoOpMarker{"2OP\x1A", 4};
constexpr std::string_view ibkMarker{"IBK\x1A", 4};
constexpr std::string_view op2Marker{"#OPL_II#", 8};
constexpr std::string_view woplMarker{"WOPL3-BANK\0", 11};
constexpr std::string_view bnkSignature{"ADLIB-", 6};
constexpr size_t bnkSignatureAt = 2;

// SBI record:  0 marker   4 name, 32 bytes   36 registers, 16 bytes (11 used)
constexpr size_t sbiNameSize = 32;
constexpr size_t sbiRegistersAt = 36;
// IBK:  0 marker   4 128 register records of 16 bytes   2052 128 names of 9 bytes
constexpr size_t ibkCount = 128;
constexpr size_t ibkRecordSize = 16;
constexpr size_t ibkNameSize = 9;
constexpr size_t ibkNamesAt = 4 + ibkCount * ibkRecordSize;
constexpr size_t ibkSize = ibkNamesAt + ibkCount * ibkNameSize;
// OP2:  0 marker   8 175 instruments of 36 bytes   6308 175 names of 32 bytes
constexpr size_t op2Count = 175;
constexpr size_t op2RecordSize = 36;
constexpr size_t op2NameSize = 32;
constexpr size_t op2NamesAt = op2Marker.size() + op2Count * op2RecordSize;
constexpr size_t op2Size = op2NamesAt + op2Count * op2NameSize;
constexpr uint16_t op2DoubleVoice = 0x0004;
// BNK:  header 28 bytes; name records of 12 (index, used flag, 9-byte name);
// data records of 30 (mode, voice, two operators of 13, two waveforms).
constexpr size_t bnkHeaderSize = 28;
constexpr size_t bnkNameRecordSize = 12;
constexpr size_t bnkNameSize = 9;
constexpr size_t bnkDataRecordSize = 30;
constexpr size_t bnkOperatorSize = 13;
// Version 0.0 is HMI's variant, version 1.0 AdLib's own.
enum class BnkVariant { adlib, hmi };
// WOPL:  header 19 bytes; from version 2 a 34-byte record per bank; then
// 128 instruments per bank, melodic banks first, 62 bytes each (66 from
// version 3). Counts are big-endian.
constexpr size_t woplHeaderSize = 19;
constexpr size_t woplBankMetaSize = 34;
constexpr size_t woplPerBank = 128;
constexpr size_t woplNameSize = 32;
constexpr size_t woplOperatorsAt = 42;
constexpr size_t woplOperatorSize = 5;
constexpr uint8_t woplFourOperators = 0x01;
constexpr uint8_t woplPseudoFourOperators = 0x02;
constexpr uint8_t woplBlank = 0x04;
constexpr int32_t woplLatestVersion = 3;

constexpr uint8_t c0FeedbackConnection = 0x0F;  // the OPL3 stereo bits above go
constexpr uint8_t opl2Waveforms = 0x03;

bool startsWith(const Bytes& bytes, std::string_view marker, size_t at = 0) {
    if (bytes.size() < at + marker.size()) return false;
    return std::equal(marker.begin(), marker.end(), bytes.begin() + at,
                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

uint32_t le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t be16(const Bytes& b, size_t at) { return b[at] << 8 | b[at + 1]; }
uint32_t le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

enum class NameEnd {
    zero,       // a zero ends the name within its field
    zeroOrFull  // or the name fills the whole field
};

// A name field; false when it must end in a zero and holds none. Trailing
// spaces are padding.
bool readName(const Bytes& b, size_t at, size_t size, NameEnd end, std::string& name) {
    const auto begin = b.begin() + static_cast<std::ptrdiff_t>(at);
    const auto fieldEnd = begin + static_cast<std::ptrdiff_t>(size);
    const auto zero = std::find(begin, fieldEnd, 0);
    if (zero == fieldEnd && end == NameEnd::zero) return false;
    name.assign(begin, zero);
    // Control codes would draw as symbols; the names are meant as text.
    for (char& c : name)
        if (static_cast<uint8_t>(c) < 32) c = ' ';
    name.erase(name.find_last_not_of(' ') + 1);
    return true;
}

void addLoss(std::string& lost, std::string_view what) {
    if (!lost.empty()) lost += ", ";
    lost += what;
}

// Keeps what the two-operator chip holds: waveforms 0..3 (an OPL2 reads only
// the low two bits of E0) and feedback/connection without the stereo bits.
BankInstrument fromRegisters(const Registers& r, std::string name) {
    BankInstrument out;
    out.name = std::move(name);
    for (size_t i = 0; i < r.size(); ++i) out.values[i] = r[i];
    bool opl3Wave = false;
    for (const auto i : {tables::modulatorWaveform, tables::carrierWaveform}) {
        if ((r[i] & 0x07) > opl2Waveforms) opl3Wave = true;
        out.values[i] = r[i] & opl2Waveforms;
    }
    out.values[tables::feedbackConnection] = r[tables::feedbackConnection] & c0FeedbackConnection;
    if (opl3Wave) addLoss(out.lost, "OPL3 waveform");
    return out;
}

// The first eleven of SBI's 16 register bytes are ours, in our order.
Registers sbiRegisters(const Bytes& b, size_t at) {
    Registers r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = b[at + i];
    return r;
}

struct Reader {
    Bank bank;
    std::string firstFault;
    void skip(const std::string& fault) {
        if (bank.skipped++ == 0) firstFault = fault;
    }
    Bank done() {
        if (bank.instruments.empty()) bank.reason = bank.skipped > 0 ? firstFault : bank.format + " bank holds no instruments";
        return std::move(bank);
    }
};

Bank refuse(std::string format, std::string reason) {
    Bank bank;
    bank.format = std::move(format);
    bank.reason = std::move(reason);
    return bank;
}

std::string recordText(size_t index) { return "record " + std::to_string(index + 1); }

Bank readSbiBank(const Bytes& b) {
    if (b.size() % sbiRecordSize != 0) return refuse("SBI", "SBI bank cut short: a record is not whole");
    Reader r;
    r.bank.format = "SBI";
    for (size_t i = 0; i * sbiRecordSize < b.size(); ++i) {
        const size_t at = i * sbiRecordSize;
        if (!startsWith(b, sbiMarker, at) && !startsWith(b, twoOpMarker, at)) {
            r.skip("SBI bank: " + recordText(i) + " has no SBI marker");
            continue;
        }
        std::string name;
        if (!readName(b, at + sbiMarker.size(), sbiNameSize, NameEnd::zero, name)) {
            r.skip("SBI bank: name of " + recordText(i) + " not terminated");
            continue;
        }
        r.bank.instruments.push_back(fromRegisters(sbiRegisters(b, at + sbiRegistersAt), name));
    }
    return r.done();
}

// A bank whose names stand in a table of their own (IBK, OP2): record i
// is made by `instrumentOf(i, name)` when its name ends within its field.
template <typename MakeInstrument>
Bank readNamedRecords(const Bytes& b, const std::string& format, size_t count, size_t namesAt, size_t nameSize,
                      MakeInstrument instrumentOf) {
    Reader r;
    r.bank.format = format;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        if (!readName(b, namesAt + i * nameSize, nameSize, NameEnd::zero, name)) {
            r.skip(format + " bank: name of " + recordText(i) + " not terminated");
            continue;
        }
        r.bank.instruments.push_back(instrumentOf(i, name));
    }
    return r.done();
}

Bank readIbk(const Bytes& b) {
    if (b.size() < ibkSize) return refuse("IBK", "IBK bank cut short");
    return readNamedRecords(b, "IBK", ibkCount, ibkNamesAt, ibkNameSize, [&](size_t i, const std::string& name) {
        return fromRegisters(sbiRegisters(b, ibkMarker.size() + i * ibkRecordSize), name);
    });
}

// An OP2 voice:  0 modulator 20, 60, 80, E0, KSL, level   6 feedback/connection
// 7 carrier 20, 60, 80, E0, KSL, level   13 unused   14 base note offset.
Registers op2Voice(const Bytes& b, size_t at) {
    Registers r{};
    r[tables::modulatorCharacter] = b[at + 0];
    r[tables::modulatorAttackDecay] = b[at + 1];
    r[tables::modulatorSustainRelease] = b[at + 2];
    r[tables::modulatorWaveform] = b[at + 3];
    // The key scale level is kept in the register's own bits 6-7.
    r[tables::modulatorLevel] = (b[at + 4] & 0xC0) | (b[at + 5] & 0x3F);
    r[tables::feedbackConnection] = b[at + 6];
    r[tables::carrierCharacter] = b[at + 7];
    r[tables::carrierAttackDecay] = b[at + 8];
    r[tables::carrierSustainRelease] = b[at + 9];
    r[tables::carrierWaveform] = b[at + 10];
    r[tables::carrierLevel] = (b[at + 11] & 0xC0) | (b[at + 12] & 0x3F);
    return r;
}

Bank readOp2(const Bytes& b) {
    if (b.size() < op2Size) return refuse("OP2", "OP2 bank cut short");
    return readNamedRecords(b, "OP2", op2Count, op2NamesAt, op2NameSize, [&](size_t i, const std::string& name) {
        const size_t at = op2Marker.size() + i * op2RecordSize;
        BankInstrument instrument = fromRegisters(op2Voice(b, at + 4), name);
        if ((le16(b, at) & op2DoubleVoice) != 0) addLoss(instrument.lost, "second voice dropped");
        return instrument;
    });
}

// A BNK operator:  0 KSL  1 multiple  2 feedback  3 attack  4 sustain level
// 5 sustaining  6 decay  7 release  8 total level  9 tremolo  10 vibrato
// 11 key scale rate  12 connection: AdLib's 1 and HMI's 0 mean the modulator
// modulates (connection 0).
Registers bnkRegisters(const Bytes& b, size_t at, BnkVariant variant) {
    Registers r{};
    const size_t ops[2] = {at + 2, at + 2 + bnkOperatorSize};
    for (int32_t op = 0; op < 2; ++op) {
        const size_t o = ops[op];
        r[tables::modulatorCharacter + op] = (b[o + 9] != 0 ? 0x80 : 0) | (b[o + 10] != 0 ? 0x40 : 0) |
                                             (b[o + 5] != 0 ? 0x20 : 0) | (b[o + 11] != 0 ? 0x10 : 0) |
                                             (b[o + 1] & 0x0F);
        r[tables::modulatorLevel + op] = (b[o + 0] & 0x03) << 6 | (b[o + 8] & 0x3F);
        r[tables::modulatorAttackDecay + op] = (b[o + 3] & 0x0F) << 4 | (b[o + 6] & 0x0F);
        r[tables::modulatorSustainRelease + op] = (b[o + 4] & 0x0F) << 4 | (b[o + 7] & 0x0F);
    }
    r[tables::modulatorWaveform] = b[at + 2 + 2 * bnkOperatorSize];
    r[tables::carrierWaveform] = b[at + 3 + 2 * bnkOperatorSize];
    const bool flagSet = b[ops[0] + 12] != 0;
    const bool bothSound = variant == BnkVariant::hmi ? flagSet : !flagSet;
    r[tables::feedbackConnection] = (b[ops[0] + 2] & 0x07) << 1 | (bothSound ? 1 : 0);
    return r;
}

Bank readBnk(const Bytes& b) {
    if (b.size() < bnkHeaderSize) return refuse("BNK", "BNK bank cut short");
    const BnkVariant variant = b[0] == 0 && b[1] == 0 ? BnkVariant::hmi : BnkVariant::adlib;
    const size_t used = le16(b, 8);
    const size_t count = le16(b, 10);
    const size_t namesAt = le32(b, 12);
    const size_t dataAt = le32(b, 16);
    if (used > count) return refuse("BNK", "BNK bank: more in use than it holds");
    if (namesAt > b.size() || count * bnkNameRecordSize > b.size() - namesAt)
        return refuse("BNK", "BNK name list runs past the end");
    if (dataAt > b.size()) return refuse("BNK", "BNK data lies past the end");
    // Each name record has its data record; a file too short for them all
    // has lost its end, which is not the fault of the records it cut off.
    const size_t dataRecords = (b.size() - dataAt) / bnkDataRecordSize;
    const bool cutShort = dataRecords < count;
    Reader r;
    r.bank.format = "BNK";
    for (size_t i = 0; i < count; ++i) {
        const size_t at = namesAt + i * bnkNameRecordSize;
        // HMI keeps a drum's note in the flag, so every one of its records is in use.
        if (variant == BnkVariant::adlib && b[at + 2] == 0) continue;
        std::string name;
        if (!readName(b, at + 3, bnkNameSize, NameEnd::zero, name)) {
            r.skip("BNK bank: name of " + recordText(i) + " not terminated");
            continue;
        }
        const size_t index = le16(b, at);
        if (index >= dataRecords) {
            if (cutShort)
                return refuse("BNK", "BNK bank cut short: data for " + std::to_string(dataRecords) + " of its " +
                                         std::to_string(count) + " instruments");
            r.skip("BNK bank: " + recordText(i) + " points past the end");
            continue;
        }
        r.bank.instruments.push_back(
            fromRegisters(bnkRegisters(b, dataAt + index * bnkDataRecordSize, variant), name));
    }
    return r.done();
}

// WOPL operators come carrier first: 1 carrier, 2 modulator of the first
// voice, 3 and 4 those of the second. Each: 20, 40, 60, 80, E0.
Registers woplRegisters(const Bytes& b, size_t at) {
    Registers r{};
    const size_t carrier = at + woplOperatorsAt;
    const size_t modulator = carrier + woplOperatorSize;
    for (int32_t k = 0; k < 5; ++k) {
        r[tables::modulatorCharacter + 2 * k] = b[modulator + k];
        r[tables::carrierCharacter + 2 * k] = b[carrier + k];
    }
    r[tables::feedbackConnection] = b[at + 40];
    return r;
}

Bank readWopl(const Bytes& b) {
    if (b.size() < woplHeaderSize) return refuse("WOPL", "WOPL bank cut short");
    const int32_t version = static_cast<int32_t>(le16(b, 11));
    if (version < 1 || version > woplLatestVersion)
        return refuse("WOPL", "WOPL version " + std::to_string(version) + " is not known");
    const size_t banks = be16(b, 13) + be16(b, 15);
    if (banks == 0) return refuse("WOPL", "WOPL bank holds no instruments");
    const size_t recordSize = version >= 3 ? 66 : 62;
    const size_t instrumentsAt = woplHeaderSize + (version >= 2 ? banks * woplBankMetaSize : 0);
    const size_t count = banks * woplPerBank;
    if (instrumentsAt > b.size() || count * recordSize > b.size() - instrumentsAt)
        return refuse("WOPL", "WOPL bank: its counts run past the end");
    Reader r;
    r.bank.format = "WOPL";
    for (size_t i = 0; i < count; ++i) {
        const size_t at = instrumentsAt + i * recordSize;
        const uint8_t flags = b[at + 39];
        if ((flags & woplBlank) != 0) continue;  // an empty place in the bank
        std::string name;
        // A name of all 32 characters has no zero after it.
        readName(b, at, woplNameSize, NameEnd::zeroOrFull, name);
        BankInstrument instrument = fromRegisters(woplRegisters(b, at), name);
        if ((flags & woplFourOperators) != 0) addLoss(instrument.lost, "operators 3-4 dropped");
        else if ((flags & woplPseudoFourOperators) != 0) addLoss(instrument.lost, "second voice dropped");
        r.bank.instruments.push_back(std::move(instrument));
    }
    return r.done();
}

// After a first SBI record: a bank goes on with more records, a single
// instrument may carry a few bytes more. A damaged record (its marker gone)
// does not end the bank: a later record's marker, or a file of two or more
// whole records, still tells one.
bool moreSbiRecords(const Bytes& b) {
    for (size_t at = sbiRecordSize; at + sbiMarker.size() <= b.size(); at += sbiRecordSize)
        if (startsWith(b, sbiMarker, at) || startsWith(b, twoOpMarker, at)) return true;
    return b.size() >= 2 * sbiRecordSize && b.size() % sbiRecordSize == 0;
}

}  // namespace

FileKind classify(const Bytes& bytes) {
    if (startsWith(bytes, sbiMarker)) return moreSbiRecords(bytes) ? FileKind::bank : FileKind::sbi;
    if (startsWith(bytes, twoOpMarker) || startsWith(bytes, ibkMarker) || startsWith(bytes, op2Marker) ||
        startsWith(bytes, woplMarker) || startsWith(bytes, bnkSignature, bnkSignatureAt))
        return FileKind::bank;
    if (bytes.size() == tables::instrumentByteCount) return FileKind::ourInstrument;
    return FileKind::unknown;
}

Bank readBank(const Bytes& bytes) {
    if (startsWith(bytes, sbiMarker) || startsWith(bytes, twoOpMarker)) return readSbiBank(bytes);
    if (startsWith(bytes, ibkMarker)) return readIbk(bytes);
    if (startsWith(bytes, op2Marker)) return readOp2(bytes);
    if (startsWith(bytes, woplMarker)) return readWopl(bytes);
    if (startsWith(bytes, bnkSignature, bnkSignatureAt)) return readBnk(bytes);
    return refuse("", "not an instrument bank");
}

std::vector<uint8_t> sbiBankBytes(const std::vector<BankInstrument>& instruments) {
    Bytes bytes;
    for (const BankInstrument& instrument : instruments) {
        bytes.insert(bytes.end(), sbiMarker.begin(), sbiMarker.end());
        const size_t nameLength = std::min(instrument.name.size(), sbiNameSize - 1);
        for (size_t i = 0; i < sbiNameSize; ++i)
            bytes.push_back(i < nameLength ? static_cast<uint8_t>(instrument.name[i]) : 0);
        for (size_t i = 0; i < sbiRecordSize - sbiRegistersAt; ++i)
            bytes.push_back(i < instrument.values.size() ? static_cast<uint8_t>(instrument.values[i]) : 0);
    }
    return bytes;
}

}  // namespace banks
