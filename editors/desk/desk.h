#pragma once
// The song being edited and its live player: the document every editor
// works on. The program makes one at start-up and each test its own; the
// editors reach the one attached.
#include "shell/song.h"
#include "sound/player.h"

namespace desk {

struct Desk {
    // Writes go to the chip library, or to `target` (a test's).
    explicit Desk(sound::RegisterTarget* target = nullptr) : player(doc, target != nullptr ? *target : chip) {}
    ~Desk() { player::stopPlayer(player); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    song::Document doc;
    player::LiveChip chip;
    player::Player player;
};

// Makes `d` the desk the editors work on (start-up, each test's set-up),
// and has the key wait serve its player's redraw requests.
void attach(Desk& d);
// The attached desk's document and player.
song::Document& doc();
player::Player& live();

}  // namespace desk
