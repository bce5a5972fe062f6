#pragma once
// One run of the program around the editors: the key wait they share (which
// records undo steps and takes the undo and redo keys), the window title with
// the unsaved mark, the recovery copy written while changes are unsaved and
// at the end, the offer to restore an abandoned copy at start, and leaving
// on a close request or a signal.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "editors/session/settings.h"
#include "screen/keys.h"

namespace session {

constexpr tables::KeyCode undoKey = keys::ctrlZ;  // with Shift it redoes
constexpr tables::KeyCode redoKey = keys::ctrlY;
constexpr tables::KeyCode restoreKey = keys::f9;
// Handed to the editor after an undo, a redo or a restore: song, position
// and cursor changed under it, so it draws its whole screen again. No
// keyboard gives this code.
constexpr tables::KeyCode songChanged = keys::extended(255);

// TRACKER_RECOVERY_SECONDS when it holds a positive number of seconds
// (fractions allowed), else 30 s. Read once, at start.
std::chrono::milliseconds recoveryIntervalFromEnvironment();

// Once the start screen is drawn: takes the song as saved, sets the title,
// takes over the key wait of the current platform, and offers an abandoned
// recovery copy on the status line.
void begin(const Settings& settings);
// Once start-up has drawn its screen and opened what the command line
// named: the offer of an abandoned recovery copy, on the bottom line.
void offerRecoveryCopy();
// The editors' key wait. Before it waits, what the last key changed becomes
// an undo step. Undo and redo keys are handled here and come back as
// songChanged, as does F9 as the first key while a copy is offered; an undo
// key with nothing to undo is swallowed.
keys::Key waitKey();
// How many keys the editors' key wait has handed out in this run.
int64_t keysHandedOut();
// Runs before each key the editors wait for (the application's tasks, such
// as an export's progress on the bottom line).
void runBeforeEachKey(std::function<void()> task);
// After F5 wrote the song: it counts as saved, and the recovery copy goes.
void songSaved(const std::string& path);
// After F4 read a song: the load is one undo step and the song counts as saved.
void songLoaded(const std::string& path);
// After F4 converted another program's song: one undo step, and the song is
// unsaved, to be saved as ours under `path`.
void songImported(const std::string& path);
// When the mode loop ended (player stopped): writes the recovery copy if
// changes are unsaved, and gives the key wait back.
void end();

// An editor asks before it leaves for Esc or the window's close button:
// false when unsaved changes could not be kept (no recovery copy could be
// written); the status line then says why, and the same or the other
// leaving key as the very next key leaves all the same. A quit request
// (signal) always leaves.
bool mayLeave(tables::KeyCode key);

// Any thread, also a signal watcher: the program leaves as on the window's
// close button. The key wait hands out Esc (closing a prompt or dialog that
// may be open) and then the close key.
void requestQuit();

// The title as the window shows it: "*song.pis - tracker", "untitled - tracker".
std::string titleText();
// The song's file, absolute; "" until a load, a save or a restore.
std::string songFile();
// The recovery copy of this program ("" without a recovery folder).
std::string ownCopyPath();

}  // namespace session
