#include "platform/file_dialog_win32.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>

#include "platform/wide_names_win32.h"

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
// No FLAC: the Windows build has no FLAC encoder.
constexpr char exportFilters[] =
    "WAV Files, (*.WAV)\0*.wav\0VGM Files, (*.VGM;*.VGZ)\0*.vgm;*.vgz\0DRO Files, (*.DRO)\0*.dro\0All Files, (*.*)\0*.*\0";
constexpr char exportExtension[] = "wav";
// The instrument editor reads banks too: every format it reads, after the
// song's three.
constexpr char instrumentFilters[] =
    "All Files, (*.*)\0*.*\0PIS Files, (*.PIS)\0*.pis\0INS Files, (*.INS)\0*.ins\0"
    "Bank Files, (*.SB;*.SBI;*.IBK;*.OP2;*.BNK;*.WOPL)\0*.sb;*.sbi;*.ibk;*.op2;*.bnk;*.wopl\0";

constexpr char title[] = "Choose Path";
constexpr wchar_t replaceTitle[] = L"Replace File";

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void fillDialogRecord(void* record, DialogName& name, FileChoice choice, void* owner) {
    name.fill('\0');
    auto* dialog = static_cast<OPENFILENAMEA*>(record);
    std::memset(dialog, 0, sizeof *dialog);
    dialog->lStructSize = olderRecordSize;
    // Owned by the program's window, the dialog and its question open over
    // it and stay above it, where a dialog of no window opened at the
    // screen's corner, under the program once that had been raised.
    dialog->hwndOwner = static_cast<HWND>(owner);
    dialog->hInstance = GetModuleHandleA(nullptr);
    dialog->lpstrFilter = filters;
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = name.data();
    dialog->nMaxFile = static_cast<DWORD>(name.size());
    dialog->lpstrTitle = title;
    dialog->Flags = OFN_PATHMUSTEXIST;
    if (choice == FileChoice::exportSound) {
        dialog->lpstrFilter = exportFilters;
        dialog->lpstrDefExt = exportExtension;
    }
    if (choice == FileChoice::loadInstrument) dialog->lpstrFilter = instrumentFilters;
}

std::string chooseFileWithWin32Dialog(FileChoice choice, void* owner) {
    const bool forSave = forWriting(choice);
    DialogName name;
    OPENFILENAMEA dialog;
    fillDialogRecord(&dialog, name, choice, owner);
    if (GetOpenFileNameA(&dialog) == FALSE) return {};
    name.back() = '\0';
    // The name comes in the ANSI code page, which the program's manifest
    // makes UTF-8 on Windows 10 1903 and later and under Wine; older
    // Windows keeps the system's own.
    const std::string path = utf8From(name.data(), CP_ACP);
    // The dialog itself never asks: replacing a song by a slip of the
    // finger would lose it.
    if (forSave && fileExists(path)) {
        const std::wstring question = wide(path + " already exists.\nDo you want to replace it?");
        constexpr UINT style = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL;
        if (MessageBoxW(static_cast<HWND>(owner), question.c_str(), replaceTitle, style) != IDYES) return {};
    }
    return path;
}

}  // namespace platform
