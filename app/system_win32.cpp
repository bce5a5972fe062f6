// Windows: the Win32 window and dialog, WinMM's MIDI input, and the ends that
// Windows announces: the session ending (log-off, shut-down) and, when the
// program was started from a console, Ctrl+C, Ctrl+Break and the console
// closing.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <memory>
#include <utility>

#include "app/startup.h"
#include "app/system.h"
#include "platform/midi_input.h"
#include "platform/wide_names_win32.h"
#include "platform/win32_platform.h"
#if TRACKER_FILE_NAME_MODE == 0
#include "platform/file_dialog_win32.h"
#endif

namespace appsystem {

namespace {

// Windows ends a process whose console closes 5 s after the close event
// reached it; the main thread gets most of that to write its copy.
constexpr DWORD consoleCloseWaitMs = 4000;

// Set once the run has ended: its recovery copy is written.
HANDLE runEnded = nullptr;
std::atomic<bool> watching{false};
platform::Win32Platform* win32Window = nullptr;
std::unique_ptr<midi::Input> midiInput;

bool validHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A GUI program started from a console has no output of its own: --help
// and --version print into the console it was started from, and Ctrl+C
// there reaches it. Output already sent to a file or pipe stays there.
void useParentConsole() {
    static bool tried = false;
    if (tried) return;
    tried = true;
    const bool outputGiven = validHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errorsGiven = validHandle(GetStdHandle(STD_ERROR_HANDLE));
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!outputGiven) std::freopen("CONOUT$", "w", stdout);
    if (!errorsGiven) std::freopen("CONOUT$", "w", stderr);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (watching) app::requestQuit();
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The process ends as soon as this returns: the main thread
            // leaves and writes its copy meanwhile.
            if (watching) {
                app::requestQuit();
                WaitForSingleObject(runEnded, consoleCloseWaitMs);
            }
            return TRUE;
        default:
            // Log-off and shut-down reach a program with windows as
            // WM_ENDSESSION, through the platform.
            return FALSE;
    }
}

// Whether two folders are one: Windows' names ignore case, and a
// trailing backslash (as of a drive's root) changes nothing.
bool sameFolder(std::wstring a, std::wstring b) {
    for (std::wstring* name : {&a, &b})
        while (name->size() > 1 && (name->back() == L'\\' || name->back() == L'/')) name->pop_back();
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Started in its own folder with nothing to open (the Start menu's
// entries, a double click on the program), the program works in the
// user's Documents: a standard user cannot save into Program Files, and
// typed names and the dialog start from the current folder.
void startInDocumentsFromOwnFolder() {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
    if (length == 0 || length >= std::size(program)) return;
    std::wstring folder(program, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    wchar_t current[MAX_PATH * 4];
    const DWORD currentLength = GetCurrentDirectoryW(static_cast<DWORD>(std::size(current)), current);
    if (currentLength == 0 || currentLength >= std::size(current)) return;
    if (!sameFolder(folder, std::wstring(current, currentLength))) return;
    wchar_t documents[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, documents) == S_OK)
        SetCurrentDirectoryW(documents);
}

}  // namespace

const bool hasMidi = true;

std::vector<std::string> arguments(int, char**) {
    useParentConsole();
    // The ANSI arguments lose every character outside the code page.
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wideArgs == nullptr) return args;
    bool optionsEnded = false;
    for (int i = 1; i < count; ++i) {
        std::string arg = platform::narrow(wideArgs[i]);
        optionsEnded = optionsEnded || arg == "--";
        // "/?" asks a Windows program for its help; a song cannot be named so.
        if (!optionsEnded && arg == "/?") arg = "--help";
        args.push_back(std::move(arg));
    }
    LocalFree(wideArgs);
    if (args.empty()) startInDocumentsFromOwnFolder();
    return args;
}

std::unique_ptr<platform::Platform> makeWindow([[maybe_unused]] int fileNameMode) {
    platform::FileDialog dialog;
#if TRACKER_FILE_NAME_MODE == 0
    if (fileNameMode == 0) {
        dialog = [](platform::FileChoice choice) {
            return platform::chooseFileWithWin32Dialog(choice, win32Window != nullptr ? win32Window->windowHandle()
                                                                                      : nullptr);
        };
    }
#endif
    auto window = std::make_unique<platform::Win32Platform>(dialog);
    win32Window = window.get();
    return window;
}

std::string runningName(const char* buildName) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) return buildName;
    std::wstring_view name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring_view::npos && dot > 0) name = name.substr(0, dot);
    return platform::narrow(std::wstring(name));
}

void openMidi(const char* clientName, const std::string& filter) {
    midiInput = std::make_unique<midi::Input>(clientName, filter);
}

void closeMidi() { midiInput.reset(); }

void watchEndRequests(platform::Platform&) {
    runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watching = true;
    useParentConsole();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    // Windows ends the process once this returns: stop the song and keep
    // the unsaved changes now.
    if (win32Window != nullptr) win32Window->setEndSessionHandler(app::endRunNow);
}

void stopWatchingEndRequests() {
    watching = false;
    if (runEnded != nullptr) SetEvent(runEnded);
}

}  // namespace appsystem
