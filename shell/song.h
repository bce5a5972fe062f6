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
// The chip's block and a module row both hold octaves 0..7.
constexpr int32_t lastOctave = 7;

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
};

// Where the song stands: the editors' cursor, moved by the player while a
// song plays.
struct SharedState {
    SharedInt currentPosition{0};
    SharedInt currentRow{0};
    SharedInt speed{6};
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
