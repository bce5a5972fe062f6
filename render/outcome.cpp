/*
 * Builds the time-limit note from songTimeLimitSeconds, so the two cannot disagree.
 */
#include "render/outcome.h"

#include "render/render.h"

namespace render {

std::string timeLimitNote() {
    return "the song had not ended after " + std::to_string(songTimeLimitSeconds / 60) + " minutes; stopped there";
}

}  // namespace render
