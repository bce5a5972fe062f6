/*
 * Carries out the pattern editor's bulk operations on whole tracks, marked blocks, effect columns
 * and the song itself, and keeps the block mark with its highlight. A key code enters through
 * handleKey, which runs one operation and returns an Outcome telling the caller what to redraw.
 * Song data lives in two places, the track store and the edit buffer for the current position, so
 * an operation either changes rows through song::setSharedRow and then stores the buffer, or
 * stores the buffer, changes the tracks and loads it again. Track, block and effect clipboards and
 * the mark belong to the current desk's state.
 */
#include "editors/pattern/track_ops.h"
#include "editors/desk/desk.h"

#include <algorithm>
#include <array>
#include <utility>

#include "editors/pattern/exchange_dialog.h"
#include "editors/pattern/layout.h"
#include "editors/pattern/main_screen.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace trackops {

namespace {

using song::fieldsPerRow;
using song::rowsPerTrack;

// Looked up afresh on each call, so the clipboards and the mark are those of the desk that is
// current at that moment.
State& state() { return desk::current().trackOps; }
Block& mark() { return state().block; }

constexpr song::TrackRow emptyRow{};
constexpr int32_t blockAttr = 46;
constexpr int32_t plainAttr = 7;
using layout::currentRowLine;
using layout::endPatternLine;
using layout::firstPatternLine;

// Every change here writes the track store or the edit buffer in bulk, so
// the player is held stopped for the whole change.
template <typename Change>
void withPlayerPaused(Change change) {
    // The pause lasts as long as this object, so it covers all of the change and ends when the
    // function returns, early returns inside the change included.
    player::PlayerPause pause(desk::player());
    change();
}

void storeBuffer() { song::storeEditBuffer(desk::doc()); }
void loadBuffer() { song::loadEditBuffer(desk::doc()); }

// The answer holds only for the position at the moment of the call. A playing song can move on, so
// operations that write ask for the track inside the pause.
int32_t trackOf(int32_t channel) {
    return desk::doc().song.orderTable[song::orderIndex(channel, desk::doc().shared.currentPosition.load())].load();
}

int32_t editedTrack() { return trackOf(desk::doc().editor.cursorChannel); }

int32_t bufferValue(int32_t field, int32_t row, int32_t channel) {
    return desk::doc().editBuffer[field][song::editIndex(row, channel)].load();
}

// Writes one row into every channel that plays `track` at this position.
void setRowOfTrack(int32_t track, int32_t row, const song::TrackRow& values) {
    song::setSharedRow(desk::doc(), track, row, values);
}

// Clipboards are indexed by field first and row second; this gathers one row across the field
// planes.
song::TrackRow planeRow(const RowPlanes& planes, int32_t row) {
    song::TrackRow values;
    for (int32_t f = 0; f < fieldsPerRow; ++f) values.setField(f, planes[f][row]);
    return values;
}

// Copies the rows firstRow to lastRow, both included, and leaves the clipboard's other rows as
// they were. It takes the edit buffer's mutex itself, so a caller must not already hold it.
void copyColumn(RowPlanes& target, int32_t channel, int32_t firstRow, int32_t lastRow) {
    std::lock_guard<std::mutex> lock(desk::doc().editBufferMutex);  // not mid-reload
    for (int32_t r = firstRow; r <= lastRow; ++r)
        for (int32_t f = 0; f < fieldsPerRow; ++f) target[f][r] = bufferValue(f, r, channel);
}

Outcome trackCut() {
    withPlayerPaused([] {
        copyColumn(state().trackClipboard, desk::doc().editor.cursorChannel, 0, rowsPerTrack - 1);
        const int32_t track = editedTrack();
        for (int32_t r = 0; r < rowsPerTrack; ++r) setRowOfTrack(track, r, emptyRow);
        storeBuffer();
    });
    return Outcome::redraw;
}

// Nothing in the song changes, so there is no pause; the lock in copyColumn keeps the rows
// consistent.
Outcome trackCopy() {
    copyColumn(state().trackClipboard, desk::doc().editor.cursorChannel, 0, rowsPerTrack - 1);
    return Outcome::done;
}

Outcome trackPaste() {
    withPlayerPaused([] {
        const int32_t track = editedTrack();
        for (int32_t r = 0; r < rowsPerTrack; ++r) setRowOfTrack(track, r, planeRow(state().trackClipboard, r));
        storeBuffer();
    });
    return Outcome::redraw;
}

// Puts the block rows in ascending order and copies them into the clipboard
// at their own row numbers; returns the block's channel.
int32_t copyBlock() {
    if (mark().endRow < mark().startRow) std::swap(mark().startRow, mark().endRow);
    // The mark holds a column on the screen, not a channel. With the view starting at channel 2, a
    // mark in column 1 belongs to channel 3.
    const int32_t channel = desk::doc().editor.firstVisibleChannel + mark().column;
    copyColumn(state().blockClipboard, channel, mark().startRow, mark().endRow);
    return channel;
}

Outcome blockCut() {
    if (mark().column < 0) return Outcome::done;
    withPlayerPaused([] {
        // copyBlock has to run first: it saves the rows before they are emptied and puts startRow
        // and endRow in the order the loop below relies on. The track is that of the block's
        // channel, which need not be the cursor's.
        const int32_t track = trackOf(copyBlock());
        for (int32_t r = mark().startRow; r <= mark().endRow; ++r) setRowOfTrack(track, r, emptyRow);
        storeBuffer();
    });
    return Outcome::redraw;
}

Outcome blockCopy() {
    if (mark().column >= 0) copyBlock();
    return Outcome::done;
}

// Pastes at the cursor row the clipboard rows mark().startRow..mark().endRow;
// rows that would fall past 63 are dropped, and a block marked upwards and
// not yet put in order pastes nothing.
Outcome blockPaste() {
    // The mark's column is not tested, because a plain cursor move removes the mark but leaves its
    // rows. That lets a block be copied, the cursor moved and the block pasted there.
    withPlayerPaused([] {
        const int32_t row = desk::doc().shared.currentRow.load();
        // Rows 10 to 14 pasted at row 60 would end at 14 + 60 - 10 = 64. The limit makes that 63,
        // so rows 60 to 63 receive clipboard rows 10 to 13 and row 14 is dropped.
        int32_t last = mark().endRow + row - mark().startRow;
        if (last > rowsPerTrack - 1) last = rowsPerTrack - 1;
        const int32_t track = editedTrack();
        for (int32_t r = row; r <= last; ++r)
            setRowOfTrack(track, r, planeRow(state().blockClipboard, mark().startRow + (r - row)));
        storeBuffer();
    });
    return Outcome::redraw;
}

enum class EffectOp { cut, copy, paste };

// Works on the track store, after the edit buffer went back, so effects typed
// since the last write-back take part.
Outcome effectColumn(EffectOp op) {
    withPlayerPaused([op] {
        storeBuffer();
        const int32_t track = editedTrack();
        for (int32_t r = 0; r < rowsPerTrack; ++r) {
            const int32_t effect = song::trackIndex(track, r, song::fieldEffect);
            const int32_t param = song::trackIndex(track, r, song::fieldParam);
            if (op == EffectOp::paste) {
                // Plane 0 of this clipboard holds effects and plane 1 their parameters, each kept
                // at its own row number, so a paste ignores the cursor row.
                song::setTrackValue(desk::doc().song, effect, state().effectClipboard[0][r]);
                song::setTrackValue(desk::doc().song, param, state().effectClipboard[1][r]);
                continue;
            }
            state().effectClipboard[0][r] = song::getTrackValue(desk::doc().song, effect);
            state().effectClipboard[1][r] = song::getTrackValue(desk::doc().song, param);
            if (op == EffectOp::cut) {
                song::setTrackValue(desk::doc().song, effect, 0);
                song::setTrackValue(desk::doc().song, param, 0);
            }
        }
        // The buffer still holds the old effects, and the next write-back would put them into the
        // track again. A copy changed nothing and needs no reload.
        if (op != EffectOp::copy) loadBuffer();
    });
    return op == EffectOp::copy ? Outcome::done : Outcome::redraw;
}

// "-" and "+": the cursor channel plays the previous or next track here.
Outcome stepTrack(int32_t delta) {
    auto targetTrack = [delta] { return trackOf(desk::doc().editor.cursorChannel) + delta; };
    auto inRange = [](int32_t track) { return track >= 0 && track <= song::lastTrack; };
    if (!inRange(targetTrack())) return Outcome::done;  // at a limit: no pause either
    bool changed = false;
    withPlayerPaused([&] {
        const int32_t target = targetTrack();  // the player may have moved on meanwhile
        if (!inRange(target)) return;
        // The buffer must go back while the order table still names the old track; stored after
        // the switch, its rows would land in the new one. The bases are then recomputed before the
        // load, so that the buffer fills from the track now chosen.
        storeBuffer();
        desk::doc().song.orderTable[song::orderIndex(desk::doc().editor.cursorChannel, desk::doc().shared.currentPosition.load())].store(target);
        song::computeTrackBases(desk::doc());
        loadBuffer();
        changed = true;
    });
    if (!changed) return Outcome::done;
    mainscreen::drawOrderView();
    return Outcome::redraw;
}

// One semitone down or up; the carry into the next octave stops at C-0 and
// at B in octave 7 (above that the octave field has no room to grow).
void transposeRow(int32_t track, int32_t row, int32_t delta) {
    // Works for steps of one semitone, with notes counted 0 to 11 in an octave. Note 0 in octave 4
    // moved down becomes note 11 in octave 3; note 11 in octave 4 moved up becomes note 0 in
    // octave 5. Rows without a note, and notes at either limit, stay unchanged.
    const int32_t noteAt = song::trackIndex(track, row, song::fieldNote);
    const int32_t octaveAt = song::trackIndex(track, row, song::fieldOctave);
    const int32_t note = song::getTrackValue(desk::doc().song, noteAt);
    const int32_t octave = song::getTrackValue(desk::doc().song, octaveAt);
    if (note < 0 || note >= song::noNote) return;
    const int32_t moved = note + delta;
    if (moved < 0) {
        if (octave <= 0) return;
        song::setTrackValue(desk::doc().song, noteAt, 11);
        song::setTrackValue(desk::doc().song, octaveAt, octave - 1);
    } else if (moved > 11) {
        if (octave >= 7) return;
        song::setTrackValue(desk::doc().song, noteAt, 0);
        song::setTrackValue(desk::doc().song, octaveAt, octave + 1);
    } else {
        song::setTrackValue(desk::doc().song, noteAt, moved);
    }
}

Outcome transpose(int32_t delta) {
    withPlayerPaused([delta] {
        storeBuffer();
        const int32_t track = editedTrack();
        for (int32_t r = 0; r < rowsPerTrack; ++r) transposeRow(track, r, delta);
        loadBuffer();
    });
    return Outcome::redraw;
}

Outcome exchange(int32_t key) {
    // This pause ends before the dialog opens, so it covers the write-back alone.
    withPlayerPaused([] { storeBuffer(); });  // rows typed since the last write-back take part
    exchangedialog::exchangeInstrumentDialog(key);
    return Outcome::redrawScreen;
}

Outcome zapSong() {
    withPlayerPaused([] {
        // The edit buffer is not stored first, since its rows are to go as well. Loading it at the
        // end replaces them with the cleared track, so a later write-back cannot bring the old
        // notes back.
        for (int32_t t = 0; t < song::trackCount; ++t) song::clearTrack(desk::doc().song, t);
        for (auto& entry : desk::doc().song.orderTable) entry.store(0);
        desk::doc().song.songLength.store(1);
        desk::doc().shared.currentPosition.store(0);
        song::computeTrackBases(desk::doc());
        loadBuffer();
    });
    mainscreen::drawOrderView();
    return Outcome::redraw;
}

// Paused too, so the player cannot program a channel with an old instrument
// after the channels forgot their instruments.
Outcome zapInstruments() {
    withPlayerPaused([] {
        // Slot 0 is left out: the editor writes 0 into a cell whose instrument is deleted, and its
        // current instrument starts at 1.
        for (int32_t slot = 1; slot <= song::lastInstrument; ++slot) song::clearInstrument(desk::doc(), slot);
        sound::forgetInstruments(desk::player().voices);
    });
    return Outcome::done;
}

}  // namespace

