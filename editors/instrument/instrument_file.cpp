#include "editors/instrument/instrument_file.h"

#include "files/byte_file.h"
#include "shell/song.h"

namespace instreditor {

namespace {
constexpr size_t instrumentFileSize = std::tuple_size<tables::Instrument>::value;  // 11 bytes, nothing else

bool isBankSlot(int32_t slot) { return slot >= 1 && slot < song::instrumentSlots; }
}  // namespace

files::FileResult loadInstrumentFile(const std::string& fileName, int32_t slot) {
    if (!isBankSlot(slot)) return {false, "bad instrument slot " + std::to_string(slot)};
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
    files::ByteWriter file;
    for (const int32_t value : song::readInstrument(slot)) files::writeFileByte(file, value);
    return files::saveAtomically(fileName, file.bytes);
}

}  // namespace instreditor
