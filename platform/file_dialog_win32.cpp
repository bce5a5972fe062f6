#include "platform/file_dialog_win32.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// The record's older, shorter layout, before Windows 2000 added three
// members at its end: 76 bytes in a 32-bit program. A 64-bit program's
// pointers make it 136, and Windows refuses any size but the two layouts'.
// (OPENFILENAME_SIZE_VERSION_400A, which is no constant expression here.)
constexpr DWORD olderRecordSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(sizeof(void*) != 4 || olderRecordSize == 76, "the older layout is 76 bytes in a 32-bit program");

// Display text and pattern pairs, each ending in a zero, the list in a second one.
constexpr char filters[] = "All Files, (*.*)\0*.*\0PIS Files, (*.PIS)\0*.pis\0INS Files, (*.INS)\0*.ins\0";

constexpr char title[] = "Choose Path";
constexpr char replaceTitle[] = "Replace File";

bool fileExists(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void fillDialogRecord(void* record, DialogName& name) {
    name.fill('\0');
    auto* dialog = static_cast<OPENFILENAMEA*>(record);
    std::memset(dialog, 0, sizeof *dialog);
    dialog->lStructSize = olderRecordSize;
    dialog->hwndOwner = nullptr;
    dialog->hInstance = GetModuleHandleA(nullptr);
    dialog->lpstrFilter = filters;
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = name.data();
    dialog->nMaxFile = static_cast<DWORD>(name.size());
    dialog->lpstrTitle = title;
    dialog->Flags = OFN_PATHMUSTEXIST;
}

std::string chooseFileWithWin32Dialog(bool forSave) {
    DialogName name;
    OPENFILENAMEA dialog;
    fillDialogRecord(&dialog, name);
    if (GetOpenFileNameA(&dialog) == FALSE) return {};
    name.back() = '\0';
    std::string path = name.data();
    // The dialog itself never asks: replacing a song by a slip of the
    // finger would lose it.
    if (forSave && fileExists(path.c_str())) {
        const std::string question = path + " already exists.\nDo you want to replace it?";
        constexpr UINT style = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL;
        if (MessageBoxA(nullptr, question.c_str(), replaceTitle, style) != IDYES) return {};
    }
    return path;
}

}  // namespace platform