// Must be called before the cursor row is changed, as a new block starts at the row the cursor is
// leaving. From row 5, a first step down marks rows 5 to 6 and a first step up gives start 5, end
// 4. The end is not limited here; the caller refuses moves beyond the pattern beforehand.
void extendBlock(bool up) {
    if (mark().column < 0) {
        mark().startRow = desk::doc().shared.currentRow.load();
        mark().endRow = desk::doc().shared.currentRow.load();
        mark().column = desk::doc().editor.cursorColumn;
    }
    mark().endRow += up ? -1 : 1;
}

// Repaints the column itself because some callers do not redraw the view afterwards. Only the
// column is reset; the row numbers stay for a later paste.
void removeBlockMark() {
    if (mark().column < 0) return;
    const int32_t x = layout::patternCellX(mark().column);
    for (int32_t s = firstPatternLine; s < endPatternLine; ++s)
        if (s != currentRowLine) screen::fillAttrRun(x, s, layout::cellWidth, plainAttr);
    mark().column = -1;
}

void paintBlockHighlight() {
    if (mark().column < 0) return;
    const int32_t x = layout::patternCellX(mark().column);
    const int32_t lo = std::min(mark().startRow, mark().endRow);
    const int32_t hi = std::max(mark().startRow, mark().endRow);
    const int32_t currentRow = desk::doc().shared.currentRow.load();
    int32_t s = firstPatternLine;
    int32_t r = currentRow - layout::rowsAboveCurrent;
    if (r < 0) {
        // Near the top of the pattern the view starts with blank lines. At current row 3, row 0
        // stands three lines above the current-row line, so painting begins there.
        s = currentRowLine - currentRow;
        r = 0;
    }
    for (; s < endPatternLine && r < rowsPerTrack; ++s, ++r) {
        if (s == currentRowLine) continue;  // the current-row line keeps its colour
        // Rows outside the block are painted plain too, which clears the highlight from rows a
        // shrinking block has left.
        screen::fillAttrRun(x, s, layout::cellWidth, lo <= r && r <= hi ? blockAttr : plainAttr);
    }
}

