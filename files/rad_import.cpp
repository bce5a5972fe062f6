#include "files/rad_import.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "sound/effects.h"

namespace radimport {

namespace {

constexpr std::string_view signature = "RAD by REALiTY!!";
constexpr size_t versionAt = 16;
constexpr size_t flagsAt = 17;
constexpr size_t headerSize = 18;
constexpr uint8_t version10 = 0x10;
constexpr uint8_t firstVersion2 = 0x20;
constexpr uint8_t descriptionFlag = 0x80;
constexpr uint8_t slowTimerFlag = 0x40;
constexpr uint8_t speedMask = 0x1F;

constexpr int32_t instrumentBytes = 11;
constexpr int32_t patternCount = 32;
constexpr int32_t maxOrders = 128;
constexpr uint8_t jumpMarker = 0x80;
constexpr uint8_t lastBit = 0x80;      // last line of a pattern, last channel of a line
constexpr uint8_t lineMask = 0x3F;
constexpr uint8_t channelMask = 0x0F;

// A RAD cell's first byte: instrument bit 4, octave, note; its second:
// instrument bits 3..0, effect. Notes 1..12 are C# up to the C above; 15 is
// a key off.
constexpr int32_t radC = 12;
constexpr int32_t radKeyOff = 15;

// RAD's effects, by their digit.
enum RadEffect : int32_t {
    slideUp = 0x1,
    slideDown = 0x2,
    tonePortamento = 0x3,
    toneVolumeSlide = 0x5,
    volumeSlide = 0xA,
    setVolume = 0xC,
    patternBreak = 0xD,
    setSpeed = 0xF,
};
// Ours where they differ from RAD's digit.
constexpr int32_t ourJump = 0xB;
constexpr int32_t radMaxVolume = 64;  // effect C's parameter at the instrument's own level
constexpr int32_t ourMaxVolume = 0x3F;
// RAD's volume slide: a parameter below 50 slides down by that much a
// tick, one from 50 up by the rest. Ours takes 15 a tick at most.
constexpr int32_t radSlideUpFrom = 50;
constexpr int32_t ourFastestSlide = 15;

// The old PC timer's 18.2 ticks a second against our 50.
constexpr double slowTimerHz = 18.2;
constexpr double ourTicksPerSecond = 50;
constexpr int32_t startSpeed = 6;  // ours after a load
constexpr int32_t maxParam = 0xFF;

// A RAD instrument's 11 bytes are carrier before modulator, C0 before the
// waveforms; ours in our value order.
constexpr std::array<int32_t, instrumentBytes> radByteOfValue{1, 0, 3, 2, 5, 4, 7, 6, 10, 9, 8};

struct Cell {
    int32_t note = 0, octave = 0, instrument = 0, effect = 0, param = 0;
};
using Pattern = std::array<std::array<Cell, song::rowsPerTrack>, song::channelCount>;

struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool has(size_t n) const { return at + n <= bytes.size(); }
    uint8_t next() { return bytes[at++]; }
};

std::string truncated(std::string_view inside) {
    return "the file breaks off inside " + std::string(inside) + " (truncated)";
}

class Converter {
public:
    explicit Converter(const std::vector<uint8_t>& b) : bytes(b) {}

    RadResult run() {
        RadResult result;
        if (!readHeader(result.reason) || !readInstruments(result.reason) || !readOrder(result.reason) ||
            !readPatterns(result.reason) || !buildPositions(result.reason))
            return result;
        result.ok = true;
        result.song = std::move(out);
        return result;
    }

private:
    bool readHeader(std::string& why) {
        if (bytes.size() < headerSize) return why = truncated("the RAD header"), false;
        const uint8_t version = bytes[versionAt];
        if (version >= firstVersion2)
            return why = "a RAD 2.x song (file version " + hexByte(version) + "); only RAD 1.x songs are read", false;
        if (version != version10)
            return why = "RAD file version " + hexByte(version) + " is not known; only 1.0 is read", false;
        const uint8_t flags = bytes[flagsAt];
        out.slowTimer = (flags & slowTimerFlag) != 0;
        fileSpeed = flags & speedMask;
        read.at = headerSize;
        if ((flags & descriptionFlag) != 0) {
            while (read.has(1) && read.bytes[read.at] != 0) ++read.at;
            if (!read.has(1)) return why = truncated("the description"), false;
            ++read.at;
        }
        return true;
    }

