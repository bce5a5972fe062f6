#include "editors/instrument/instrument_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "files/byte_file.h"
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

bool isSbiName(const std::string& fileName) {
    constexpr std::string_view extension = ".sbi";
    if (fileName.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), fileName.end() - extension.size(),
                      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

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

bool hasSbiMarker(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= sbiMarker.size() && std::equal(sbiMarker.begin(), sbiMarker.end(), bytes.begin());
}

files::FileResult loadSbi(const std::string& fileName, int32_t slot) {
    files::ByteReader file;
    const files::FileResult read = files::readWholeFile(fileName, sbiFileSize, file);
    if (!read.ok) return read;
    if (!hasSbiMarker(file.bytes)) return {false, "not an SBI instrument"};
    // Some writers leave out the padding; the eleven values must be there.
    if (file.bytes.size() < sbiValuesStart + instrumentFileSize) return {false, "SBI instrument cut short"};
    file.position = sbiValuesStart;
    tables::Instrument values{};
    for (auto& v : values) v = files::readFileByte(file);
    song::writeInstrument(slot, values);  // whole, as below
    return {};
}

files::FileResult saveSbi(const std::string& fileName, int32_t slot) {
    files::ByteWriter file;
    for (const uint8_t byte : sbiMarker) files::writeFileByte(file, byte);
    const std::string name = sbiName(fileName);
    for (size_t i = 0; i < sbiNameSize; ++i)
        files::writeFileByte(file, i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    for (const int32_t value : song::readInstrument(slot)) files::writeFileByte(file, value);
    while (file.bytes.size() < sbiFileSize) files::writeFileByte(file, 0);
    return files::saveAtomically(fileName, file.bytes);
}

}  // namespace

files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot) {
    if (!isBankSlot(slot)) return {false, "bad instrument slot " + std::to_string(slot)};
    if (isSbiName(fileName)) return loadSbi(fileName, slot);
    files::ByteReader file;
    // A file that cannot be read leaves the instrument as it was; a short
    // one gives 0 for every missing value, and bytes past the eleventh are
    // never read.
    const files::FileResult read = files::readWholeFile(fileName, instrumentFileSize, file);
    if (!read.ok) return read;
    tables::Instrument values{};
    for (auto& v : values) v = files::readFileByte(file);
    // Whole, so a channel being programmed never gets half old, half new values.
    song::writeInstrument(slot, values);
    return {};
}

files::FileResult saveInstrumentFile(const std::string& fileName, int32_t slot) {
    if (!isBankSlot(slot)) return {false, "bad instrument slot " + std::to_string(slot)};
    if (isSbiName(fileName)) return saveSbi(fileName, slot);
    files::ByteWriter file;
    for (const int32_t value : song::readInstrument(slot)) files::writeFileByte(file, value);
    return files::saveAtomically(fileName, file.bytes);
}

}  // namespace instreditor
