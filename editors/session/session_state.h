#pragma once
// One run of the program around the editors, as the desk keeps it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editors/history/history.h"
#include "editors/session/key_wait.h"
#include "editors/session/recovery_timer.h"
#include "editors/session/settings.h"
#include "editors/session/song_title.h"

namespace session {

struct State {
    State(song::Document& doc, player::Player& player, history::History& history)
        : recovery(doc, player, history, settings, title) {
        keyWait.add(recovery);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Settings settings;
    SongTitle title;
    Recovery recovery;
    KeyWait keyWait;
    // What the editors' key wait runs before each key (the export's progress).
    std::vector<std::function<void()>> beforeEachKey;
    // The song's file at each song state where it changed (a load, an
    // import, a save, a restore): undo and redo take the name back with the song.
    std::map<int64_t, std::string> pathAtState;
    int64_t keysHandedOut = 0;
    history::Place keyPlace;  // where the editors stood when the current key came
    bool redrawKey = false;   // the key handed out was songChanged: its redraw changes nothing
    // The last key was a leaving key refused because the changes could not be
    // kept; the same or the other leaving key next leaves all the same.
    bool quitWarned = false;
};

}  // namespace session
