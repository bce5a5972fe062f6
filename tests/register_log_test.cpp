// VGM and DRO: a song's register writes written out tick for tick, and
// register logs read back and played through the chip. Built with the
// renderer, also for Windows.
#ifdef TRACKER_RENDERER

#include <atomic>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sndfile.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "editors/desk/desk.h"
#include "fuzz/file_test_support.h"
#include "render/dro_file.h"
#include "render/log_render.h"
#include "render/options.h"
#include "render/program.h"
#include "render/register_log.h"
#include "render/render.h"
#include "render/vgm_file.h"
#include "shell/song.h"
#include "tests/support/test_env.h"

namespace {

// tracker-render's signal flag, never raised here.
const std::atomic<bool> neverInterrupted{false};

using filetest::Bytes;

constexpr int32_t leadingTicks = 5;  // effect ticks of the start speed before row 0
constexpr int32_t rows = song::rowsPerTrack;
constexpr int64_t samplesPerTick = 882;
constexpr int64_t msPerTick = 20;

int32_t trackOf(int32_t position, int32_t channel) { return 1 + position * song::channelCount + channel; }

void setEffect(int32_t position, int32_t channel, int32_t row, int32_t effect, int32_t param) {
    const int32_t track = trackOf(position, channel);
    song::TrackRow r = song::readTrackRow(desk::doc().song, track, row);
    r.effect = effect;
    r.param = param;
    song::writeTrackRow(desk::doc().song, track, row, r);
}

enum class SongEnd { repeats, stops };

// Two positions at speed 1 (a tick a row), a note every eight rows on each
// channel with two instruments (one with waveforms, enabled at start). It
// either jumps back to position 1 at its last row, so position 1 repeats
// from tick 5 + 64, or stops with F00 on row 40 of position 1.
void makeSong(SongEnd end) {
    song::writeInstrument(desk::doc(), 1, {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x44, 0x44, 0, 0, 0x00});
    song::writeInstrument(desk::doc(), 2, {0x22, 0x21, 0x20, 0x04, 0xA4, 0xC3, 0x35, 0x46, 1, 2, 0x06});
    desk::doc().song.songLength.store(2);
    for (int32_t p = 0; p < 2; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = trackOf(p, c);
            desk::doc().song.orderTable[song::orderIndex(c, p)].store(track);
            for (int32_t r = c % 8; r < rows; r += 8)
                song::writeTrackRow(desk::doc().song, track, r, {(r + c + p) % 12, 3 + c % 3, 1 + (r / 8 + c) % 2, 0, 0});
        }
    setEffect(0, 0, 0, 0xF, 1);
    if (end == SongEnd::repeats) setEffect(1, 0, 63, 0xB, 1);
    else setEffect(1, 8, 40, 0xF, 0);
}

constexpr int64_t repeatTick = leadingTicks + rows;       // position 1, row 0
constexpr int64_t repeatEndTick = leadingTicks + 2 * rows; // the jump lands there again

struct Write {
    int64_t time;
    int32_t reg, value;
    bool operator==(const Write& o) const { return time == o.time && reg == o.reg && value == o.value; }
};

void PrintTo(const Write& w, std::ostream* os) { *os << "{" << w.time << ", " << w.reg << ", " << w.value << "}"; }

// What renderSong sends to its chip, in ticks.
std::vector<Write> renderWrites(const render::Request& request, render::Result& result) {
    std::vector<Write> writes;
    result = render::renderSong(desk::doc().song, request, [](const int16_t*, int32_t) { return true; }, {},
        [&](int64_t tick, int32_t reg, int32_t value) { writes.push_back({tick, reg, value}); });
    return writes;
}

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A VGM's data as this test reads it: YM3812 writes at their sample, and
// where the loop offset points.
struct VgmData {
    std::vector<Write> writes;
    int64_t samples = 0;
    int64_t loopSample = -1;
    size_t loopWrite = 0;
};

VgmData parseVgm(const Bytes& b) {
    VgmData d;
    size_t at = 0x34 + le32(b, 0x34);
    const size_t loopAt = le32(b, 0x1C) == 0 ? 0 : 0x1C + le32(b, 0x1C);
    for (;;) {
        if (at == loopAt) {
            d.loopSample = d.samples;
            d.loopWrite = d.writes.size();
        }
        if (at >= b.size()) {
            ADD_FAILURE() << "no end command";
            return d;
        }
        const uint8_t cmd = b[at];
        if (cmd == 0x66) return d;
        if (cmd == 0x5A) {
            d.writes.push_back({d.samples, b[at + 1], b[at + 2]});
            at += 3;
        } else if (cmd == 0x61) {
            d.samples += b[at + 1] | b[at + 2] << 8;
            at += 3;
        } else if (cmd == 0x62 || cmd == 0x63) {
            d.samples += cmd == 0x62 ? 735 : 882;
            ++at;
        } else if (cmd >= 0x70 && cmd <= 0x7F) {
            d.samples += cmd - 0x6F;
            ++at;
        } else {
            ADD_FAILURE() << "unexpected command " << int{cmd};
            return d;
        }
    }
}

// The GD3 tag's strings (ASCII only).
std::vector<std::string> gd3Strings(const Bytes& b) {
    const size_t at = 0x14 + le32(b, 0x14);
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4), "Gd3 ");
    std::vector<std::string> strings(1);
    const size_t end = at + 12 + le32(b, at + 8);
    EXPECT_EQ(end, b.size());
    for (size_t i = at + 12; i + 1 < end; i += 2) {
        const uint32_t unit = b[i] | b[i + 1] << 8;
        if (unit == 0) strings.emplace_back();
        else strings.back() += static_cast<char>(unit);
    }
    strings.pop_back();
    return strings;
}

// A DRO's writes at their millisecond, read with its own header's codes.
std::vector<Write> parseDro(const Bytes& b, int64_t& milliseconds) {
    std::vector<Write> writes;
    const size_t mapLength = b[25];
    const uint8_t shortDelay = b[23], longDelay = b[24];
    const size_t pairs = le32(b, 12);
    EXPECT_EQ(26 + mapLength + 2 * pairs, b.size());
    milliseconds = 0;
    for (size_t at = 26 + mapLength; at + 1 < b.size(); at += 2) {
        if (b[at] == shortDelay) milliseconds += b[at + 1] + 1;
        else if (b[at] == longDelay) milliseconds += (b[at + 1] + 1) * 256;
        else if (b[at] < mapLength) writes.push_back({milliseconds, b[26 + b[at]], b[at + 1]});
        else ADD_FAILURE() << "code " << int{b[at]} << " outside the map";
    }
    return writes;
}

std::vector<Write> inUnits(const std::vector<Write>& ticks, int64_t unitsPerTick) {
    std::vector<Write> out;
    for (const Write& w : ticks) out.push_back({w.time * unitsPerTick, w.reg, w.value});
    return out;
}

class RegisterLogFilesTest : public testenv::TrackerTest {
protected:
    filetest::TempFolder folder{::testing::TempDir()};
    std::string songPath = folder.file("tune.pis");

    void saveSong() { ASSERT_TRUE(files::saveModule(desk::doc().song, songPath).ok); }

    // tracker-render with these arguments; what it printed goes to `printed`.
    int run(const std::vector<std::string>& args, std::string* printed = nullptr) {
        const render::CommandLine line = render::parseCommandLine(args);
        EXPECT_EQ(line.action, render::Action::render) << line.error;
        std::FILE* messages = std::tmpfile();
        const int status = render::runRender(line.options, messages, false, neverInterrupted);
        std::rewind(messages);
        std::string text;
        for (int c = std::fgetc(messages); c != EOF; c = std::fgetc(messages)) text += static_cast<char>(c);
        std::fclose(messages);
        if (printed != nullptr) *printed = text;
        return status;
    }
};

#ifdef _WIN32
// No libsndfile here: the chunks of the WAV the renderer writes, walked by
// hand (libsndfile reads the same files in the Linux build).
std::vector<int16_t> readSamples(const std::string& path, int32_t& rate) {
    files::ByteReader file;
    if (!files::readWholeFile(path, size_t{1} << 30, file).ok || file.bytes.size() < 12) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    const std::vector<uint8_t>& b = file.bytes;
    auto number = [&](size_t at, size_t size) {
        uint32_t value = 0;
        for (size_t i = 0; i < size && at + i < b.size(); ++i) value |= uint32_t{b[at + i]} << (8 * i);
        return value;
    };
    std::vector<int16_t> samples;
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + number(at + 4, 4)) {
        const std::string tag(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        if (tag == "fmt ") rate = static_cast<int32_t>(number(at + 12, 4));
        if (tag != "data") continue;
        const size_t end = std::min<size_t>(b.size(), at + 8 + number(at + 4, 4));
        for (size_t i = at + 8; i + 1 < end; i += 2) samples.push_back(static_cast<int16_t>(number(i, 2)));
        break;
    }
    return samples;
}
#else
std::vector<int16_t> readSamples(const std::string& path, int32_t& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * 2));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    return samples;
}
#endif