    bool readInstruments(std::string& why) {
        for (;;) {
            if (!read.has(1)) return why = truncated("the instruments"), false;
            const int32_t number = read.next();
            if (number == 0) return true;
            if (number > song::lastInstrument)
                return why = "instrument number " + std::to_string(number) + "; RAD 1.x has 1 to 31", false;
            if (!read.has(instrumentBytes)) return why = truncated("instrument " + std::to_string(number)), false;
            tables::Instrument& values = out.instruments[static_cast<size_t>(number - 1)];
            for (int32_t i = 0; i < instrumentBytes; ++i) values[i] = read.bytes[read.at + radByteOfValue[i]];
            read.at += instrumentBytes;
            out.instrumentGiven[static_cast<size_t>(number - 1)] = true;
        }
    }

    bool readOrder(std::string& why) {
        if (!read.has(1)) return why = truncated("the order list"), false;
        const int32_t length = read.next();
        if (length > maxOrders)
            return why = "an order list of " + std::to_string(length) + " entries; RAD 1.x has at most 128", false;
        if (!read.has(static_cast<size_t>(length))) return why = truncated("the order list"), false;
        order.assign(read.bytes.begin() + static_cast<std::ptrdiff_t>(read.at),
                     read.bytes.begin() + static_cast<std::ptrdiff_t>(read.at) + length);
        read.at += static_cast<size_t>(length);
        for (const uint8_t entry : order)
            if ((entry & jumpMarker) == 0 && entry >= patternCount)
                return why = "the order list names pattern " + std::to_string(entry) + "; RAD 1.x has 0 to 31", false;
        if (std::all_of(order.begin(), order.end(), [](uint8_t e) { return (e & jumpMarker) != 0; }))
            return why = "the order list plays no pattern", false;
        if (!read.has(2 * patternCount)) return why = truncated("the pattern offsets"), false;
        for (int32_t p = 0; p < patternCount; ++p) {
            offsets[p] = read.bytes[read.at] | read.bytes[read.at + 1] << 8;
            read.at += 2;
        }
        patternsStart = read.at;
        return true;
    }

    // Only the patterns the order plays are read; a damaged one is refused,
    // except that the file may end inside one: what is there is kept, as a
    // module that ends early loads.
    bool readPatterns(std::string& why) {
        for (const uint8_t entry : order) {
            if ((entry & jumpMarker) != 0 || patternRead[entry]) continue;
            patternRead[entry] = true;
            if (offsets[entry] == 0) continue;
            if (static_cast<size_t>(offsets[entry]) < patternsStart)
                return why = "pattern " + std::to_string(entry) + " starts at byte " +
                             std::to_string(offsets[entry]) + ", inside the header (its patterns start at byte " +
                             std::to_string(patternsStart) + ")",
                       false;
            if (!readPattern(entry, why)) return false;
        }
        return true;
    }

    bool readPattern(int32_t number, std::string& why) {
        const std::string name = "pattern " + std::to_string(number);
        Reader r{bytes, static_cast<size_t>(offsets[number])};
        if (!r.has(1)) return why = name + " starts past the end of the file", false;
        int32_t previousLine = -1;
        for (;;) {
            if (!r.has(1)) return endsEarly();
            const uint8_t lineByte = r.next();
            const int32_t line = lineByte & lineMask;
            if (line <= previousLine)
                return why = name + " gives line " + std::to_string(line) + " after line " +
                             std::to_string(previousLine),
                       false;
            previousLine = line;
            for (;;) {
                if (!r.has(3)) return endsEarly();
                const uint8_t channelByte = r.next();
                const int32_t channel = channelByte & channelMask;
                if (channel >= song::channelCount)
                    return why = name + " line " + std::to_string(line) + " names channel " + std::to_string(channel),
                           false;
                const uint8_t a = r.next();
                const uint8_t b = r.next();
                Cell cell;
                cell.note = a & 0x0F;
                cell.octave = (a >> 4) & 0x07;
                cell.instrument = (a & 0x80) >> 3 | b >> 4;
                cell.effect = b & 0x0F;
                if (cell.effect != 0) {
                    if (!r.has(1)) return endsEarly();
                    cell.param = r.next();
                }
                patterns[number][channel][line] = cell;
                if ((channelByte & lastBit) != 0) break;
            }
            if ((lineByte & lastBit) != 0) return true;
        }
    }

