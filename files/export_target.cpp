#include "files/export_target.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/byte_file.h"
#include "files/instrument_bank.h"
#include "files/log_signature.h"
#include "files/module_file.h"
#include "files/rad_import.h"

namespace files {

namespace {

// Enough for every reader's judgement: the module reader never reads past
// this, the others look at the first bytes only.
constexpr size_t headBytes = 65536;

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// An IMF has no signature: the log reader takes one by its name, so a name
// that says IMF, the link's own or its target's, counts.
bool namedImf(const std::string& path) {
    std::vector<std::string> names{path};
#ifndef _WIN32
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) names.push_back(target.string());
#endif
    for (const std::string& name : names) {
        const std::string lower = lowerCase(name);
        if (endsWith(lower, ".imf") || endsWith(lower, ".wlf")) return true;
    }
    return false;
}

// What the bytes are, as "a song"; "" for what no reader takes.
std::string kindOf(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {};
    const LogSignature log = logSignatureOf(bytes);
    if (log != LogSignature::none) return std::string("a ") + logFormatName(log) + " register log";
    if (radimport::isRad(bytes)) return "a RAD song";
    switch (banks::classify(bytes)) {
        case banks::FileKind::ourInstrument: return "an instrument";
        case banks::FileKind::sbi: return "an SBI instrument";
        case banks::FileKind::bank: return "an instrument bank";
        case banks::FileKind::unknown: break;
    }
    if (isModule(bytes)) return "a song";
    return {};
}

}  // namespace

std::string exportTargetRefusal(const std::string& path) {
    ByteReader head;
    if (!readWholeFile(path, headBytes, head).ok) return {};
    std::string kind = kindOf(head.bytes);
    if (kind.empty() && !head.bytes.empty() && namedImf(path)) kind = "an IMF register log";
    if (kind.empty()) return {};
    return "it is " + kind + "; an export never replaces one";
}

}  // namespace files
