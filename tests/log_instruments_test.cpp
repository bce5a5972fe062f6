// The instruments a register log keys on: listed once each in order of
// first use, volume changes folded into the loudest, OPL3 extras reduced,
// rhythm voices marked; as an SBI bank from tracker-render and as the
// bank list's entries from F4 in the instrument editor.
#include <atomic>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editors/instrument/instrument_editor.h"
#include "editors/desk/desk.h"
#include "editors/instrument/instrument_file.h"
#include "editors/pattern/main_screen.h"
#include "files/file_prompt.h"
#include "files/instrument_bank.h"
#include "fuzz/file_test_support.h"
#include "render/dro_file.h"
#include "render/log_instruments.h"
#include "render/register_log.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

#ifdef TRACKER_RENDER_PROGRAM
#include "render/options.h"
#include "render/program.h"
#endif

namespace {

#ifdef TRACKER_RENDER_PROGRAM
// tracker-render's signal flag, never raised here.
const std::atomic<bool> neverInterrupted{false};
#endif

using tables::Instrument;

// One channel's instrument written as a driver writes it.
void setInstrument(std::vector<render::LogWrite>& w, int64_t t, int32_t channel, const Instrument& v) {
    static constexpr std::array<uint8_t, 10> bases{0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3};
    const auto offset = static_cast<uint8_t>(tables::operatorOffset[channel]);
    for (size_t i = 0; i < bases.size(); ++i)
        w.push_back({t, static_cast<uint8_t>(bases[i] + offset), static_cast<uint8_t>(v[i])});
    w.push_back({t, static_cast<uint8_t>(0xC0 + channel), static_cast<uint8_t>(v[10])});
}

void key(std::vector<render::LogWrite>& w, int64_t t, int32_t channel, bool on) {
    w.push_back({t, static_cast<uint8_t>(0xA0 + channel), 0x98});
    w.push_back({t, static_cast<uint8_t>(0xB0 + channel), static_cast<uint8_t>(on ? 0x31 : 0x11)});
}

void level(std::vector<render::LogWrite>& w, int64_t t, int32_t channel, bool carrier, uint8_t value) {
    w.push_back({t, static_cast<uint8_t>(0x40 + tables::operatorOffset[channel] + (carrier ? 3 : 0)), value});
}

// FM, carrier at level 05.
constexpr Instrument pianoValues{0x21, 0x21, 0x10, 0x05, 0xF0, 0xF0, 0x44, 0x44, 0x00, 0x00, 0x06};
// Additive: both levels are volume.
constexpr Instrument organValues{0x01, 0x02, 0x20, 0x10, 0xF2, 0xF3, 0x34, 0x35, 0x01, 0x00, 0x01};
constexpr Instrument drumValues{0x00, 0x01, 0x0B, 0x00, 0xA8, 0xD6, 0x4C, 0x4F, 0x00, 0x00, 0x00};
constexpr Instrument hatValues{0x0C, 0x12, 0x04, 0x06, 0xF8, 0xF7, 0x58, 0x68, 0x00, 0x00, 0x00};

// In milliseconds. Each instrument's values as the key-ons below set them.
render::RegisterLog fixtureLog() {
    std::vector<render::LogWrite> w;
    setInstrument(w, 0, 0, pianoValues);
    key(w, 0, 0, true);
    key(w, 100, 0, true);  // written again while held: no new key-on
    key(w, 200, 0, false);
    level(w, 200, 0, true, 0x00);  // louder: the same instrument
    key(w, 300, 0, true);
    key(w, 400, 0, false);

    setInstrument(w, 12400, 1, organValues);
    key(w, 12400, 1, true);
    key(w, 12450, 1, false);
    level(w, 12450, 1, false, 0x08);  // additive: the modulator's level is volume too
    level(w, 12450, 1, true, 0x18);
    key(w, 12500, 1, true);

    level(w, 13000, 0, false, 0x11);  // FM: the modulator's level is timbre
    key(w, 13000, 0, true);

    Instrument quiet = pianoValues;
    quiet[tables::carrierLevel] = 0x3F;
    setInstrument(w, 14000, 2, quiet);
    key(w, 14000, 2, true);

    Instrument opl3 = pianoValues;
    opl3[tables::carrierWaveform] = 0x06;          // an OPL3 waveform: 2 on the OPL2
    opl3[tables::feedbackConnection] = 0x30 | 0x0A;  // stereo bits
    setInstrument(w, 15000, 3, opl3);
    key(w, 15000, 3, true);
    Instrument reduced = opl3;
    reduced[tables::carrierWaveform] = 0x02;
    reduced[tables::feedbackConnection] = 0x0A;
    setInstrument(w, 15500, 4, reduced);
    key(w, 15500, 4, true);

    setInstrument(w, 16000, 6, drumValues);
    setInstrument(w, 16000, 7, hatValues);
    w.push_back({16000, 0xBD, 0x30});  // rhythm mode, bass drum
    w.push_back({16100, 0xBD, 0x31});  // the hi-hat joins; the drum is held
    w.push_back({16200, 0xBD, 0x20});
    Instrument otherSnare = hatValues;  // only the carrier (the snare's operator) changes
    otherSnare[tables::carrierAttackDecay] = 0x11;
    setInstrument(w, 16300, 7, otherSnare);
    w.push_back({16300, 0xBD, 0x31});
    w.push_back({16400, 0xBD, 0x00});
    w.push_back({16500, 0xBD, 0x11});  // drum bits without the rhythm mode: nothing

    render::RegisterLog log;
    log.unitsPerSecond = 1000;
    log.writes = w;
    log.length = 17000;
    // An OPL3's log: waveforms 4-7 are its own.
    log.waveformSelect = render::WaveformSelect::always;
    return log;
}

struct Expected {
    const char* name;
    Instrument values;
    int64_t keys;
    render::RhythmVoice voice;
};

std::vector<Expected> fixtureInstruments() {
    Instrument piano = pianoValues;
    piano[tables::carrierLevel] = 0x00;
    Instrument organ = organValues;
    organ[tables::modulatorLevel] = 0x08;
    Instrument timbre = piano;
    timbre[tables::modulatorLevel] = 0x11;
    Instrument opl3 = pianoValues;
    opl3[tables::carrierWaveform] = 0x02;
    opl3[tables::feedbackConnection] = 0x0A;
    return {
        {"ch0 0:00.00", piano, 3, render::RhythmVoice::none},
        {"ch1 0:12.40", organ, 2, render::RhythmVoice::none},
        {"ch0 0:13.00", timbre, 1, render::RhythmVoice::none},
        {"ch3 0:15.00", opl3, 2, render::RhythmVoice::none},
        {"ch6 0:16.00 BD", drumValues, 2, render::RhythmVoice::bassDrum},
        {"ch7 0:16.10 HH", hatValues, 2, render::RhythmVoice::hiHat},
    };
}

TEST(LogInstruments, EachInstrumentTheKeyOnsSetIsListedOnceAtItsLoudest) {
    const render::LogInstrumentList list = render::logInstruments(fixtureLog());
    const std::vector<render::LogInstrument>& listed = list.instruments;
    const std::vector<Expected> expected = fixtureInstruments();
    EXPECT_EQ(list.keys, 12);
    EXPECT_EQ(list.keysLeftOut, 0);
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].values, expected[i].values);
        EXPECT_EQ(listed[i].keys, expected[i].keys);
        EXPECT_EQ(listed[i].voice, expected[i].voice);
        EXPECT_EQ(listed[i].opl3Waveform, i == 3);
    }
}