TEST_F(RegisterLogFilesTest, VgmHoldsTheRendersWritesTickForTickWithTheLoopOfARepeatingSong) {
    struct Case {
        const char* name;
        SongEnd end;
        std::vector<std::string> options;
        bool loops;
    };
    const Case cases[] = {
        {"repeating song", SongEnd::repeats, {}, true},
        {"repeating song played twice", SongEnd::repeats, {"--loops", "2"}, true},
        {"stopping song, with its release", SongEnd::stops, {}, false},
        {"repeating song, muted channels", SongEnd::repeats, {"--mute", "0,3"}, true},
        {"given length: no loop", SongEnd::repeats, {"--seconds", "2.5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        song::resetSong(desk::doc());
        makeSong(c.end);
        saveSong();
        const std::string vgm = folder.file("tune.vgm");
        std::filesystem::remove(vgm);  // an export never replaces a log, the last case's neither
        std::vector<std::string> args{songPath, "-o", vgm};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(args), render::exitWritten);

        const render::CommandLine line = render::parseCommandLine(args);
        render::Request request;
        request.passes = line.options.loops;
        request.seconds = line.options.seconds;
        request.muted = render::silentChannels(line.options);
        render::Result rendered;
        std::vector<Write> expected = inUnits(renderWrites(request, rendered), samplesPerTick);

        const Bytes b = filetest::readBytes(vgm);
        ASSERT_GT(b.size(), 0x80u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Vgm ");
        EXPECT_GE(le32(b, 0x08), 0x151u);
        EXPECT_EQ(le32(b, 0x50), 3579545u) << "YM3812 clock";
        EXPECT_EQ(le32(b, 0x04), b.size() - 4) << "end of file offset";
        const VgmData data = parseVgm(b);
        EXPECT_EQ(le32(b, 0x18), data.samples) << "total samples are the waits";

        if (c.loops) {
            const int64_t passes = request.passes;
            const int64_t endTick = repeatEndTick + (passes - 1) * (repeatEndTick - repeatTick);
            EXPECT_EQ(data.samples, endTick * samplesPerTick) << "ends where the song jumps back";
            EXPECT_EQ(data.loopSample, repeatTick * samplesPerTick);
            EXPECT_EQ(le32(b, 0x20), (endTick - repeatTick) * samplesPerTick) << "loop samples";
            ASSERT_LT(data.loopWrite, data.writes.size());
            EXPECT_EQ(data.writes[data.loopWrite].time, repeatTick * samplesPerTick) << "first write of the loop";
            EXPECT_LT(data.writes[data.loopWrite - 1].time, repeatTick * samplesPerTick);
            // Without the release: the render's writes after the song's end are only key-offs.
            for (size_t i = data.writes.size(); i < expected.size(); ++i) {
                EXPECT_GE(expected[i].time, data.samples);
                EXPECT_TRUE(expected[i].reg >= 0xB0 && expected[i].reg <= 0xB8) << expected[i].reg;
            }
            expected.resize(std::min(expected.size(), data.writes.size()));
        } else {
            EXPECT_EQ(le32(b, 0x1C), 0u) << "no loop offset";
            EXPECT_EQ(le32(b, 0x20), 0u);
            EXPECT_EQ(data.samples, (rendered.frames * 44100 + 47999) / 48000) << "as long as the render";
        }
        EXPECT_EQ(data.writes, expected);

        const std::vector<std::string> tags = gd3Strings(b);
        ASSERT_EQ(tags.size(), 11u);
        EXPECT_EQ(tags[0], "tune") << "track name";
        EXPECT_EQ(tags[9], std::string("tracker-render ") + TRACKER_VERSION);
        EXPECT_EQ(tags[8].size(), 10u) << tags[8];
        EXPECT_EQ(tags[8][4], '/');
        EXPECT_EQ(tags[8][7], '/');
    }
}

TEST_F(RegisterLogFilesTest, DroHoldsTheSameWritesInMilliseconds) {
    for (const SongEnd end : {SongEnd::repeats, SongEnd::stops}) {
        song::resetSong(desk::doc());
        makeSong(end);
        saveSong();
        const std::string dro = folder.file("tune.dro");
        std::filesystem::remove(dro);  // an export never replaces a log
        ASSERT_EQ(run({songPath, "-o", dro}), render::exitWritten);
        render::Result rendered;
        std::vector<Write> expected = inUnits(renderWrites({}, rendered), msPerTick);

        const Bytes b = filetest::readBytes(dro);
        ASSERT_GT(b.size(), 26u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "DBRAWOPL");
        EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), (Bytes{2, 0, 0, 0})) << "version 2.0";
        EXPECT_EQ(b[20], 0) << "OPL2";
        EXPECT_EQ(b[21], 0);
        EXPECT_EQ(b[22], 0);
        int64_t ms = 0;
        const std::vector<Write> writes = parseDro(b, ms);
        EXPECT_EQ(le32(b, 16), ms) << "length in ms";
        if (end == SongEnd::repeats) {
            EXPECT_EQ(ms, repeatEndTick * msPerTick);
            expected.resize(std::min(expected.size(), writes.size()));
        } else {
            EXPECT_EQ(ms, rendered.frames / 48);
        }
        EXPECT_EQ(writes, expected);
    }
}

// Written with --rate R and read back at R, a log gives the song's own
// samples: all of them for a song that stops, up to the jump for one that
// repeats (its log leaves out the release), and with --loops 2 the loop
// played again sounds as the song's second pass.
TEST_F(RegisterLogFilesTest, ALogReadBackSoundsAsTheSongItself) {
    struct Case {
        SongEnd end;
        const char* format;
        const char* rate;
        const char* loops;
    };
    const Case cases[] = {
        {SongEnd::stops, "vgm", "48000", "1"},   {SongEnd::stops, "vgm", "49716", "1"},
        {SongEnd::stops, "dro", "48000", "1"},   {SongEnd::stops, "dro", "49716", "1"},
        {SongEnd::repeats, "vgz", "48000", "1"}, {SongEnd::repeats, "vgm", "49716", "1"},
        {SongEnd::repeats, "dro", "48000", "1"}, {SongEnd::repeats, "vgm", "49716", "2"},
        {SongEnd::repeats, "vgz", "48000", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.end == SongEnd::stops ? "stopping" : "repeating") + " song as ." + c.format +
                     " at " + c.rate + " Hz, --loops " + c.loops);
        song::resetSong(desk::doc());
        makeSong(c.end);
        saveSong();
        const std::string log = folder.file(std::string("tune.") + c.format);
        const std::string fromSong = folder.file("song.wav");
        const std::string fromLog = folder.file("log.wav");
        std::filesystem::remove(log);  // an export never replaces a log
        ASSERT_EQ(run({songPath, "-o", log, "--rate", c.rate}), render::exitWritten);
        ASSERT_EQ(run({songPath, "-o", fromSong, "--rate", c.rate, "--loops", c.loops}), render::exitWritten);
        ASSERT_EQ(run({log, "-o", fromLog, "--rate", c.rate, "--loops", c.loops}), render::exitWritten);
        int32_t songRate = 0, logRate = 0;
        const std::vector<int16_t> expected = readSamples(fromSong, songRate);
        const std::vector<int16_t> got = readSamples(fromLog, logRate);
        EXPECT_EQ(logRate, std::atoi(c.rate));
        if (c.end == SongEnd::stops) {
            EXPECT_EQ(got.size(), expected.size());
        } else {
            const int64_t passes = std::atoi(c.loops);
            const int64_t ticks = repeatEndTick + (passes - 1) * (repeatEndTick - repeatTick);
            EXPECT_EQ(static_cast<int64_t>(got.size()), 2 * render::framesBeforeTick(ticks, logRate));
            ASSERT_LT(got.size(), expected.size()) << "the song's render also has its release";
        }
        const size_t n = std::min(got.size(), expected.size());
        size_t firstDifference = n;
        for (size_t i = 0; i < n && firstDifference == n; ++i)
            if (got[i] != expected[i]) firstDifference = i;
        EXPECT_EQ(firstDifference, n) << "samples differ from frame " << firstDifference / 2;
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t s) { return std::abs(s) > 1000; })) << "sounds";
    }
}

