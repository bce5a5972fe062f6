#include "files/module_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "files/byte_file.h"
#include "files/log_signature.h"
#include "files/rad_import.h"
#include "shell/song.h"

namespace files {

namespace {

constexpr int32_t maxInstrument = song::lastInstrument;
constexpr std::array<char, 4> endMarker{'K', '.', 'W', '.'};
// After the marker, where a classic reader never looks: a song in the
// extended vocabulary says so, then its tempo.
constexpr std::array<char, 4> extendedTag{'X', 'V', 'O', '1'};
constexpr size_t extendedTrailerSize = extendedTag.size() + 1;
// The largest module is a little over 42,000 bytes; what lies beyond this is
// never read.
constexpr size_t maxModuleBytes = 65536;

struct PackedRow {
    int32_t a, b, c;
};

// Each field is masked into its bits so that a value out of range (octave 8
// or 9 from note entry) cannot spill into its neighbour. The chip's block is
// 3 bits wide too, so octave 8 already sounds as octave 0: the masked value
// keeps the song sounding as it did.
PackedRow packRow(const song::Song& song, int32_t track, int32_t row) {
    auto field = [&](int32_t f) { return song::getTrackValue(song, song::trackIndex(track, row, f)); };
    const int32_t note = field(song::fieldNote) & 15;
    const int32_t octave = field(song::fieldOctave) & 7;
    const int32_t instrument = field(song::fieldInstrument) & 31;
    const int32_t effect = field(song::fieldEffect) & 15;
    const int32_t param = field(song::fieldParam) & 255;
    return {note << 4 | octave << 1 | instrument >> 4, (instrument & 15) << 4 | effect, param};
}

void unpackRow(song::Song& song, int32_t track, int32_t row, int32_t a, int32_t b, int32_t c, bool extended) {
    auto store = [&](int32_t f, int32_t value) { song::setTrackValue(song, song::trackIndex(track, row, f), value); };
    const int32_t note = a >> 4;
    // Notes 13..15 come only from foreign files; they load as "no note" so
    // that nothing downstream meets a note without a name or an F-number.
    // An extended song's 13 is its key-off.
    const bool keyOff = extended && note == song::keyOffNote;
    store(song::fieldNote, note > song::noNote && !keyOff ? song::noNote : note);
    store(song::fieldOctave, (a >> 1) & 7);
    store(song::fieldInstrument, (a & 1) << 4 | b >> 4);
    store(song::fieldEffect, b & 15);
    store(song::fieldParam, c);
}

// The song length as stored: one byte, with 0 standing for 256 positions.
int32_t lengthFromByte(int32_t stored) { return stored == 0 ? song::positionCount : stored; }

struct ModuleLists {
    int32_t length = 0;
    std::vector<int32_t> tracks;
    std::vector<int32_t> instruments;
    bool extended = false;
    int32_t tempo = song::defaultTempo;
};

// The trailer after the marker, if the file has one.
void readTrailer(const ByteReader& file, ModuleLists& lists) {
    const size_t marker = 3 + lists.tracks.size() * (1 + song::rowsPerTrack * 3) +
                          lists.instruments.size() * (1 + tables::instrumentByteCount) +
                          static_cast<size_t>(lists.length) * song::channelCount;
    const size_t tag = marker + endMarker.size();
    if (file.bytes.size() < tag + extendedTrailerSize) return;
    for (size_t i = 0; i < endMarker.size(); ++i)
        if (file.bytes[marker + i] != static_cast<uint8_t>(endMarker[i])) return;
    for (size_t i = 0; i < extendedTag.size(); ++i)
        if (file.bytes[tag + i] != static_cast<uint8_t>(extendedTag[i])) return;
    lists.extended = true;
    const int32_t tempo = file.bytes[tag + extendedTag.size()];
    lists.tempo = tempo < song::minTempo ? song::defaultTempo : tempo;
}

// Reads the counts and both lists and checks every order entry, without
// touching the song. On success the file stands at the order table.
FileResult checkModule(ByteReader& file, ModuleLists& lists) {
    if (file.bytes.empty()) return {false, "the file is empty"};
    const int32_t storedLength = readFileByte(file);
    const int32_t trackCount = readFileByte(file);
    const int32_t instrumentCount = readFileByte(file);
    if (trackCount == 0 || trackCount > song::trackCount)
        return {false, "bad track count " + std::to_string(trackCount)};
    if (instrumentCount > maxInstrument)
        return {false, "bad instrument count " + std::to_string(instrumentCount)};
    for (int32_t i = 0; i < trackCount; ++i) {
        const int32_t track = readFileByte(file);
        if (track > song::lastTrack) return {false, "bad track number " + std::to_string(track) + " in the list"};
        lists.tracks.push_back(track);
    }
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const int32_t instrument = readFileByte(file);
        if (instrument == 0 || instrument > maxInstrument)
            return {false, "bad instrument number " + std::to_string(instrument) + " in the list"};
        lists.instruments.push_back(instrument);
    }
    lists.length = lengthFromByte(storedLength);
    const size_t orderStart = file.position;
    for (int32_t p = 0; p < lists.length; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = readFileByte(file);
            if (track > song::lastTrack)
                return {false, "bad track " + std::to_string(track) + " at position " + std::to_string(p) +
                                   ", channel " + std::to_string(c)};
        }
    file.position = orderStart;
    readTrailer(file, lists);
    return {};
}

// Replaces the song by a checked file standing at its order table. Bytes
// missing at the end read as 0.
void applyModule(song::Song& song, ByteReader& file, const ModuleLists& lists) {
    for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(song, t);
    for (int32_t n = 1; n <= maxInstrument; ++n)
        for (auto& value : song.instrumentBank[n]) value.store(0);
    song.songLength.store(lists.length);
    song::setVocabulary(song, lists.extended ? song::Vocabulary::extended : song::Vocabulary::classic);
    song.tempo.store(lists.tempo);
    for (int32_t p = 0; p < lists.length; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) song.orderTable[song::orderIndex(c, p)].store(readFileByte(file));
    for (const int32_t track : lists.tracks)
        for (int32_t row = 0; row < song::rowsPerTrack; ++row) {
            const int32_t a = readFileByte(file);
            const int32_t b = readFileByte(file);
            const int32_t c = readFileByte(file);
            unpackRow(song, track, row, a, b, c, lists.extended);
        }
    for (const int32_t instrument : lists.instruments)
        for (auto& value : song.instrumentBank[instrument]) value.store(readFileByte(file));
}

// Where a register log is played instead: the renderer, which the Windows
// build does not have.
#ifdef _WIN32
constexpr const char* logPlayedBy = ", not a song";
#else
constexpr const char* logPlayedBy = "; tracker-render renders it";
#endif

// A Reality AdLib Tracker song, converted into `song`; it is then ours, but unsaved.
FileResult importRad(song::Song& song, const std::vector<uint8_t>& bytes) {
    const radimport::RadResult converted = radimport::convertRad(bytes);
    if (!converted.ok) return {false, converted.reason};
    radimport::applyRadSong(song, converted.song);
    FileResult result;
    result.imported = true;
    const std::string lost = radimport::conversionText(converted.song);
    result.notice = std::string("Imported a RAD song") + (converted.song.endsEarly ? ", but the file ends early" : "") +
                    (lost.empty() ? std::string() : "; " + lost);
    return result;
}

FileResult loadFromReader(song::Song& song, ByteReader& file) {
    ModuleLists lists;
    FileResult checked = checkModule(file, lists);
    if (!checked.ok) {
        // Its header read as counts would only say "bad instrument count":
        // name the file instead. Only a refused file is looked at, so a
        // song can never be taken for a log.
        const LogSignature log = logSignatureOf(file.bytes);
        if (log != LogSignature::none)
            return {false, std::string("a ") + logFormatName(log) + " register log" + logPlayedBy};
        if (radimport::isRad(file.bytes)) return importRad(song, file.bytes);
        return checked;
    }
    applyModule(song, file, lists);
    // Missing bytes load as zeros, as for any file; saying so keeps a
    // damaged file from being taken for a good one.
    if (file.readPastEnd) checked.notice = "Loaded, but the file ends early";
    return checked;
}

bool trackHoldsSomething(const song::Song& song, int32_t track) {
    for (int32_t row = 0; row < song::rowsPerTrack; ++row)
        if (song::readTrackRow(song, track, row) != song::TrackRow{}) return true;
    return false;
}

bool instrumentHoldsSomething(const song::Song& song, int32_t instrument) {
    for (const int32_t value : song::instrumentOf(song, instrument))
        if (value != 0) return true;
    return false;
}

struct Contents {
    std::array<bool, song::trackCount> trackUsed{};
    std::array<bool, maxInstrument + 1> instrumentUsed{};
};

// Which tracks the order names and which instruments those tracks name.
FileResult findUsed(const song::Song& song, Contents& used) {
    const int32_t length = song.songLength.load();
    if (length < 1 || length > song::positionCount) return {false, "bad song length " + std::to_string(length)};
    for (int32_t p = 0; p < length; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) {
            const int32_t track = song.orderTable[song::orderIndex(c, p)].load();
            if (track < 0 || track > song::lastTrack) return {false, "bad track " + std::to_string(track) + " in the order"};
            used.trackUsed[track] = true;
        }
    // A row's instrument counts whether or not the row has a note.
    for (int32_t track = 0; track < song::trackCount; ++track)
        if (used.trackUsed[track])
            for (int32_t row = 0; row < song::rowsPerTrack; ++row)
                used.instrumentUsed[song::getTrackValue(song, song::trackIndex(track, row, song::fieldInstrument)) & 31] = true;
    return {};
}

std::string hexList(const std::vector<int32_t>& numbers) {
    std::string text;
    for (const int32_t n : numbers) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(n));
        text += (text.empty() ? "" : ", ") + std::string(digits);
    }
    return text;
}

