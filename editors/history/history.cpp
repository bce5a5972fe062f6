/*
 * Keeps undo history by comparing the song with a flat copy, `base`, and storing the differences.
 * `recordStep` scans the song, brings `base` up to date and then adds a step, folds the changes
 * into the newest one or puts them back. `undo` and `redo` hand a step to `apply`, which writes
 * the song and `base` together so that the next scan finds nothing new, and then move it to the
 * other stack. State ids travel with the steps, so undoing to the saved state makes the song clean
 * again.
 */
#include "editors/history/history.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "sound/player.h"
#include "sound/voice.h"

namespace history {

namespace {

// Counts capacity, not size, so a step has to be subtracted before its vector changes and added
// again afterwards, or `stepBytes` drifts.
size_t bytesOf(const Step& step) { return sizeof(Step) + step.changes.capacity() * sizeof(Change); }

}  // namespace


// Calls found(index, value) for every song value that differs from `base`.
// The tracks of the current position are read from the edit buffer, as the
// player would write them back; the lock keeps the player from moving
// position during the scan, which makes it one consistent picture of the
// song without writing anything.
template <typename Found>
void History::scanSong(Found found) const {
    auto compare = [&](int32_t index, int32_t value) {
        if (base[index] != value) found(index, value);
    };
    std::lock_guard<std::mutex> lock(doc.editBufferMutex);
    const std::array<int32_t, song::trackCount> column = song::bufferColumnOfTrack(doc);
    for (int32_t t = 0; t < song::trackCount; ++t) {
        const int32_t c = column[t];
        // A negative column means the edit buffer does not hold this track, so its stored values
        // are the current ones.
        if (c < 0) {
            for (int32_t i = t * song::trackSize; i < (t + 1) * song::trackSize; ++i)
                compare(i, doc.song.trackData[i].load());
            continue;
        }
        for (int32_t r = 0; r < song::rowsPerTrack; ++r)
            for (int32_t f = 0; f < song::fieldsPerRow; ++f)
                compare(song::trackIndex(t, r, f), doc.editBuffer[f][song::editIndex(r, c)].load());
    }
    for (int32_t i = 0; i < orderValues; ++i) compare(orderStart + i, doc.song.orderTable[i].load());
    compare(lengthAt, doc.song.songLength.load());
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        for (int32_t b = 0; b < instrumentSize; ++b)
            compare(instrumentStart + (slot - 1) * instrumentSize + b, doc.song.instrumentBank[slot][b].load());
}

namespace {
// Holds only for indexes from `instrumentStart` up: that index gives slot 1, and `instrumentStart
// + instrumentSize` gives slot 2.
int32_t slotOf(int32_t index) { return (index - instrumentStart) / instrumentSize + 1; }
}  // namespace

// `stepBytes` covers both stacks, so the redo steps' share comes off before they are cleared.
void History::dropRedoSteps() {
    for (const Step& s : redoSteps) stepBytes -= bytesOf(s);
    redoSteps.clear();
}

void History::trim() {
    // The newest step stays even when it alone exceeds the byte budget, so the last edit can still
    // be undone.
    while (undoSteps.size() > 1 && (undoSteps.size() > maxSteps || stepBytes > byteBudget)) {
        stepBytes -= bytesOf(undoSteps.front());
        undoSteps.pop_front();
    }
}

// Folds `changes` into the newest step; a value typed back to what it was
// leaves the step, and a step left empty goes.
void History::mergeIntoNewest(const std::vector<Change>& changes, const Place& after) {
    Step& newest = undoSteps.back();
    stepBytes -= bytesOf(newest);
    for (const Change& c : changes) {
        auto same = std::find_if(newest.changes.begin(), newest.changes.end(),
                                 [&](const Change& old) { return old.index == c.index; });
        // The first `before` is kept: 5 to 7 followed by 7 to 9 becomes 5 to 9, and a later 9 to 5
        // removes the entry below.
        if (same != newest.changes.end()) same->after = c.after;
        else newest.changes.push_back(c);
    }
    newest.changes.erase(std::remove_if(newest.changes.begin(), newest.changes.end(),
                                        [](const Change& c) { return c.before == c.after; }),
                         newest.changes.end());
    if (newest.changes.empty()) {
        currentState = newest.fromState;
        undoSteps.pop_back();
        // With its step gone the run must close, or the next key with this tag would be folded
        // into an older step.
        openRunTag = 0;
        return;
    }
    newest.changes.shrink_to_fit();
    newest.after = after;
    // The song is not the one the old id named any more (it may have been saved).
    newest.toState = currentState = ++lastStateId;
    stepBytes += bytesOf(newest);
}

void History::moveTo(const Place& place, bool instrumentsChanged) {
    doc.editor.firstVisibleChannel = place.firstVisibleChannel;
    doc.editor.cursorColumn = place.cursorColumn;
    doc.editor.cursorChannel = place.firstVisibleChannel + place.cursorColumn;
    if (instrumentsChanged && place.instrument >= 1 && place.instrument <= song::lastInstrument)
        doc.editor.currentInstrument = place.instrument;
    // `apply` has already written the song length, so this is the last position of the restored
    // song: length 4 gives 3.
    const int32_t lastPosition = doc.song.songLength.load() - 1;
    if (doc.shared.isPlaying.load() == 0) {
        doc.shared.currentPosition.store(std::clamp(place.position, 0, lastPosition));
        doc.shared.currentRow.store(std::clamp(place.row, 0, song::lastRow));
    } else if (doc.shared.currentPosition.load() > lastPosition) {
        doc.shared.currentPosition.store(lastPosition);
    }
}

namespace {
void writeValue(song::Document& doc, int32_t index, int32_t value) {
    if (index < trackValues) doc.song.trackData[index].store(value);
    else if (index < lengthAt) doc.song.orderTable[index - orderStart].store(value);
    else if (index == lengthAt) doc.song.songLength.store(value);
    // Instruments go whole, under their lock, once every value is known.
}

}  // namespace

// Reads `base`, so `apply` calls it only after all the step's values are in there; bytes the step
// does not touch come along unchanged.
tables::Instrument History::baseInstrument(int32_t slot) const {
    tables::Instrument values{};
    for (int32_t b = 0; b < instrumentSize; ++b) values[b] = base[instrumentStart + (slot - 1) * instrumentSize + b];
    return values;
}

void History::apply(const Step& step, bool forward, bool move) {
    std::array<bool, song::instrumentSlots> slotChanged{};
    bool instrumentsChanged = false;
    {
        // Held stopped: a position change halfway would write the old edit
        // buffer over the values written back here.
        player::PlayerPause pause(player);
        // Rows still in the edit buffer go to their tracks first; the reload at the end would
        // otherwise lose them, and storing them later would overwrite the values written below.
        song::storeEditBuffer(doc);
        for (const Change& c : step.changes) {
            const int32_t value = forward ? c.after : c.before;
            base[c.index] = value;
            if (c.index >= instrumentStart) slotChanged[slotOf(c.index)] = instrumentsChanged = true;
            else writeValue(doc, c.index, value);
        }
        for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
            if (slotChanged[slot]) song::writeInstrument(doc, slot, baseInstrument(slot));
        // The position and the order table must be final before the edit buffer is reloaded, since
        // it holds the tracks of the current position.
        if (move) moveTo(forward ? step.after : step.before, instrumentsChanged);
        song::computeTrackBases(doc);
        song::loadEditBuffer(doc);
    }
    // Channels holding a changed instrument sound as it is now.
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        if (slotChanged[slot]) sound::reprogramHolders(player.voices, slot, song::readInstrument(doc, slot));
}

Place placeOf(const song::Document& doc) {
    return {doc.shared.currentPosition.load(), doc.shared.currentRow.load(), doc.editor.firstVisibleChannel,
            doc.editor.cursorColumn, doc.editor.currentInstrument};
}

History::History(song::Document& doc, player::Player& player) : doc(doc), player(player) { clear(); }

void History::clear() {
    undoSteps.clear();
    redoSteps.clear();
    stepBytes = 0;
    // Values that already match need no copying, so writing just the differences makes `base`
    // equal to the song.
    scanSong([this](int32_t index, int32_t value) { base[index] = value; });
    lastStateId = currentState = savedState = 0;
    keyRunTag = openRunTag = 0;
}

void History::recordStep(const Place& before, bool revert) {
    std::vector<Change> changes;
    scanSong([&](int32_t index, int32_t value) {
        changes.push_back({index, base[index], value});
        base[index] = value;
    });
    const int32_t tag = keyRunTag;
    // The tag counts for one call only, so each key of a run has to call `continueRun` again.
    keyRunTag = 0;
    if (revert) {
        // The scan has already moved `base` to the new values; applying backwards resets both it
        // and the song. The cursor stays put, and the redo steps survive because this returns
        // before they are dropped.
        if (!changes.empty()) apply(Step{std::move(changes), before, before, 0, 0, 0}, false, false);
        return;
    }
    if (changes.empty()) {
        // A key that changes nothing also ends the run, unless it carries the run's own tag.
        if (tag != openRunTag) openRunTag = 0;
        return;
    }
    // The redo steps' `before` values no longer describe the song after a new edit.
    dropRedoSteps();
    const Place after = currentPlace();
    if (tag != 0 && tag == openRunTag && !undoSteps.empty()) {
        mergeIntoNewest(changes, after);
    } else {
        changes.shrink_to_fit();
        Step step{std::move(changes), before, after, currentState, ++lastStateId, tag};
        currentState = step.toState;
        stepBytes += bytesOf(step);
        undoSteps.push_back(std::move(step));
        openRunTag = tag;
    }
    trim();
}

bool History::undo() {
    if (undoSteps.empty()) return false;
    Step step = std::move(undoSteps.back());
    undoSteps.pop_back();
    apply(step, false);
    currentState = step.fromState;
    redoSteps.push_back(std::move(step));
    // The newest step is now an older one, which further typing with the same tag must not extend.
    openRunTag = 0;
    return true;
}

bool History::redo() {
    if (redoSteps.empty()) return false;
    // The last step undone comes back first: after undoing C and then B, redo gives B, then C.
    Step step = std::move(redoSteps.back());
    redoSteps.pop_back();
    apply(step, true);
    currentState = step.toState;
    undoSteps.push_back(std::move(step));
    openRunTag = 0;
    return true;
}

}  // namespace history
