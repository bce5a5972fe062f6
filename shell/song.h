#pragma once
// The song in memory and where it stands. The tables and the play position
// are shared with the player thread (SharedInt); the editors' own state is
// main-thread only (plain integers). Everything here is a value: whoever
// plays a song holds its own.
#include <array>
#include <cstdint>
#include <mutex>

#include "shell/shared_int.h"
#include "shell/tables.h"

namespace song {

constexpr int32_t trackCount = 204;       // tracks 0..203
constexpr int32_t lastTrack = trackCount - 1;
constexpr int32_t rowsPerTrack = 64;
constexpr int32_t lastRow = rowsPerTrack - 1;
constexpr int32_t fieldsPerRow = 5;
constexpr int32_t trackSize = rowsPerTrack * fieldsPerRow;  // 320
using tables::channelCount;
constexpr int32_t lastChannel = channelCount - 1;
constexpr int32_t positionCount = 256;
constexpr int32_t instrumentSlots = 33;   // 1..31 song, 32 clipboard
constexpr int32_t lastInstrument = 31;
constexpr int32_t clipboardSlot = 32;
constexpr int32_t noNote = 12;
// A key-off: the channel's note is released at its pitch. The note field is
// four bits wide and a classic reader takes 13..15 for "no note", so a song
// that holds key-offs still reads there as the same song without them.
constexpr int32_t keyOffNote = 13;
// The chip's block and a module row both hold octaves 0..7.
constexpr int32_t lastOctave = 7;

// What a song's key-offs and effect commands 4..A, 8, 9 and E1, E2, E9, EC,
// ED, EE mean: nothing in a classic song (as songs were always played), the
// extended effects in an extended one. The song carries it, its file says
// it, and the player goes by it.
enum class Vocabulary : int32_t { classic = 0, extended = 1 };

// Beats a minute with four rows a beat at speed 6; ticks a second are
// tempo * 2 / 5, so the default is 50 ticks a second. 9xx sets 20..FF.
constexpr int32_t defaultTempo = 125;
constexpr int32_t minTempo = 0x20;
constexpr int32_t maxTempo = 0xFF;

// TrackRow field numbers, in storage order.
enum Field : int32_t { fieldNote = 0, fieldOctave = 1, fieldInstrument = 2, fieldEffect = 3, fieldParam = 4 };

// One row of a track; the default is the empty row.
struct TrackRow {
    int32_t note = noNote;
    int32_t octave = 0;
    int32_t instrument = 0;  // 0 = none
    int32_t effect = 0;
    int32_t param = 0;

    int32_t field(int32_t f) const;
    void setField(int32_t f, int32_t value);
    bool operator==(const TrackRow& o) const {
        return note == o.note && octave == o.octave && instrument == o.instrument &&
               effect == o.effect && param == o.param;
    }
    bool operator!=(const TrackRow& o) const { return !(*this == o); }
};

// A song as a module file and a recovery copy hold it: the tracks, the
// order table, the length and the instruments. A value: copy it to play or
// render it beside the one being edited. The values are SharedInts because
// the editor thread writes a song that its player thread reads.
struct Song {
    Song();

    // The track store: field f of row r of track t is at t*320 + r*5 + f.
    std::array<SharedInt, 65536> trackData;
    // Track played by channel c at position p is at c*256 + p.
    std::array<SharedInt, channelCount * positionCount> orderTable;
    SharedInt songLength{1};
    std::array<std::array<SharedInt, tables::instrumentByteCount>, instrumentSlots> instrumentBank;
    // A Vocabulary, and the tempo play starts at (only an extended song
    // has one other than the default).
    SharedInt vocabulary{static_cast<int32_t>(Vocabulary::classic)};
    SharedInt tempo{defaultTempo};
};

// Where the song stands: the editors' cursor, moved by the player while a
// song plays.
struct SharedState {
    SharedInt currentPosition{0};
    SharedInt currentRow{0};
    SharedInt speed{6};
    // The tempo in force: the song's at the start, then what 9xx sets.
    SharedInt tempo{defaultTempo};
    SharedInt isPlaying{0};
};

// What only the editors touch (main thread).
struct EditorState {
    int32_t firstVisibleChannel = 0;
    int32_t currentOctave = 2;
    int32_t currentInstrument = 1;
    int32_t cursorColumn = 0;
    int32_t cursorChannel = 0;
};

// A song being played and perhaps edited: the song, where it stands, and
// the nine tracks of the current position in the edit buffer, which the
// editors edit and the player plays. One for the editors; a renderer or an
// export makes its own from a copy of the song.
struct Document {
    Document();
    explicit Document(const Song& from);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Song song;
    // The nine tracks of the current position: five planes of 64 rows x 9
    // channels; row r of channel c is entry r*9 + c of each plane.
    std::array<std::array<SharedInt, rowsPerTrack * channelCount>, fieldsPerRow> editBuffer;
    std::array<SharedInt, channelCount> currentTrackBase;
    SharedState shared;
    EditorState editor;

