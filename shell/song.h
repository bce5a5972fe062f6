#pragma once
// The song in memory and the editing state shared by the editors and the
// player. Every value both threads touch is a SharedInt.
#include <array>
#include <cstdint>
#include <mutex>

#include "shell/shared_int.h"
#include "shell/tables.h"

namespace song {

constexpr int32_t trackCount = 204;       // tracks 0..203
constexpr int32_t lastTrack = 203;
constexpr int32_t rowsPerTrack = 64;
constexpr int32_t fieldsPerRow = 5;
constexpr int32_t trackSize = rowsPerTrack * fieldsPerRow;  // 320
constexpr int32_t channelCount = 9;
constexpr int32_t positionCount = 256;
constexpr int32_t instrumentSlots = 33;   // 1..31 song, 32 clipboard
constexpr int32_t clipboardSlot = 32;
constexpr int32_t noNote = 12;

// TrackRow field numbers, in storage order.
enum Field : int32_t { fieldNote = 0, fieldOctave = 1, fieldInstrument = 2, fieldEffect = 3, fieldParam = 4 };

// The track store: field f of row r of track t is at t*320 + r*5 + f.
extern std::array<SharedInt, 65536> trackData;
// Track played by channel c at position p is at c*256 + p.
extern std::array<SharedInt, channelCount * positionCount> orderTable;
extern SharedInt songLength;
extern std::array<std::array<SharedInt, 11>, instrumentSlots> instrumentBank;

// The nine tracks of the current position: five planes of 64 rows x 9
// channels; row r of channel c is entry r*9 + c of each plane.
extern std::array<std::array<SharedInt, rowsPerTrack * channelCount>, fieldsPerRow> editBuffer;
extern std::array<SharedInt, channelCount> currentTrackBase;

// Editing state.
extern SharedInt currentPosition;
extern SharedInt currentRow;
extern SharedInt firstVisibleChannel;
extern SharedInt speed;
extern SharedInt currentOctave;
extern SharedInt currentInstrument;
extern SharedInt isPlaying;
extern SharedInt cursorColumn;
extern SharedInt cursorChannel;

// Guards the edit buffer against a lost edit: the player's store and reload
// at a position change and an editor's cell write never interleave.
extern std::mutex editBufferMutex;
// Guards the bank slots: a channel is never programmed with a half-written
// instrument.
extern std::mutex instrumentMutex;

inline int32_t trackIndex(int32_t track, int32_t row, int32_t field) {
    return track * trackSize + row * fieldsPerRow + field;
}
inline int32_t orderIndex(int32_t channel, int32_t position) {
    return channel * positionCount + position;
}
inline int32_t editIndex(int32_t row, int32_t channel) { return row * channelCount + channel; }

void setTrackValue(int32_t index, int32_t value);
int32_t getTrackValue(int32_t index);
void clearTrack(int32_t track);
void clearInstrument(int32_t slot);
void computeTrackBases();
// Bulk copies between the track store and the edit buffer; they pause a
// playing song around the copy.
void loadEditBuffer();
void storeEditBuffer();
// The copies themselves, without pausing; the player uses these at a
// position change (holding editBufferMutex).
void copyTracksToEditBuffer();
void copyEditBufferToTracks();
// The copies under editBufferMutex, for use inside a PlayerPause.
void storeEditBufferLocked();
void loadEditBufferLocked();

// Holds a playing song's thread stopped for a change of song data made of
// several steps: a player that moved to another position in the middle
// would write its edit buffer back over the tracks it leaves and undo or
// misplace the change. Also collects a thread that ended itself (F00).
// Inside, use the Locked copies: load/storeEditBuffer would restart it.
class PlayerPause {
public:
    PlayerPause();
    ~PlayerPause();
    PlayerPause(const PlayerPause&) = delete;
    PlayerPause& operator=(const PlayerPause&) = delete;

private:
    bool resume;
};
int32_t hexDigitFromKey(int32_t keyCode);

// Writes one field of one row into the edit buffer column of every channel
// that plays the same track as `channel` at the current position, under
// editBufferMutex so a position change of the player cannot swallow it.
void setSharedCell(int32_t channel, int32_t row, int32_t field, int32_t value);
int32_t editCell(int32_t channel, int32_t row, int32_t field);

// Reads or writes one instrument whole, under instrumentMutex.
tables::Instrument readInstrument(int32_t slot);
void writeInstrument(int32_t slot, const tables::Instrument& values);

// Puts every table and state value back to its start value (start-up and tests).
void resetSong();

}  // namespace song
