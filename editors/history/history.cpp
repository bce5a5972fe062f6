#include "editors/history/history.h"
#include "editors/desk/desk.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "sound/player.h"
#include "sound/voice.h"

namespace history {

namespace {

// The song as one row of values: tracks, order table, length, instruments.
constexpr int32_t trackValues = song::trackCount * song::trackSize;
constexpr int32_t orderStart = trackValues;
constexpr int32_t orderValues = song::channelCount * song::positionCount;
constexpr int32_t lengthAt = orderStart + orderValues;
constexpr int32_t instrumentStart = lengthAt + 1;
constexpr int32_t instrumentSize = tables::instrumentByteCount;
constexpr int32_t contentSize = instrumentStart + song::lastInstrument * instrumentSize;
static_assert(contentSize == 67926);

struct Change {
    int32_t index;
    int32_t before;
    int32_t after;
};

struct Step {
    std::vector<Change> changes;
    Place before;
    Place after;
    int64_t fromState = 0;
    int64_t toState = 0;
    int32_t runTag = 0;
};

size_t bytesOf(const Step& step) { return sizeof(Step) + step.changes.capacity() * sizeof(Change); }

// The song as the last step left it. Main thread only.
std::vector<int32_t> base(contentSize);
std::deque<Step> undoSteps;
std::vector<Step> redoSteps;
size_t stepBytes = 0;
int64_t lastStateId = 0;
int64_t currentState = 0;
int64_t savedState = 0;
int32_t keyRunTag = 0;   // set by the key being handled
int32_t openRunTag = 0;  // the run the newest step may still take in

// Calls found(index, value) for every song value that differs from `base`.
// The tracks of the current position are read from the edit buffer, as the
// player would write them back; the lock keeps the player from moving
// position during the scan, which makes it one consistent picture of the
// song without writing anything.
template <typename Found>
void scanSong(Found found) {
    auto compare = [&](int32_t index, int32_t value) {
        if (base[index] != value) found(index, value);
    };
    std::lock_guard<std::mutex> lock(desk::doc().editBufferMutex);
    const std::array<int32_t, song::trackCount> column = song::bufferColumnOfTrack(desk::doc());
    for (int32_t t = 0; t < song::trackCount; ++t) {
        const int32_t c = column[t];
        if (c < 0) {
            for (int32_t i = t * song::trackSize; i < (t + 1) * song::trackSize; ++i)
                compare(i, desk::doc().song.trackData[i].load());
            continue;
        }
        for (int32_t r = 0; r < song::rowsPerTrack; ++r)
            for (int32_t f = 0; f < song::fieldsPerRow; ++f)
                compare(song::trackIndex(t, r, f), desk::doc().editBuffer[f][song::editIndex(r, c)].load());
    }
    for (int32_t i = 0; i < orderValues; ++i) compare(orderStart + i, desk::doc().song.orderTable[i].load());
    compare(lengthAt, desk::doc().song.songLength.load());
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        for (int32_t b = 0; b < instrumentSize; ++b)
            compare(instrumentStart + (slot - 1) * instrumentSize + b, desk::doc().song.instrumentBank[slot][b].load());
}

int32_t slotOf(int32_t index) { return (index - instrumentStart) / instrumentSize + 1; }

void dropRedoSteps() {
    for (const Step& s : redoSteps) stepBytes -= bytesOf(s);
    redoSteps.clear();
}

void trim() {
    while (undoSteps.size() > 1 && (undoSteps.size() > maxSteps || stepBytes > byteBudget)) {
        stepBytes -= bytesOf(undoSteps.front());
        undoSteps.pop_front();
    }
}

// Folds `changes` into the newest step; a value typed back to what it was
// leaves the step, and a step left empty goes.
void mergeIntoNewest(const std::vector<Change>& changes, const Place& after) {
    Step& newest = undoSteps.back();
    stepBytes -= bytesOf(newest);
    for (const Change& c : changes) {
        auto same = std::find_if(newest.changes.begin(), newest.changes.end(),
                                 [&](const Change& old) { return old.index == c.index; });
        if (same != newest.changes.end()) same->after = c.after;
        else newest.changes.push_back(c);
    }
    newest.changes.erase(std::remove_if(newest.changes.begin(), newest.changes.end(),
                                        [](const Change& c) { return c.before == c.after; }),
                         newest.changes.end());
    if (newest.changes.empty()) {
        currentState = newest.fromState;
        undoSteps.pop_back();
        openRunTag = 0;
        return;
    }
    newest.changes.shrink_to_fit();
    newest.after = after;
    // The song is not the one the old id named any more (it may have been saved).
    newest.toState = currentState = ++lastStateId;
    stepBytes += bytesOf(newest);
}

void moveTo(const Place& place, bool instrumentsChanged) {
    desk::doc().editor.firstVisibleChannel = place.firstVisibleChannel;
    desk::doc().editor.cursorColumn = place.cursorColumn;
    desk::doc().editor.cursorChannel = place.firstVisibleChannel + place.cursorColumn;
    if (instrumentsChanged && place.instrument >= 1 && place.instrument <= song::lastInstrument)
        desk::doc().editor.currentInstrument = place.instrument;
    const int32_t lastPosition = desk::doc().song.songLength.load() - 1;
    if (desk::doc().shared.isPlaying.load() == 0) {
        desk::doc().shared.currentPosition.store(std::clamp(place.position, 0, lastPosition));
        desk::doc().shared.currentRow.store(std::clamp(place.row, 0, song::lastRow));
    } else if (desk::doc().shared.currentPosition.load() > lastPosition) {
        desk::doc().shared.currentPosition.store(lastPosition);
    }
}

void writeValue(int32_t index, int32_t value) {
    if (index < trackValues) desk::doc().song.trackData[index].store(value);
    else if (index < lengthAt) desk::doc().song.orderTable[index - orderStart].store(value);
    else if (index == lengthAt) desk::doc().song.songLength.store(value);
    // Instruments go whole, under their lock, once every value is known.
}

tables::Instrument baseInstrument(int32_t slot) {
    tables::Instrument values{};
    for (int32_t b = 0; b < instrumentSize; ++b) values[b] = base[instrumentStart + (slot - 1) * instrumentSize + b];
    return values;
}

void apply(const Step& step, bool forward, bool move = true) {
    std::array<bool, song::instrumentSlots> slotChanged{};
    bool instrumentsChanged = false;
    {
        // Held stopped: a position change halfway would write the old edit
        // buffer over the values written back here.
        player::PlayerPause pause(desk::live());
        song::storeEditBuffer(desk::doc());
        for (const Change& c : step.changes) {
            const int32_t value = forward ? c.after : c.before;
            base[c.index] = value;
            if (c.index >= instrumentStart) slotChanged[slotOf(c.index)] = instrumentsChanged = true;
            else writeValue(c.index, value);
        }
        for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
            if (slotChanged[slot]) song::writeInstrument(desk::doc(), slot, baseInstrument(slot));
        if (move) moveTo(forward ? step.after : step.before, instrumentsChanged);
        song::computeTrackBases(desk::doc());
        song::loadEditBuffer(desk::doc());
    }
    // Channels holding a changed instrument sound as it is now.
    for (int32_t slot = 1; slot <= song::lastInstrument; ++slot)
        if (slotChanged[slot]) sound::reprogramHolders(desk::live().voices, slot, song::readInstrument(desk::doc(), slot));
}

}  // namespace

Place currentPlace() {
    return {desk::doc().shared.currentPosition.load(), desk::doc().shared.currentRow.load(), desk::doc().editor.firstVisibleChannel,
            desk::doc().editor.cursorColumn, desk::doc().editor.currentInstrument};
}

void clear() {
    undoSteps.clear();
    redoSteps.clear();
    stepBytes = 0;
    scanSong([](int32_t index, int32_t value) { base[index] = value; });
    lastStateId = currentState = savedState = 0;
    keyRunTag = openRunTag = 0;
}

void recordStep(const Place& before, bool revert) {
    std::vector<Change> changes;
    scanSong([&](int32_t index, int32_t value) {
        changes.push_back({index, base[index], value});
        base[index] = value;
    });
    const int32_t tag = keyRunTag;
    keyRunTag = 0;
    if (revert) {
        if (!changes.empty()) apply(Step{std::move(changes), before, before, 0, 0, 0}, false, false);
        return;
    }
    if (changes.empty()) {
        if (tag != openRunTag) openRunTag = 0;
        return;
    }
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

void continueRun(int32_t tag) { keyRunTag = tag; }

bool undo() {
    if (undoSteps.empty()) return false;
    Step step = std::move(undoSteps.back());
    undoSteps.pop_back();
    apply(step, false);
    currentState = step.fromState;
    redoSteps.push_back(std::move(step));
    openRunTag = 0;
    return true;
}

bool redo() {
    if (redoSteps.empty()) return false;
    Step step = std::move(redoSteps.back());
    redoSteps.pop_back();
    apply(step, true);
    currentState = step.toState;
    undoSteps.push_back(std::move(step));
    openRunTag = 0;
    return true;
}

bool isDirty() { return currentState != savedState; }
void markSaved() { savedState = currentState; }
int64_t stateId() { return currentState; }

size_t undoCount() { return undoSteps.size(); }
size_t redoCount() { return redoSteps.size(); }
size_t bytesUsed() { return stepBytes; }

}  // namespace history