// A log with loop and long gaps survives writing and reading unchanged.
TEST(RegisterLogFormats, WritingAndReadingKeepEveryWriteAndTheLoop) {
    struct Case {
        const char* name;
        int32_t units;
        std::vector<render::LogWrite> writes;
        int64_t length;
        size_t loopWrite;
        int64_t loopTime;
    };
    const Case cases[] = {
        {"VGM: waits of every size, a loop", 44100,
         {{0, 0x01, 0x20}, {0, 0xB0, 0x31}, {1, 0x20, 1}, {736, 0x40, 2}, {1618, 0xA0, 3}, {70000, 0xB0, 0x11},
          {200000, 0xBD, 0xFF}},
         300000, 4, 1618},
        {"VGM: loop over waits alone", 44100, {{5, 0x01, 0x20}}, 100, 1, 50},
        {"VGM: no writes, no loop", 44100, {}, 441, 0, -1},
        {"DRO: delays of every size", 1000,
         {{0, 0x01, 0x20}, {1, 0xB0, 0x31}, {257, 0xB0, 0x11}, {70000, 0x20, 7}, {70000, 0x20, 8}, {200000, 0xF5, 3}},
         200513, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        log.unitsPerSecond = c.units;
        log.writes = c.writes;
        log.length = c.length;
        log.loopWrite = c.loopWrite;
        log.loopTime = c.loopTime;
        Bytes bytes;
        if (c.units == 1000) {
            std::string reason;
            ASSERT_TRUE(render::encodeDro(log, bytes, reason)) << reason;
        } else {
            bytes = render::gzipBytes(render::encodeVgm(log, {"t", "c", "2026/01/02"}));
        }
        render::RegisterLog read;
        const render::LogReadResult result = render::readRegisterLog(bytes, read);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(read.unitsPerSecond, c.units);
        EXPECT_EQ(read.writes, c.writes);
        EXPECT_EQ(read.length, c.length);
        EXPECT_EQ(read.loopTime, c.loopTime);
        if (c.loopTime >= 0) {
            EXPECT_EQ(read.loopWrite, c.loopWrite);
        }
        EXPECT_TRUE(read.notes.empty()) << read.notes.front();
    }
}

// Bytes of a VGM built by hand: a 0x100 header, `data` from 0x100 on, and
// the total of its waits.
Bytes vgmBytes(const Bytes& data, uint32_t version = 0x171) {
    Bytes b(0x100 + data.size(), 0);
    std::copy(data.begin(), data.end(), b.begin() + 0x100);
    b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
    auto set = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    set(0x08, version);
    set(0x34, 0x100 - 0x34);
    set(0x50, 3579545);
    set(0x04, static_cast<uint32_t>(b.size() - 4));
    return b;
}

void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(RegisterLogFormats, AVgmForSeveralChipsPlaysItsYm3812PartAndSaysWhatItSkipped) {
    // YM2612 and PSG writes, a data block, a YM2612 DAC write with a wait of
    // 3, a second YM3812's write, between the YM3812's own.
    Bytes data{0x5A, 0x20, 0x01, 0x52, 0x28, 0xF0, 0x67, 0x66, 0x00, 0x03, 0, 0, 0, 9, 9, 9, 0x50, 0x9F, 0x63,
               0x83, 0xAA, 0xB0, 0x20, 0x5A, 0xB0, 0x31, 0x70, 0x66};
    Bytes b = vgmBytes(data);
    set32(b, 0x2C, 7670454);                // YM2612
    set32(b, 0x0C, 3579545);                // SN76489
    set32(b, 0x50, 3579545 | 0x40000000);  // two YM3812s
    set32(b, 0x18, 882 + 3 + 1);
    render::RegisterLog log;
    const render::LogReadResult result = render::readRegisterLog(b, log);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(log.writes, (std::vector<render::LogWrite>{{0, 0x20, 0x01}, {885, 0xB0, 0x31}}));
    EXPECT_EQ(log.length, 886);
    std::string notes;
    for (const std::string& n : log.notes) notes += n + "\n";
    EXPECT_NE(notes.find("2 commands for YM2612"), std::string::npos) << notes;
    EXPECT_NE(notes.find("1 command for SN76489"), std::string::npos) << notes;
    EXPECT_NE(notes.find("1 command for a second YM3812"), std::string::npos) << notes;
    EXPECT_NE(notes.find("1 data block "), std::string::npos) << notes;
}

std::string joinedNotes(const render::RegisterLog& log) {
    std::string notes;
    for (const std::string& n : log.notes) notes += n + "\n";
    return notes;
}

// Each expected text is found in one of the log's notes, and the log has no
// other notes.
void expectNotes(const render::RegisterLog& log, const std::vector<const char*>& expected) {
    const std::string notes = joinedNotes(log);
    for (const char* note : expected) EXPECT_NE(notes.find(note), std::string::npos) << notes;
    EXPECT_EQ(log.notes.size(), expected.size()) << notes;
}

// The VGM clock fields and write commands of the chips with the OPL2's
// register model.
constexpr size_t ym3812ClockField = 0x50, ym3526ClockField = 0x54, ymf262ClockField = 0x5C;

// A VGM of one chip: only `clockField` holds a clock, and the header's
// sample count is that of the waits in `data` (of the commands used here).
Bytes oplVgm(size_t clockField, uint32_t clock, const Bytes& data) {
    Bytes b = vgmBytes(data);
    set32(b, ym3812ClockField, 0);
    set32(b, clockField, clock);
    uint32_t samples = 0;
    for (size_t at = 0; at < data.size() && data[at] != 0x66;) {
        if (data[at] == 0x61) samples += data[at + 1] | data[at + 2] << 8;
        if (data[at] == 0x63) samples += 882;
        at += data[at] == 0x63 ? 1 : 3;
    }
    set32(b, 0x18, samples);
    return b;
}

// A DRO 2.0 by hand: `map` the code map, `pairs` the data (codes 0x7E and
// 0x7F are its delays).
Bytes droBytes(uint8_t hardware, uint32_t milliseconds, const Bytes& map, const Bytes& pairs) {
    Bytes b{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};
    for (const uint32_t v : {static_cast<uint32_t>(pairs.size() / 2), milliseconds})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.insert(b.end(), {hardware, 0, 0, 0x7E, 0x7F, static_cast<uint8_t>(map.size())});
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pairs.begin(), pairs.end());
    return b;
}