    // The file ends inside a pattern: the cells read whole are kept.
    bool endsEarly() {
        out.endsEarly = true;
        return true;
    }

    void drop(const std::string& what, bool count, bool rows = true) {
        if (!count) return;
        for (Dropped& d : out.dropped)
            if (d.what == what) {
                ++d.count;
                return;
            }
        out.dropped.push_back({what, 1, rows});
    }

    // A RAD slide parameter as our x-up, y-down pair. RAD slides on every
    // tick of a line, ours on the ticks after the row's first: each row of
    // a run of slides takes the steps that bring it to where RAD's lines
    // have come at the song's start speed, so a fade ends where RAD's does.
    int32_t ourSlide(int32_t p, int32_t channel, bool count) {
        const bool upward = p >= radSlideUpFrom;
        const int32_t perTick = upward ? p - radSlideUpFrom : p;
        const int32_t speed = scaledSpeed(fileSpeed == 0 ? startSpeed : fileSpeed);
        SlideRun& run = slideRuns[channel];
        if (run.upward != upward) run = {upward, 0};
        int32_t amount = perTick;
        if (speed >= 2) {
            const int32_t due = perTick * speed + run.owed;
            amount = (due + (speed - 1) / 2) / (speed - 1);
            run.owed = due - std::min(amount, ourFastestSlide) * (speed - 1);
        }
        if (amount > ourFastestSlide) drop("volume slide faster than 15 a tick (Axx, 5xx)", count);
        const int32_t kept = std::min(amount, ourFastestSlide);
        return upward ? kept << 4 : kept;
    }

    int32_t scaledSpeed(int32_t speed) const {
        if (!out.slowTimer) return speed;
        const auto scaled = static_cast<int32_t>(std::lround(speed * ourTicksPerSecond / slowTimerHz));
        return std::clamp(scaled, 1, maxParam);
    }

    // One RAD cell as our row; `count` on the first time its pattern is
    // converted, so a pattern played twice counts its losses once.
    song::TrackRow convertCell(const Cell& cell, int32_t channel, bool count) {
        song::TrackRow row;
        if (cell.note >= 1 && cell.note < radC) {
            row.note = cell.note;
            row.octave = cell.octave;
        } else if (cell.note == radC && cell.octave < song::lastOctave) {
            row.note = 0;
            row.octave = cell.octave + 1;
        } else if (cell.note == radC) {
            drop("C above B-7", count);
        } else if (cell.note == radKeyOff) {
            row.note = song::keyOffNote;
        } else if (cell.note != 0) {
            drop("note value " + std::to_string(cell.note), count);
        }
        row.instrument = cell.instrument;
        const int32_t p = cell.param;
        const bool slides = (cell.effect == volumeSlide || cell.effect == toneVolumeSlide) && p != 0;
        if (!slides) slideRuns[channel] = {};
        int32_t& portaSpeed = tonePortaSpeed[channel];
        switch (cell.effect) {
            case 0: break;
            case slideUp:
            case slideDown:
                row.effect = cell.effect;
                row.param = p;
                break;
            case tonePortamento:
                // 300 goes on at the speed the channel had.
                if (p != 0) portaSpeed = p;
                row.effect = tonePortamento;
                row.param = portaSpeed;
                break;
            case toneVolumeSlide:
                // Ours goes on at the last 3xx speed too.
                row.effect = effects::portamentoVolumeSlide;
                row.param = p == 0 ? 0 : ourSlide(p, channel, count);
                break;
            case volumeSlide:
                if (p != 0) {
                    row.effect = effects::volumeSlide;
                    row.param = ourSlide(p, channel, count);
                }
                break;
            case setVolume:
                // RAD's 0..64 onto our 00..3F.
                row.effect = setVolume;
                row.param = (std::min(p, radMaxVolume) * ourMaxVolume + radMaxVolume / 2) / radMaxVolume;
                break;
            case patternBreak:
                if (p < song::rowsPerTrack) {
                    row.effect = patternBreak;
                    row.param = p;
                } else {
                    drop("break past line 63 (Dxx)", count);
                }
                break;
            case setSpeed:
                if (p == 0) {
                    drop("speed 0 (F00)", count);
                } else {
                    row.effect = setSpeed;
                    row.param = scaledSpeed(p);
                }
                break;
            default: {
                const char* digits = "0123456789ABCDEF";
                drop(std::string("effect ") + digits[cell.effect] + "xx", count);
                break;
            }
        }
        return row;
    }

