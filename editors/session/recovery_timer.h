#pragma once
// Recovery copies of one run: the copy written while changes are unsaved
// (on a timer, between keys) and at the end, and the offer to restore a
// copy another run left behind.
#include <cstdint>
#include <optional>
#include <string>

#include "editors/history/history.h"
#include "editors/session/key_wait.h"
#include "editors/session/settings.h"
#include "editors/session/song_title.h"
#include "files/recovery.h"
#include "shell/song.h"
#include "sound/player.h"

namespace session {

class Recovery final : public BetweenKeys {
public:
    Recovery(song::Document& doc, player::Player& player, history::History& history, const Settings& settings,
             SongTitle& title)
        : doc(doc), player(player), history(history), settings(settings), title(title) {}

    // A new run: our own copy's name, and the copy to offer, if any.
    void begin(int64_t processId);
    // The offer on the bottom line, once the start screen (and a song named
    // on the command line) is up.
    void showOffer() const;
    // Writes a copy when one is due and changes are unsaved.
    void serve() override;
    int32_t msUntilDue() const override;

    // The copy offered at start, until the first key takes or leaves it.
    std::optional<recovery::FoundCopy> takeOffer();
    bool restore(const recovery::FoundCopy& copy, const history::Place& place);
    // The timer runs while changes are unsaved, from the first of them.
    void followSavedState();
    void songSaved();
    // Leaving: writes the copy of unsaved changes, or removes an old one.
    void end();

    // Why changes that are not saved would be lost on leaving now ("" when
    // they are kept: saved, in the recovery copy, or just written there).
    std::string whyChangesWouldBeLost();
    const std::string& ownCopyPath() const { return ownCopy; }

private:
    bool tryOwnCopy(std::string& reason);
    bool writeOwnCopy(bool onScreen);
    void writeError(const std::string& what, bool onScreen) const;

    song::Document& doc;
    player::Player& player;
    history::History& history;
    const Settings& settings;
    SongTitle& title;

    std::string ownCopy;
    // A restored copy stays until the next clean save, even when the song goes
    // back to its saved state meanwhile.
    bool keepOwnCopy = false;
    std::string restoredCopy;  // a restored copy that could not be taken over under our name
    std::optional<recovery::FoundCopy> offered;
    std::optional<Clock::time_point> nextCopyDue;
    int64_t copiedState = -1;  // the song state the own copy holds
};

}  // namespace session