// A DRO 1.0: the header (hardware in one byte or four), then `data`.
Bytes dro10Bytes(uint8_t hardware, bool wideHardware, uint32_t milliseconds, const Bytes& data) {
    Bytes b{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0, 0, 1, 0};
    for (const uint32_t v : {milliseconds, static_cast<uint32_t>(data.size())})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.push_back(hardware);
    if (wideHardware) b.insert(b.end(), {0, 0, 0});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Captures of the older DRO version: writes and delays as codes of their
// own, switches between the two chips (or banks), the hardware in one byte
// or four, and numbered otherwise than in version 2.0.
TEST(RegisterLogFormats, AnOlderDroIsReadToo) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<render::LogWrite> writes;
        int64_t length;
        render::WaveformSelect waveformSelect;
        std::vector<const char*> notes;
    };
    // A write, delays of 1 and 0x0101 + 1 ms, an escaped write to register 04.
    const Bytes oneChip{0xB0, 0x31, 0x00, 0x00, 0x01, 0x01, 0x01, 0x04, 0x04, 0x60};
    const std::vector<render::LogWrite> oneChipWrites{{0, 0xB0, 0x31}, {259, 0x04, 0x60}};
    // Eight bytes after the data (a tag, padding) leave neither layout's
    // size exact: the one whose delays make the header's length is read.
    const auto trailed = [](Bytes b) {
        b.insert(b.end(), {'t', 'a', 'g', 0, 0, 0, 0, 0});
        return b;
    };
    // Opening with delays, so the narrow field's data starts with zeros too.
    const Bytes zerosFirst{0x00, 0x00, 0x00, 0x08, 0xB0, 0x31};
    const std::vector<render::LogWrite> zerosFirstWrites{{10, 0xB0, 0x31}};
    const Case cases[] = {
        {"OPL2, four-byte hardware field, 8 bytes after the data", trailed(dro10Bytes(0, true, 259, oneChip)),
         oneChipWrites, 259, render::WaveformSelect::byRegister, {}},
        {"OPL2, one-byte hardware field, 8 bytes after the data", trailed(dro10Bytes(0, false, 259, oneChip)),
         oneChipWrites, 259, render::WaveformSelect::byRegister, {}},
        {"one-byte field, data opening with zeros, 8 bytes after it", trailed(dro10Bytes(0, false, 10, zerosFirst)),
         zerosFirstWrites, 10, render::WaveformSelect::byRegister, {}},
        {"four-byte field, data opening with zeros, 8 bytes after it", trailed(dro10Bytes(0, true, 10, zerosFirst)),
         zerosFirstWrites, 10, render::WaveformSelect::byRegister, {}},
        {"OPL2, four-byte hardware field", dro10Bytes(0, true, 259, oneChip), oneChipWrites, 259,
         render::WaveformSelect::byRegister, {}},
        {"OPL2, one-byte hardware field", dro10Bytes(0, false, 259, oneChip), oneChipWrites, 259,
         render::WaveformSelect::byRegister, {}},
        {"dual OPL2: the high chip's writes skipped",
         dro10Bytes(2, true, 10, {0x03, 0xB0, 0x32, 0x02, 0xB0, 0x31, 0x00, 9, 0x03, 0x20, 0x01}), {{0, 0xB0, 0x31}}, 10,
         render::WaveformSelect::byRegister, {"skipped 2 writes for the second OPL2"}},
        {"OPL3 (1 in this version)", dro10Bytes(1, true, 0, {0x03, 0x05, 0x01, 0x02, 0xE0, 0x02}), {{0, 0xE0, 0x02}}, 0,
         render::WaveformSelect::always,
         {"an OPL3 log", "skipped 1 write to the OPL3's second register bank", "OPL3 mode on at 0.000 s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(log.unitsPerSecond, 1000);
        EXPECT_EQ(log.writes, c.writes);
        EXPECT_EQ(log.length, c.length);
        EXPECT_EQ(log.waveformSelect, c.waveformSelect);
        expectNotes(log, c.notes);
    }
}

// The same tune in each older capture format, written from the formats'
// descriptions: a voice set up (register 01 among them), keyed on, off
// after a while, and on again at another pitch. Each reads to the writes
// at its own times and plays sample for sample as a VGM of those writes at
// the samples where they land.
constexpr std::array<std::array<uint8_t, 2>, 11> captureVoice{
    {{0x01, 0x20}, {0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01}, {0x43, 0x00},
     {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}}};

// The tune's writes with the voice at `start`, the key off at `off`, the
// new note at `again`, in the log's units.
std::vector<render::LogWrite> captureWrites(int64_t start, int64_t off, int64_t again) {
    std::vector<render::LogWrite> writes;
    for (const auto& w : captureVoice) writes.push_back({start, w[0], w[1]});
    writes.push_back({off, 0xB0, 0x11});
    writes.push_back({again, 0xA0, 0x50});
    writes.push_back({again, 0xB0, 0x2D});
    return writes;
}

// A VGM of `writes` at floor(time * 44100 / units) samples.
Bytes vgmOfWrites(const std::vector<render::LogWrite>& writes, int64_t length, int32_t units) {
    Bytes data;
    int64_t now = 0;
    auto waitTo = [&](int64_t time) {
        const int64_t sample = time * 44100 / units;
        for (int64_t gap = sample - now; gap > 0;) {
            const int64_t step = std::min<int64_t>(gap, 0xFFFF);
            data.insert(data.end(), {0x61, static_cast<uint8_t>(step), static_cast<uint8_t>(step >> 8)});
            gap -= step;
        }
        now = sample;
    };
    for (const render::LogWrite& w : writes) {
        waitTo(w.time);
        data.insert(data.end(), {0x5A, w.reg, w.value});
    }
    waitTo(length);
    data.push_back(0x66);
    Bytes b = vgmBytes(data);
    set32(b, 0x18, static_cast<uint32_t>(now));
    return b;
}

std::vector<int16_t> playedAt44100(const render::RegisterLog& log) {
    std::vector<int16_t> samples;
    render::LogPlay play;
    play.sampleRate = 44100;
    render::playLog(log, play, [&](const int16_t* s, int32_t frames) {
        samples.insert(samples.end(), s, s + 2 * frames);
        return true;
    });
    return samples;
}

// Each time's writes collapsed to those that count sound as all of them,
// whatever the chip held before: random bursts over the registers whose
// order matters (key-ons after attack rates, key scale rates and pitches,
// pitches after note select, drums, top attack rates that skip the attack).
TEST(RegisterLogFormats, CollapsedWritesSoundAsTheWritesTheyCameFrom) {
    constexpr std::array<uint8_t, 26> registers{0x01, 0x08, 0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80,
                                                0x83, 0xE0, 0xE3, 0xA0, 0xB0, 0xC0, 0x30, 0x33, 0x31,
                                                0x34, 0x72, 0x75, 0xA6, 0xB6, 0xB7, 0xA8, 0xBD};
    constexpr std::array<uint8_t, 8> values{0x00, 0x20, 0x31, 0xF0, 0xF4, 0x3F, 0x12, 0xFF};
    std::mt19937 random(40);
    for (int32_t round = 0; round < 200; ++round) {
        render::RegisterLog log;
        log.unitsPerSecond = 44100;
        int64_t now = 0;
        for (int32_t burst = 0; burst < 12; ++burst) {
            const int32_t count = 1 + static_cast<int32_t>(random() % 40);
            for (int32_t i = 0; i < count; ++i)
                log.writes.push_back({now, registers[random() % registers.size()],
                                      random() % 2 ? values[random() % values.size()] : static_cast<uint8_t>(random())});
            now += 1 + static_cast<int64_t>(random() % 200);
        }
        log.length = now + 400;
        render::RegisterLog collapsed = log;
        collapsed.writes = render::collapsedWrites(log.writes, 0);
        ASSERT_EQ(playedAt44100(collapsed), playedAt44100(log)) << "round " << round;
    }
}

// A loop of a great many writes in one sample, played a thousand times over,
// plays only what they leave in the registers each time, and sounds as the
// same loop written out pass after pass.
TEST(RegisterLogFormats, ALoopOfManyWritesAtOnceRepeatsWhatTheyLeave) {
    render::RegisterLog log;
    log.unitsPerSecond = 44100;
    for (int32_t i = 0; i < 100000; ++i) {
        log.writes.push_back({0, static_cast<uint8_t>(0x20 + i % 2 * 3), static_cast<uint8_t>(i)});
        log.writes.push_back({0, static_cast<uint8_t>(0x40 + i % 2 * 3), static_cast<uint8_t>(i * 7)});
    }
    log.writes.push_back({0, 0x60, 0xF4});
    log.writes.push_back({0, 0x63, 0xF4});
    log.writes.push_back({0, 0xA0, 0x98});
    log.writes.push_back({0, 0xB0, 0x31});
    const std::vector<render::LogWrite> once = render::collapsedWrites(log.writes, 0);
    EXPECT_EQ(once.size(), 8u);
    log.length = 3;
    log.loopTime = 0;
    log.loopWrite = 0;
    render::RegisterLog writtenOut;
    writtenOut.unitsPerSecond = 44100;
    for (int64_t pass = 0; pass < 1000; ++pass)
        for (const render::LogWrite& w : once) writtenOut.writes.push_back({w.time + 3 * pass, w.reg, w.value});
    writtenOut.length = 3000;
    std::vector<int16_t> looped;
    render::LogPlay play;
    play.sampleRate = 44100;
    play.passes = 1000;
    render::playLog(log, play, [&](const int16_t* s, int32_t frames) {
        looped.insert(looped.end(), s, s + 2 * frames);
        return true;
    });
    EXPECT_EQ(looped.size(), 2u * 3000);
    EXPECT_EQ(looped, playedAt44100(writtenOut));
}

TEST(RegisterLogFormats, OlderCapturesPlaySampleForSampleAsTheSameWritesInAVgm) {
    Bytes voice;
    for (const auto& w : captureVoice) voice.insert(voice.end(), {w[0], w[1]});
    // DRO 1.0: 1 ms and 9 ms first (so the data opens with zeros), the voice
    // (register 01 escaped, as it is also a code), 300 ms long, 100, 200.
    Bytes droData{0x00, 0x00, 0x00, 0x08, 0x04};
    droData.insert(droData.end(), voice.begin(), voice.end());
    droData.insert(droData.end(), {0x01, 0x2B, 0x01, 0xB0, 0x11, 0x00, 0x63, 0xA0, 0x50, 0xB0, 0x2D, 0x00, 0xC7});
    // IMF: a record 0 0 first, the voice, 168 ticks after the key, 56 after
    // the key off, 112 after the last; type 1 has a tag after its data.
    Bytes imfRecords{0, 0, 0, 0};
    for (size_t i = 0; i < captureVoice.size(); ++i) {
        const uint8_t wait = i + 1 == captureVoice.size() ? 168 : 0;
        imfRecords.insert(imfRecords.end(), {captureVoice[i][0], captureVoice[i][1], wait, 0});
    }
    imfRecords.insert(imfRecords.end(), {0xB0, 0x11, 56, 0, 0xA0, 0x50, 0, 0, 0xB0, 0x2D, 112, 0});
    Bytes imfType1{static_cast<uint8_t>(imfRecords.size()), 0};
    imfType1.insert(imfType1.end(), imfRecords.begin(), imfRecords.end());
    imfType1.insert(imfType1.end(), {0x1A, 'T', 'u', 'n', 'e', 0, 'M', 'e', 0, 0, 0, 0, 0, 0});
    auto withImfStart = [](std::vector<render::LogWrite> writes) {
        writes.insert(writes.begin(), {0, 0x00, 0x00});
        return writes;
    };
    // RAW: value before register; a period of 11931 counts, 30 of them, a
    // change to 23863 and 10, a write to the high chip, 5 more to the end.
    Bytes raw{'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', 0x9B, 0x2E};
    for (const auto& w : captureVoice) raw.insert(raw.end(), {w[1], w[0]});
    raw.insert(raw.end(), {30, 0x00, 0x11, 0xB0, 0x00, 0x02, 0x37, 0x5D, 10, 0x00, 0x02, 0x02, 0x31, 0xB0,
                           0x01, 0x02, 0x50, 0xA0, 0x2D, 0xB0, 5, 0x00, 0xFF, 0xFF});
    constexpr int64_t rawOff = 30 * 11931, rawAgain = rawOff + 10 * 23863;

    struct Case {
        const char* name;
        Bytes bytes;
        render::LogReadOptions options;
        int32_t units;
        std::vector<render::LogWrite> writes;
        int64_t length;
        std::vector<const char*> notes;
    };
    const render::LogReadOptions none{};
    const std::vector<render::LogWrite> imfWrites = withImfStart(captureWrites(0, 168, 224));
    const Case cases[] = {
        {"DRO 1.0, one-byte hardware field", dro10Bytes(0, false, 610, droData), none, 1000,
         captureWrites(10, 310, 410), 610, {}},
        {"DRO 1.0, four-byte hardware field", dro10Bytes(0, true, 610, droData), none, 1000,
         captureWrites(10, 310, 410), 610, {}},
        {"IMF type 0 at 560 Hz", imfRecords, {render::LogFormat::imf, 560}, 560, imfWrites, 336, {}},
        {"IMF type 1 at 700 Hz", imfType1, {render::LogFormat::imf, 700}, 700, imfWrites, 336, {}},
        {"IMF type 0 at 280 Hz", imfRecords, {render::LogFormat::imf, 280}, 280, imfWrites, 336, {}},
        {"RAW with a clock change", raw, none, 1193180, captureWrites(0, rawOff, rawAgain), rawAgain + 5 * 23863,
         {"skipped 1 write to the second chip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log, c.options);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(log.unitsPerSecond, c.units);
        EXPECT_EQ(log.writes, c.writes);
        EXPECT_EQ(log.length, c.length);
        expectNotes(log, c.notes);

        render::RegisterLog vgm;
        ASSERT_TRUE(render::readRegisterLog(vgmOfWrites(c.writes, c.length, c.units), vgm).ok);
        const std::vector<int16_t> expected = playedAt44100(vgm);
        const std::vector<int16_t> got = playedAt44100(log);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the capture sounds otherwise than the same writes in a VGM";
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t s) { return std::abs(s) > 1000; })) << "sounds";
    }
}