TEST(LogInstruments, NamesGiveMinutesSecondsAndHundredthsInAnyUnits) {
    struct Case {
        int32_t units;
        int64_t time;
        const char* name;
    };
    const Case cases[] = {{1000, 754321, "ch2 12:34.32"}, {44100, 44100 * 61 + 441 * 7, "ch2 1:01.07"},
                          {560, 559, "ch2 0:00.99"}, {1193180, int64_t{1193180} * 3600 - 1, "ch2 59:59.99"}};
    for (const Case& c : cases) {
        render::RegisterLog log;
        log.unitsPerSecond = c.units;
        log.writes = {{c.time, 0xB2, 0x20}};
        log.length = c.time;
        const auto listed = render::logInstruments(log).instruments;
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, c.name);
    }
}

TEST(LogInstruments, AnSbiBankOfThemReadsBackWithTheirNames) {
    const auto list = render::logInstruments(fixtureLog());
    const auto& listed = list.instruments;
    const banks::Bank bank = render::logInstrumentBank(list, "SBI", false);
    const std::vector<uint8_t> bytes = banks::sbiBankBytes(bank.instruments);
    EXPECT_EQ(bytes.size(), 52u * listed.size());
    EXPECT_EQ(banks::classify(bytes), banks::FileKind::bank);
    const banks::Bank read = banks::readBank(bytes);
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.format, "SBI");
    ASSERT_EQ(read.instruments.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(read.instruments[i].name, listed[i].name);
        EXPECT_EQ(read.instruments[i].values, listed[i].values);
    }
    // A log that keys nothing on is no bank.
    EXPECT_FALSE(render::logInstrumentBank({}, "VGM log", true).ok());
}