    // An empty effect cell on `row` of the position's columns, the highest
    // channel first; false when every channel has an effect there.
    static bool putEffect(std::array<RadTrack, song::channelCount>& columns, int32_t row, int32_t effect,
                          int32_t param) {
        for (int32_t c = song::lastChannel; c >= 0; --c) {
            song::TrackRow& cell = columns[c][row];
            if (cell.effect != 0 || cell.param != 0) continue;
            cell.effect = effect;
            cell.param = param;
            return true;
        }
        return false;
    }

    using Columns = std::array<RadTrack, song::channelCount>;

    bool buildPositions(std::string& why) {
        std::vector<int32_t> positionOfOrder(order.size(), -1);
        std::vector<Columns> columns = convertOrder(positionOfOrder);
        placeJumps(positionOfOrder, columns);
        placeStartSpeed(columns.front());
        shareTracks(columns);
        return checkSize(why);
    }

    // A position for each pattern the order plays, in order; `positionOfOrder`
    // gets each order entry's position (-1 for a jump marker).
    std::vector<Columns> convertOrder(std::vector<int32_t>& positionOfOrder) {
        std::vector<Columns> columns;
        std::array<bool, patternCount> counted{};
        for (size_t i = 0; i < order.size(); ++i) {
            if ((order[i] & jumpMarker) != 0) continue;
            positionOfOrder[i] = static_cast<int32_t>(columns.size());
            const int32_t number = order[i];
            Columns position{};
            for (int32_t c = 0; c < song::channelCount; ++c)
                for (int32_t r = 0; r < song::rowsPerTrack; ++r)
                    position[c][r] = convertCell(patterns[number][c][r], c, !counted[number]);
            counted[number] = true;
            columns.push_back(position);
        }
        return columns;
    }

    // A jump marker sends the song on from the end of the position before
    // it: a position jump on each row that ends that position.
    void placeJumps(const std::vector<int32_t>& positionOfOrder, std::vector<Columns>& columns) {
        const auto positions = static_cast<int32_t>(columns.size());
        for (size_t i = 0; i < order.size(); ++i) {
            if ((order[i] & jumpMarker) == 0) continue;
            int32_t before = -1;
            for (size_t k = 0; k < i; ++k)
                if (positionOfOrder[k] >= 0) before = positionOfOrder[k];
            if (before < 0) before = positions - 1;  // reached when the order wraps
            const size_t target = order[i] & ~jumpMarker;
            if (target >= order.size() || positionOfOrder[target] < 0) {
                drop("jump marker to order " + std::to_string(target), true, false);
                continue;
            }
            const int32_t to = positionOfOrder[target];
            if (to == (before + 1) % positions) continue;  // the song goes there anyway
            Columns& from = columns[static_cast<size_t>(before)];
            for (int32_t r = 0; r < song::rowsPerTrack; ++r) {
                const bool breaks = std::any_of(from.begin(), from.end(),
                                                [&](const RadTrack& t) { return t[r].effect == patternBreak; });
                if ((breaks || r == song::lastRow) && !putEffect(from, r, ourJump, to))
                    drop("jump marker (no free effect on its row)", true, false);
            }
        }
    }

    // Our modules keep no speed: the first row sets it.
    void placeStartSpeed(Columns& first) {
        if (fileSpeed == 0) drop("initial speed 0", true, false);
        out.fileSpeed = fileSpeed;
        out.speed = scaledSpeed(fileSpeed == 0 ? startSpeed : fileSpeed);
        const bool setsSpeed = std::any_of(first.begin(), first.end(),
                                           [](const RadTrack& t) { return t[0].effect == setSpeed; });
        if (out.speed != startSpeed && !setsSpeed && !putEffect(first, 0, setSpeed, out.speed))
            drop("initial speed (no free effect on the first row)", true, false);
    }

