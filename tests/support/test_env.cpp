/*
 * Gives each test a desk of its own, plus small accessors into the song, edit buffer, order table
 * and screen. SetUp installs the fake platform, attaches a new desk and empties the screen, the
 * chip log and the incoming MIDI events; TearDown stops the player and hands the editors back to a
 * long-lived idle desk. The accessors for rows and orders go through desk::doc(), so they act on
 * whichever desk is attached.
 */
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

namespace {
// What the editors work on outside a TrackerTest (and between tests).
desk::Desk& idleDesk() {
    static desk::Desk d;
    return d;
}
// Attached during static initialization, so code that asks for the current desk outside a test
// finds one.
const bool idleDeskAttached = (desk::attach(idleDesk()), true);
}  // namespace

void TrackerTest::useDesk(sound::RegisterTarget* target) {
    // Stopped while its desk still exists, because the assignment below destroys that desk.
    if (testDesk) player::stopPlayback(testDesk->player);
    testDesk = std::make_unique<desk::Desk>(target);
    app::prepareDesk(*testDesk);
}

void TrackerTest::SetUp() {
    (void)idleDeskAttached;
    platform::setCurrent(&platform);
    useDesk();
    screen::cells().fill(0);
    fakechip::clear();
    midi::incoming().clear();
}

void TrackerTest::TearDown() {
    player::stopPlayback(desk::player());
    // The idle desk is attached and the views connected before testDesk goes, so they are not left
    // with a destroyed desk.
    desk::attach(idleDesk());
    app::connectViews();
    testDesk.reset();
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
    song::writeTrackRow(desk::doc().song, track, row, values);
}

RowFields TrackerTest::trackRow(int32_t track, int32_t row) { return song::readTrackRow(desk::doc().song, track, row); }

RowFields TrackerTest::bufferRow(int32_t channel, int32_t row) { return song::editRow(desk::doc(), channel, row); }

void setBufferRow(int32_t channel, int32_t row, const RowFields& values) {
    for (int32_t f = 0; f < song::fieldsPerRow; ++f)
        desk::doc().editBuffer[f][song::editIndex(row, channel)].store(values.field(f));
}

void TrackerTest::setOrderEntry(int32_t channel, int32_t position, int32_t track) {
    desk::doc().song.orderTable[song::orderIndex(channel, position)].store(track);
}

int32_t TrackerTest::orderEntry(int32_t channel, int32_t position) {
    return desk::doc().song.orderTable[song::orderIndex(channel, position)].load();
}

void TrackerTest::loadPosition() {
    // The bases choose the tracks that the edit buffer is then filled from.
    song::computeTrackBases(desk::doc());
    song::loadEditBuffer(desk::doc());
}

}  // namespace testenv
