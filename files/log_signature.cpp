/*
 * Tells register logs apart by comparing a file's opening bytes with four fixed signatures, and
 * gives each kind a short name for messages.
 */
#include "files/log_signature.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace files {

namespace {

constexpr std::string_view vgmMagic = "Vgm ";
constexpr std::string_view droMagic = "DBRAWOPL";
constexpr std::string_view rawMagic = "RAWADATA";
constexpr std::array<uint8_t, 2> gzipMagic{0x1F, 0x8B};

// The size test comes first because std::equal reads as many bytes as magic has and would run past
// a shorter file.
bool startsWith(const std::vector<uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(), [](char m, uint8_t b) {
               return static_cast<uint8_t>(m) == b;
           });
}

}  // namespace

// The four signatures differ in their first byte, so at most one matches and the order of the
// tests is free.
LogSignature logSignatureOf(const std::vector<uint8_t>& bytes) {
    if (startsWith(bytes, vgmMagic)) return LogSignature::vgm;
    if (startsWith(bytes, droMagic)) return LogSignature::dro;
    if (startsWith(bytes, rawMagic)) return LogSignature::raw;
    if (bytes.size() >= gzipMagic.size() && std::equal(gzipMagic.begin(), gzipMagic.end(), bytes.begin()))
        return LogSignature::gzip;
    return LogSignature::none;
}

// Returns string literals, so the pointer stays valid and nobody frees it.
const char* logFormatName(LogSignature signature) {
    switch (signature) {
        case LogSignature::vgm: return "VGM";
        case LogSignature::gzip: return "VGZ";
        case LogSignature::dro: return "DRO";
        case LogSignature::raw: return "RAW";
        case LogSignature::none: break;
    }
    return "";
}

}  // namespace files
