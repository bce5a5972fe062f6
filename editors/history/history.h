#pragma once
// Undo and redo for every editor with one mechanism: after each key the song
// is compared with a base copy of it, and what differs becomes one step, a
// list of (value, before, after). Undo writes the "before" values back, redo
// the "after" values.
//
// The song here is what a module keeps and more: the track store with the
// edit buffer of the current position over it, the order table, the song
// length and instruments 1..31 (slot 32, the instrument clipboard, is not
// song). Position, row, speed and the editors' settings are not song: undo
// moves them only to show where a change was.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "shell/song.h"
#include "sound/player.h"

namespace history {

// The oldest steps go once there are more than this many, or once all steps
// together hold more than the byte budget, whichever comes first.
constexpr size_t maxSteps = 500;
constexpr size_t byteBudget = size_t{32} << 20;

// Where the editors stood; a step keeps the place before and after its key.
struct Place {
    int32_t position = 0;
    int32_t row = 0;
    int32_t firstVisibleChannel = 0;
    int32_t cursorColumn = 0;
    int32_t instrument = 1;
};
Place placeOf(const song::Document& doc);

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

// The undo history of one document, played through its player.
class History {
public:
    // The song as it is now is the base and counts as saved.
    History(song::Document& doc, player::Player& player);
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    Place currentPlace() const { return placeOf(doc); }

    // Forgets every step; the song as it is now becomes the base and counts
    // as saved (start-up, tests).
    void clear();

    // Makes what changed since the last call one step that starts at `before`
    // (nothing when nothing changed). With `revert` the changes are put back
    // instead: an editor redrawing after an undo may write values in the form
    // it keeps them (the instrument editor drops bits it has no field for),
    // and the song must stay exactly as the undo or redo left it.
    void recordStep(const Place& before, bool revert = false);

    // The key being handled continues a run of edits that make one step, e.g.
    // the digits typed into one instrument field: consecutive changes with the
    // same non-zero tag merge. A key that changes something without calling
    // this, or calls it with another tag, ends the run.
    void continueRun(int32_t tag) { keyRunTag = tag; }

    // Write the values back inside a player pause, reload the edit buffer, and
    // move position, row, cursor channel (and, for instrument changes, the
    // current instrument) to the change; position and row stay with the player
    // while a song plays. False when there is nothing to undo or redo.
    bool undo();
    bool redo();

    // Unsaved: the song differs from the state last marked saved (an undo back
    // to that state makes it saved again).
    bool isDirty() const { return currentState != savedState; }
    void markSaved() { savedState = currentState; }
    // Names the song state: equal ids, equal songs.
    int64_t stateId() const { return currentState; }

    size_t undoCount() const { return undoSteps.size(); }
    size_t redoCount() const { return redoSteps.size(); }
    // What the steps hold now, for the budget.
    size_t bytesUsed() const { return stepBytes; }

private:
    template <typename Found>
    void scanSong(Found found) const;
    void dropRedoSteps();
    void trim();
    void mergeIntoNewest(const std::vector<Change>& changes, const Place& after);
    void moveTo(const Place& place, bool instrumentsChanged);
    tables::Instrument baseInstrument(int32_t slot) const;
    void apply(const Step& step, bool forward, bool move = true);

    song::Document& doc;
    player::Player& player;
    // The song as the last step left it.
    std::vector<int32_t> base = std::vector<int32_t>(contentSize);
    std::deque<Step> undoSteps;
    std::vector<Step> redoSteps;
    size_t stepBytes = 0;
    int64_t lastStateId = 0;
    int64_t currentState = 0;
    int64_t savedState = 0;
    int32_t keyRunTag = 0;   // set by the key being handled
    int32_t openRunTag = 0;  // the run the newest step may still take in
};

}  // namespace history