// The status line has 60 columns.
constexpr size_t lineWidth = 60;

}  // namespace

LeftOut leftOutOfModule(const song::Song& song) {
    LeftOut left;
    Contents used;
    if (!findUsed(song, used).ok) return left;
    for (int32_t t = 0; t < song::trackCount; ++t)
        if (!used.trackUsed[t] && trackHoldsSomething(song, t)) left.tracks.push_back(t);
    for (int32_t n = 1; n <= maxInstrument; ++n)
        if (!used.instrumentUsed[n] && instrumentHoldsSomething(song, n)) left.instruments.push_back(n);
    return left;
}

std::string leftOutText(const LeftOut& left) {
    if (left.tracks.empty() && left.instruments.empty()) return {};
    auto named = [](const char* one, const std::vector<int32_t>& numbers) -> std::string {
        if (numbers.empty()) return {};
        return std::string(one) + (numbers.size() > 1 ? "s " : " ") + hexList(numbers);
    };
    auto counted = [](const char* one, const std::vector<int32_t>& numbers) -> std::string {
        if (numbers.empty()) return {};
        return std::to_string(numbers.size()) + " " + one + (numbers.size() > 1 ? "s" : "");
    };
    auto joined = [](const std::string& a, const std::string& b) {
        return a.empty() ? b : b.empty() ? a : a + " and " + b;
    };
    const std::string listed =
        joined(named("track", left.tracks), named("instrument", left.instruments)) + " not used by the song: not saved";
    if (listed.size() <= lineWidth) return listed;
    return joined(counted("track", left.tracks), counted("instrument", left.instruments)) + " not used: not saved";
}