// Only what the log's chip plays of E0-F5 counts: an OPL2 reads bits 0-1
// (0x44 is the sine, nothing lost), a YMF262 bits 0-2 (4-7 are reduced and
// marked), a YM3526 none.
TEST(LogInstruments, AWaveformCountsAsTheLogsChipPlaysIt) {
    struct Case {
        render::WaveformSelect chip;
        uint8_t written;
        int32_t listed;
        bool lost;
    };
    const Case cases[] = {
        {render::WaveformSelect::byRegister, 0x44, 0x00, false}, {render::WaveformSelect::byRegister, 0x07, 0x03, false},
        {render::WaveformSelect::always, 0x44, 0x00, true},      {render::WaveformSelect::always, 0x06, 0x02, true},
        {render::WaveformSelect::always, 0x03, 0x03, false},     {render::WaveformSelect::never, 0x03, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.chip)) + " " + std::to_string(c.written));
        Instrument values = pianoValues;
        values[tables::modulatorWaveform] = c.written;
        std::vector<render::LogWrite> w;
        setInstrument(w, 0, 6, values);
        key(w, 0, 6, true);
        key(w, 10, 6, false);
        values[tables::modulatorWaveform] = c.listed;  // the same sound: no other instrument
        setInstrument(w, 20, 6, values);
        key(w, 20, 6, true);
        render::RegisterLog log;
        log.unitsPerSecond = 1000;
        log.writes = w;
        log.length = 30;
        log.waveformSelect = c.chip;
        const auto listed = render::logInstruments(log).instruments;
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].values[tables::modulatorWaveform], c.listed);
        EXPECT_EQ(listed[0].opl3Waveform, c.lost);
        EXPECT_EQ(render::logInstrumentBank({listed}, "DRO log", true).instruments[0].lost,
                  c.lost ? "OPL3 waveform" : "");
    }
}

// The capture as it comes: a DRO marked one OPL2 that writes 0x44 to F0.
TEST(LogInstruments, AnOpl2CapturesHighWaveformBitsLoseNothing) {
    std::vector<uint8_t> dro{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                             0 /* one OPL2 */, 0, 0, 0x80, 0x81, 3, 0xF0, 0xA6, 0xB6};
    for (const uint8_t b : {0, 0x44, 1, 0x98, 2, 0x31}) dro.push_back(b);
    dro.push_back(0x80);
    dro.push_back(0);
    render::RegisterLog log;
    const render::LogReadResult read = render::readRegisterLog(dro, log);
    ASSERT_TRUE(read.ok) << read.reason;
    const banks::Bank bank = render::logInstrumentBank(render::logInstruments(log), "DRO log", true);
    ASSERT_EQ(bank.instruments.size(), 1u);
    EXPECT_EQ(bank.instruments[0].values[tables::modulatorWaveform], 0);
    EXPECT_EQ(bank.instruments[0].lost, "");
}

// Folded by sound, values that differ only in the modulator's level are
// one instrument at its lowest attenuation; by values (a bank file) they
// stay two, as the modulator's level in FM is timbre.
TEST(LogInstruments, FoldedBySoundTheModulatorsLevelMakesNoOtherInstrument) {
    const auto byValues = render::logInstruments(fixtureLog(), render::LogFold::byValues).instruments;
    const auto bySound = render::logInstruments(fixtureLog(), render::LogFold::bySound).instruments;
    std::vector<Expected> expected = fixtureInstruments();
    ASSERT_EQ(byValues.size(), expected.size());
    expected.erase(expected.begin() + 2);  // ch0 0:13.00 differed from ch0 0:00.00 in the modulator's level only
    expected[0].keys = 4;
    ASSERT_EQ(bySound.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(bySound[i].name, expected[i].name);
        EXPECT_EQ(bySound[i].values, expected[i].values);
        EXPECT_EQ(bySound[i].keys, expected[i].keys);
    }
}

