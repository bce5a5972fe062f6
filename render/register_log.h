#pragma once
// A register log: the chip's register writes with the time of each, as VGM
// and DRO files hold them. No sound and no song: tracker-render records a
// render into one and plays one through the chip (render/log_render.h); the
// readers here take any bytes and either give a log that plays or a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "render/log_value.h"

namespace render {

// By the file name's extension, any case: .vgm, .vgz, .dro, .imf (also
// .wlf, the same format), .raw.
LogFormat logFormatOfName(const std::string& fileName);

// The options for a log of this name: its format, and an IMF's rate
// (`imfRate`, or 0 for the name's own: 700 for .wlf, else 560).
LogReadOptions logReadOptionsOf(const std::string& fileName, int32_t imfRate = 0);

// A VGM (also gzip-packed), a DRO or a RAW by its first bytes whatever the
// name; an IMF by its name. Only one OPL2's writes are kept: a VGM's
// YM3812, else its YM3526, else its YMF262's first register bank; a DRO's
// or RAW's first chip or bank. Everything the log cannot be played without
// is refused.
LogReadResult readRegisterLog(const std::vector<uint8_t>& bytes, RegisterLog& log,
                              const LogReadOptions& options = {});

// The writes from `from` on, each time's writes cut to those the chip's
// state after that time depends on: a write left out is one repeating the
// write before it, or one to a register written again at the same time
// with no write between that reads it (a key-on reads its operators' attack
// rate and key scale rate and the channel's pitch, a pitch write reads the
// note select bit); and of a run of writes repeated over and over at one
// moment, all runs after the third. The chip sounds the same from the next
// sample on, and a loop of a million writes in one sample costs, each time
// it repeats, what its registers are.
std::vector<LogWrite> collapsedWrites(const std::vector<LogWrite>& writes, size_t from);

// Gzip of `bytes` with zlib; for .vgz.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes);
// Unpacks a gzip stream (several members in a row as one, zero bytes after
// the last ignored as gzip ignores them); false with the reason when it is
// damaged or unpacks to more than maxLogBytes.
bool gunzipBytes(const std::vector<uint8_t>& packed, std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace render
