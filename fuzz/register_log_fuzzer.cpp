// Any bytes as a register log (VGM, gzip-packed VGM, DRO, RAW, and IMF when
// nothing else: as if named .imf, at a rate its first byte picks). A refused
// one must give a reason and leave the log as it was; an accepted one must be
// in time order and within its length and the length limit, with a clock a
// chip can have and instruments within the OPL2's values, and a VGM or DRO
// written again in its own format must read back to the same writes, length,
// loop and clock.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/dro_file.h"
#include "render/log_instruments.h"
#include "render/register_log.h"
#include "render/vgm_file.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_register_log: %s\n", what);
    std::abort();
}

constexpr int64_t untouched = -7;

void checkShape(const render::RegisterLog& log) {
    const int32_t units = log.unitsPerSecond;
    const bool imfUnits = std::find(render::imfRates.begin(), render::imfRates.end(), units) != render::imfRates.end();
    if (units != render::vgmUnitsPerSecond && units != render::droUnitsPerSecond &&
        units != render::pitUnitsPerSecond && !imfUnits)
        fail("units of no format");
    if (log.length < 0 || log.length > int64_t{render::maxLogSeconds} * log.unitsPerSecond)
        fail("length outside 0 and the limit");
    if (log.clock < render::minLogClock || log.clock > render::maxLogClock) fail("a clock no chip has");
    int64_t previous = 0;
    for (const render::LogWrite& w : log.writes) {
        if (w.time < previous) fail("writes out of time order");
        previous = w.time;
    }
    if (previous > log.length) fail("a write after the end");
    if (!log.loops()) return;
    if (log.loopTime >= log.length) fail("a loop of no length");
    if (log.loopWrite > log.writes.size()) fail("the loop's first write past the writes");
    if (log.loopWrite > 0 && log.writes[log.loopWrite - 1].time > log.loopTime)
        fail("a write before the loop after it");
    if (log.loopWrite < log.writes.size() && log.writes[log.loopWrite].time < log.loopTime)
        fail("a write of the loop before it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    render::RegisterLog log;
    log.length = untouched;
    const int32_t imfRate = render::imfRates[size == 0 ? 0 : data[0] % render::imfRates.size()];
    const render::LogReadResult result = render::readRegisterLog(bytes, log, {render::LogFormat::imf, imfRate});
    if (!result.ok) {
        if (result.reason.empty()) fail("refused without a reason");
        if (log.length != untouched || !log.writes.empty()) fail("a refused file changed the log");
        return 0;
    }
    checkShape(log);
    // Its instruments: each keyed at least once, within the OPL2's values,
    // every key-on counted; folded by sound, no more of them.
    size_t listedByValues = 0;
    for (const render::LogFold fold : {render::LogFold::byValues, render::LogFold::bySound}) {
        const render::LogInstrumentList list = render::logInstruments(log, fold);
        int64_t keys = list.keysLeftOut;
        for (const render::LogInstrument& instrument : list.instruments) {
            if (instrument.keys < 1 || instrument.name.empty()) fail("an instrument never keyed or without a name");
            if (instrument.values[tables::modulatorWaveform] > 3 || instrument.values[tables::carrierWaveform] > 3 ||
                instrument.values[tables::feedbackConnection] > 15)
                fail("an instrument beyond the OPL2's values");
            if (instrument.pitch.fnumber > 1023 || instrument.pitch.block > 7) fail("a pitch beyond the chip's");
            keys += instrument.keys;
        }
        if (keys != list.keys) fail("key-ons lost or counted twice");
        if (fold == render::LogFold::byValues) listedByValues = list.instruments.size();
        else if (list.instruments.size() > listedByValues) fail("folding by sound listed more instruments");
    }
    // Collapsed, each moment's writes leave every register as all of them do.
    const std::vector<render::LogWrite> collapsed = render::collapsedWrites(log.writes, 0);
    if (collapsed.size() > log.writes.size()) fail("collapsing added writes");
    std::array<int32_t, 256> all{}, kept{};
    all.fill(-1), kept.fill(-1);
    for (const render::LogWrite& w : log.writes) all[w.reg] = w.value;
    for (const render::LogWrite& w : collapsed) kept[w.reg] = w.value;
    if (all != kept) fail("collapsing changed what a register ends with");

    // IMF and RAW are only read.
    if (log.unitsPerSecond != render::vgmUnitsPerSecond && log.unitsPerSecond != render::droUnitsPerSecond) return 0;
    std::vector<uint8_t> again;
    render::RegisterLog reread;
    if (log.unitsPerSecond == render::droUnitsPerSecond) {
        std::string reason;
        if (!render::encodeDro(log, again, reason)) {
            // Only a log of more registers than a code map can name besides the delays.
            std::array<bool, 256> used{};
            size_t registers = 0;
            for (const render::LogWrite& w : log.writes)
                if (!used[w.reg]) used[w.reg] = true, ++registers;
            if (registers <= 126) fail("a DRO log cannot be written again");
            return 0;
        }
        if (!render::decodeDro(again, reread).ok) fail("a DRO written again is refused");
    } else {
        again = render::encodeVgm(log, {"track", "fuzz", "2026/01/01"});
        if (!render::decodeVgm(again, reread).ok) fail("a VGM written again is refused");
    }
    if (reread.writes != log.writes) fail("written again, the writes differ");
    if (reread.length != log.length) fail("written again, the length differs");
    if (reread.loopTime != log.loopTime || (log.loops() && reread.loopWrite != log.loopWrite))
        fail("written again, the loop differs");
    if (reread.clock != log.clock) fail("written again, the clock differs");
    if (!reread.notes.empty()) fail("written again, the log has something to skip");
    return 0;
}
