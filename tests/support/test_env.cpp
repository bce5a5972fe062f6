#include "tests/support/test_env.h"

#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "shell/song.h"
#include "shell/startup.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace testenv {

void TrackerTest::SetUp() {
    platform::setCurrent(&platform);
    player::stopPlayback();
    shell::resetProgramState();
    screen::cellScreen.fill(0);
    fakechip::clear();
}

void TrackerTest::TearDown() {
    player::stopPlayback();
    platform::setCurrent(nullptr);
}

std::string TrackerTest::textAt(int32_t x, int32_t y, int32_t length) const {
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t c = screen::charAt(x + i, y);
        text.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    return text;
}

}  // namespace testenv