    // Identical columns share a track; the empty one is track 0.
    void shareTracks(const std::vector<Columns>& columns) {
        std::map<std::vector<int32_t>, int32_t> trackOf;
        auto key = [](const RadTrack& t) {
            std::vector<int32_t> k;
            k.reserve(t.size() * song::fieldsPerRow);
            for (const song::TrackRow& row : t)
                for (int32_t f = 0; f < song::fieldsPerRow; ++f) k.push_back(row.field(f));
            return k;
        };
        out.tracks.push_back(RadTrack{});
        trackOf.emplace(key(RadTrack{}), 0);
        for (const Columns& position : columns) {
            std::array<int32_t, song::channelCount> tracks{};
            for (int32_t c = 0; c < song::channelCount; ++c) {
                const auto found = trackOf.emplace(key(position[c]), static_cast<int32_t>(out.tracks.size()));
                if (found.second) out.tracks.push_back(position[c]);
                tracks[c] = found.first->second;
            }
            out.positions.push_back(tracks);
        }
    }

    bool checkSize(std::string& why) const {
        if (out.tracks.size() > static_cast<size_t>(song::trackCount))
            return why = "the song needs " + std::to_string(out.tracks.size()) + " tracks; ours hold at most " +
                         std::to_string(song::trackCount),
                   false;
        if (out.positions.size() > static_cast<size_t>(song::positionCount))
            return why = "the song needs " + std::to_string(out.positions.size()) + " positions; ours hold at most " +
                         std::to_string(song::positionCount),
                   false;
        return true;
    }

    static std::string hexByte(uint8_t v) {
        const char* digits = "0123456789ABCDEF";
        return std::string{digits[v >> 4], digits[v & 15]} + "h";
    }

    const std::vector<uint8_t>& bytes;
    Reader read{bytes, 0};
    RadSong out;
    int32_t fileSpeed = startSpeed;
    std::vector<uint8_t> order;
    std::array<int32_t, patternCount> offsets{};
    size_t patternsStart = 0;  // the first byte after the offsets: no pattern starts before it
    std::array<bool, patternCount> patternRead{};
    std::vector<Pattern> patterns = std::vector<Pattern>(patternCount);  // a third of a MiB: not on the stack
    std::array<int32_t, song::channelCount> tonePortaSpeed{};
    // A run of volume slides one way on a channel, and the steps RAD's
    // lines have moved beyond our rows so far.
    struct SlideRun {
        bool upward = false;
        int32_t owed = 0;
    };
    std::array<SlideRun, song::channelCount> slideRuns{};
};

}  // namespace

bool isRad(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; });
}

RadResult convertRad(const std::vector<uint8_t>& bytes) {
    if (!isRad(bytes)) return {false, "not a RAD file", {}};
    return Converter(bytes).run();
}

std::string conversionText(const RadSong& song) {
    std::vector<std::string> parts;
    if (song.slowTimer)
        parts.push_back("slow-timer song: its 18.2 ticks a second are our 50, speed " +
                        std::to_string(song.fileSpeed) + " became " + std::to_string(song.speed));
    for (const Dropped& d : song.dropped)
        parts.push_back(d.what + ": " +
                        (d.rows ? std::to_string(d.count) + (d.count == 1 ? " row" : " rows") + " dropped"
                                : std::string("dropped")));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

void applyRadSong(song::Song& song, const RadSong& rad) {
    for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(song, t);
    for (size_t t = 0; t < rad.tracks.size(); ++t)
        for (int32_t r = 0; r < song::rowsPerTrack; ++r)
            song::writeTrackRow(song, static_cast<int32_t>(t), r, rad.tracks[t][static_cast<size_t>(r)]);
    for (auto& entry : song.orderTable) entry.store(0);
    for (size_t p = 0; p < rad.positions.size(); ++p)
        for (int32_t c = 0; c < song::channelCount; ++c)
            song.orderTable[song::orderIndex(c, static_cast<int32_t>(p))].store(rad.positions[p][c]);
    song.songLength.store(static_cast<int32_t>(rad.positions.size()));
    song.tempo.store(song::defaultTempo);
    // Key-offs and volume slides need the extended vocabulary; a song
    // without them stays classic, as it always converted.
    song::setVocabulary(song, song::songNeedsExtended(song) ? song::Vocabulary::extended : song::Vocabulary::classic);
    for (int32_t n = 1; n <= song::lastInstrument; ++n)
        song::setInstrument(song, n, rad.instrumentGiven[static_cast<size_t>(n - 1)] ? rad.instruments[n - 1]
                                                                                     : tables::Instrument{});
}

}  // namespace radimport
