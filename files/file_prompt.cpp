#include "files/file_prompt.h"

#include <string>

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
constexpr int32_t maxTypedLength = 12;

// Characters only: the typed text keeps its attribute until the caller redraws.
void blankStatusLine() { screen::printAtOffset(std::string(statusWidth, ' '), screen::cellOffset(0, statusRow)); }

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

void showStatus(std::string_view message) {
    std::string line(message.substr(0, statusWidth));
    line.resize(statusWidth, ' ');
    screen::printAt(line, 0, statusRow);
    screen::fillAttrRun(0, statusRow, statusWidth, statusAttr);
}

}  // namespace files
