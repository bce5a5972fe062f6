#include "editors/pattern/chip_view.h"
#include "editors/desk/desk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "editors/pattern/channel_mute.h"
#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/voice.h"

namespace chipview {

namespace {

constexpr int32_t channels = OPL_SCOPE_CHANNELS;
constexpr int32_t cell = 8;

// The pattern view's area below the channel numbers, which stay.
constexpr int32_t areaLeft = 0;
constexpr int32_t areaTop = 12;
constexpr int32_t areaWidth = 58;
constexpr int32_t areaBottom = 44;  // the last row

// Three rows of three scopes: a label and a meter on a tile's first row,
// the trace on the six below.
constexpr int32_t tileColumns = traceWidth / cell + 1;  // a cell between scopes
constexpr int32_t tileRows = 1 + traceHeight / cell;  // 7
constexpr int32_t labelCells = 4;
constexpr int32_t meterWidth = traceWidth - labelCells * cell;
constexpr int32_t meterHeight = cell;
constexpr int32_t tileX(int32_t channel) { return 1 + channel % 3 * tileColumns; }
constexpr int32_t tileY(int32_t channel) { return areaTop + channel / 3 * tileRows; }
constexpr int32_t tableTop = areaTop + 3 * tileRows + 1;
constexpr int32_t hintLine = areaBottom;
static_assert(tileX(2) + tileColumns <= areaLeft + areaWidth, "the scopes fit the pattern view's width");
static_assert(tableTop + 9 < hintLine, "the register table fits above the hint");

// Palette colours (tables::startPalette).
constexpr uint8_t background = 0;
constexpr uint8_t centreColour = 1;
constexpr uint8_t traceColour = 14;
constexpr uint8_t mutedColour = 5;
constexpr uint8_t meterColour = 10;
constexpr uint8_t meterMutedColour = 5;

// Cell attributes.
constexpr int32_t labelAttr = 0x07;
constexpr int32_t mutedLabelAttr = 0x05;
constexpr int32_t cursorLabelAttr = 0x3E;
constexpr int32_t cursorMutedLabelAttr = 0x35;
constexpr int32_t tableLabelAttr = 0x0B;
constexpr int32_t valueAttr = 0x07;
constexpr int32_t writtenValueAttr = 0x0E;
constexpr int32_t hintAttr = 0x05;

// A single operator at full level swings about this far either way.
constexpr double fullScale = 4096.0;
// The meter falls from full to nothing in half a second: this much for
// every 20 ms since the last look.
constexpr int32_t meterFallSteps = 25;
constexpr int32_t meterFallPerStep = meterWidth / meterFallSteps;
// A meter's peak looks back this far at least, a low note's whole period,
// however few samples came since the last redraw: else it flickers.
constexpr long long meterSamples = traceSamples;
// Redraws that may come without new samples before the meters fall: the
// sound device hands samples over in blocks, not every 20 ms. A chip that
// falls silent hands over silence.
constexpr int32_t meterHold = 3;
// How often the view looks at the chip. Each look wakes the program, and
// the wakes, not the drawing, are most of what the view costs, so it looks
// 50 times a second (the most) only while registers are being written
// (notes, effects); a sound that changes by itself (an envelope, the chip's
// own vibrato) drifts and is looked at 25 times a second; a picture that
// stood still for some looks (a held chord) 10 times a second. The chip
// calls on its next write, so a note starting is seen at once whatever
// the pace.
constexpr auto redrawPeriod = std::chrono::milliseconds(20);
constexpr auto driftPeriod = std::chrono::milliseconds(40);
constexpr auto restingPeriod = std::chrono::milliseconds(100);
constexpr int32_t stillLooksBeforeResting = 5;

// The operator register offsets in the chip's slot order.
constexpr std::array<int32_t, 18> slotOffsets{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                              0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
constexpr std::array<int32_t, 5> operatorGroups{0x20, 0x40, 0x60, 0x80, 0xE0};
constexpr std::array<int32_t, 3> channelGroups{0xA0, 0xB0, 0xC0};
constexpr std::array<int32_t, 3> chipWide{0x01, 0x08, 0xBD};

// The trigger fits a line through this many crossings at most, and trusts
// it while every crossing lies this close to it (in samples).
constexpr int32_t maxCrossings = 8;
constexpr double maxFitError = 0.5;

// How far past the middle between two rows a column must move before it
// changes row: the chip's phase steps make a steady note's samples wander by
// about a tenth of a sample.
constexpr double rowHysteresis = 0.35;

// Run state: set afresh at each entry.
struct ViewState {
    OplScopeView view{};
    long long lastSamples = 0;
    int32_t redrawsWithoutSamples = 0;
    std::array<int32_t, channels> meter{};
    int32_t cursor = 0;
    TracePixels trace{};
    std::array<TraceRows, channels> rows = [] {
        std::array<TraceRows, channels> all{};
        all.fill(freshTrace());
        return all;
    }();
    std::array<uint8_t, meterWidth * meterHeight> meterPixels{};
    // What the window shows of each scope (colour 0, length -1: nothing
    // yet): a steady chord leaves its traces and meters as they are, and
    // a redraw that changes nothing hands the window nothing.
    std::array<uint8_t, channels> traceShown{};
    std::array<int32_t, channels> meterShown = [] {
        std::array<int32_t, channels> all{};
        all.fill(-1);
        return all;
    }();
    std::array<uint8_t, channels> meterColourShown{};
};

char hexDigit(int32_t v) { return "0123456789ABCDEF"[v & 15]; }

void put(TableLine& line, int32_t& at, char c, bool marked) {
    line.text[at] = c;
    line.marked[at] = marked;
    ++at;
}

void putValue(TableLine& line, int32_t& at, const OplScopeView& view, int32_t reg) {
    const bool marked = view.written[reg] != 0;
    put(line, at, ' ', false);
    put(line, at, hexDigit(view.registers[reg] >> 4), marked);
    put(line, at, hexDigit(view.registers[reg]), marked);
}

void putLabel(TableLine& line, int32_t& at, int32_t reg) {
    put(line, at, hexDigit(reg >> 4), false);
    put(line, at, hexDigit(reg), false);
}

void drawLabel(ViewState& s, int32_t channel) {
    const bool muted = sound::isMuted(desk::player().voices, channel);
    const bool here = channel == s.cursor;
    const int32_t attr = here ? (muted ? cursorMutedLabelAttr : cursorLabelAttr) : (muted ? mutedLabelAttr : labelAttr);
    const std::string text = "Ch" + std::to_string(channel) + " ";
    screen::printAt(text, tileX(channel), tileY(channel));
    screen::fillAttrRun(tileX(channel), tileY(channel), static_cast<int32_t>(text.size()) - 1, attr);
}

void drawFrame(ViewState& s) {
    const std::string blank(areaWidth, ' ');
    for (int32_t y = areaTop; y <= areaBottom; ++y) {
        screen::printAt(blank, areaLeft, y);
        screen::fillAttrRun(areaLeft, y, areaWidth, valueAttr);
    }
    for (int32_t c = 0; c < channels; ++c) drawLabel(s, c);
    const std::string hint = "F10/Esc back  Space play  \x1B\x1A channel  Alt+M/S mute/solo";
    screen::printAt(hint, areaLeft + 1, hintLine);
    screen::fillAttrRun(areaLeft + 1, hintLine, static_cast<int32_t>(hint.size()), hintAttr);
}

void drawTable(const OplScopeView& view) {
    const std::array<TableLine, 9> lines = registerTable(view);
    for (int32_t i = 0; i < static_cast<int32_t>(lines.size()); ++i) {
        const TableLine& line = lines[i];
        const int32_t y = tableTop + i;
        for (int32_t x = 0; line.text[x] != 0; ++x) {
            const bool label = x < 2 || (i == 8 && line.text[x] != ' ' && (x % 7) < 2);
            const int32_t attr = line.marked[x] ? writtenValueAttr : (label ? tableLabelAttr : valueAttr);
            const int32_t offset = screen::cellOffset(areaLeft + x, y);
            if (screen::cells()[offset] != line.text[x]) screen::putCell(offset, line.text[x]);
            if (screen::cells()[offset + 1] != attr) screen::putCell(offset + 1, attr);
        }
    }
}

// Peak of the latest `count` samples, as meter pixels.
int32_t meterLevel(const short* samples, long long latest) {
    const auto count = static_cast<int32_t>(std::min<long long>(latest, OPL_SCOPE_SAMPLES));
    int32_t peak = 0;
    for (int32_t i = OPL_SCOPE_SAMPLES - count; i < OPL_SCOPE_SAMPLES; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
    return std::min(meterWidth, static_cast<int32_t>(peak * meterWidth / fullScale + 0.5));
}

// The key wait's timeout for a redraw due in `left`: rounded up, and a
// millisecond more, as the wait counts whole milliseconds and may end up to
// one early. Rounded down it would come back just before the redraw is due
// and spin on waits of 0 until it is.
int32_t untilDue(std::chrono::steady_clock::duration left) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    return us <= 0 ? 0 : static_cast<int32_t>((us + 999) / 1000 + 1);
}

// Whether the meter changed.
bool drawMeter(ViewState& s, int32_t channel, bool muted) {
    const uint8_t colour = muted ? meterMutedColour : meterColour;
    if (s.meterShown[channel] == s.meter[channel] && s.meterColourShown[channel] == colour) return false;
    s.meterShown[channel] = s.meter[channel];
    s.meterColourShown[channel] = colour;
    s.meterPixels.fill(background);
    for (int32_t y = 2; y < meterHeight - 2; ++y)
        for (int32_t x = 0; x < s.meter[channel]; ++x) s.meterPixels[y * meterWidth + x] = colour;
    platform::current().drawPixels((tileX(channel) + labelCells) * cell, tileY(channel) * cell, meterWidth,
                                   meterHeight, s.meterPixels.data());
    return true;
}

struct Look {
    bool moving = false;   // sound runs, meters fall: more may change
    bool changed = false;  // a trace, a meter or a register changed
    bool written = false;  // registers were written since the last look
};

// Reads the chip and draws what changed; `sinceLast` is the time since the
// last look.
Look refresh(ViewState& s, std::chrono::steady_clock::duration sinceLast) {
    oplscoperead(&s.view);
    const long long arrived = s.view.samples - s.lastSamples;
    s.lastSamples = s.view.samples;
    Look look;
    look.moving = arrived != 0;
    s.redrawsWithoutSamples = arrived != 0 ? 0 : s.redrawsWithoutSamples + 1;
    const bool held = s.redrawsWithoutSamples > 0 && s.redrawsWithoutSamples <= meterHold;
    // Looks come at different paces: the meters fall by the time that
    // passed, not by the looks.
    const auto steps = (sinceLast + redrawPeriod / 2) / redrawPeriod;
    const int32_t fall = meterFallPerStep * static_cast<int32_t>(std::clamp<int64_t>(steps, 1, meterFallSteps));
    for (int32_t c = 0; c < channels; ++c) {
        const bool muted = sound::isMuted(desk::player().voices, c);
        if (!held) {
            const int32_t level = arrived > 0 ? meterLevel(s.view.channel[c], std::max(arrived, meterSamples)) : 0;
            s.meter[c] = std::max(level, std::max(0, s.meter[c] - fall));
        }
        if (s.meter[c] > 0) look.moving = true;
        if (drawMeter(s, c, muted)) look.changed = true;
        const uint8_t colour = muted ? mutedColour : traceColour;
        if (!traceRows(s.view.channel[c], s.rows[c]) && s.traceShown[c] == colour) continue;
        look.changed = true;
        s.traceShown[c] = colour;
        paintTrace(s.rows[c], colour, s.trace);
        platform::current().drawPixels(tileX(c) * cell, (tileY(c) + 1) * cell, traceWidth, traceHeight,
                                       s.trace.data());
    }
    for (const unsigned char w : s.view.written)
        if (w != 0) look.moving = look.changed = look.written = true;
    drawTable(s.view);
    return look;
}

}  // namespace

double triggerPoint(const short* samples) {
    const int32_t latest = OPL_SCOPE_SAMPLES - 1 - traceSamples;
    // Upward crossings, latest first; the chip steps its phase in whole
    // table entries, so one crossing alone wanders by a tenth of a sample
    // and the trace by a pixel on its steep parts.
    std::array<double, maxCrossings> at{};
    int32_t found = 0;
    for (int32_t i = latest; i >= 1 && found < maxCrossings; --i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            at[found++] = i - 1 + static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
    if (found == 0) return latest;
    if (found < 3) return at[0];
    // A steady note crosses once a period: the line through the crossings
    // puts the latest one where all of them agree.
    double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;
    for (int32_t k = 0; k < found; ++k) {
        sumK += k;
        sumT += at[k];
        sumKK += static_cast<double>(k) * k;
        sumKT += k * at[k];
    }
    const double n = found;
    const double slope = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
    const double start = (sumT - slope * sumK) / n;
    for (int32_t k = 0; k < found; ++k)
        if (std::abs(start + slope * k - at[k]) > maxFitError) return at[0];  // no steady period
    return std::clamp(start, 0.0, static_cast<double>(latest));
}

bool traceRows(const short* samples, TraceRows& rows) {
    constexpr int32_t centre = traceHeight / 2;
    const double start = triggerPoint(samples);
    const double step = static_cast<double>(traceSamples) / (traceWidth - 1);
    bool moved = false;
    for (int32_t x = 0; x < traceWidth; ++x) {
        const double t = start + x * step;
        const auto i = std::min(static_cast<int32_t>(t), OPL_SCOPE_SAMPLES - 2);
        const double f = t - i;
        const double v = samples[i] * (1 - f) + samples[i + 1] * f;
        const double exact = std::clamp(centre - v * (centre - 1) / fullScale, 0.0, traceHeight - 1.0);
        int32_t y = static_cast<int32_t>(exact + 0.5);  // never negative
        if (rows[x] >= 0 && std::abs(exact - rows[x]) < 0.5 + rowHysteresis) y = rows[x];
        moved = moved || rows[x] != y;
        rows[x] = static_cast<int16_t>(y);
    }
    return moved;
}

void paintTrace(const TraceRows& rows, uint8_t colour, TracePixels& pixels) {
    pixels.fill(background);
    constexpr int32_t centre = traceHeight / 2;
    for (int32_t x = 0; x < traceWidth; ++x) pixels[centre * traceWidth + x] = centreColour;
    int32_t previous = rows[0];
    for (int32_t x = 0; x < traceWidth; ++x) {
        const int32_t y = rows[x];
        // Joined to the column before, so steep edges stay one line.
        for (int32_t row = std::min(previous, y); row <= std::max(previous, y); ++row)
            pixels[row * traceWidth + x] = colour;
        previous = y;
    }
}

void drawTrace(const short* samples, uint8_t colour, TracePixels& pixels, TraceRows& rows) {
    traceRows(samples, rows);
    paintTrace(rows, colour, pixels);
}

std::array<TableLine, 9> registerTable(const OplScopeView& view) {
    std::array<TableLine, 9> lines{};
    int32_t n = 0;
    for (const int32_t group : operatorGroups) {
        TableLine& line = lines[n++];
        int32_t at = 0;
        putLabel(line, at, group);
        for (const int32_t offset : slotOffsets) putValue(line, at, view, group + offset);
    }
    for (const int32_t group : channelGroups) {
        TableLine& line = lines[n++];
        int32_t at = 0;
        putLabel(line, at, group);
        for (int32_t c = 0; c < channels; ++c) putValue(line, at, view, group + c);
    }
    TableLine& last = lines[n];
    int32_t at = 0;
    for (const int32_t reg : chipWide) {
        if (at > 0) {
            put(last, at, ' ', false);
            put(last, at, ' ', false);
        }
        putLabel(last, at, reg);
        putValue(last, at, view, reg);
    }
    return lines;
}

void run(void (*togglePlay)()) {
    auto s = std::make_unique<ViewState>();
    s->cursor = std::clamp(desk::doc().editor.cursorChannel, 0, channels - 1);
    const screen::ViewDrawers drawers = screen::currentViewDrawers();
    // The order view and the clock go on; the pattern view is hidden.
    screen::setViewDrawers({drawers.flags, drawers.playClock, drawers.orderView, nullptr});
    oplscope(1);
    drawFrame(*s);

    using Clock = std::chrono::steady_clock;
    Clock::time_point lastDraw = Clock::now() - redrawPeriod;
    Clock::time_point lookDue = Clock::now();  // max(): nothing will change by itself
    int32_t stillLooks = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= lookDue) {
            // Asked before the look, so that a write just after it is not
            // missed; taken back while writes come anyway.
            oplscopenotify(platform::wakeCurrent);
            const Look look = refresh(*s, now - lastDraw);
            lastDraw = now;
            stillLooks = look.changed ? 0 : stillLooks + 1;
            if (look.written) oplscopenotify(nullptr);
            const auto period = look.written ? redrawPeriod
                                : stillLooks >= stillLooksBeforeResting ? restingPeriod
                                                                        : driftPeriod;
            // Still and silent: no look until a key or the player wakes us.
            lookDue = look.moving ? lastDraw + period : Clock::time_point::max();
        }
        int32_t timeoutMs = -1;
        if (lookDue != Clock::time_point::max()) timeoutMs = untilDue(lookDue - Clock::now());
        const std::optional<keys::Key> key = screen::waitKeyFor(timeoutMs);
        // Whatever ended the wait (a write, a row, a key, the time) may be
        // sound starting: the next look comes at the first moment allowed.
        lookDue = std::min(lookDue, lastDraw + redrawPeriod);
        if (!key) continue;
        switch (key->code) {
            case keys::space: togglePlay(); break;
            case keys::left: s->cursor = std::max(0, s->cursor - 1); break;
            case keys::right: s->cursor = std::min(channels - 1, s->cursor + 1); break;
            case keys::altM: channelmute::toggleMute(s->cursor); break;
            case keys::altS: channelmute::toggleSolo(s->cursor); break;
            case keys::windowClose: screen::passOnWindowClose(); [[fallthrough]];
            case keys::f10:
            case keys::esc:
                oplscopenotify(nullptr);
                oplscope(0);
                screen::setViewDrawers(drawers);
                return;
            default: continue;  // nothing else works here
        }
        for (int32_t c = 0; c < channels; ++c) drawLabel(*s, c);
        lookDue = Clock::now();  // a mute shows at once
        stillLooks = 0;
    }
}

}  // namespace chipview
