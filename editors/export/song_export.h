#pragma once
// Exporting from the editor: the song as it stands when its name is given,
// rendered as tracker-render renders it (one pass, the render's rate, the
// channels muted or soloed in the editor silent) to a sound file or register
// log, or one file per channel. It runs on a thread of its own with its own
// copy of the song, player and chip, while the editors and the live player
// go on; the bottom line shows how far it is and, at the end, what was
// written or why nothing was.
#include <cstdint>
#include <optional>
#include <string>

namespace songexport {

// Ctrl+R (keys::ctrlR) exports the song, Ctrl+Shift+R its stems; Ctrl+C
// (keys::ctrlC) stops an export.

// True, with the reason on the bottom line, while an export runs: one at a time.
bool refuseWhileRunning();
// The name of the file to export to, asked as the editor asks file names
// (the dialog filters sound files); nothing when none was given.
std::optional<std::string> askName(bool stems);
// Starts exporting to `name` (its ending picks the format), or its stems;
// refused with a message while an export runs, or for a name that would
// overwrite a song or an instrument. `songPath` is the song's own file ("" when
// untitled): the stems and messages are named after it.
void start(const std::string& name, bool stems, const std::string& songPath);
// Stops a running export; its files are not written. Nothing when none runs.
void cancel();
// Between the editors' keys: brings the bottom line up to date, once for
// each change.
void showProgress();
bool running();
// Quitting: stops a running export and waits for it.
void stop();
// Waits until the running export has ended (tests), at most `timeoutMs`;
// false when it still runs.
bool waitUntilDone(int32_t timeoutMs);
// What the bottom line says of the export now ("" before any).
std::string statusText();

// The name of a file `name` exports to, or why it cannot be one (in
// `refusal`): a song or instrument file's ending, which an export would
// overwrite with sound.
bool isExportName(const std::string& name, std::string& refusal);

}  // namespace songexport