// A YM3526's or a YMF262's log plays on our OPL2 as one with the OPL2's
// register model; what the chip lacks or has beyond it is skipped and
// named, and an OPL3 log says where it switches the OPL3 mode on.
TEST(RegisterLogFormats, OtherOplChipsPlayAsAnOpl2AndSayWhatDiffers) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<render::LogWrite> writes;
        uint32_t clock;
        render::WaveformSelect waveformSelect;
        std::vector<const char*> notes;  // each in one of the notes
    };
    // DRO maps: code 0 is register B0, 1 is 05, 2 is 20.
    const Bytes map{0xB0, 0x05, 0x20};
    const Case cases[] = {
        {"YM3526 VGM", oplVgm(ym3526ClockField, 3579545, {0x5B, 0x20, 0x01, 0x63, 0x5B, 0xB0, 0x31, 0x66}),
         {{0, 0x20, 0x01}, {882, 0xB0, 0x31}}, 3579545, render::WaveformSelect::never,
         {"a YM3526 log: played as a YM3812 without waveform select"}},
        {"YMF262 VGM: the second bank skipped, the OPL3 mode found",
         oplVgm(ymf262ClockField, 14318180,
                {0x5E, 0x20, 0x01, 0x5F, 0x20, 0x02, 0x63, 0x5F, 0x05, 0x01, 0x5E, 0xB0, 0x31, 0x66}),
         {{0, 0x20, 0x01}, {882, 0xB0, 0x31}}, 3579545, render::WaveformSelect::always,
         {"a YMF262 (OPL3) log: its first register bank is played as an OPL2",
          "skipped 2 writes to the YMF262's second register bank",
          "switches the YMF262's OPL3 mode on at 0.020 s (register 105 bit 0)"}},
        {"YMF262 VGM in its OPL2 mode: 105 written, bit 0 clear",
         oplVgm(ymf262ClockField, 14318180, {0x5F, 0x05, 0x00, 0x5E, 0xB0, 0x31, 0x66}), {{0, 0xB0, 0x31}}, 3579545,
         render::WaveformSelect::always,
         {"a YMF262 (OPL3) log", "skipped 1 write to the YMF262's second register bank"}},
        {"a YM3812 beside the others is the one played",
         [] {
             Bytes b = vgmBytes({0x5B, 0x20, 0x01, 0x5E, 0x20, 0x02, 0x5A, 0xB0, 0x31, 0x66});
             set32(b, ym3526ClockField, 3579545);
             set32(b, ymf262ClockField, 14318180);
             return b;
         }(),
         {{0, 0xB0, 0x31}}, 3579545, render::WaveformSelect::byRegister,
         {"skipped what is not for the YM3812: 1 command for YM3526, 1 command for YMF262"}},
        {"dual OPL2 DRO", droBytes(1, 40, map, {0x00, 0x31, 0x80, 0x32, 0x7E, 39}), {{0, 0xB0, 0x31}}, 3579545,
         render::WaveformSelect::byRegister, {"skipped 1 write for the second OPL2"}},
        {"OPL3 DRO", droBytes(2, 20, map, {0x02, 0x01, 0x7E, 9, 0x81, 0x01, 0x80, 0x31, 0x7E, 9, 0x00, 0x31}),
         {{0, 0x20, 0x01}, {20, 0xB0, 0x31}}, 3579545, render::WaveformSelect::always,
         {"an OPL3 log: its first register bank is played as an OPL2",
          "skipped 2 writes to the OPL3's second register bank", "OPL3 mode on at 0.010 s"}},
        // A capture is marked dual OPL2 once its second set keys a note on:
        // marked one OPL2, its second set has not.
        {"DRO marked one OPL2 with writes to a second set",
         droBytes(0, 20, map, {0x82, 0x01, 0x80, 0x00, 0x7E, 19, 0x00, 0x31}), {{20, 0xB0, 0x31}}, 3579545,
         render::WaveformSelect::byRegister, {"skipped 2 writes to a second register set that keys no note on"}},
        {"DRO marked one OPL2 whose second set keys notes on after all",
         droBytes(0, 0, map, {0x80, 0x31, 0x00, 0x31}), {{0, 0xB0, 0x31}}, 3579545,
         render::WaveformSelect::byRegister,
         {"skipped 1 write to a second register set, 1 of them to its B0-B8, though the header names one OPL2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(log.writes, c.writes);
        EXPECT_EQ(log.clock, c.clock);
        EXPECT_EQ(log.waveformSelect, c.waveformSelect);
        expectNotes(log, c.notes);
    }
}

// Channel 0 as a near-pure sine: a silent modulator, a carrier of attack
// rate `attack`, then key-on at 437.7 Hz (F-number 577, block 4).
Bytes sineNote(uint8_t command, uint8_t attack, const Bytes& before = {}) {
    Bytes data = before;
    const std::pair<uint8_t, uint8_t> writes[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                                  {0x60, 0xF0}, {0x63, static_cast<uint8_t>(attack << 4)},
                                                  {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x00}, {0xA0, 0x41},
                                                  {0xB0, 0x32}};
    for (const auto& [reg, value] : writes) data.insert(data.end(), {command, reg, value});
    // Two seconds of waits, then the end.
    for (int i = 0; i < 2; ++i) data.insert(data.end(), {0x61, 0x44, 0xAC});
    data.push_back(0x66);
    return data;
}

std::vector<int16_t> playedLeft(const Bytes& bytes, int32_t rate = 48000) {
    render::RegisterLog log;
    const render::LogReadResult read = render::readRegisterLog(bytes, log);
    EXPECT_TRUE(read.ok) << read.reason;
    std::vector<int16_t> left;
    render::LogPlay play;
    play.sampleRate = rate;
    render::playLog(log, play, [&](const int16_t* s, int32_t frames) {
        for (int32_t f = 0; f < frames; ++f) left.push_back(s[2 * f]);
        return true;
    });
    return left;
}

// The frequency of a steady tone from its rising zero crossings after
// `from`, each placed between its two samples.
double frequency(const std::vector<int16_t>& s, size_t from, int32_t rate) {
    double first = -1, last = -1;
    int64_t crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
        const double at = static_cast<double>(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// The first frame that reaches half the loudest sample: where the attack is.
size_t halfwayUp(const std::vector<int16_t>& s) {
    int32_t loudest = 0;
    for (const int16_t v : s) loudest = std::max<int32_t>(loudest, std::abs(v));
    for (size_t i = 0; i < s.size(); ++i)
        if (2 * std::abs(s[i]) >= loudest) return i;
    return s.size();
}

// The core runs at the log's own clock / 72: a chip clocked lower sounds
// lower and its envelopes run slower, by the ratio of the clocks; a
// YMF262's clock counts as four times a YM3812's.
TEST(RegisterLogPlay, ALogSoundsAtItsOwnClocksPitchAndSpeed) {
    constexpr uint8_t slowAttack = 3;  // some 0.7 s from silence to full
    const std::vector<int16_t> usual = playedLeft(oplVgm(ym3812ClockField, 3579545, sineNote(0x5A, slowAttack)));
    const double usualPitch = frequency(usual, usual.size() / 2, 48000);
    ASSERT_NEAR(usualPitch, 577 * 49716.0 / 65536, 1.0);
    const size_t usualAttack = halfwayUp(usual);
    ASSERT_GT(usualAttack, 4800u) << "slow enough to measure";

    struct Case {
        const char* name;
        Bytes bytes;
        double clockRatio;  // to the usual clock
    };
    const Case cases[] = {
        {"YM3812 at 3.5 MHz", oplVgm(ym3812ClockField, 3500000, sineNote(0x5A, slowAttack)), 3500000 / 3579545.0},
        {"YM3812 at 4 MHz", oplVgm(ym3812ClockField, 4000000, sineNote(0x5A, slowAttack)), 4000000 / 3579545.0},
        {"YM3526 at 3 MHz", oplVgm(ym3526ClockField, 3000000, sineNote(0x5B, slowAttack)), 3000000 / 3579545.0},
        {"YMF262 at 14 MHz", oplVgm(ymf262ClockField, 14000000, sineNote(0x5E, slowAttack)),
         14000000 / 14318180.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> got = playedLeft(c.bytes);
        ASSERT_EQ(got.size(), usual.size()) << "as long as the log, whatever the clock";
        EXPECT_NEAR(frequency(got, got.size() / 2, 48000) / usualPitch, c.clockRatio, 0.002);
        EXPECT_NEAR(static_cast<double>(halfwayUp(got)) / static_cast<double>(usualAttack), 1 / c.clockRatio,
                    0.01);
    }
}

// Register 01 bit 5 means what it means on the log's chip: the YM3526 has
// no waveforms, so E0-F5 change nothing even with the bit set; the YMF262
// has no bit, so they count without it.
TEST(RegisterLogPlay, WaveformRegistersCountAsOnTheLogsChip) {
    const Bytes halfSines{0xE0, 0x01, 0xE3, 0x01};
    auto on = [](uint8_t command, const Bytes& pairs) {
        Bytes data;
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) data.insert(data.end(), {command, pairs[i], pairs[i + 1]});
        return data;
    };
    const Bytes enabled{0x01, 0x20};
    Bytes enabledHalfSines = enabled;
    enabledHalfSines.insert(enabledHalfSines.end(), halfSines.begin(), halfSines.end());

    const std::vector<int16_t> sine = playedLeft(oplVgm(ym3812ClockField, 3579545, sineNote(0x5A, 15)));
    const std::vector<int16_t> halfSine =
        playedLeft(oplVgm(ym3812ClockField, 3579545, sineNote(0x5A, 15, on(0x5A, enabledHalfSines))));
    ASSERT_LT(*std::min_element(sine.begin(), sine.end()), -1000);
    ASSERT_GT(*std::min_element(halfSine.begin(), halfSine.end()), -100) << "the YM3812 plays the half sine given";

    EXPECT_EQ(playedLeft(oplVgm(ym3526ClockField, 3579545, sineNote(0x5B, 15, on(0x5B, enabledHalfSines)))), sine)
        << "a YM3526 plays a sine";
    EXPECT_EQ(playedLeft(oplVgm(ymf262ClockField, 14318180, sineNote(0x5E, 15, on(0x5E, halfSines)))), halfSine)
        << "a YMF262 plays its waveforms without the enable bit";
    const Bytes disabled{0x01, 0x00};
    Bytes disabledHalfSines = halfSines;
    disabledHalfSines.insert(disabledHalfSines.end(), disabled.begin(), disabled.end());
    EXPECT_EQ(playedLeft(oplVgm(ymf262ClockField, 14318180, sineNote(0x5E, 15, on(0x5E, disabledHalfSines)))),
              halfSine)
        << "nor does clearing it turn them off";
}

// gzip and zcat read a stream with zero bytes after its last member (as a
// block device pads it); so is a VGZ read.
TEST(RegisterLogFormats, AVgzPaddedWithZerosIsRead) {
    const Bytes vgm = vgmBytes({0x5A, 0xB0, 0x31, 0x63, 0x66});
    const Bytes packed = render::gzipBytes(vgm);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes twoMembers = render::gzipBytes(Bytes(vgm.begin(), vgm.begin() + 100));
    const Bytes rest = render::gzipBytes(Bytes(vgm.begin() + 100, vgm.end()));
    twoMembers.insert(twoMembers.end(), rest.begin(), rest.end());
    auto padded = [](Bytes b, size_t zeros) {
        b.insert(b.end(), zeros, 0);
        return b;
    };
    const Case cases[] = {
        {"one zero", padded(packed, 1)},
        {"to a 512-byte block", padded(packed, 512 - packed.size() % 512)},
        {"two members, then zeros", padded(twoMembers, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(log.writes, (std::vector<render::LogWrite>{{0, 0xB0, 0x31}}));
        EXPECT_EQ(log.length, 882);
    }
}

// A DRO's header length is a claim: the delays in its data are its time,
// so one that claims an hour and holds a second of data plays a second.
TEST(RegisterLogFormats, ADroIsAsLongAsItsDelaysWhateverItsHeaderSays) {
    struct Case {
        const char* name;
        Bytes bytes;
        int64_t length;
        const char* note;  // "" = none
    };
    const Bytes map{0xB0};
    const Case cases[] = {
        {"header only, claiming 59 minutes", droBytes(0, 59 * 60 * 1000, {}, {}), 0,
         "the header gives 3540000 ms, the delays 0 ms; played as the delays say"},
        {"a second of data, claiming 59 minutes", droBytes(0, 59 * 60 * 1000, map, {0x00, 0x31, 0x7F, 3, 0x7E, 0xE7}),
         1256, "the header gives 3540000 ms, the delays 1256 ms"},
        {"claiming less than the delays", droBytes(0, 100, map, {0x00, 0x31, 0x7F, 3}), 1024,
         "the header gives 100 ms, the delays 1024 ms"},
        {"header and delays agree", droBytes(0, 1024, map, {0x00, 0x31, 0x7F, 3}), 1024, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(log.length, c.length);
        if (*c.note == 0) {
            EXPECT_TRUE(log.notes.empty()) << joinedNotes(log);
        } else {
            ASSERT_EQ(log.notes.size(), 1u) << joinedNotes(log);
            EXPECT_NE(log.notes[0].find(c.note), std::string::npos) << log.notes[0];
        }
    }
}

TEST(RegisterLogFormats, BadInputIsRefusedWithAReason) {
    const Bytes good = vgmBytes({0x5A, 0xB0, 0x31, 0x63, 0x66});
    auto changed = [&](size_t at, uint32_t value) {
        Bytes b = good;
        set32(b, at, value);
        return b;
    };
    auto vgmOf = [](const Bytes& data) { return vgmBytes(data); };
    Bytes hoursOfWaits(60000, 0x61);  // waits of 0x6161 samples each
    hoursOfWaits.push_back(0x66);
    render::RegisterLog droLog;
    droLog.unitsPerSecond = 1000;
    droLog.writes = {{0, 0x20, 1}, {20, 0xB0, 0x31}};
    droLog.length = 40;
    Bytes dro;
    std::string ignored;
    ASSERT_TRUE(render::encodeDro(droLog, dro, ignored));
    auto droChanged = [&](size_t at, uint8_t value) {
        Bytes b = dro;
        b[at] = value;
        return b;
    };
    Bytes droBadCode = dro;
    droBadCode.back() = 0;
    droBadCode[droBadCode.size() - 2] = 0x7E;  // the last pair: a code past the map
    Bytes droOtherVersion = dro;
    droOtherVersion[8] = 1, droOtherVersion[10] = 5;
    const Bytes oldDroHeader{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    Bytes oldDroCut = oldDroHeader;
    oldDroCut.insert(oldDroCut.end(), {0xB0, 0x31, 0x01, 0x10, 0x00, 0xB0, 0x31, 0x01, 0x05});  // a long delay cut
    Bytes oldDroUnknownHardware = oldDroHeader;
    oldDroUnknownHardware[20] = 3;
    Bytes droLong = dro;
    set32(droLong, 16, 5u * 60 * 60 * 1000);
    Bytes droNoMap = dro;
    droNoMap[25] = 200;
    Bytes droShort = dro;
    droShort.resize(dro.size() - 3);

    const Bytes zeros(render::maxLogBytes + 1, 0);
    const Bytes bomb = render::gzipBytes(vgmOf(zeros));
    Bytes cutGzip = render::gzipBytes(good);
    cutGzip.resize(cutGzip.size() / 2);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
        render::LogFormat named = render::LogFormat::none;
    };
    Bytes ym2612Only = good;
    set32(ym2612Only, 0x50, 0);
    set32(ym2612Only, 0x2C, 7670454);
    Bytes imfHours;
    for (int i = 0; i < 40; ++i) imfHours.insert(imfHours.end(), {0x20, 1, 0xFF, 0xFF});
    imfHours[0] = 0, imfHours[1] = 0;
    const Bytes rawStart{'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', 0x9B, 0x2E, 0x31, 0xB0};
    Bytes rawHours{'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', 0xFF, 0xFF};
    for (int i = 0; i < 300; ++i) rawHours.insert(rawHours.end(), {0xFF, 0x00});
    rawHours.insert(rawHours.end(), {0xFF, 0xFF});
    auto rawWith = [&](const Bytes& more) {
        Bytes b = rawStart;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    const render::LogFormat imf = render::LogFormat::imf;
    const Case cases[] = {
        {"empty", {}, "not a VGM, VGZ, DRO, RAW or IMF file"},
        {"a song module", {'P', 'I', 'S', 0}, "not a VGM, VGZ, DRO, RAW or IMF file"},
        {"an IMF under another name", {0, 0, 0, 0, 0xB0, 0x31, 1, 0}, "not a VGM, VGZ, DRO, RAW or IMF file"},
        {"IMF of one byte", {0}, "too short", imf},
        {"IMF larger than 16 MiB", Bytes(render::maxLogBytes + 4, 0), "larger than 16 MiB", imf},
        {"IMF type 1 claiming more data than it has", {8, 0, 0, 0, 0, 0, 0xB0, 0x31, 1}, "truncated", imf},
        {"IMF type 1 of a length no records make", {6, 0, 0, 0, 0, 0, 0xB0, 0x31}, "4-byte records", imf},
        {"IMF type 0 cut inside a record", {0, 0, 0, 0, 0xB0, 0x31, 1}, "truncated", imf},
        {"IMF waiting for hours", imfHours, "not played", imf},
        {"RAW cut in its header", Bytes(rawStart.begin(), rawStart.begin() + 9), "truncated"},
        {"RAW without its end", rawStart, "without its end"},
        {"RAW cut in a clock change", rawWith({0x00, 0x02, 0x37}), "breaks off"},
        {"RAW of an unknown control", rawWith({0x07, 0x02, 0xFF, 0xFF}), "unknown control 7"},
        {"RAW waiting for hours", rawHours, "not played"},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 0x30), "truncated"},
        {"cut inside the data", Bytes(good.begin(), good.end() - 3), "truncated"},
        {"end offset past the end", changed(0x04, 0x10000), "truncated"},
        {"data offset past the end", changed(0x34, 0x1000), "past the end"},
        {"data offset into the header", changed(0x34, 4), "into the header"},
        {"GD3 offset past the end", changed(0x14, 0x1000), "past the end"},
        {"loop point past the end", changed(0x1C, 0x1000), "outside the data"},
        {"loop point in the header", changed(0x1C, 0x10), "outside the data"},
        {"loop point inside a command", changed(0x1C, 0x100 + 1 - 0x1C), "inside a command"},
        {"loop of no length", changed(0x1C, 0x100 + 4 - 0x1C), "no time"},
        {"absurd sample count", changed(0x18, 0xFFFFFFF0), "not played"},
        {"waits of hours", vgmOf(hoursOfWaits), "not played"},
        {"another chip's VGM", ym2612Only, "no YM3812, YM3526 or YMF262 in this VGM; it is for YM2612"},
        {"a YM3812 at 5 Hz", changed(0x50, 5), "clocks the YM3812 at 5 Hz; only 1000000 to 16000000 Hz"},
        {"a YM3812 at 20 MHz", changed(0x50, 20000000), "clocks the YM3812 at 20000000 Hz"},
        {"a YMF262 at 100 MHz", oplVgm(0x5C, 100000000, {0x66}), "only 4000000 to 64000000 Hz"},
        {"a DAC stream into the YMF262", oplVgm(0x5C, 14318180, {0x90, 0, 0x0C, 0, 0xB0, 0x66}),
         "a DAC stream at byte 0x100 writes to the YMF262"},
        {"gzip data followed by other bytes", [&] {
             Bytes b = render::gzipBytes(good);
             b.insert(b.end(), {0, 0, 'x'});
             return b;
         }(), "damaged gzip data"},
        {"a version before the YM3812", vgmBytes({0x66}, 0x110), "no YM3812"},
        {"unknown command", vgmOf({0x5A, 1, 2, 0x01, 0x66}), "unknown command 0x1"},
        {"a wait length change", vgmOf({0x64, 0x63, 0, 1, 0x66}), "0x64"},
        {"a DAC stream into the YM3812", vgmOf({0x90, 0, 0x09, 0, 0xB0, 0x66}), "DAC stream"},
        {"a data block past the end", vgmOf({0x67, 0x66, 0, 0xFF, 0xFF, 0, 0, 0x66}), "truncated"},
        {"gzip bomb", bomb, "unpacks to more than 16 MiB"},
        {"cut gzip", cutGzip, "truncated"},
        {"gzip of something else", render::gzipBytes({'a', 'b'}), "neither"},
        {"DRO cut", droShort, "truncated"},
        {"DRO cut in its header", Bytes(dro.begin(), dro.begin() + 20), "truncated"},
        {"DRO version 1.5", droOtherVersion, "DRO version 1.5 is not known"},
        {"DRO 1.0 cut in its header", Bytes(oldDroHeader.begin(), oldDroHeader.begin() + 20), "truncated"},
        {"DRO 1.0 with less data than it says", oldDroHeader, "9 bytes of data"},
        {"DRO 1.0 cut inside a command", oldDroCut, "breaks off"},
        {"DRO 1.0 of an unknown hardware", oldDroUnknownHardware, "hardware type 3"},
        {"DRO of an unknown hardware", droChanged(20, 7), "hardware type 7"},
        {"DRO compressed", droChanged(22, 1), "compression"},
        {"DRO code outside its map", droBadCode, "not in the code map"},
        {"DRO with an absurd length", droLong, "not played"},
        {"DRO with a code map past its data", droNoMap, "code map of 200"},
        {"DRO cut inside its code map", Bytes(dro.begin(), dro.begin() + 27), "ends inside it (truncated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::RegisterLog log;
        log.length = 12345;
        const render::LogReadResult result = render::readRegisterLog(c.bytes, log, {c.named, 560});
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_EQ(log.length, 12345) << "a refused file leaves the log alone";
    }
}

TEST_F(RegisterLogFilesTest, TheProgramRefusesABadLogWithItsReasonAndWritesNothing) {
    const std::string vgm = folder.file("other.vgm");
    Bytes b = vgmBytes({0x52, 0x28, 0xF0, 0x66});
    set32(b, 0x50, 0);
    set32(b, 0x2C, 7670454);
    filetest::writeBytes(vgm, b);
    std::string printed;
    EXPECT_EQ(run({vgm, "-o", folder.file("out.wav")}, &printed), render::exitFileFailed);
    EXPECT_EQ(printed,
              "tracker-render: cannot play " + vgm + ": no YM3812, YM3526 or YMF262 in this VGM; it is for YM2612\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav")));

    // Nor is a log written that would be refused when read.
    makeSong(SongEnd::repeats);
    saveSong();
    EXPECT_EQ(run({songPath, "-o", folder.file("long.vgm"), "--seconds", "3600.5"}, &printed), render::exitFileFailed);
    EXPECT_NE(printed.find("at most 60 minutes"), std::string::npos) << printed;
    EXPECT_FALSE(std::filesystem::exists(folder.file("long.vgm")));

    // One with other chips' writes plays and says what it left out.
    b = vgmBytes({0x52, 0x28, 0xF0, 0x5A, 0xB0, 0x31, 0x63, 0x66});
    set32(b, 0x2C, 7670454);
    set32(b, 0x18, 882);
    filetest::writeBytes(vgm, b);
    EXPECT_EQ(run({vgm, "-o", folder.file("out.wav")}, &printed), render::exitWritten);
    EXPECT_EQ(printed, "tracker-render: " + vgm + ": skipped what is not for the YM3812: 1 command for YM2612\n");
    int32_t rate = 0;
    EXPECT_EQ(readSamples(folder.file("out.wav"), rate).size(), 2u * 960);
}

// What the program says of a log besides its own notes, and what it plays.
TEST_F(RegisterLogFilesTest, TheProgramSaysWhatALogDoesNotDoAsAsked) {
    const std::string dro = folder.file("capture.dro");
    const std::string wav = folder.file("out.wav");
    filetest::writeBytes(dro, droBytes(0, 59 * 60 * 1000, {0xB0}, {0x00, 0x31, 0x7F, 3, 0x7E, 0xE7}));
    std::string printed;
    ASSERT_EQ(run({dro, "-o", wav, "--loops", "3"}, &printed), render::exitWritten);
    EXPECT_EQ(printed, "tracker-render: " + dro +
                           ": the header gives 3540000 ms, the delays 1256 ms; played as the delays say\n"
                           "tracker-render: " + dro + ": the log has no loop point; --loops 3 plays it once\n");
    int32_t rate = 0;
    EXPECT_EQ(readSamples(wav, rate).size(), 2u * 1256 * 48) << "once, as long as its delays";

    // A log that loops takes --loops without a word.
    const std::string vgm = folder.file("loop.vgm");
    Bytes looping = vgmBytes({0x5A, 0xB0, 0x31, 0x63, 0x66});
    set32(looping, 0x18, 882);
    set32(looping, 0x1C, 0x100 - 0x1C);
    set32(looping, 0x20, 882);
    filetest::writeBytes(vgm, looping);
    ASSERT_EQ(run({vgm, "-o", wav, "--loops", "3"}, &printed), render::exitWritten);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(readSamples(wav, rate).size(), 2u * 3 * 960);
}

// A log under a song's name is known by its first bytes and played as a
// log; options only a song takes are still refused for it.
TEST_F(RegisterLogFilesTest, ALogNamedAsASongIsPlayedAsALog) {
    const Bytes vgm = oplVgm(ym3812ClockField, 3579545, {0x5A, 0xB0, 0x31, 0x63, 0x66});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"VGM", vgm},
        {"VGZ", render::gzipBytes(vgm)},
        {"DRO", droBytes(0, 20, {0xB0}, {0x00, 0x31, 0x7E, 19})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = folder.file("tune.pis");
        filetest::writeBytes(log, c.bytes);
        std::string printed;
        ASSERT_EQ(run({log}, &printed), render::exitWritten) << printed;
        int32_t rate = 0;
        EXPECT_EQ(readSamples(folder.file("tune.wav"), rate).size(), 2u * 960);
        std::filesystem::remove(folder.file("tune.wav"));

        EXPECT_EQ(run({log, "--solo", "1"}, &printed), render::exitUsage);
        EXPECT_EQ(printed, "tracker-render: --stems, --mute and --solo take a song, not a register log\n");
        EXPECT_EQ(run({log, "-o", folder.file("again.vgm")}, &printed), render::exitUsage);
        EXPECT_FALSE(std::filesystem::exists(folder.file("tune.wav")));
        EXPECT_FALSE(std::filesystem::exists(folder.file("again.vgm")));
    }
    // Damaged gzip data under a song's name is what the log reader says of it.
    filetest::writeBytes(folder.file("tune.pis"), render::gzipBytes({'a', 'b'}));
    std::string printed;
    EXPECT_EQ(run({folder.file("tune.pis")}, &printed), render::exitFileFailed);
    EXPECT_NE(printed.find("neither a VGM nor a DRO"), std::string::npos) << printed;
}

// An IMF is known by its name only, and plays at the rate asked; a .wlf
// (Wolfenstein 3D's music) at 700 ticks a second unless asked otherwise.
TEST_F(RegisterLogFilesTest, AnImfPlaysAtTheRateAsked) {
    const std::vector<uint8_t> bytes{0, 0, 0, 0, 0x20, 0x01, 0, 0, 0xB0, 0x31, 56, 0};
    struct Case {
        const char* name;
        std::vector<std::string> rate;
        size_t frames;
    };
    const Case cases[] = {{"tune.imf", {}, 4800},
                          {"tune.imf", {"--imf-rate", "280"}, 9600},
                          {"tune.imf", {"--imf-rate", "700"}, 3840},
                          {"tune.wlf", {}, 3840},
                          {"TUNE.WLF", {}, 3840},
                          {"tune.wlf", {"--imf-rate", "560"}, 4800}};
    for (const Case& c : cases) {
        const std::string imf = folder.file(c.name);
        filetest::writeBytes(imf, bytes);
        std::vector<std::string> args{imf, "-o", folder.file("out.wav")};
        args.insert(args.end(), c.rate.begin(), c.rate.end());
        SCOPED_TRACE(std::string(c.name) + " " + (args.size() > 3 ? args[4] : "default"));
        std::string printed;
        ASSERT_EQ(run(args, &printed), render::exitWritten) << printed;
        int32_t rate = 0;
        EXPECT_EQ(readSamples(folder.file("out.wav"), rate).size(), 2 * c.frames);
        std::filesystem::remove(imf);
    }
}

// However many passes are asked for, a log's render stops where a log can
// hold no more, so the writes it keeps stay bounded; the program says so
// and writes nothing.
TEST_F(RegisterLogFilesTest, ALogsRenderStopsWhereALogHoldsNoMore) {
    makeSong(SongEnd::repeats);
    // 64 ticks a row: 5 + 4096 ticks for position 0, then 4096 (82 s) a pass
    // of position 1; 42 passes take 3523 s, 43 would take 3605 s.
    setEffect(0, 0, 0, 0xF, 0x40);
    struct Case {
        int32_t passes;
        render::Ending ending;
    };
    const Case cases[] = {{42, render::Ending::passesPlayed}, {43, render::Ending::totalLimit},
                          {1000, render::Ending::totalLimit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        render::Request request;
        request.passes = c.passes;
        int64_t lastFrames = 0;
        render::RegisterLog log;
        log.length = 12345;
        const render::Result result = render::recordSong(desk::doc().song, request, render::vgmUnitsPerSecond, log,
                                                         {}, [&](const render::TickInfo& t) { lastFrames = t.frames; });
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_LE(lastFrames, int64_t{render::maxLogSeconds} * request.sampleRate);
        if (c.ending == render::Ending::totalLimit) EXPECT_EQ(log.length, 12345) << "left as it was";
        else EXPECT_LE(log.length, int64_t{render::maxLogSeconds} * render::vgmUnitsPerSecond);
    }
    saveSong();
    std::string printed;
    EXPECT_EQ(run({songPath, "-o", folder.file("long.vgm"), "--loops", "1000"}, &printed), render::exitFileFailed);
    EXPECT_NE(printed.find("runs past 60 minutes; a register log holds at most 60 minutes"), std::string::npos)
        << printed;
    EXPECT_FALSE(std::filesystem::exists(folder.file("long.vgm")));
}

// A log's target is checked before the song is rendered, which can take
// seconds: one that cannot be written fails with no render begun, for
// tracker-render and the editor's export alike (both write through this).
TEST_F(RegisterLogFilesTest, ALogsTargetIsCheckedBeforeTheRender) {
    makeSong(SongEnd::repeats);
    class Recorder final : public render::Report {
    public:
        void begin(const std::string&, int32_t, int64_t, int32_t) override { ++begun; }
        void update(const render::TickInfo&) override {}
        void end(const std::string&) override {}
        void message(const std::string& line) override { messages.push_back(line); }
        int32_t begun = 0;
        std::vector<std::string> messages;
    };
    for (const char* name : {"missing/x.vgm", "missing/x.vgz", "missing/x.dro"}) {
        const std::string path = folder.file(name);
        Recorder report;
        render::Options options;
        options.song = songPath;
        options.out = path;
        EXPECT_EQ(render::writeSongLog(options, desk::doc().song, render::Request{}, path, report, neverInterrupted),
                  render::exitFileFailed);
        EXPECT_EQ(report.begun, 0) << "no render begun";
        EXPECT_EQ(report.messages, std::vector<std::string>{"cannot write " + path + ": " + std::strerror(ENOENT)});
    }
}

// --instruments names the bank file; a folder, made or not, is said to be one.
TEST_F(RegisterLogFilesTest, InstrumentsIntoAFolderSaySo) {
    const std::string dro = folder.file("capture.dro");
    render::RegisterLog log;
    log.unitsPerSecond = 1000;
    log.writes = {{0, 0xB0, 0x31}};
    log.length = 10;
    Bytes bytes;
    std::string reason;
    ASSERT_TRUE(render::encodeDro(log, bytes, reason)) << reason;
    filetest::writeBytes(dro, bytes);
    std::filesystem::create_directory(folder.file("banks"));
    for (const std::string& target : {folder.file("newdir") + "/", folder.file("banks"), folder.file("banks") + "/"}) {
        std::string printed;
        EXPECT_EQ(run({dro, "--instruments", target}, &printed), render::exitFileFailed);
        EXPECT_EQ(printed, "tracker-render: cannot write " + target +
                               ": --instruments takes a bank file's name, not a folder's\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("newdir")));
}

TEST(RegisterLogCommandLine, OptionsThatNeedASongOrASoundFileAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" = accepted
    };
    const Case cases[] = {
        {{"a.vgm", "--stems"}, "take a song"},
        {{"a.DRO", "--mute", "1"}, "take a song"},
        {{"a.vgz", "--solo", "1"}, "take a song"},
        {{"a.vgm", "-o", "b.dro"}, "rendered to WAV or FLAC"},
        {{"a.pis", "--stems", "-o", "b.vgm"}, "--stems writes sound files"},
        {{"a.vgm", "-o", "b.flac", "--loops", "3", "--rate", "44100"}, ""},
        {{"a.imf", "--imf-rate", "700"}, ""},
        {{"a.WLF", "--imf-rate=280", "--loops", "2"}, ""},
        {{"a.imf", "--imf-rate", "500"}, "280, 560 or 700"},
        {{"a.raw", "--imf-rate", "280"}, "takes an IMF log"},
        {{"a.pis", "-o", "b.imf"}, "written as VGM, VGZ or DRO"},
        {{"a.raw", "-o", "b.raw"}, "written as VGM, VGZ or DRO"},
        {{"a.pis", "-o", "b.vgz", "--solo", "2", "--loops", "2"}, ""},
    };
    for (const Case& c : cases) {
        const render::CommandLine line = render::parseCommandLine(c.args);
        if (*c.error == 0) {
            EXPECT_EQ(line.action, render::Action::render) << line.error;
        } else {
            EXPECT_EQ(line.action, render::Action::usageError) << c.args[0];
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
        }
    }
}

}  // namespace

#endif  // TRACKER_RENDERER
