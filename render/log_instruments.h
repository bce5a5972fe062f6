#pragma once
// The instruments a register log plays: every distinct set of a channel's
// eleven instrument values as they stood when a note was keyed on, listed
// once in order of first use with how often it was keyed. What a driver
// changes for volume (the output levels) does not make another instrument.
#include <cstdint>
#include <string>
#include <vector>

#include "files/instrument_bank.h"
#include "render/register_log.h"
#include "shell/tables.h"

namespace render {

// What a key-on sounded as: a melodic voice, or one of the rhythm mode's.
enum class RhythmVoice : uint8_t { none, bassDrum, snareDrum, tomTom, cymbal, hiHat };

struct LogInstrument {
    tables::Instrument values{};  // at the loudest of its levels; waveforms 0..3, C0 without stereo bits
    RhythmVoice voice = RhythmVoice::none;
    int32_t channel = 0;    // of its first key-on
    int64_t firstTime = 0;  // of its first key-on, in the log's units
    int64_t keys = 0;       // key-ons that sounded it
    bool opl3Waveform = false;  // a waveform 4-7 was reduced to the OPL2's
    std::string name;       // "ch3 0:12.40"; a rhythm voice's ends in its mark: "ch7 0:01.00 SD"
};

std::vector<LogInstrument> logInstruments(const RegisterLog& log);

// As a bank the bank list shows and an SBI bank holds: the names, with the
// key counts when `withKeys` ("ch3 0:12.40 12x").
banks::Bank logInstrumentBank(const std::vector<LogInstrument>& instruments, const std::string& format,
                              bool withKeys);

}  // namespace render
