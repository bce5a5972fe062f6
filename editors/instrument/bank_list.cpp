#include "editors/instrument/bank_list.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/input.h"
#include "screen/keys.h"

namespace banklist {

namespace {

constexpr int32_t frameAttr = 0x5E;
constexpr int32_t plainAttr = 0x07;
constexpr int32_t highlightAttr = 0x3E;
constexpr int32_t lostAttr = 0x0E;

// The box lies over the instrument window and left of the help area.
constexpr int32_t boxX = 4;
constexpr int32_t boxY = 8;
constexpr int32_t boxWidth = 54;
constexpr int32_t boxHeight = 36;
constexpr int32_t innerX = boxX + 1;
constexpr int32_t innerWidth = boxWidth - 2;
constexpr int32_t listX = boxX + 2;
constexpr int32_t listY = boxY + 4;
constexpr int32_t entryWidth = 26;  // "001 " and 22 characters of name
constexpr int32_t valuesX = boxX + 31;
constexpr int32_t lostY = listY + 9;
constexpr int32_t lostWidth = boxX + boxWidth - 1 - valuesX;
constexpr size_t lostLines = 2;
constexpr int32_t keysY = boxY + boxHeight - 3;
static_assert(listY + visibleRows <= keysY, "the names end above the key help");
static_assert(boxX + boxWidth <= screen::helpColumn, "the list leaves the help area alone");

struct RegisterRow {
    const char* label;
    int32_t modulator, carrier;  // value indices; carrier < 0: one value for the channel
};
constexpr std::array<RegisterRow, 6> registerRows{{
    {"20", tables::modulatorCharacter, tables::carrierCharacter},
    {"40", tables::modulatorLevel, tables::carrierLevel},
    {"60", tables::modulatorAttackDecay, tables::carrierAttackDecay},
    {"80", tables::modulatorSustainRelease, tables::carrierSustainRelease},
    {"E0", tables::modulatorWaveform, tables::carrierWaveform},
    {"C0", tables::feedbackConnection, -1},
}};

std::string cut(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// Lines of at most `width` characters, broken at spaces; only a word longer
// than a line is broken inside.
std::vector<std::string> wrapAtWords(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const size_t end = std::min(text.find(' ', pos), text.size());
        std::string_view word = text.substr(pos, end - pos);
        pos = end;
        if (!line.empty() && line.size() + 1 + word.size() <= width) {
            line += ' ';
            line += word;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        for (; word.size() > width; word.remove_prefix(width)) lines.emplace_back(word.substr(0, width));
        line = std::string(word);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string numberText(size_t index) {
    std::string n = std::to_string(index + 1);
    return std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n;
}

class ListView {
public:
    ListView(const banks::Bank& b, const std::string& t) : bank(b), title(t) {}

    void drawFrame() const {
        screen::drawBox(boxX, boxY, boxWidth, boxHeight, frameAttr);
        screen::fillCharRect(innerX, boxY + 1, innerWidth, boxHeight - 2, " ");
        screen::fillAttrRect(innerX, boxY + 1, innerWidth, boxHeight - 2, plainAttr);
        screen::printAt(cut(title, innerWidth - 2), listX, boxY + 1);
        std::string count = std::to_string(bank.instruments.size()) + " instruments";
        if (bank.skipped > 0) count += ", " + std::to_string(bank.skipped) + " left out (not sound)";
        screen::printAt(cut(count, innerWidth - 2), listX, boxY + 2);
        screen::printAt("Op.1 Op.2", valuesX + 4, listY);
        for (size_t i = 0; i < registerRows.size(); ++i)
            screen::printAt(registerRows[i].label, valuesX, listY + 1 + static_cast<int32_t>(i));
        screen::printAt("Up/Down PgUp/PgDn Home/End: choose", listX, keysY);
        screen::printAt("Enter: take it   Esc: leave", listX, keysY + 1);
    }

    void drawEntries() const {
        for (int32_t row = 0; row < visibleRows; ++row) {
            const size_t index = static_cast<size_t>(top + row);
            std::string text;
            if (index < bank.instruments.size()) {
                const banks::BankInstrument& instrument = bank.instruments[index];
                // The mark of a loss keeps its column, however long the name.
                text = cut(numberText(index) + " " + instrument.name, entryWidth - 2) +
                       (instrument.lost.empty() ? "  " : " *");
            }
            screen::printAt(cut(text, entryWidth), listX, listY + row);
            screen::fillAttrRun(listX, listY + row, entryWidth,
                                static_cast<int32_t>(index) == highlighted ? highlightAttr : plainAttr);
        }
        drawValues();
    }

    // Returns whether the highlight moved.
    bool moveTo(int32_t target) {
        const int32_t last = static_cast<int32_t>(bank.instruments.size()) - 1;
        target = std::clamp(target, 0, last);
        if (target == highlighted) return false;
        highlighted = target;
        if (highlighted < top) top = highlighted;
        if (highlighted >= top + visibleRows) top = highlighted - visibleRows + 1;
        drawEntries();
        return true;
    }

    int32_t highlighted = 0;

private:
    void drawValues() const {
        const banks::BankInstrument& instrument = bank.instruments[static_cast<size_t>(highlighted)];
        for (size_t i = 0; i < registerRows.size(); ++i) {
            const RegisterRow& r = registerRows[i];
            const int32_t y = listY + 1 + static_cast<int32_t>(i);
            screen::printAt(screen::hexText(instrument.values[r.modulator]), valuesX + 4, y);
            screen::printAt(r.carrier >= 0 ? screen::hexText(instrument.values[r.carrier]) : "  ", valuesX + 9, y);
        }
        const std::vector<std::string> lost =
            wrapAtWords(instrument.lost.empty() ? "" : "Lost: " + instrument.lost, static_cast<size_t>(lostWidth));
        // Two lines are room for every combination a bank can give.
        for (size_t line = 0; line < lostLines; ++line) {
            const int32_t y = lostY + static_cast<int32_t>(line);
            screen::printAt(cut(line < lost.size() ? lost[line] : "", lostWidth), valuesX, y);
            screen::fillAttrRun(valuesX, y, lostWidth, lostAttr);
        }
    }

    const banks::Bank& bank;
    const std::string& title;
    int32_t top = 0;
};

}  // namespace

int32_t chooseFromBank(const banks::Bank& bank, const std::string& title,
                       void (*audition)(const banks::BankInstrument& instrument)) {
    if (bank.instruments.empty()) return cancelled;
    ListView view(bank, title);
    view.drawFrame();
    view.drawEntries();
    const int32_t last = static_cast<int32_t>(bank.instruments.size()) - 1;
    for (;;) {
        int32_t target = view.highlighted;
        const tables::KeyCode key = screen::waitKey().code;
        switch (key) {
            case keys::up: --target; break;
            case keys::down: ++target; break;
            case keys::pgUp: target -= visibleRows; break;
            case keys::pgDn: target += visibleRows; break;
            case keys::home: target = 0; break;
            case keys::end: target = last; break;
            case keys::space: break;  // plays the highlighted one again
            case keys::enter: return view.highlighted;
            case keys::esc: return cancelled;
            case keys::windowClose: return windowClosed;
            default: continue;
        }
        const bool moved = view.moveTo(target);
        if (moved || key == keys::space) audition(bank.instruments[static_cast<size_t>(view.highlighted)]);
    }
}

}  // namespace banklist
