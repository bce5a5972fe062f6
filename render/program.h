#pragma once
// What tracker-render does once its command line is read: load the song,
// render it, write the files.
#include <atomic>
#include <cstdio>
#include <string>

#include "render/options.h"
#include "render/progress.h"
#include "shell/song.h"

namespace render {

constexpr int exitWritten = 0;
constexpr int exitFileFailed = 1;  // the song cannot be loaded or an output cannot be written
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

// What is said of a song whose pass had not ended after
// songTimeLimitSeconds, where the render stopped it: "the song had not ended
// after 10 minutes; stopped there".
std::string timeLimitNote();

// Errors and notes go to `messages`, one line each; the progress bar too
// when `showProgress`. Returns the exit status. Files are complete or absent.
// Setting `interrupted` (from a signal handler, say) makes a running render
// stop and remove its files.
int runRender(const Options& options, std::FILE* messages, bool showProgress, const std::atomic<bool>& interrupted);

// `song`, loaded from options.song ("" for none), rendered as runRender
// renders it to `mixName` (with its stems when options.stems), telling
// `report` how it goes. Returns the exit status; files are complete or
// absent. Any thread; the render has its own player and chip.
int renderSongFiles(const song::Song& song, const Options& options, const std::string& mixName, Report& report,
                    const std::atomic<bool>& interrupted);

}  // namespace render
