#pragma once
// The system's file dialog on Windows: GetOpenFileNameA with one record for
// loading and saving alike. Its own library, as on Linux, so that only the
// program that shows it links comdlg32.
#include <array>
#include <string>

#include "platform/file_dialog.h"

namespace platform {

// The name buffer: MAX_PATH and its closing zero.
constexpr size_t dialogNameSize = 261;
using DialogName = std::array<char, dialogNameSize>;

// Fills `record` (an OPENFILENAMEA) for the dialog: the older, shorter
// layout (76 bytes in a 32-bit program, 136 in a 64-bit one), `owner` (an
// HWND) as its owner window, the three filters with the first chosen, the
// name in `name` (zeroed first, so the name field opens empty), the title
// "Choose Path", OFN_PATHMUSTEXIST only; every other member zero. For an
// export: the formats' filters, WAV first, and "wav" added to a name
// without an ending. For an instrument to read: the banks' filter too.
void fillDialogRecord(void* record, DialogName& name, FileChoice choice = FileChoice::load, void* owner = nullptr);

// Runs the dialog modally over `owner` (the program's window, an HWND): it
// opens above that window and not at the screen's corner. For saving and
// exporting, when the chosen file exists, asks over the same window before
// it is replaced. The chosen path in UTF-8, or "" when cancelled, refused
// or when the dialog failed.
std::string chooseFileWithWin32Dialog(FileChoice choice, void* owner);

}  // namespace platform
