#include "editors/instrument/instrument_file.h"
#include "editors/desk/desk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "files/byte_file.h"
#include "files/log_signature.h"
#include "render/log_instruments.h"
#include "render/register_log.h"
#include "shell/song.h"

namespace instreditor {

namespace {
constexpr size_t instrumentFileSize = std::tuple_size<tables::Instrument>::value;  // 11 bytes, nothing else

// SBI:  0 "SBI" 1A   4 name, 32 bytes, zero-terminated   36 16 register bytes
constexpr std::array<uint8_t, 4> sbiMarker{'S', 'B', 'I', 0x1A};
constexpr size_t sbiNameSize = 32;
constexpr size_t sbiRegisterBytes = 16;
constexpr size_t sbiValuesStart = sbiMarker.size() + sbiNameSize;
constexpr size_t sbiFileSize = sbiValuesStart + sbiRegisterBytes;  // 52
static_assert(instrumentFileSize <= sbiRegisterBytes, "our values fit the SBI register bytes");

bool isBankSlot(int32_t slot) { return slot >= 1 && slot < song::instrumentSlots; }

bool endsWith(const std::string& fileName, std::string_view extension) {
    if (fileName.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), fileName.end() - extension.size(),
                      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

bool isSbiName(const std::string& fileName) { return endsWith(fileName, ".sbi"); }

// The file name without its folder and extension: the name an SBI file carries.
std::string sbiName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(files::folderSeparators);
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    // Room for the terminating zero; a cut never splits a UTF-8 character.
    size_t length = std::min(base.size(), sbiNameSize - 1);
    while (length > 0 && length < base.size() && (static_cast<uint8_t>(base[length]) & 0xC0) == 0x80) --length;
    base.resize(length);
    return base;
}

// Some writers leave out the SBI padding; the eleven values must be there.
// Bytes after the record are no instrument of their own (a bank would have
// its next record's marker there), but they may be a damaged one: say so.
files::FileResult loadSbi(const std::vector<uint8_t>& bytes, int32_t slot) {
    if (bytes.size() < sbiValuesStart + instrumentFileSize) return {false, "SBI instrument cut short"};
    tables::Instrument values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = bytes[sbiValuesStart + i];
    song::writeInstrument(desk::doc(), slot, values);  // whole, as below
    files::FileResult loaded;
    if (bytes.size() > sbiFileSize)
        loaded.notice = "Loaded the SBI instrument; " + std::to_string(bytes.size() - sbiFileSize) +
                        " bytes after it left out";
    return loaded;
}

// A register log's instruments, offered as a bank; the list shows how
// often each was keyed.
files::FileResult loadLogInstruments(const std::vector<uint8_t>& bytes, files::LogSignature signature,
                                     const std::string& fileName, banks::Bank* bank) {
    render::RegisterLog log;
    const render::LogReadResult read = render::readRegisterLog(bytes, log, render::logReadOptionsOf(fileName));
    if (!read.ok) return {false, read.reason};
    if (bank == nullptr) return {false, "a register log: open it in the instrument editor"};
    const std::string format = signature == files::LogSignature::none ? "IMF" : files::logFormatName(signature);
    banks::Bank listed = render::logInstrumentBank(render::logInstruments(log), format + " log", true);
    if (!listed.ok()) return {false, listed.reason};
    *bank = std::move(listed);
    return {};
}

files::FileResult saveSbi(const std::string& fileName, int32_t slot) {
    files::ByteWriter file;
    for (const uint8_t byte : sbiMarker) files::writeFileByte(file, byte);
    const std::string name = sbiName(fileName);
    for (size_t i = 0; i < sbiNameSize; ++i)
        files::writeFileByte(file, i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    for (const int32_t value : song::readInstrument(desk::doc(), slot)) files::writeFileByte(file, value);
    while (file.bytes.size() < sbiFileSize) files::writeFileByte(file, 0);
    return files::saveAtomically(fileName, file.bytes);
}

}  // namespace

files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot, banks::Bank* bank) {
    if (!isBankSlot(slot)) return {false, "bad instrument slot " + std::to_string(slot)};
    files::ByteReader file;
    // One byte more than a bank or a log may have tells a file that is too large.
    const size_t largest = std::max(banks::maxBankBytes, render::maxLogBytes);
    const files::FileResult read = files::readWholeFile(fileName, largest + 1, file);
    if (!read.ok) return read;
    // Only what is no instrument or bank is taken for a log: eleven bytes
    // are an instrument even when they start as a log does.
    const banks::FileKind kind = banks::classify(file.bytes);
    const files::LogSignature signature = files::logSignatureOf(file.bytes);
    const bool log =
        signature != files::LogSignature::none || render::logFormatOfName(fileName) == render::LogFormat::imf;
    if (kind == banks::FileKind::unknown && log) return loadLogInstruments(file.bytes, signature, fileName, bank);
    if (file.bytes.size() > banks::maxBankBytes) return {false, "too large for an instrument file"};
    switch (kind) {
        case banks::FileKind::ourInstrument: {
            tables::Instrument values{};
            for (size_t i = 0; i < values.size(); ++i) values[i] = file.bytes[i];
            // Whole, so a channel being programmed never gets half old, half new values.
            song::writeInstrument(desk::doc(), slot, values);
            return {};
        }
        case banks::FileKind::sbi: return loadSbi(file.bytes, slot);
        case banks::FileKind::bank: {
            banks::Bank read = banks::readBank(file.bytes);
            if (!read.ok()) return {false, read.reason};
            if (bank == nullptr) return {false, "a bank: open it in the instrument editor"};
            *bank = std::move(read);
            return {};
        }
        case banks::FileKind::unknown: break;
    }
    return {false, "neither an instrument, SBI nor a bank file"};
}

bool isInstrumentFileName(const std::string& fileName) {
    constexpr std::array<std::string_view, 7> extensions{".ins", ".sbi", ".ibk", ".op2", ".bnk", ".wopl", ".sb"};
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view e) { return endsWith(fileName, e); });
}

files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot) {
    if (!isBankSlot(slot)) return {false, "bad instrument slot " + std::to_string(slot)};
    if (isSbiName(fileName)) return saveSbi(fileName, slot);
    files::ByteWriter file;
    for (const int32_t value : song::readInstrument(desk::doc(), slot)) files::writeFileByte(file, value);
    return files::saveAtomically(fileName, file.bytes);
}

}  // namespace instreditor
