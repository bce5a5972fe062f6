#include "shell/song.h"

#include "sound/player.h"

namespace song {

std::array<SharedInt, 65536> trackData;
std::array<SharedInt, channelCount * positionCount> orderTable;
SharedInt songLength{1};
std::array<std::array<SharedInt, 11>, instrumentSlots> instrumentBank;
std::array<std::array<SharedInt, rowsPerTrack * channelCount>, fieldsPerRow> editBuffer;
std::array<SharedInt, channelCount> currentTrackBase;

SharedInt currentPosition{0};
SharedInt currentRow{0};
SharedInt firstVisibleChannel{0};
SharedInt speed{6};
SharedInt currentOctave{2};
SharedInt currentInstrument{1};
SharedInt isPlaying{0};
SharedInt cursorColumn{0};
SharedInt cursorChannel{0};

std::mutex editBufferMutex;
std::mutex instrumentMutex;

void setTrackValue(int32_t index, int32_t value) {
    if (index >= 0 && index < static_cast<int32_t>(trackData.size())) trackData[index] = value;
}

int32_t getTrackValue(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(trackData.size())) return 0;
    return trackData[index];
}

void clearTrack(int32_t track) {
    for (int32_t row = 0; row < rowsPerTrack; ++row) {
        setTrackValue(trackIndex(track, row, fieldNote), noNote);
        for (int32_t f = fieldOctave; f <= fieldParam; ++f) setTrackValue(trackIndex(track, row, f), 0);
    }
}

void clearInstrument(int32_t slot) { writeInstrument(slot, tables::Instrument{}); }

void computeTrackBases() {
    for (int32_t c = 0; c < channelCount; ++c)
        currentTrackBase[c] = orderTable[orderIndex(c, currentPosition)] * trackSize;
}

void copyTracksToEditBuffer() {
    for (int32_t c = 0; c < channelCount; ++c) {
        const int32_t base = currentTrackBase[c];
        for (int32_t r = 0; r < rowsPerTrack; ++r)
            for (int32_t f = 0; f < fieldsPerRow; ++f)
                editBuffer[f][editIndex(r, c)] = getTrackValue(base + r * fieldsPerRow + f);
    }
}

void copyEditBufferToTracks() {
    for (int32_t c = 0; c < channelCount; ++c) {
        const int32_t base = currentTrackBase[c];
        for (int32_t r = 0; r < rowsPerTrack; ++r)
            for (int32_t f = 0; f < fieldsPerRow; ++f)
                setTrackValue(base + r * fieldsPerRow + f, editBuffer[f][editIndex(r, c)]);
    }
}

void storeEditBufferLocked() {
    std::lock_guard<std::mutex> lock(editBufferMutex);
    copyEditBufferToTracks();
}

void loadEditBufferLocked() {
    std::lock_guard<std::mutex> lock(editBufferMutex);
    copyTracksToEditBuffer();
}

PlayerPause::PlayerPause() {
    player::stopPlayer();
    resume = isPlaying == 1;
}

PlayerPause::~PlayerPause() {
    if (resume) player::startPlayer();
}

void loadEditBuffer() {
    PlayerPause pause;
    loadEditBufferLocked();
}

void storeEditBuffer() {
    PlayerPause pause;
    storeEditBufferLocked();
}

int32_t hexDigitFromKey(int32_t keyCode) {
    for (int32_t i = 0; i < static_cast<int32_t>(tables::hexDigitKeys.size()); ++i)
        if (tables::hexDigitKeys[i] == keyCode) return i;
    return -1;
}

void setSharedCell(int32_t channel, int32_t row, int32_t field, int32_t value) {
    if (channel < 0 || channel >= channelCount || row < 0 || row >= rowsPerTrack) return;
    if (field < 0 || field >= fieldsPerRow) return;
    std::lock_guard<std::mutex> lock(editBufferMutex);
    const int32_t position = currentPosition;
    const int32_t track = orderTable[orderIndex(channel, position)];
    for (int32_t c = 0; c < channelCount; ++c)
        if (orderTable[orderIndex(c, position)] == track) editBuffer[field][editIndex(row, c)] = value;
}

int32_t editCell(int32_t channel, int32_t row, int32_t field) {
    if (channel < 0 || channel >= channelCount || row < 0 || row >= rowsPerTrack) return 0;
    if (field < 0 || field >= fieldsPerRow) return 0;
    return editBuffer[field][editIndex(row, channel)];
}

tables::Instrument readInstrument(int32_t slot) {
    tables::Instrument values{};
    if (slot < 0 || slot >= instrumentSlots) return values;
    std::lock_guard<std::mutex> lock(instrumentMutex);
    for (size_t i = 0; i < values.size(); ++i) values[i] = instrumentBank[slot][i];
    return values;
}

void writeInstrument(int32_t slot, const tables::Instrument& values) {
    if (slot < 0 || slot >= instrumentSlots) return;
    std::lock_guard<std::mutex> lock(instrumentMutex);
    for (size_t i = 0; i < values.size(); ++i) instrumentBank[slot][i] = values[i];
}

void resetSong() {
    for (auto& v : trackData) v = 0;
    for (int32_t t = 0; t < trackCount; ++t) clearTrack(t);
    for (auto& v : orderTable) v = 0;
    songLength = 1;
    for (int32_t s = 0; s < instrumentSlots; ++s) clearInstrument(s);
    currentPosition = 0;
    currentRow = 0;
    firstVisibleChannel = 0;
    speed = 6;
    currentOctave = 2;
    currentInstrument = 1;
    isPlaying = 0;
    cursorColumn = 0;
    cursorChannel = 0;
    computeTrackBases();
    copyTracksToEditBuffer();
}

}  // namespace song
