#include "shell/song.h"

namespace song {

std::array<SharedInt, 65536> trackData;
std::array<SharedInt, channelCount * positionCount> orderTable;
SharedInt songLength{1};
std::array<std::array<SharedInt, tables::instrumentByteCount>, instrumentSlots> instrumentBank;
std::array<std::array<SharedInt, rowsPerTrack * channelCount>, fieldsPerRow> editBuffer;
std::array<SharedInt, channelCount> currentTrackBase;

SharedState shared;
EditorState editor;

std::mutex editBufferMutex;
std::mutex instrumentMutex;

namespace {

// Callers hold editBufferMutex.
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

bool validCell(int32_t channel, int32_t row, int32_t field) {
    return channel >= 0 && channel < channelCount && row >= 0 && row < rowsPerTrack && field >= 0 &&
           field < fieldsPerRow;
}

}  // namespace

int32_t TrackRow::field(int32_t f) const {
    switch (f) {
        case fieldNote: return note;
        case fieldOctave: return octave;
        case fieldInstrument: return instrument;
        case fieldEffect: return effect;
        case fieldParam: return param;
        default: return 0;
    }
}

void TrackRow::setField(int32_t f, int32_t value) {
    switch (f) {
        case fieldNote: note = value; break;
        case fieldOctave: octave = value; break;
        case fieldInstrument: instrument = value; break;
        case fieldEffect: effect = value; break;
        case fieldParam: param = value; break;
        default: break;
    }
}

void setTrackValue(int32_t index, int32_t value) {
    if (index >= 0 && index < static_cast<int32_t>(trackData.size())) trackData[index] = value;
}

int32_t getTrackValue(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(trackData.size())) return 0;
    return trackData[index];
}

TrackRow readTrackRow(int32_t track, int32_t row) {
    TrackRow value;
    for (int32_t f = 0; f < fieldsPerRow; ++f) value.setField(f, getTrackValue(trackIndex(track, row, f)));
    return value;
}

void writeTrackRow(int32_t track, int32_t row, const TrackRow& value) {
    for (int32_t f = 0; f < fieldsPerRow; ++f) setTrackValue(trackIndex(track, row, f), value.field(f));
}

void clearTrack(int32_t track) {
    for (int32_t row = 0; row < rowsPerTrack; ++row) writeTrackRow(track, row, TrackRow{});
}

void clearInstrument(int32_t slot) { writeInstrument(slot, tables::Instrument{}); }

int32_t trackAt(int32_t channel) { return orderTable[orderIndex(channel, shared.currentPosition)]; }

void computeTrackBases() {
    for (int32_t c = 0; c < channelCount; ++c) currentTrackBase[c] = trackAt(c) * trackSize;
}

void storeEditBuffer() {
    std::lock_guard<std::mutex> lock(editBufferMutex);
    copyEditBufferToTracks();
}

void loadEditBuffer() {
    std::lock_guard<std::mutex> lock(editBufferMutex);
    copyTracksToEditBuffer();
}

void moveToPosition(int32_t position, int32_t row) {
    std::lock_guard<std::mutex> lock(editBufferMutex);
    copyEditBufferToTracks();
    shared.currentPosition = position;
    shared.currentRow = row;
    computeTrackBases();
    copyTracksToEditBuffer();
}

int32_t hexDigitFromKey(tables::KeyCode keyCode) {
    for (int32_t i = 0; i < static_cast<int32_t>(tables::hexDigitKeys.size()); ++i)
        if (tables::hexDigitKeys[i] == keyCode) return i;
    return -1;
}

void setSharedCell(int32_t channel, int32_t row, int32_t field, int32_t value) {
    if (!validCell(channel, row, field)) return;
    std::lock_guard<std::mutex> lock(editBufferMutex);
    const int32_t track = trackAt(channel);
    for (int32_t c = 0; c < channelCount; ++c)
        if (trackAt(c) == track) editBuffer[field][editIndex(row, c)] = value;
}

int32_t editCell(int32_t channel, int32_t row, int32_t field) {
    if (!validCell(channel, row, field)) return 0;
    return editBuffer[field][editIndex(row, channel)];
}

TrackRow editRow(int32_t channel, int32_t row) {
    TrackRow value;
    for (int32_t f = 0; f < fieldsPerRow; ++f) value.setField(f, editCell(channel, row, f));
    return value;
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
    for (int32_t t = 0; t < trackCount; ++t) clearTrack(t);
    // Past the last track: never read as a track, kept zero.
    for (size_t i = trackCount * trackSize; i < trackData.size(); ++i) trackData[i] = 0;
    for (auto& v : orderTable) v = 0;
    songLength = 1;
    for (int32_t s = 0; s < instrumentSlots; ++s) clearInstrument(s);
    shared = {};
    editor = {};
    computeTrackBases();
    loadEditBuffer();
}

}  // namespace song
