#pragma once
// The instruments a register log plays: every distinct set of a channel's
// eleven instrument values as they stood when a note was keyed on, listed
// once in order of first use with how often it was keyed and at which pitch
// most. What a driver changes for volume (the output levels) does not make
// another instrument.
//
//   const LogInstrumentList list = logInstruments(log, LogFold::bySound);
//   const banks::Bank bank = logInstrumentBank(list, "DRO log", true);
//   // bank.instruments[i] is list.instruments[i]; audition it with
//   // sound::noteOn(voices, channel, list.instruments[i].pitch.fnumber,
//   //               list.instruments[i].pitch.block, ...)
#include <cstdint>
#include <string>
#include <vector>

#include "files/instrument_bank.h"
#include "render/register_log.h"
#include "shell/tables.h"

namespace render {

// At most what a bank the bank readers open holds: a log of a million
// distinct key-ons is listed in bounded memory and time.
constexpr size_t maxLogInstruments = banks::maxSbiBankInstruments;

// What a key-on sounded as: a melodic voice, or one of the rhythm mode's.
enum class RhythmVoice : uint8_t { none, bassDrum, snareDrum, tomTom, cymbal, hiHat };

// A pitch as the chip holds it: A0-A8 and B0-B8 bits 0-1 the F-number,
// B0-B8 bits 2-4 the block (the octave).
struct LogPitch {
    int32_t fnumber = 0;  // 0..1023
    int32_t block = 0;    // 0..7
    bool operator==(const LogPitch& o) const { return fnumber == o.fnumber && block == o.block; }
};

struct LogInstrument {
    tables::Instrument values{};  // at the loudest of its levels; waveforms 0..3, C0 without stereo bits
    RhythmVoice voice = RhythmVoice::none;
    int32_t channel = 0;    // of its first key-on
    int64_t firstTime = 0;  // of its first key-on, in the log's units
    int64_t keys = 0;       // key-ons that sounded it
    LogPitch pitch;         // the one it was keyed at most; of equals, the first
    bool opl3Waveform = false;  // an OPL3 log's waveform 4-7 was reduced to the OPL2's
    std::string name;       // "ch3 0:12.40"; a rhythm voice's ends in its mark: "ch7 0:01.00 SD"
};

// Which values make another instrument.
enum class LogFold {
    // All but the levels a driver sets for volume: the carrier's, and in
    // additive connection the modulator's. What a bank file of the log holds.
    byValues,
    // The modulator's level aside too, listed at its lowest attenuation as
    // the volume levels are: drivers that scale it with the velocity give
    // one sound many sets of values. What the bank list offers.
    bySound,
};

struct LogInstrumentList {
    std::vector<LogInstrument> instruments;  // at most `cap`, in order of first use
    int64_t keys = 0;         // every key-on of the log
    // Key-ons of instruments past the cap: counted, not told apart, which
    // would take memory without bound.
    int64_t keysLeftOut = 0;
};

LogInstrumentList logInstruments(const RegisterLog& log, LogFold fold = LogFold::byValues,
                                 size_t cap = maxLogInstruments);

// As a bank the bank list shows and an SBI bank holds: the names, with the
// key counts when `withKeys` ("ch3 0:12.40 12x").
banks::Bank logInstrumentBank(const LogInstrumentList& list, const std::string& format, bool withKeys);

}  // namespace render