Outcome handleKey(const keys::Key& key) {
    switch (key.code) {
        case keys::f6: return trackCut();
        case keys::f7: return trackCopy();
        case keys::f8: return trackPaste();
        case keys::shiftF6: return blockCut();
        case keys::shiftF7: return blockCopy();
        case keys::shiftF8: return blockPaste();
        case keys::ctrlF6: return effectColumn(EffectOp::cut);
        case keys::ctrlF7: return effectColumn(EffectOp::copy);
        case keys::ctrlF8: return effectColumn(EffectOp::paste);
        case keys::minus: return stepTrack(-1);
        case keys::plus: return stepTrack(+1);
        case keys::shiftF1: return transpose(-1);
        case keys::shiftF2: return transpose(+1);
        case keys::shiftF5:
        case keys::ctrlF5: return exchange(key.code);
        case keys::ctrlF2: return zapSong();
        case keys::ctrlF3: return zapInstruments();
        // Tells the caller to offer the key to the field under the cursor.
        default: return Outcome::notMine;
    }
}

// A negative column means that no block is marked, whatever the rows say.
const Block& block() { return mark(); }

// Unlike removeBlockMark this paints nothing; the editor calls it on entry to drop a mark left
// from an earlier run.
void forgetBlock() { mark().column = -1; }

}  // namespace trackops
