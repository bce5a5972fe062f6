// Writes the example songs and the instrument bank that ship with the
// programs, so a newcomer hears something on the first Space. The files in
// examples/ are this program's output; a test builds them again and
// compares, so the songs are changed here and the files regenerated:
//   make_examples DIR
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "editors/desk/desk.h"
#include "shell/song.h"
#include "sound/effects.h"

namespace examples {

// --- the instruments --------------------------------------------------------

struct NamedInstrument {
    const char* name;
    tables::Instrument values;  // 20 20 40 40 60 60 80 80 E0 E0 C0, modulator first
};

// Made here by ear: two operators each, values in register order.
constexpr std::array<NamedInstrument, 12> bank{{
    {"Soft piano", {0x01, 0x01, 0x1A, 0x00, 0xF3, 0xF2, 0x44, 0x45, 0x00, 0x00, 0x06}},
    {"Finger bass", {0x01, 0x01, 0x14, 0x02, 0xF4, 0xF3, 0x38, 0x47, 0x00, 0x00, 0x0A}},
    {"Warm pad", {0x61, 0x61, 0x1E, 0x04, 0x63, 0x53, 0x14, 0x15, 0x00, 0x00, 0x08}},
    {"Square lead", {0x22, 0x21, 0x16, 0x02, 0xF1, 0xF1, 0x14, 0x16, 0x00, 0x00, 0x0C}},
    {"Bell", {0x07, 0x01, 0x1C, 0x00, 0xF3, 0xF2, 0x23, 0x24, 0x00, 0x00, 0x00}},
    {"Organ", {0x22, 0x21, 0x0E, 0x04, 0xF1, 0xF1, 0x07, 0x07, 0x00, 0x00, 0x01}},
    {"Flute", {0x61, 0x21, 0x2A, 0x02, 0x86, 0x75, 0x17, 0x17, 0x00, 0x00, 0x0E}},
    {"Brass", {0x21, 0x21, 0x18, 0x02, 0x95, 0x84, 0x16, 0x17, 0x00, 0x00, 0x0C}},
    {"Pluck", {0x03, 0x01, 0x1E, 0x00, 0xF4, 0xF3, 0x55, 0x56, 0x00, 0x00, 0x08}},
    {"Kick drum", {0x00, 0x00, 0x0C, 0x00, 0xF8, 0xF7, 0xF7, 0xF6, 0x00, 0x00, 0x00}},
    {"Snare", {0x0F, 0x01, 0x00, 0x02, 0xF8, 0xF7, 0xF7, 0xF7, 0x00, 0x00, 0x0E}},
    {"Hi-hat", {0x0F, 0x0E, 0x00, 0x04, 0xF8, 0xF7, 0xF8, 0xF7, 0x00, 0x00, 0x0E}},
}};

// Instrument numbers in the songs: the bank's order, from 1.
enum Slot : int32_t {
    piano = 1, bass, pad, lead, bell, organ, flute, brass, pluck, kick, snare, hihat,
};

// SBI bank: records of 52 bytes, "SBI" 0x1A, a 32-byte name ending in a
// zero, then 16 register bytes of which the first eleven are ours.
std::vector<uint8_t> encodeSbiBank() {
    constexpr size_t recordSize = 52;
    constexpr size_t nameAt = 4;
    constexpr size_t nameSize = 32;
    constexpr size_t registersAt = 36;
    std::vector<uint8_t> bytes;
    for (const NamedInstrument& instrument : bank) {
        std::array<uint8_t, recordSize> record{};
        std::memcpy(record.data(), "SBI\x1A", nameAt);
        std::memcpy(record.data() + nameAt, instrument.name, std::min(std::strlen(instrument.name), nameSize - 1));
        for (size_t i = 0; i < instrument.values.size(); ++i)
            record[registersAt + i] = static_cast<uint8_t>(instrument.values[i]);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// --- writing tracks -----------------------------------------------------------

enum Semitone : int32_t { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

struct Pitch {
    int32_t semitone;
    int32_t octave;
};

constexpr Pitch up(Pitch p, int32_t semitones) {
    const int32_t n = p.octave * 12 + p.semitone + semitones;
    return {n % 12, n / 12};
}

// Builds the song in the song model, track by track, then lets the
// module writer encode it as F5 would.
class SongBuilder {
public:
    SongBuilder() { song::resetSong(desk::doc()); }

    int32_t newTrack() { return nextTrack_++; }

    void note(int32_t track, int32_t row, Pitch p, int32_t instrument, int32_t effect = 0, int32_t param = 0) {
        song::writeTrackRow(desk::doc().song, track, row, {p.semitone, p.octave, instrument, effect, param});
    }
    void effect(int32_t track, int32_t row, int32_t effect, int32_t param) {
        song::TrackRow r = song::readTrackRow(desk::doc().song, track, row);
        r.effect = effect;
        r.param = param;
        song::writeTrackRow(desk::doc().song, track, row, r);
    }
    void place(int32_t channel, int32_t position, int32_t track) {
        desk::doc().song.orderTable[song::orderIndex(channel, position)].store(track);
    }
    void finish(int32_t length) {
        for (size_t i = 0; i < bank.size(); ++i) song::writeInstrument(desk::doc(), static_cast<int32_t>(i) + 1, bank[i].values);
        desk::doc().song.songLength.store(length);
    }

private:
    int32_t nextTrack_ = 1;  // track 0 stays empty: channels that rest play it
};

constexpr int32_t rows = song::rowsPerTrack;
constexpr int32_t emptyTrack = 0;

// --- "Intro": A minor, Am F C G, building up over five positions ------

struct Chord {
    Pitch root;                  // the bass note
    std::array<Pitch, 3> tones;  // the pad's voicing
};
constexpr std::array<Chord, 4> progression{{
    {{A, 2}, {{{A, 3}, {C, 4}, {E, 4}}}},
    {{F, 2}, {{{A, 3}, {C, 4}, {F, 4}}}},
    {{C, 3}, {{{G, 3}, {C, 4}, {E, 4}}}},
    {{G, 2}, {{{G, 3}, {B, 3}, {D, 4}}}},
}};
constexpr int32_t rowsPerChord = rows / static_cast<int32_t>(progression.size());

void writeQuickStart(SongBuilder& s) {
    enum Channel : int32_t { melody, arpeggio, pad1, pad2, pad3, bassline, kickDrum, snareDrum, hats };

    std::array<int32_t, 3> padTracks{};
    for (int32_t v = 0; v < 3; ++v) {
        padTracks[v] = s.newTrack();
        for (int32_t c = 0; c < 4; ++c) s.note(padTracks[v], c * rowsPerChord, progression[c].tones[v], pad);
    }
    // The first row of the song sets its speed: six ticks a row.
    s.effect(padTracks[0], 0, effects::setSpeed, 6);

    const int32_t bassTrack = s.newTrack();
    for (int32_t c = 0; c < 4; ++c) {
        const Pitch root = progression[c].root;
        const int32_t at = c * rowsPerChord;
        s.note(bassTrack, at, root, bass);
        s.note(bassTrack, at + 6, root, bass);
        s.note(bassTrack, at + 8, up(root, 12), bass);
        s.note(bassTrack, at + 12, up(root, 7), bass);
        s.note(bassTrack, at + 14, root, bass);
    }

    const int32_t arpTrack = s.newTrack();
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t i = 0; i < rowsPerChord; i += 2) {
            const auto& tones = progression[c].tones;
            const Pitch p = (i / 2) % 4 == 3 ? up(tones[0], 12) : tones[(i / 2) % 4];
            s.note(arpTrack, c * rowsPerChord + i, up(p, 12), pluck, effects::setVolume, 0x3A);
        }

    const int32_t kickTrack = s.newTrack();
    const int32_t snareTrack = s.newTrack();
    const int32_t hatTrack = s.newTrack();
    for (int32_t r = 0; r < rows; r += 8) {
        s.note(kickTrack, r, {C, 2}, kick);
        s.note(snareTrack, r + 4, {G, 3}, snare);
    }
    s.note(kickTrack, 62, {C, 2}, kick);
    for (int32_t r = 0; r < rows; r += 2) s.note(hatTrack, r, {C, 5}, hihat, effects::setVolume, r % 4 == 0 ? 0x3F : 0x34);

    // The tune: eight bars over the progression, twice with another end.
    struct Step {
        int32_t row;
        Pitch pitch;
    };
    const std::array<Step, 14> tuneA{{{0, {E, 5}}, {6, {D, 5}}, {8, {C, 5}}, {12, {B, 4}},
                                      {16, {C, 5}}, {22, {A, 4}}, {28, {C, 5}},
                                      {32, {E, 5}}, {36, {G, 5}}, {40, {E, 5}}, {44, {C, 5}},
                                      {48, {D, 5}}, {54, {B, 4}}, {60, {G, 4}}}};
    const std::array<Step, 14> tuneB{{{0, {E, 5}}, {6, {D, 5}}, {8, {C, 5}}, {12, {D, 5}},
                                      {16, {F, 5}}, {22, {E, 5}}, {28, {C, 5}},
                                      {32, {G, 5}}, {36, {E, 5}}, {40, {C, 5}}, {44, {E, 5}},
                                      {48, {D, 5}}, {52, {B, 4}}, {56, {A, 4}}}};
    const int32_t leadA = s.newTrack();
    const int32_t leadB = s.newTrack();
    for (const Step& step : tuneA) s.note(leadA, step.row, step.pitch, lead);
    for (const Step& step : tuneB) s.note(leadB, step.row, step.pitch, flute);

    // The end: the pads on A minor alone, then the song stops.
    const int32_t endPad = s.newTrack();
    const int32_t endBass = s.newTrack();
    s.note(endPad, 0, {A, 3}, pad);
    s.note(endBass, 0, {A, 2}, bass);
    s.note(endBass, 32, {A, 2}, bass, effects::setSpeed, 0);  // F00: the song ends here
    const int32_t endPad2 = s.newTrack();
    const int32_t endPad3 = s.newTrack();
    s.note(endPad2, 0, {C, 4}, pad);
    s.note(endPad3, 0, {E, 4}, pad);
    const int32_t endBell = s.newTrack();
    s.note(endBell, 0, {A, 5}, bell);

    // Positions: pads and bass; + drums and arpeggio; + tune; + second
    // tune; the end.
    constexpr int32_t length = 5;
    for (int32_t p = 0; p < length - 1; ++p) {
        s.place(pad1, p, padTracks[0]);
        s.place(pad2, p, padTracks[1]);
        s.place(pad3, p, padTracks[2]);
        s.place(bassline, p, bassTrack);
        s.place(kickDrum, p, p == 0 ? emptyTrack : kickTrack);
        s.place(snareDrum, p, p == 0 ? emptyTrack : snareTrack);
        s.place(hats, p, p == 0 ? emptyTrack : hatTrack);
        s.place(arpeggio, p, p == 0 ? emptyTrack : arpTrack);
        s.place(melody, p, p < 2 ? emptyTrack : p == 2 ? leadA : leadB);
    }
    const int32_t last = length - 1;
    s.place(pad1, last, endPad);
    s.place(pad2, last, endPad2);
    s.place(pad3, last, endPad3);
    s.place(bassline, last, endBass);
    s.place(melody, last, endBell);
    s.finish(length);
}

// --- "Effects": what the effect column does, one idea per channel ---------------

void writeEffectsTour(SongBuilder& s) {
    enum Channel : int32_t { chords, slides, glide, echo, bassline, kickDrum, snareDrum, hats };

    // Chords from one channel: arpeggio 0xy on a held note, minor then major.
    const int32_t chordTrack = s.newTrack();
    const std::array<std::pair<Pitch, int32_t>, 4> chordSteps{{{{A, 4}, 0x37}, {{F, 4}, 0x47}, {{C, 5}, 0x47}, {{G, 4}, 0x47}}};
    for (int32_t c = 0; c < 4; ++c) {
        s.note(chordTrack, c * 16, chordSteps[c].first, organ, effects::arpeggio, chordSteps[c].second);
        for (int32_t r = c * 16 + 1; r < c * 16 + 16; ++r) s.effect(chordTrack, r, effects::arpeggio, chordSteps[c].second);
    }

    // Slides up and down: a siren that returns to its note.
    const int32_t slideTrack = s.newTrack();
    s.note(slideTrack, 0, {E, 5}, brass);
    for (int32_t r = 1; r < 8; ++r) s.effect(slideTrack, r, effects::slideUp, 0x04);
    for (int32_t r = 8; r < 15; ++r) s.effect(slideTrack, r, effects::slideDown, 0x04);
    s.note(slideTrack, 32, {A, 5}, brass);
    for (int32_t r = 33; r < 40; ++r) s.effect(slideTrack, r, effects::slideDown, 0x06);

    // Tone portamento: the flute glides between the notes instead of striking them.
    const int32_t glideTrack = s.newTrack();
    const std::array<Pitch, 8> glideNotes{{{A, 4}, {C, 5}, {E, 5}, {D, 5}, {C, 5}, {B, 4}, {G, 4}, {A, 4}}};
    s.note(glideTrack, 0, glideNotes[0], flute);
    for (int32_t i = 1; i < 8; ++i) {
        s.note(glideTrack, i * 8, glideNotes[i], flute, effects::tonePortamento, 0x18);
        for (int32_t r = i * 8 + 1; r < i * 8 + 4; ++r) s.effect(glideTrack, r, effects::tonePortamento, 0x18);
    }

    // Volume: a bell repeated softer and softer, like an echo.
    const int32_t echoTrack = s.newTrack();
    for (int32_t r = 0; r < rows; r += 16)
        for (int32_t e = 0; e < 4; ++e) s.note(echoTrack, r + e * 3, {E, 6}, bell, effects::setVolume, 0x3F - e * 0x0C);

    const int32_t bassTrack = s.newTrack();
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 16; r += 4) s.note(bassTrack, c * 16 + r, progression[c].root, bass);
    // The first row of the song sets its speed: five ticks a row.
    s.effect(bassTrack, 0, effects::setSpeed, 5);

    const int32_t kickTrack = s.newTrack();
    const int32_t snareTrack = s.newTrack();
    const int32_t hatTrack = s.newTrack();
    for (int32_t r = 0; r < rows; r += 8) {
        s.note(kickTrack, r, {C, 2}, kick);
        s.note(snareTrack, r + 4, {G, 3}, snare);
    }
    for (int32_t r = 0; r < rows; r += 2) s.note(hatTrack, r, {C, 5}, hihat, effects::setVolume, 0x38);

    // The last row of the second position ends the song.
    const int32_t endTrack = s.newTrack();
    for (int32_t r = 0; r < rows; r += 4) s.note(endTrack, r, progression[r / 16].root, bass);
    s.effect(endTrack, rows - 1, effects::setSpeed, 0);

    constexpr int32_t length = 2;
    for (int32_t p = 0; p < length; ++p) {
        s.place(chords, p, chordTrack);
        s.place(slides, p, p == 0 ? slideTrack : emptyTrack);
        s.place(glide, p, p == 1 ? glideTrack : emptyTrack);
        s.place(echo, p, echoTrack);
        s.place(bassline, p, p == 0 ? bassTrack : endTrack);
        s.place(kickDrum, p, kickTrack);
        s.place(snareDrum, p, snareTrack);
        s.place(hats, p, hatTrack);
    }
    s.finish(length);
}

// --- "Expression": the extended vocabulary at 120 beats a minute -----------

void writeExpression(SongBuilder& s) {
    enum Channel : int32_t { padLow, padMiddle, padHigh, lead, swell, bassline, kickDrum, snareDrum, hats };
    constexpr Pitch keyOff{song::keyOffNote, 0};
    song::setVocabulary(desk::doc().song, song::Vocabulary::extended);
    song::setSongTempo(desk::doc(), 120);

    // Pads phrased with key-offs: each chord released before the next.
    std::array<int32_t, 3> padTracks{s.newTrack(), s.newTrack(), s.newTrack()};
    for (int32_t v = 0; v < 3; ++v)
        for (int32_t c = 0; c < 4; ++c) {
            s.note(padTracks[v], c * 16, progression[c].tones[v], pad);
            s.note(padTracks[v], c * 16 + 12, keyOff, 0);
        }
    // The chip's deep vibrato and tremolo from the first row on.
    s.effect(padTracks[0], 0, effects::chipDepths, 0x11);

    // A lead sliding finely into each note, its vibrato growing.
    const int32_t leadTrack = s.newTrack();
    const std::array<Pitch, 4> leadNotes{{{E, 5}, {F, 5}, {G, 5}, {D, 5}}};
    for (int32_t c = 0; c < 4; ++c) {
        s.note(leadTrack, c * 16, leadNotes[c], flute, effects::extended, effects::fineSlideDown << 4 | 6);
        for (int32_t r = 1; r < 12; ++r) s.effect(leadTrack, c * 16 + r, effects::vibrato, r < 4 ? 0x52 : 0x04 + r / 4);
        s.note(leadTrack, c * 16 + 12, keyOff, 0);
    }

    // A brass swell: in from almost nothing and out again by volume slides,
    // then a tremolo on what is left.
    const int32_t swellTrack = s.newTrack();
    for (int32_t c = 0; c < 4; c += 2) {
        s.note(swellTrack, c * 16, up(progression[c].root, 24), brass, effects::setVolume, 0x08);
        for (int32_t r = 1; r < 12; ++r) s.effect(swellTrack, c * 16 + r, effects::volumeSlide, 0x10);
        for (int32_t r = 12; r < 24; ++r) s.effect(swellTrack, c * 16 + r, effects::volumeSlide, 0x02);
        for (int32_t r = 24; r < 30; ++r) s.effect(swellTrack, c * 16 + r, effects::tremolo, 0x64);
    }

    // Short bass notes, each cut after two ticks; the second position's
    // last rows hold on (pattern delay) and end the song.
    std::array<int32_t, 2> bassTracks{s.newTrack(), s.newTrack()};
    for (const int32_t track : bassTracks)
        for (int32_t c = 0; c < 4; ++c)
            for (int32_t r = 0; r < 16; r += 2)
                s.note(track, c * 16 + r, progression[c].root, bass, effects::extended, effects::noteCut << 4 | 2);
    s.effect(bassTracks[1], rows - 2, effects::extended, effects::patternDelay << 4 | 2);
    s.effect(bassTracks[1], rows - 1, effects::setSpeed, 0);

    // Drums: a flam (a snare delayed by three ticks) and a hi-hat roll by retrigger.
    const int32_t kickTrack = s.newTrack();
    const int32_t snareTrack = s.newTrack();
    const int32_t hatTrack = s.newTrack();
    for (int32_t r = 0; r < rows; r += 8) {
        s.note(kickTrack, r, {C, 2}, kick);
        s.note(snareTrack, r + 4, {G, 3}, snare);
    }
    s.note(snareTrack, rows - 3, {G, 3}, snare, effects::extended, effects::noteDelay << 4 | 3);
    for (int32_t r = 0; r < rows; r += 2) s.note(hatTrack, r, {C, 5}, hihat, effects::setVolume, 0x36);
    s.note(hatTrack, rows - 2, {C, 5}, hihat, effects::extended, effects::retrigger << 4 | 2);

    constexpr int32_t length = 2;
    for (int32_t p = 0; p < length; ++p) {
        s.place(padLow, p, padTracks[0]);
        s.place(padMiddle, p, padTracks[1]);
        s.place(padHigh, p, padTracks[2]);
        s.place(lead, p, leadTrack);
        s.place(swell, p, swellTrack);
        s.place(bassline, p, bassTracks[static_cast<size_t>(p)]);
        s.place(kickDrum, p, kickTrack);
        s.place(snareDrum, p, snareTrack);
        s.place(hats, p, hatTrack);
    }
    s.finish(length);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

bool writeSong(const std::string& path, void (*write)(SongBuilder&)) {
    SongBuilder builder;
    write(builder);
    std::vector<uint8_t> bytes;
    const files::FileResult encoded = files::encodeModule(desk::doc().song, bytes);
    if (!encoded.ok) {
        std::fprintf(stderr, "cannot encode %s: %s\n", path.c_str(), encoded.reason.c_str());
        return false;
    }
    return writeFile(path, bytes);
}

}  // namespace examples

int main(int argc, char** argv) {
    desk::Desk editing;
    desk::attach(editing);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = examples::writeSong(dir + "/intro.pis", examples::writeQuickStart) &&
                    examples::writeSong(dir + "/effects.pis", examples::writeEffectsTour) &&
                    examples::writeSong(dir + "/expression.pis", examples::writeExpression) &&
                    examples::writeFile(dir + "/examples.sb", examples::encodeSbiBank());
    return ok ? 0 : 1;
}
