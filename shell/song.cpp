/*
 * Keeps a song's tracks, order table and instruments, and has the tracks of the current position
 * edited through a separate buffer. The order table and the position give each channel a track,
 * computeTrackBases turns those into offsets, and the bulk copies move rows along them. Cell and
 * row edits land in the buffer alone, so the track store lags behind until a write-back; snapshot
 * merges the two without changing the document. The bases must still describe the buffer's
 * contents when it is written back. Where both mutexes are held, editBufferMutex is taken first.
 */
#include "shell/song.h"

#include <algorithm>

namespace song {

namespace {

// Callers hold editBufferMutex.
void copyTracksToEditBuffer(Document& doc) {
    for (int32_t c = 0; c < channelCount; ++c) {
        // For a channel on track 2 the base is 640, so row 3, field 1 comes from entry 640 + 15 +
        // 1 = 656 and goes to plane 1, entry 3 * 9 + c.
        const int32_t base = doc.currentTrackBase[c].load();
        for (int32_t r = 0; r < rowsPerTrack; ++r)
            for (int32_t f = 0; f < fieldsPerRow; ++f)
                doc.editBuffer[f][editIndex(r, c)].store(getTrackValue(doc.song, base + r * fieldsPerRow + f));
    }
}

// Callers hold editBufferMutex. Each track in the buffer gets the column
// bufferColumnOfTrack names.
void copyEditBufferInto(const Document& doc, Song& song) {
    const std::array<int32_t, trackCount> column = bufferColumnOfTrack(doc);
    for (int32_t t = 0; t < trackCount; ++t) {
        const int32_t c = column[t];
        // A track outside the buffer keeps its stored rows.
        if (c < 0) continue;
        for (int32_t r = 0; r < rowsPerTrack; ++r)
            for (int32_t f = 0; f < fieldsPerRow; ++f)
                setTrackValue(song, trackIndex(t, r, f), doc.editBuffer[f][editIndex(r, c)].load());
    }
}

void copyEditBufferToTracks(Document& doc) { copyEditBufferInto(doc, doc.song); }

bool validCell(int32_t channel, int32_t row, int32_t field) {
    return channel >= 0 && channel < channelCount && row >= 0 && row < rowsPerTrack && field >= 0 &&
           field < fieldsPerRow;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < instrumentSlots; }

}  // namespace

Song::Song() {
    // A SharedInt starts at 0, and note 0 is a C, so each row is written with the default
    // TrackRow, whose note is 12 (noNote).
    for (int32_t t = 0; t < trackCount; ++t) clearTrack(*this, t);
    // Past the last track stays zero: never read as a track.
}

Document::Document() {
    // The bases come first because the copy into the buffer reads them. No lock is needed: no
    // other thread can hold the document yet.
    computeTrackBases(*this);
    copyTracksToEditBuffer(*this);
}

Document::Document(const Song& from) : song(from) {
    computeTrackBases(*this);
    copyTracksToEditBuffer(*this);
}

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

void setTrackValue(Song& song, int32_t index, int32_t value) {
    if (index >= 0 && index < static_cast<int32_t>(song.trackData.size())) song.trackData[index].store(value);
}

int32_t getTrackValue(const Song& song, int32_t index) {
    // Order table entries become bases without a range check, so the index is tested here: track
    // 205 gives base 65600, past the 65536 entries, and reads as zeros.
    if (index < 0 || index >= static_cast<int32_t>(song.trackData.size())) return 0;
    return song.trackData[index].load();
}

TrackRow readTrackRow(const Song& song, int32_t track, int32_t row) {
    TrackRow value;
    for (int32_t f = 0; f < fieldsPerRow; ++f) value.setField(f, getTrackValue(song, trackIndex(track, row, f)));
    return value;
}

void writeTrackRow(Song& song, int32_t track, int32_t row, const TrackRow& value) {
    for (int32_t f = 0; f < fieldsPerRow; ++f) setTrackValue(song, trackIndex(track, row, f), value.field(f));
}

void clearTrack(Song& song, int32_t track) {
    for (int32_t row = 0; row < rowsPerTrack; ++row) writeTrackRow(song, track, row, TrackRow{});
}

int32_t trackAt(const Document& doc, int32_t channel) {
    return doc.song.orderTable[orderIndex(channel, doc.shared.currentPosition.load())].load();
}

void computeTrackBases(Document& doc) {
    for (int32_t c = 0; c < channelCount; ++c) doc.currentTrackBase[c].store(trackAt(doc, c) * trackSize);
}

void storeEditBuffer(Document& doc) {
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    copyEditBufferToTracks(doc);
}

void loadEditBuffer(Document& doc) {
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    copyTracksToEditBuffer(doc);
}

void moveToPosition(Document& doc, int32_t position, int32_t row) {
    // The unlocked helpers are used below because std::mutex is not recursive: storeEditBuffer or
    // loadEditBuffer would lock it a second time.
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    // Must run while the bases still name the old tracks; after computeTrackBases the old rows
    // would be written over the new position's tracks.
    copyEditBufferToTracks(doc);
    doc.shared.currentPosition.store(position);
    doc.shared.currentRow.store(row);
    computeTrackBases(doc);
    copyTracksToEditBuffer(doc);
}

std::array<int32_t, trackCount> bufferColumnOfTrack(const Document& doc) {
    std::array<int32_t, trackCount> column;
    column.fill(-1);
    for (int32_t c = 0; c < channelCount; ++c) {
        const int32_t base = doc.currentTrackBase[c].load();
        const int32_t track = base / trackSize;
        // Base 640 is track 2. A negative base or one from track 204 up (65280) is left out, which
        // keeps the index inside the array. Later channels overwrite earlier ones, so with track 7
        // on channels 1 and 4 the entry is 4.
        if (base >= 0 && base % trackSize == 0 && track < trackCount) column[track] = c;
    }
    return column;
}

Song snapshot(Document& doc) {
    std::lock_guard<std::mutex> edits(doc.editBufferMutex);
    std::lock_guard<std::mutex> instruments(doc.instrumentMutex);
    Song copy = doc.song;
    // The copied track store may be older than the buffer, so the buffer's rows are laid over the
    // copy; the document's own tracks stay as they were.
    copyEditBufferInto(doc, copy);
    return copy;
}

bool stepRow(Document& doc, int32_t delta) {
    int32_t row = doc.shared.currentRow.load();
    do {
        // A failed exchange puts the row it found into `row`, so the limits are tested again. With
        // delta 1 from row 62, if the player reaches 63 first, the second pass sees 64 and returns
        // false.
        if (row + delta < 0 || row + delta > lastRow) return false;
    } while (!doc.shared.currentRow.compareExchange(row, row + delta));
    return true;
}

int32_t hexDigitFromKey(tables::KeyCode keyCode) {
    for (int32_t i = 0; i < static_cast<int32_t>(tables::hexDigitKeys.size()); ++i)
        if (tables::hexDigitKeys[i] == keyCode) return i;
    // The place in the table is the digit's value, so -1 cannot be mistaken for one.
    return -1;
}

namespace {
// Callers hold editBufferMutex. `write(c)` for every channel playing `track`.
template <typename Write>
void forChannelsOf(const Document& doc, int32_t track, Write write) {
    for (int32_t c = 0; c < channelCount; ++c)
        if (trackAt(doc, c) == track) write(c);
}
}  // namespace

void setSharedCell(Document& doc, int32_t channel, int32_t row, int32_t field, int32_t value) {
    if (!validCell(channel, row, field)) return;
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    // The track is looked up under the lock, so moveToPosition cannot change it before the write.
    // All columns of a track must stay equal: with track 7 on channels 1 and 4, a value written to
    // channel 1 alone would be lost, as the write-back takes channel 4's column.
    forChannelsOf(doc, trackAt(doc, channel), [&](int32_t c) { doc.editBuffer[field][editIndex(row, c)].store(value); });
}

void setSharedRow(Document& doc, int32_t track, int32_t row, const TrackRow& value) {
    // Only the row needs a check, so channel and field are passed as 0. If no channel plays the
    // track, nothing is written, not even to the track store.
    if (!validCell(0, row, 0)) return;
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    forChannelsOf(doc, track, [&](int32_t c) {
        for (int32_t f = 0; f < fieldsPerRow; ++f) doc.editBuffer[f][editIndex(row, c)].store(value.field(f));
    });
}

int32_t editCell(const Document& doc, int32_t channel, int32_t row, int32_t field) {
    // An invalid cell reads as 0, so editRow on a bad channel or row gives note 0, a C, and not
    // the empty row.
    if (!validCell(channel, row, field)) return 0;
    return doc.editBuffer[field][editIndex(row, channel)].load();
}

TrackRow editRow(const Document& doc, int32_t channel, int32_t row) {
    TrackRow value;
    for (int32_t f = 0; f < fieldsPerRow; ++f) value.setField(f, editCell(doc, channel, row, f));
    return value;
}

tables::Instrument instrumentOf(const Song& song, int32_t slot) {
    tables::Instrument values{};
    // Slots 0 to 32 pass, the clipboard included; for others the caller gets the value-initialised
    // instrument.
    if (!validSlot(slot)) return values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = song.instrumentBank[slot][i].load();
    return values;
}

void setInstrument(Song& song, int32_t slot, const tables::Instrument& values) {
    if (!validSlot(slot)) return;
    for (size_t i = 0; i < values.size(); ++i) song.instrumentBank[slot][i].store(values[i]);
}

tables::Instrument readInstrument(Document& doc, int32_t slot) {
    std::lock_guard<std::mutex> lock(doc.instrumentMutex);
    return instrumentOf(doc.song, slot);
}

void writeInstrument(Document& doc, int32_t slot, const tables::Instrument& values) {
    std::lock_guard<std::mutex> lock(doc.instrumentMutex);
    setInstrument(doc.song, slot, values);
}

void clearInstrument(Document& doc, int32_t slot) { writeInstrument(doc, slot, tables::Instrument{}); }

void replaceSong(Document& doc, const Song& from) {
    {
        std::lock_guard<std::mutex> edits(doc.editBufferMutex);
        std::lock_guard<std::mutex> instruments(doc.instrumentMutex);
        doc.song = from;
    }
    // Both locks are released by now, since loadEditBuffer takes editBufferMutex itself. The old
    // buffer is not written back: its rows belonged to the replaced song.
    computeTrackBases(doc);
    loadEditBuffer(doc);
}

Vocabulary vocabularyOf(const Song& song) {
    // Any stored number other than 1 counts as classic.
    return song.vocabulary.load() == static_cast<int32_t>(Vocabulary::extended) ? Vocabulary::extended
                                                                              : Vocabulary::classic;
}

bool speaksExtended(const Song& song) { return vocabularyOf(song) == Vocabulary::extended; }

void setVocabulary(Song& song, Vocabulary vocabulary) { song.vocabulary.store(static_cast<int32_t>(vocabulary)); }

bool rowNeedsExtended(const TrackRow& row) {
    if (row.note == keyOffNote) return true;
    if (row.effect >= 0x4 && row.effect <= 0xA) return true;
    if (row.effect != 0xE) return false;
    // The high digit of the parameter picks the E command: 0x93 gives 9 and needs the extended
    // vocabulary, 0xA3 gives 10 and does not.
    switch (row.param >> 4) {
        case 0x1: case 0x2: case 0x9: case 0xC: case 0xD: case 0xE: return true;
        default: return false;
    }
}

bool songNeedsExtended(const Song& song) {
    if (song.tempo.load() != defaultTempo) return true;
    std::array<bool, trackCount> used{};
    // Keeps the scan inside the order table's 256 positions, and looks at one position even for a
    // length of 0.
    const int32_t length = std::clamp(song.songLength.load(), 1, positionCount);
    for (int32_t p = 0; p < length; ++p)
        for (int32_t c = 0; c < channelCount; ++c) {
            const int32_t track = song.orderTable[orderIndex(c, p)].load();
            if (track >= 0 && track < trackCount) used[track] = true;
        }
    // Marking tracks first means each is scanned once, however often the order repeats it. Only
    // the track store is read, so rows still waiting in an edit buffer count only after a
    // write-back or in a snapshot.
    for (int32_t t = 0; t < trackCount; ++t)
        if (used[t])
            for (int32_t r = 0; r < rowsPerTrack; ++r)
                if (rowNeedsExtended(readTrackRow(song, t, r))) return true;
    return false;
}

void setSongTempo(Document& doc, int32_t tempo) {
    // A tempo of 300 is kept as 255, one of 10 as 32.
    const int32_t kept = std::clamp(tempo, minTempo, maxTempo);
    doc.song.tempo.store(kept);
    doc.shared.tempo.store(kept);
}

void resetSong(Document& doc) {
    replaceSong(doc, Song{});
    // replaceSong kept the old position; this puts it back to 0, along with row, speed, tempo and
    // the playing flag, so bases and buffer are derived again below. The empty order table is all
    // zeros, so every channel then shows track 0.
    doc.shared = {};
    doc.editor = {};
    computeTrackBases(doc);
    loadEditBuffer(doc);
}

}  // namespace song
