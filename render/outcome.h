#pragma once
// How a render ends, as tracker-render's exit status and its words.
#include <string>

namespace render {

constexpr int exitWritten = 0;
constexpr int exitFileFailed = 1;  // the song cannot be loaded or an output cannot be written
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

// What is said of a song whose pass had not ended after
// songTimeLimitSeconds, where the render stopped it: "the song had not ended
// after 10 minutes; stopped there".
std::string timeLimitNote();

}  // namespace render
