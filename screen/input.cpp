#include "screen/input.h"

#include <utility>

#include "platform/midi_events.h"
#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "screen/keys.h"
#include "screen/terminal.h"
#include "sound/player.h"

namespace screen {

namespace {
// Serves the player's redraw requests; each flag is cleared only after its
// view was drawn. A view hidden for now (no drawer) keeps its flag up: the
// player wakes nobody for a flag that is up, and the view is drawn whole
// when it shows again.
bool serveFlag(SharedInt& flag, void (*drawer)()) {
    if (drawer == nullptr || flag.load() != 1) return false;
    drawer();
    flag.store(0);
    return true;
}

void serveRedrawFlags() {
    const ViewDrawers& viewDrawers = terminal().drawers;
    if (viewDrawers.flags == nullptr) return;
    player::SharedFlags& flags = *viewDrawers.flags;
    serveFlag(flags.redrawClockFlag, viewDrawers.playClock);
    const bool orderDrawn = serveFlag(flags.redrawOrderFlag, viewDrawers.orderView);
    const bool patternDrawn = serveFlag(flags.redrawPatternFlag, viewDrawers.patternView);
    if ((orderDrawn || patternDrawn) && terminal().overlay != nullptr) terminal().overlay();
}

int32_t markupValue(char c) {
    const int32_t code = static_cast<uint8_t>(c);
    return code >= 65 ? code - 55 : code - 48;
}
}  // namespace

void setViewDrawers(const ViewDrawers& drawers) { terminal().drawers = drawers; }

ViewDrawers currentViewDrawers() { return terminal().drawers; }

void passOnWindowClose() { terminal().closeDeferred = true; }

std::optional<keys::Key> waitKeyFor(int32_t timeoutMs) {
    if (std::exchange(terminal().closeDeferred, false)) return keys::Key{keys::windowClose};
    serveRedrawFlags();
    // Notes from MIDI sources, one at a time between keys: a source's
    // callback queued them and woke this wait.
    if (const auto event = midi::incoming().pop())
        return keys::Key{event->kind == midi::Kind::noteOn ? keys::midiNoteOn(event->note) : keys::midiNoteOff(event->note)};
    // Sleeps until a key or a wake: the player wakes it after raising a
    // flag, so a playing song costs a wakeup a row and none between.
    if (const auto key = platform::current().nextKey(timeoutMs)) return keys::Key{key->code, key->shift, key->pianoPosition};
    return std::nullopt;
}

keys::Key waitKey() {
    for (;;)
        if (const auto key = waitKeyFor(-1)) return *key;
}

void setViewOverlay(void (*redraw)()) { terminal().overlay = redraw; }

std::string lineInput(int32_t x, int32_t y, int32_t attr, int32_t maxLength, void (*refused)()) {
    std::string text;
    int32_t offset = cellOffset(x, y);
    for (;;) {
        // Notes played while a name is typed are not kept for later.
        midi::dropWaiting();
        auto key = platform::current().nextKey(-1);
        if (!key) continue;
        const int32_t k = key->code;
        if (k == keys::enter) return text;
        if (k == keys::esc) return {};
        if (k == keys::windowClose) {
            terminal().closeDeferred = true;
            continue;
        }
        if (k == keys::backspace) {
            if (!text.empty()) {
                offset -= 2;
                putCell(offset, 32);
                text.pop_back();
            }
            continue;
        }
        if (k == keys::unshownLetter && refused != nullptr) refused();
        if (k >= 256 || k <= 0) continue;
        if (static_cast<int32_t>(text.size()) >= maxLength) continue;
        text.push_back(static_cast<char>(k));
        putCell(offset, k);
        putCell(offset + 1, attr);
        offset += 2;
    }
}

void drawHelpPage(std::string_view markup, int32_t top) {
    fillAttrRect(helpColumn, 0, columns - helpColumn, rows, 0);
    drawMarkup(markup, helpColumn, top);
}

void drawMarkup(std::string_view text, int32_t x, int32_t y) {
    int32_t attr = 7;
    int32_t lineStartY = y;
    int32_t offset = cellOffset(x, y);
    auto plain = [&](int32_t character) {
        putCell(offset, character);
        putCell(offset + 1, attr);
        offset += 2;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '<') {
            plain(static_cast<uint8_t>(c));
            continue;
        }
        if (i + 1 >= text.size()) break;  // a lone "<" at the end draws nothing
        const char next = text[i + 1];
        if (next == 'n') {
            ++lineStartY;
            offset = cellOffset(x, lineStartY);
            ++i;
        } else if (next == '<') {
            plain('<');
            ++i;
        } else {
            if (i + 2 >= text.size()) break;
            attr = markupValue(next) * 16 + markupValue(text[i + 2]);
            i += 2;
        }
    }
}

}  // namespace screen