FileResult encodeModule(const song::Song& song, std::vector<uint8_t>& bytes, ModuleContent content) {
    bytes.clear();
    Contents used;
    const FileResult found = findUsed(song, used);
    if (!found.ok) return found;
    const int32_t length = song.songLength.load();

    std::vector<int32_t> tracks;
    for (int32_t t = 0; t < song::trackCount; ++t)
        if (used.trackUsed[t] || (content == ModuleContent::everything && trackHoldsSomething(song, t))) tracks.push_back(t);
    std::vector<int32_t> instruments;
    for (int32_t n = 1; n <= maxInstrument; ++n)
        if (used.instrumentUsed[n] || (content == ModuleContent::everything && instrumentHoldsSomething(song, n)))
            instruments.push_back(n);

    ByteWriter file;
    writeFileByte(file, length);  // 256 positions keep only their low 8 bits: 0
    writeFileByte(file, static_cast<int32_t>(tracks.size()));
    writeFileByte(file, static_cast<int32_t>(instruments.size()));
    for (const int32_t track : tracks) writeFileByte(file, track);
    for (const int32_t instrument : instruments) writeFileByte(file, instrument);
    for (int32_t p = 0; p < length; ++p)
        for (int32_t c = 0; c < song::channelCount; ++c) writeFileByte(file, song.orderTable[song::orderIndex(c, p)].load());
    for (const int32_t track : tracks)
        for (int32_t row = 0; row < song::rowsPerTrack; ++row) {
            const PackedRow packed = packRow(song, track, row);
            writeFileByte(file, packed.a);
            writeFileByte(file, packed.b);
            writeFileByte(file, packed.c);
        }
    for (const int32_t instrument : instruments)
        for (const int32_t value : song::instrumentOf(song, instrument)) writeFileByte(file, value);
    for (const char c : endMarker) writeFileByte(file, c);
    if (song::speaksExtended(song)) {
        for (const char c : extendedTag) writeFileByte(file, c);
        writeFileByte(file, song.tempo.load());
    }
    bytes = std::move(file.bytes);
    return {};
}

FileResult saveModule(const song::Song& song, const std::string& fileName) {
    std::vector<uint8_t> bytes;
    const FileResult encoded = encodeModule(song, bytes);
    if (!encoded.ok) return encoded;
    FileResult saved = saveAtomically(fileName, bytes);
    const std::string leftOut = saved.ok ? leftOutText(leftOutOfModule(song)) : std::string();
    if (!leftOut.empty()) saved.notice = saved.notice.empty() ? leftOut : saved.notice + "; " + leftOut;
    return saved;
}

std::string moduleNameFor(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(folderSeparators);
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.rfind('.');
    return (dot == std::string::npos || dot <= base ? fileName : fileName.substr(0, dot)) + ".pis";
}

FileResult loadModule(song::Song& song, const std::string& fileName) {
    ByteReader file;
    // A RAD song may be larger than any module; of anything else only what a
    // module can hold is looked at, as always.
    const FileResult read = readWholeFile(fileName, std::max(maxModuleBytes, radimport::maxRadBytes), file);
    if (!read.ok) return read;
    if (file.bytes.size() > maxModuleBytes && !radimport::isRad(file.bytes)) file.bytes.resize(maxModuleBytes);
    return loadFromReader(song, file);
}

bool isModule(const std::vector<uint8_t>& bytes) {
    ByteReader file{bytes, 0};
    ModuleLists lists;
    return checkModule(file, lists).ok;
}

FileResult loadModuleBytes(song::Song& song, const std::vector<uint8_t>& bytes) {
    ByteReader file{bytes, 0};
    return loadFromReader(song, file);
}

}  // namespace files
