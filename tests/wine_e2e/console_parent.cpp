// For the Windows programs' end-to-end test: a console that a GUI program
// started from it attaches to, as from a command prompt, and a Ctrl+C typed
// there.
//   console_parent SIGNAL_FILE STATUS_FILE PROGRAM [ARGUMENTS...]
// Starts PROGRAM, waits until SIGNAL_FILE exists, sends Ctrl+C to every
// process of its console and writes PROGRAM's exit status to STATUS_FILE
// (99 when it did not end, 98 when it could not start), and what the
// console then shows, one line of text a row without trailing blanks, to
// STATUS_FILE.screen. Under Wine it runs in wineconsole: only a console
// with a window passes Ctrl+C on.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

constexpr DWORD signalDeadlineMs = 120000;
constexpr DWORD exitDeadlineMs = 30000;
constexpr DWORD pollMs = 50;
constexpr int notEnded = 99;
constexpr int notStarted = 98;

// This console's own Ctrl+C is for the program it started.
BOOL WINAPI ignoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

std::string quoted(const std::string& argument) { return "\"" + argument + "\""; }

// The console's rows up to the cursor's, as UTF-8.
std::string screenText() {
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    if (console == INVALID_HANDLE_VALUE) return text;
    if (GetConsoleScreenBufferInfo(console, &info)) {
        std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
            std::wstring line = row.substr(0, read);
            line.erase(line.find_last_not_of(L' ') + 1);
            char utf8[4096];
            const int length = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8,
                                                   sizeof utf8, nullptr, nullptr);
            text.append(utf8, static_cast<size_t>(length > 0 ? length : 0));
            text += '\n';
        }
    }
    CloseHandle(console);
    return text;
}

int run(int argc, char** argv) {
    SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    std::string commandLine = quoted(argv[3]);
    for (int i = 4; i < argc; ++i) commandLine += " " + quoted(argv[i]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return notStarted;
    CloseHandle(child.hThread);

    for (DWORD waited = 0; waited < signalDeadlineMs; waited += pollMs) {
        if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
        if (WaitForSingleObject(child.hProcess, pollMs) == WAIT_OBJECT_0) break;
    }
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    DWORD status = notEnded;
    if (WaitForSingleObject(child.hProcess, exitDeadlineMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &status)) {
        TerminateProcess(child.hProcess, notEnded);
        status = notEnded;
    }
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return notStarted;
    const int status = run(argc, argv);
    std::ofstream(std::string(argv[2]) + ".screen", std::ios::binary) << screenText();
    std::ofstream(argv[2]) << status;
    return status;
}
