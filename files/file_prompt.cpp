#include "files/file_prompt.h"

#include <string>

#include "platform/platform.h"
#include "screen/cell_screen.h"
#include "screen/input.h"

namespace files {

int32_t fileNameMode = 1;

namespace {
constexpr int32_t statusRow = 49;
constexpr int32_t maxTypedLength = 12;

int32_t askTyped(std::string& fileName, std::string_view caption) {
    screen::printAt(std::string(caption) + ":", 0, statusRow);
    const std::string typed =
        screen::lineInput(static_cast<int32_t>(caption.size()) + 2, statusRow, 14, maxTypedLength);
    screen::printAtOffset(std::string(60, ' '), screen::cellOffset(0, statusRow));
    if (typed.empty()) return 0;
    fileName = typed;
    return 1;
}

int32_t askByDialog(std::string& fileName) {
    fileName = platform::current().chooseFileByDialog();
    return fileName.empty() ? 0 : 1;
}
}  // namespace

int32_t askFileName(std::string& fileName, std::string_view caption) {
    return fileNameMode == 1 ? askTyped(fileName, caption) : askByDialog(fileName);
}

void showStatus(std::string_view message) {
    std::string line(message.substr(0, 60));
    line.resize(60, ' ');
    screen::printAt(line, 0, statusRow);
    screen::fillAttrRun(0, statusRow, 60, 14);
}

}  // namespace files
