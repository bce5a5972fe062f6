#include "files/file_prompt.h"

#include <array>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/midi_events.h"
#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "screen/input.h"

namespace files {

int32_t fileNameMode = 1;

namespace {
constexpr int32_t statusRow = 49;
constexpr int32_t statusWidth = 60;
constexpr int32_t statusAttr = 14;
constexpr int32_t plainAttr = 7;
constexpr int32_t maxTypedLength = 12;
// Column 59 of the rows above the status line shows the help page.
constexpr int32_t wrapEnd = 59;
constexpr char32_t standIn = '?';

// Where a message that does not fit on the status line goes on: the free
// rows under the pattern boxes, then right of the octave and instrument.
struct Stretch {
    int32_t row;
    int32_t column;
    constexpr int32_t width() const { return (row == statusRow ? statusWidth : wrapEnd) - column; }
};
constexpr std::array<Stretch, 4> aboveStatus{{{45, 0}, {46, 0}, {47, 11}, {48, 11}}};
constexpr Stretch statusStretch{statusRow, 0};
struct Layout {
    std::array<Stretch, aboveStatus.size() + 1> stretches;
    size_t count;
};
// The fewest lines first; the status line always holds the message's end.
constexpr std::array<Layout, 4> layouts{{
    {{statusStretch}, 1},
    {{aboveStatus[1], statusStretch}, 2},
    {{aboveStatus[0], aboveStatus[1], statusStretch}, 3},
    {{aboveStatus[0], aboveStatus[1], aboveStatus[2], aboveStatus[3], statusStretch}, 5},
}};

}  // namespace

std::string statusCells() {
    std::string cells;
    auto read = [&](const Stretch& s) {
        for (int32_t x = s.column; x < s.column + s.width(); ++x) cells.push_back(static_cast<char>(screen::charAt(x, s.row)));
    };
    for (const Stretch& s : aboveStatus) read(s);
    read(statusStretch);
    return cells;
}

namespace {

// A longer message leaves nothing behind on the rows above.
void blankAboveStatus() {
    for (const Stretch& s : aboveStatus) {
        screen::printAt(std::string(static_cast<size_t>(s.width()), ' '), s.column, s.row);
        screen::fillAttrRun(s.column, s.row, s.width(), plainAttr);
    }
}

// Characters only: the typed text keeps its attribute until the caller redraws.
void blankStatusLine() {
    blankAboveStatus();
    screen::printAtOffset(std::string(statusWidth, ' '), screen::cellOffset(0, statusRow));
}

// Lines broken at spaces; a word longer than a line is broken where the line ends.
std::optional<std::vector<std::string>> wrapInto(std::string_view text, const Layout& layout) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < layout.count; ++i) {
        const auto width = static_cast<size_t>(layout.stretches[i].width());
        if (text.size() <= width) {
            lines.emplace_back(text);
            text = {};
            continue;
        }
        const size_t space = text.rfind(' ', width);
        // A word no line can hold (a long file name) starts where the words before it end.
        const size_t wordEnd = space == std::string_view::npos ? 0 : text.find(' ', space + 1);
        const size_t nextWord = (wordEnd == std::string_view::npos ? text.size() : wordEnd) - space - 1;
        if (space == std::string_view::npos || space == 0 || nextWord > static_cast<size_t>(wrapEnd)) {
            lines.emplace_back(text.substr(0, width));
            text.remove_prefix(width);
            if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        } else {
            lines.emplace_back(text.substr(0, space));
            text.remove_prefix(space + 1);
        }
    }
    if (!text.empty()) return std::nullopt;
    return lines;
}

std::pair<const Layout&, std::vector<std::string>> layOut(const std::string& message) {
    for (const Layout& layout : layouts) {
        if (auto lines = wrapInto(message, layout)) return {layout, *lines};
    }
    // Only a path of hundreds of letters gets here: its middle gives way.
    const std::string gap = "...";
    for (size_t keep = message.size(); keep > 0; --keep) {
        const std::string shortened = message.substr(0, keep / 2) + gap + message.substr(message.size() - keep / 2);
        if (auto lines = wrapInto(shortened, layouts.back())) return {layouts.back(), *lines};
    }
    return {layouts.front(), {gap}};
}