// Each instrument carries the pitch it was keyed at most (of equals, the
// first), for an audition that sounds as the log played it; folded, the
// counts of the instruments it folds add up.
TEST(LogInstruments, EachCarriesThePitchItWasKeyedAtMost) {
    using render::LogPitch;
    std::vector<render::LogWrite> w;
    int64_t t = 0;
    const auto play = [&](uint8_t modulatorLevel, LogPitch pitch, int32_t times) {
        for (int32_t i = 0; i < times; ++i, t += 10) {
            level(w, t, 0, false, modulatorLevel);
            w.push_back({t, 0xA0, static_cast<uint8_t>(pitch.fnumber & 0xFF)});
            w.push_back({t, 0xB0, static_cast<uint8_t>(0x20 | pitch.block << 2 | pitch.fnumber >> 8)});
            w.push_back({t + 5, 0xB0, 0x00});
        }
    };
    setInstrument(w, 0, 0, pianoValues);
    const LogPitch low{0x157, 3}, high{0x2AE, 5}, other{0x16B, 4};
    play(0x10, low, 1);
    play(0x10, high, 2);
    play(0x10, low, 1);   // low and high twice each: the first played wins
    play(0x12, other, 3);  // a brighter modulator: another instrument by values
    render::RegisterLog log;
    log.unitsPerSecond = 1000;
    log.writes = w;
    log.length = t;
    const auto byValues = render::logInstruments(log).instruments;
    ASSERT_EQ(byValues.size(), 2u);
    EXPECT_EQ(byValues[0].pitch, low);
    EXPECT_EQ(byValues[1].pitch, other);
    const auto bySound = render::logInstruments(log, render::LogFold::bySound).instruments;
    ASSERT_EQ(bySound.size(), 1u);
    EXPECT_EQ(bySound[0].keys, 7);
    EXPECT_EQ(bySound[0].pitch, other);
    EXPECT_EQ(bySound[0].values[tables::modulatorLevel], 0x10);
}

// Past the cap the instruments are counted by their key-ons, not kept.
TEST(LogInstruments, PastTheCapKeyOnsAreCountedNotKept) {
    std::vector<render::LogWrite> w;
    for (int32_t i = 0; i < 5; ++i) {
        Instrument values = pianoValues;
        values[tables::carrierAttackDecay] = 0x10 + i;
        setInstrument(w, i * 100, 0, values);
        for (int32_t k = 0; k <= i; ++k) {
            key(w, i * 100 + k * 10, 0, true);
            key(w, i * 100 + k * 10 + 5, 0, false);
        }
    }
    render::RegisterLog log;
    log.unitsPerSecond = 1000;
    log.writes = w;
    log.length = 500;
    const render::LogInstrumentList list = render::logInstruments(log, render::LogFold::byValues, 3);
    ASSERT_EQ(list.instruments.size(), 3u);
    EXPECT_EQ(list.instruments[2].name, "ch0 0:00.20");
    EXPECT_EQ(list.instruments[2].keys, 3);
    EXPECT_EQ(list.keys, 15);
    EXPECT_EQ(list.keysLeftOut, 4 + 5);
}

// The cap is what the bank readers take: a bank of that many reads back.
TEST(LogInstruments, AsManyAsTheCapMakeABankTheReaderOpens) {
    render::LogInstrumentList list;
    list.instruments.resize(render::maxLogInstruments);
    for (render::LogInstrument& instrument : list.instruments) instrument.name = "ch8 59:59.99 CY";
    const std::vector<uint8_t> bytes =
        banks::sbiBankBytes(render::logInstrumentBank(list, "SBI", false).instruments);
    EXPECT_LE(bytes.size(), banks::maxBankBytes);
    const banks::Bank read = banks::readBank(bytes);
    ASSERT_TRUE(read.ok()) << read.reason;
    EXPECT_EQ(read.instruments.size(), render::maxLogInstruments);
}

std::vector<uint8_t> fixtureDro() {
    std::vector<uint8_t> bytes;
    std::string reason;
    EXPECT_TRUE(render::encodeDro(fixtureLog(), bytes, reason)) << reason;
    return bytes;
}

class LogInstrumentsEditorTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 0;  // names come from the fake dialog
        mainscreen::redrawAll();
    }
    void TearDown() override {
        files::fileNameMode = 1;
        TrackerTest::TearDown();
    }
    filetest::TempFolder folder{::testing::TempDir()};
};