    // Guards the edit buffer against a lost edit: the player's store and
    // reload at a position change and an editor's cell write never
    // interleave.
    std::mutex editBufferMutex;
    // Guards the bank slots: a channel is never programmed with a
    // half-written instrument.
    std::mutex instrumentMutex;
};

inline int32_t trackIndex(int32_t track, int32_t row, int32_t field) {
    return track * trackSize + row * fieldsPerRow + field;
}
inline int32_t orderIndex(int32_t channel, int32_t position) {
    return channel * positionCount + position;
}
inline int32_t editIndex(int32_t row, int32_t channel) { return row * channelCount + channel; }

void setTrackValue(Song& song, int32_t index, int32_t value);
int32_t getTrackValue(const Song& song, int32_t index);
TrackRow readTrackRow(const Song& song, int32_t track, int32_t row);
void writeTrackRow(Song& song, int32_t track, int32_t row, const TrackRow& value);
void clearTrack(Song& song, int32_t track);
// Track number of channel c at the document's current position.
int32_t trackAt(const Document& doc, int32_t channel);
void computeTrackBases(Document& doc);

// The bulk copies between the track store and the edit buffer, each under
// editBufferMutex. A change of several steps that must not see the player
// move in between holds a player::PlayerPause around them.
void loadEditBuffer(Document& doc);
void storeEditBuffer(Document& doc);
// Which edit-buffer column a write-back leaves in each track: that of the
// highest channel playing it at the current position, or -1 for a track
// not in the buffer. Callers hold editBufferMutex.
std::array<int32_t, trackCount> bufferColumnOfTrack(const Document& doc);
// The player's change of position: the buffer goes back into the old tracks,
// the position and row change, and the buffer is refilled from the new
// tracks, all under one hold of editBufferMutex.
void moveToPosition(Document& doc, int32_t position, int32_t row);
// The song with the edit buffer's rows in their tracks: what a save or a
// render of the document now would hold.
Song snapshot(Document& doc);

// Moves the current row by `delta` within the track, in one atomic step
// against a playing song that moves it too; false (and no move) when that
// would leave the track.
bool stepRow(Document& doc, int32_t delta);

int32_t hexDigitFromKey(tables::KeyCode keyCode);

// The song's vocabulary. Switching changes no row: it changes what the
// rows mean, and switching back restores the old meaning (undo).
Vocabulary vocabularyOf(const Song& song);
bool speaksExtended(const Song& song);
void setVocabulary(Song& song, Vocabulary vocabulary);
// Whether a row holds something that means more in the extended
// vocabulary than in the classic one (a key-off, effects 4..A, the new E
// commands): typing it into a classic song is what should switch it.
bool rowNeedsExtended(const TrackRow& row);
// Whether any row of a track the order uses needs it.
bool songNeedsExtended(const Song& song);
// The song's start tempo, kept within minTempo..maxTempo, and the tempo in
// force with it (so a song played from the cursor takes it at once).
void setSongTempo(Document& doc, int32_t tempo);

// Writes one field of one row into the edit buffer column of every channel
// that plays the same track as `channel` at the current position, under
// editBufferMutex so a position change of the player cannot swallow it.
void setSharedCell(Document& doc, int32_t channel, int32_t row, int32_t field, int32_t value);
// Writes a whole row into the edit buffer column of every channel that plays
// `track` at the current position, under editBufferMutex.
void setSharedRow(Document& doc, int32_t track, int32_t row, const TrackRow& value);
int32_t editCell(const Document& doc, int32_t channel, int32_t row, int32_t field);
TrackRow editRow(const Document& doc, int32_t channel, int32_t row);

// Reads or writes one instrument whole, under instrumentMutex.
tables::Instrument readInstrument(Document& doc, int32_t slot);
void writeInstrument(Document& doc, int32_t slot, const tables::Instrument& values);
void clearInstrument(Document& doc, int32_t slot);
// A song's own instrument, for a song only one thread holds.
tables::Instrument instrumentOf(const Song& song, int32_t slot);
void setInstrument(Song& song, int32_t slot, const tables::Instrument& values);

// The document back to an empty song at its start position, edit buffer
// filled (a new song).
void resetSong(Document& doc);
// The document's song replaced by `from`, position and cursor kept, edit
// buffer refilled.
void replaceSong(Document& doc, const Song& from);

}  // namespace song