// The screen and the keys speak code page 437, the file system UTF-8.
std::string utf8FromCp437(const std::string& typed) {
    std::string name;
    for (const char c : typed) {
        const char32_t u = platform::cp437ToUnicode[static_cast<uint8_t>(c)];
        if (u < 0x80) {
            name.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            name.push_back(static_cast<char>(0xC0 | u >> 6));
            name.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            name.push_back(static_cast<char>(0xE0 | u >> 12));
            name.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            name.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return name;
}

// Right of the typed name, which ends by column 28.
constexpr int32_t refusalColumn = 30;
void sayLetterRefused() {
    screen::printAt(std::string("letter not in the font").substr(0, statusWidth - refusalColumn), refusalColumn,
                    statusRow);
    screen::fillAttrRun(refusalColumn, statusRow, statusWidth - refusalColumn, statusAttr);
}

bool askTyped(std::string& fileName, std::string_view caption) {
    // A message from the last load or save would otherwise show around the prompt.
    blankStatusLine();
    screen::printAt(std::string(caption) + ":", 0, statusRow);
    const std::string typed = screen::lineInput(static_cast<int32_t>(caption.size()) + 2, statusRow, statusAttr,
                                                maxTypedLength, sayLetterRefused);
    blankStatusLine();
    if (typed.empty()) return false;
    fileName = utf8FromCp437(typed);
    return true;
}

bool askByDialog(std::string& fileName, platform::FileChoice choice) {
    fileName = platform::current().chooseFileByDialog(choice);
    // The dialog held the key wait: notes played meanwhile are not entered now.
    midi::dropWaiting();
    return !fileName.empty();
}
}  // namespace

bool askFileName(std::string& fileName, std::string_view caption) {
    return askFileName(fileName, caption,
                       caption.rfind("Save", 0) == 0 ? platform::FileChoice::save : platform::FileChoice::load);
}

bool askFileName(std::string& fileName, std::string_view caption, platform::FileChoice choice) {
    return fileNameMode == 1 ? askTyped(fileName, caption) : askByDialog(fileName, choice);
}

std::string cp437FromUtf8(std::string_view text) {
    std::string shown;
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t letter = standIn;
        size_t used = 1;
        if (length != 0 && at + length <= text.size()) {
            char32_t u = length == 1 ? lead : lead & (0x7F >> length);
            bool whole = true;
            for (size_t i = 1; i < length; ++i) {
                const auto next = static_cast<uint8_t>(text[at + i]);
                whole = whole && (next & 0xC0) == 0x80;
                u = u << 6 | (next & 0x3F);
            }
            if (whole) {
                letter = u;
                used = length;
            }
        }
        at += used;
        char shownLetter = static_cast<char>(standIn);
        // Control codes stay stand-ins: the font would draw them as symbols.
        if (letter >= 0x20 && letter < 0x7F) {
            shownLetter = static_cast<char>(letter);
        } else if (letter >= 0x80) {
            for (size_t code = 0x80; code < platform::cp437ToUnicode.size(); ++code) {
                if (platform::cp437ToUnicode[code] == letter) shownLetter = static_cast<char>(code);
            }
        }
        shown.push_back(shownLetter);
    }
    return shown;
}

void showStatus(std::string_view message) {
    blankAboveStatus();
    const auto [layout, lines] = layOut(cp437FromUtf8(message));
    // Every stretch is written, so the status line never keeps an older message.
    for (size_t i = 0; i < layout.count; ++i) {
        const Stretch& s = layout.stretches[i];
        std::string line = i < lines.size() ? lines[i] : std::string();
        line.resize(static_cast<size_t>(s.width()), ' ');
        screen::printAt(line, s.column, s.row);
        screen::fillAttrRun(s.column, s.row, s.width(), statusAttr);
    }
}

}  // namespace files