// F4 in the instrument editor opens a log as a bank: its instruments with
// their key counts; Enter takes one.
TEST_F(LogInstrumentsEditorTest, F4OnALogListsItsInstrumentsAndEnterTakesOne) {
    const std::string path = folder.file("capture.dro");
    filetest::writeBytes(path, fixtureDro());
    platform.dialogAnswers = {path};
    for (const int32_t k : {keys::f4, keys::down, keys::enter, keys::f2}) platform.key(k);
    std::string title, first, second;
    platform.beforeKey = [&](int32_t index) {
        if (index != 1) return;  // the list is open before the first Down
        title = textAt(6, 9, 26);
        first = textAt(6, 12, 26);
        second = textAt(6, 13, 26);
    };
    instreditor::runInstrumentEditor();
    EXPECT_EQ(title, "DRO log bank: capture.dro ");
    EXPECT_EQ(first, "001 ch0 0:00.00 3x        ");
    EXPECT_EQ(second, "002 ch1 0:12.40 2x        ");
    EXPECT_EQ(song::readInstrument(desk::doc(), 1), fixtureInstruments()[1].values);
}

// Eleven bytes are an instrument of ours even when they start as a VGZ
// or a DRO does; only what is no instrument or bank is read as a log.
TEST_F(LogInstrumentsEditorTest, AnInstrumentThatStartsLikeALogIsStillAnInstrument) {
    const std::vector<std::vector<uint8_t>> files{{0x1F, 0x8B, 0x1F, 0x8B, 0x20, 0x05, 0x05, 0x4C, 0xFF, 0x20, 0x05},
                                                  {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0x03, 0x02, 0x01}};
    for (const auto& bytes : files) {
        const std::string path = folder.file("odd.ins");
        filetest::writeBytes(path, bytes);
        banks::Bank bank;
        ASSERT_TRUE(instreditor::loadInstrumentFile(path, 4, &bank).ok);
        EXPECT_TRUE(bank.instruments.empty());
        tables::Instrument expected{};
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = bytes[i];
        EXPECT_EQ(song::readInstrument(desk::doc(), 4), expected);
    }
}

#ifdef TRACKER_RENDER_PROGRAM
int runRender(const std::vector<std::string>& args, std::string& printed) {
    const render::CommandLine line = render::parseCommandLine(args);
    if (line.action != render::Action::render) {
        printed = line.error;
        return render::exitUsage;
    }
    std::FILE* messages = std::tmpfile();
    const int status = render::runRender(line.options, messages, false, neverInterrupted);
    std::rewind(messages);
    printed.clear();
    for (int c = std::fgetc(messages); c != EOF; c = std::fgetc(messages)) printed += static_cast<char>(c);
    std::fclose(messages);
    return status;
}

TEST(LogInstrumentsProgram, InstrumentsOptionWritesTheBankTheBankReaderOpens) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string dro = folder.file("capture.dro");
    const std::string sb = folder.file("capture.sb");
    filetest::writeBytes(dro, fixtureDro());
    std::string printed;
    ASSERT_EQ(runRender({dro, "--instruments", sb}, printed), render::exitWritten) << printed;
    EXPECT_EQ(printed, "tracker-render: wrote " + sb + " (6 instruments from 12 key-ons)\n");
    const banks::Bank bank = banks::readBank(filetest::readBytes(sb));
    ASSERT_TRUE(bank.ok()) << bank.reason;
    const std::vector<Expected> expected = fixtureInstruments();
    ASSERT_EQ(bank.instruments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bank.instruments[i].name, expected[i].name);
        EXPECT_EQ(bank.instruments[i].values, expected[i].values);
    }

    // Only for a log, and only the bank.
    EXPECT_EQ(runRender({dro, "--instruments", sb, "-o", folder.file("x.wav")}, printed), render::exitUsage);
    const std::string silent = folder.file("silent.dro");
    render::RegisterLog none;
    none.unitsPerSecond = 1000;
    none.writes = {{0, 0x20, 1}};
    none.length = 10;
    std::vector<uint8_t> noneBytes;
    std::string reason;
    ASSERT_TRUE(render::encodeDro(none, noneBytes, reason));
    filetest::writeBytes(silent, noneBytes);
    EXPECT_EQ(runRender({silent, "--instruments", folder.file("none.sb")}, printed), render::exitFileFailed);
    EXPECT_NE(printed.find("keys no note on"), std::string::npos) << printed;
}
#endif

}  // namespace
