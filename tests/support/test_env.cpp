#include "tests/support/test_env.h"

#include "platform/midi_events.h"
#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "shell/song.h"
#include "app/startup.h"
#include "sound/player.h"
#include "sound/voice.h"

namespace song {
void PrintTo(const TrackRow& row, std::ostream* os) {
    *os << "{" << row.note << ", " << row.octave << ", " << row.instrument << ", " << row.effect << ", "
        << row.param << "}";
}
}  // namespace song

namespace testenv {

void TrackerTest::SetUp() {
    platform::setCurrent(&platform);
    player::stopPlayback();
    app::connectViews();
    app::resetProgramState();
    screen::cellScreen.fill(0);
    fakechip::clear();
    midi::incoming().clear();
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

void TrackerTest::setTrackRow(int32_t track, int32_t row, RowFields values) {
    song::writeTrackRow(track, row, values);
}

RowFields TrackerTest::trackRow(int32_t track, int32_t row) { return song::readTrackRow(track, row); }

RowFields TrackerTest::bufferRow(int32_t channel, int32_t row) { return song::editRow(channel, row); }

void setBufferRow(int32_t channel, int32_t row, const RowFields& values) {
    for (int32_t f = 0; f < song::fieldsPerRow; ++f)
        song::editBuffer[f][song::editIndex(row, channel)] = values.field(f);
}

void TrackerTest::setOrderEntry(int32_t channel, int32_t position, int32_t track) {
    song::orderTable[song::orderIndex(channel, position)] = track;
}

int32_t TrackerTest::orderEntry(int32_t channel, int32_t position) {
    return song::orderTable[song::orderIndex(channel, position)];
}

void TrackerTest::loadPosition() {
    song::computeTrackBases();
    song::loadEditBuffer();
}

}  // namespace testenv
