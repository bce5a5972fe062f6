#pragma once
// The song being edited, its live player, and every editor's state between
// keys: the document the editors work on and all they keep beside it. The
// program makes one at start-up and each test its own; the editors reach
// the one attached.
#include "editors/export/export_state.h"
#include "editors/history/history.h"
#include "editors/instrument/instrument_state.h"
#include "editors/midi/midi_state.h"
#include "editors/order/order_state.h"
#include "editors/pattern/exchange_state.h"
#include "editors/pattern/pattern_state.h"
#include "editors/pattern/track_ops_state.h"
#include "editors/session/session_state.h"
#include "editors/songfile/song_file_state.h"
#include "shell/song.h"
#include "sound/player.h"

namespace desk {

struct Desk {
    // Writes go to the chip library, or to `target` (a test's).
    explicit Desk(sound::RegisterTarget* target = nullptr)
        : player(doc, target != nullptr ? *target : chip), history(doc, player), session(doc, player, history) {}
    ~Desk() { ::player::stopPlayer(player); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    song::Document doc;
    ::player::LiveChip chip;
    ::player::Player player;

    history::History history;
    session::State session;
    patterneditor::State pattern;
    trackops::State trackOps;
    exchangedialog::Shown exchange;
    ordereditor::State order;
    instreditor::State instrument;
    midinotes::Sounding midi;
    songfile::Names songFiles;
    // Last, so an export running on its own thread ends first.
    songexport::Exports exports;
};

// Makes `d` the desk the editors work on (start-up, each test's set-up).
void attach(Desk& d);
// The attached desk, its document and its live player.
Desk& current();
song::Document& doc();
::player::Player& player();

}  // namespace desk
