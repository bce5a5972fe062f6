// tracker.exe and tracker_prompt.exe under Wine: the same screen, keys and
// files as the Linux programs; the system's file dialog, names in any
// letters through it, and its question before replacing a file; the
// command line; the ends that keep unsaved work (close button, log-off,
// Ctrl+C in a console); no word about MIDI without a device.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/wine_e2e/wine_harness.h"

namespace e2e {
namespace {

using WindowsPrograms = WineTest;

constexpr size_t moduleSize = 221;  // one position, one track, one instrument
constexpr int currentRowLine = 28;
constexpr char dialogTitle[] = "Choose Path";
constexpr char replaceTitle[] = "Replace File";
constexpr const char* offerStart = "Recovery copy of ";
constexpr const char* offerEnd = " found: F9 restores it";

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// "" when both pictures show the same characters in the same colours, else
// the first differences.
std::string cellDifferences(const CellPicture& expected, const CellPicture& actual) {
    std::ostringstream out;
    int shown = 0;
    for (int y = 0; y < screenRows; ++y) {
        for (int x = 0; x < screenColumns; ++x) {
            const ReadCell& e = expected.cell(x, y);
            const ReadCell& a = actual.cell(x, y);
            const bool same = e.known == a.known && e.character == a.character && e.bg == a.bg &&
                              (e.uniform ? a.uniform : e.fg == a.fg);
            if (same || ++shown > 12) continue;
            out << "(" << x << "," << y << "): expected '" << static_cast<char>(e.character) << "' " << e.fg << "/"
                << e.bg << ", got '" << static_cast<char>(a.character) << "' " << a.fg << "/" << a.bg << "\n";
        }
    }
    return out.str();
}

bool threeNotesFrom(const CellPicture& p, int firstLine) {
    return p.text(3, firstLine, 6) == "C-2 01" && p.text(3, firstLine + 1, 6) == "C#2 01" &&
           p.text(3, firstLine + 2, 6) == "D-2 01";
}

void report(const std::string& what, Millis took) {
    std::cout << "[ MEASURED ] " << what << ": " << took.count() << " ms" << std::endl;
}

struct Rect {
    long x = 0, y = 0, w = 0, h = 0;
};

// Where the window lies on the screen; all zero when xdotool cannot say.
Rect geometryOf(const Desktop& desktop, const std::string& window) {
    Rect r;
    std::istringstream out(runX(desktop, {"xdotool", "getwindowgeometry", "--shell", window}).out);
    for (std::string line; std::getline(out, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const long value = std::strtol(line.c_str() + eq + 1, nullptr, 10);
        if (key == "X") r.x = value;
        if (key == "Y") r.y = value;
        if (key == "WIDTH") r.w = value;
        if (key == "HEIGHT") r.h = value;
    }
    return r;
}

// Whether the middle of `inner` lies inside `outer`: a dialog over its program.
bool centredWithin(const Rect& inner, const Rect& outer) {
    const long cx = inner.x + inner.w / 2;
    const long cy = inner.y + inner.h / 2;
    return outer.w > 0 && cx >= outer.x && cx < outer.x + outer.w && cy >= outer.y && cy < outer.y + outer.h;
}

// Whether the window manager stacks `upper` above `lower` (ids as xdotool
// gives them, in decimal).
bool stackedAbove(const Desktop& desktop, const std::string& upper, const std::string& lower) {
    const std::string out = runX(desktop, {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
    long upperAt = -1;
    long lowerAt = -1;
    long at = 0;
    for (size_t pos = out.find("0x"); pos != std::string::npos; pos = out.find("0x", pos + 2), ++at) {
        const std::string id = std::to_string(std::strtoul(out.c_str() + pos, nullptr, 16));
        if (id == upper) upperAt = at;
        if (id == lower) lowerAt = at;
    }
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;  // the list runs from the bottom up
}

// Whether the window manager keeps the window above all others.
bool keptAbove(const Desktop& desktop, const std::string& window) {
    return runX(desktop, {"xprop", "-id", window, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
}

TEST_F(WindowsPrograms, MainScreenIsTheLinuxProgramsCellForCellAndEscEndsWithStatusZero) {
    const auto onLinux = linuxStartScreen();
    ASSERT_TRUE(onLinux.has_value());
    ASSERT_TRUE(onLinux->error.empty()) << onLinux->error;

    struct Started {
        WindowsProgram which;
        const char* what;
    };
    const Started programs[] = {
        {WindowsProgram::trackerPrompt, "tracker_prompt.exe from start to the main screen, Wine's server starting too"},
        {WindowsProgram::tracker, "tracker.exe from start to the main screen, Wine's server running"},
    };
    for (const Started& p : programs) {
        SCOPED_TRACE(p.what);
        const Millis took = launchWindows(p.which);
        ASSERT_GE(took.count(), 0);
        report(p.what, took);
        const auto windows = waitForScreen([&](const CellPicture& s) { return cellDifferences(*onLinux, s).empty(); },
                                           "the Linux program's main screen");
        if (!windows) std::cerr << "differences:\n" << cellDifferences(*onLinux, capture());

        keys({"Escape"});
        const auto status = waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running after Esc";
        EXPECT_EQ(*status, 0);
    }
}

TEST_F(WindowsPrograms, NoteKeysGoByPositionUnderUsAndGermanLayouts) {
    ASSERT_GE(launchWindows(WindowsProgram::trackerPrompt).count(), 0);
    // The same four keys: left of x, s, x, right of t.
    struct Played {
        const char* layout;
        const char* typed;
    };
    const Played played[] = {{"us", "zsxy"}, {"de", "ysxz"}};
    const char* notes[] = {"C-2 01", "C#2 01", "D-2 01", "A-3 01"};
    int rows = 0;
    for (const Played& p : played) {
        ASSERT_EQ(runX(desktop, {"setxkbmap", p.layout}).status, 0) << "setxkbmap " << p.layout;
        type(p.typed);
        rows += 4;
        const std::string cursorRow = std::string("0") + static_cast<char>('0' + rows);
        const auto picture = waitForScreen(showsText(0, currentRowLine, cursorRow),
                                           std::string("the cursor on row ") + cursorRow + " after the " + p.layout +
                                               " keys");
        ASSERT_TRUE(picture);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(picture->text(3, currentRowLine - 4 + i, 6), notes[i]) << p.layout << ", key " << i;
        }
    }
}

TEST_F(WindowsPrograms, DialogSavesTheLinuxProgramsBytesAndEscapeInItChangesNothing) {
    // The reference: the same keys in the Linux program, saved by name.
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "three notes in the Linux program"));
    keys({"F5"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Save to file:"), "the Linux save prompt"));
    type("linux.pis");
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return fileSize(workPath("linux.pis")) == static_cast<long>(moduleSize); },
                          "the Linux program's module"));
    keys({"Escape"});
    ASSERT_TRUE(waitForExit().has_value());
    const std::string reference = readFile(workPath("linux.pis"));

    ASSERT_GE(launchWindows(WindowsProgram::tracker).count(), 0);
    const std::string programWindow = window;
    type("zsx");
    const auto before = waitForScreen(showsText(0, currentRowLine, "03"), "three notes entered");
    ASSERT_TRUE(before);

    // Escape in the dialog: no file, the screen as it was. Wine may paint
    // the dialog black over another window, so it is judged by its effects.
    keys({"F5"});
    std::string dialog = waitForWindowNamed(dialogTitle);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
    // Every dialog and question opens over the program, above it.
    const auto expectOverTheProgram = [&](const std::string& shown, const char* what) {
        EXPECT_TRUE(waitUntil([&] { return stackedAbove(desktop, shown, programWindow); },
                              std::string(what) + " above the program's window"));
        EXPECT_TRUE(centredWithin(geometryOf(desktop, shown), geometryOf(desktop, programWindow)))
            << what << " not over the program's window";
    };
    expectOverTheProgram(dialog, "the first dialog");
    keys({"Escape"});
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close"));
    EXPECT_TRUE(waitUntil([&] { return activeWindow(desktop) == programWindow; }, "the program's window active again"));
    EXPECT_FALSE(keptAbove(desktop, programWindow)) << "the program's window stays above all others";
    EXPECT_TRUE(waitForScreen([&](const CellPicture& s) { return cellDifferences(*before, s).empty(); },
                              "the screen as before the dialog"))
        << cellDifferences(*before, capture());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(workDir)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"linux.pis"});

    // A new name typed into the dialog: the module the Linux program wrote.
    keys({"F5"});
    dialog = waitForWindowNamed(dialogTitle);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
    type(windowsPath(workPath("wine.pis")));
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close"));
    ASSERT_TRUE(waitUntil([&] { return fileSize(workPath("wine.pis")) == static_cast<long>(moduleSize); },
                          "wine.pis with " + std::to_string(moduleSize) + " bytes"))
        << "size " << fileSize(workPath("wine.pis"));
    EXPECT_EQ(readFile(workPath("wine.pis")), reference);
    EXPECT_TRUE(waitUntil([&] { return activeWindow(desktop) == programWindow; }, "the program's window active again"));
    EXPECT_TRUE(waitForScreen([](const CellPicture& s) { return threeNotesFrom(s, currentRowLine - 3); },
                              "the notes after saving"));

    // Saving over it asks first: No, the default, keeps the file; Yes
    // replaces it with the song that now has a fourth note.
    type("d");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "04"), "the fourth note entered"));
    for (const char* answer : {"Return", "y"}) {
        SCOPED_TRACE(std::string("answered with ") + answer);
        keys({"F5"});
        dialog = waitForWindowNamed(dialogTitle);
        ASSERT_FALSE(dialog.empty());
        // The main thread is in the dialog again: done with the last F5.
        EXPECT_EQ(readFile(workPath("wine.pis")), reference) << "written after No";
        ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
        expectOverTheProgram(dialog, "the dialog");
        type(windowsPath(workPath("wine.pis")));
        keys({"Return"});
        const std::string question = waitForWindowNamed(replaceTitle);
        ASSERT_FALSE(question.empty());
        ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == question; }, "the question to take the focus"));
        expectOverTheProgram(question, "the question");
        keys({answer});
        ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, replaceTitle).empty(); }, "the question to go"));
        ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == programWindow; }, "the program's window active"));
        EXPECT_FALSE(keptAbove(desktop, programWindow)) << "the program's window stays above all others";
    }
    ASSERT_TRUE(waitUntil([&] { return readFile(workPath("wine.pis")) != reference; }, "the file replaced"));
    const std::string replaced = readFile(workPath("wine.pis"));
    ASSERT_EQ(replaced.size(), moduleSize);
    EXPECT_EQ(replaced.substr(23, 3), std::string("\x34\x10\x00", 3)) << "row 3: D# of octave 2, instrument 1";

    keys({"Escape"});
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

// A name in letters that no Western ANSI code page holds, typed into the
// dialog: saved under that name and loaded with F4.
TEST_F(WindowsPrograms, DialogSavesAndLoadsANameBeyondTheAnsiCodePage) {
    const std::string beetle = "\xD0\x96\xD1\x83\xD0\xBA.pis";  // Cyrillic "Zhuk"
    // Keys for the three letters before Wine starts, kept for the whole
    // scenario: xdotool binds a spare key only while it types, and Wine,
    // reading the keyboard map after the press, may find it unbound again;
    // a map changed while Wine runs loses letters too.
    ASSERT_EQ(runX(desktop, {"xmodmap", "-e", "keycode any = Cyrillic_zhe Cyrillic_ZHE", "-e",
                             "keycode any = Cyrillic_u Cyrillic_U", "-e", "keycode any = Cyrillic_ka Cyrillic_KA"})
                  .status,
              0);
    ASSERT_GE(launchWindows(WindowsProgram::tracker).count(), 0);
    const std::string programWindow = window;
    const auto nameInDialog = [&](const char* key) {
        keys({key});
        const std::string dialog = waitForWindowNamed(dialogTitle);
        ASSERT_FALSE(dialog.empty());
        ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
        type(windowsPath(workPath(beetle)));
        keys({"Return"});
        ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close"));
        ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == programWindow; }, "the program's window active"));
    };
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "three notes entered"));

    ASSERT_NO_FATAL_FAILURE(nameInDialog("F5"));
    ASSERT_TRUE(waitUntil([&] { return fileSize(workPath(beetle)) == static_cast<long>(moduleSize); },
                          "the module under its Cyrillic name"))
        << "status line: " << capture().text(0, 49, 80);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(workDir)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{beetle});

    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(3, 25, 6) == "... .." && s.text(3, 27, 6) == "... .."; },
        "the song zapped"));
    ASSERT_NO_FATAL_FAILURE(nameInDialog("F4"));
    EXPECT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(0, currentRowLine, 2) == "00" && threeNotesFrom(s, currentRowLine); },
        "the loaded notes from row 00"))
        << "status line: " << capture().text(0, 49, 80);
    // The title names the song in the same letters.
    std::string title;
    EXPECT_TRUE(waitUntil(
        [&] {
            title = runX(desktop, {"xdotool", "getwindowname", programWindow}).out;
            return title.find(beetle) != std::string::npos;
        },
        "the song's name in the title"))
        << "title: " << title;

    keys({"Escape"});
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

TEST_F(WindowsPrograms, PromptSavesTheModuleAndLoadsItBackAfterZap) {
    ASSERT_GE(launchWindows(WindowsProgram::trackerPrompt).count(), 0);
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "three notes entered"));
    keys({"F5"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Save to file:"), "the save prompt"));
    type("song.pis");
    ASSERT_TRUE(waitForScreen(showsText(14, 49, "song.pis"), "the typed name"));
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return fileSize(workPath("song.pis")) == static_cast<long>(moduleSize); },
                          "song.pis with " + std::to_string(moduleSize) + " bytes"))
        << "size " << fileSize(workPath("song.pis"));
    const std::string saved = readFile(workPath("song.pis"));
    // Rows 0 to 2 of track 0: C, C# and D of octave 2 with instrument 1.
    EXPECT_EQ(saved.substr(14, 9), std::string("\x04\x10\x00\x14\x10\x00\x24\x10\x00", 9));
    EXPECT_EQ(saved.substr(moduleSize - 4), "K.W.");

    keys({"ctrl+F2"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(3, 25, 6) == "... .." && s.text(3, 27, 6) == "... .."; },
        "the song zapped"));
    keys({"F4"});
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Load from file:"), "the load prompt"));
    type("song.pis");
    keys({"Return"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(0, currentRowLine, 2) == "00" && threeNotesFrom(s, currentRowLine); },
        "the loaded notes from row 00"));
    keys({"Escape"});
    auto status = waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);

    // Named on the command line, in letters of no ANSI code page of a
    // Western system: the song is there at start.
    const std::string named = "\xD0\xBD\xD0\xBE\xD1\x82\xD1\x8B.pis";  // Cyrillic "noty"
    std::filesystem::copy_file(workPath("song.pis"), workPath(named));
    ASSERT_GE(launchWindows(WindowsProgram::trackerPrompt, {named}).count(), 0);
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(0, currentRowLine, 2) == "00" && threeNotesFrom(s, currentRowLine); },
        "the notes of the song named on the command line"));
    keys({"Escape"});
    status = waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Started in its own folder with no song (the Start menu starts it in
// Program Files, where a standard user cannot save), a program saves typed
// names and opens its dialog in the user's Documents; named a song there,
// it stays where it was started.
TEST_F(WindowsPrograms, StartedInItsOwnFolderWithoutASongItWorksInTheUsersDocuments) {
    for (const char* exe : {"tracker.exe", "tracker_prompt.exe"})
        std::filesystem::copy_file(winBuild + "/" + exe, workPath(exe));
    programFolder = workDir;
    const std::string documents = documentsFolder();
    struct Case {
        WindowsProgram which;
        std::vector<std::string> args;
        const char* name;
        std::string savedIn;
    };
    const Case cases[] = {
        {WindowsProgram::trackerPrompt, {}, "typed.pis", documents},
        {WindowsProgram::tracker, {}, "chosen.pis", documents},
        {WindowsProgram::trackerPrompt, {"song.pis"}, "kept.pis", workDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.args.empty()) std::filesystem::copy_file(documents + "/typed.pis", workPath(c.args[0]));
        ASSERT_GE(launchWindows(c.which, c.args).count(), 0);
        keys({"F5"});
        if (c.which == WindowsProgram::tracker) {
            const std::string dialog = waitForWindowNamed(dialogTitle);
            ASSERT_FALSE(dialog.empty());
            ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
        } else {
            ASSERT_TRUE(waitForScreen(showsText(0, 49, "Save to file:"), "the save prompt"));
        }
        type(c.name);
        keys({"Return"});
        const std::string saved = c.savedIn + "/" + c.name;
        EXPECT_TRUE(waitUntil([&] { return fileSize(saved) > 0; }, saved))
            << "status line: " << capture().text(0, 49, 80);
        keys({"Escape"});
        ASSERT_TRUE(waitForExit().has_value());
        program = -1;
    }
    for (const char* name : {"typed.pis", "chosen.pis"}) std::filesystem::remove(documents + "/" + name);
    EXPECT_FALSE(std::filesystem::exists(workPath("typed.pis")));
    EXPECT_FALSE(std::filesystem::exists(workPath("chosen.pis")));
}

TEST_F(WindowsPrograms, HelpVersionAndWrongUsageAnswerWithoutAWindow) {
    struct Case {
        const char* exe;
        std::vector<std::string> args;
        int status;
        const char* out;  // how stdout starts
        const char* err;  // how stderr starts (Wine's own notices aside)
    };
    const Case cases[] = {
        {"tracker.exe", {"--version"}, 0, "tracker ", ""},
        {"tracker_prompt.exe", {"--help"}, 0, "Usage: tracker_prompt [SONG.pis]", ""},
        // "/?" is Windows' own way to ask.
        {"tracker.exe", {"/?"}, 0, "Usage: tracker [SONG.pis]", ""},
        {"tracker-render.exe", {"/?"}, 0, "Usage: tracker-render SONG.pis", ""},
        {"tracker.exe", {"--bogus"}, 2, "", "tracker: unknown option '--bogus'"},
        {"tracker_prompt.exe", {"a.pis", "b.pis"}, 2, "", "tracker_prompt: more than one song: 'a.pis' and 'b.pis'"},
    };
    for (const Case& c : cases) {
        // stderr into a file of its own: runCommand keeps only stdout.
        const std::string errPath = rootDir + "/stderr";
        std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2> \"$0\"", errPath, "wine", winBuild + "/" + c.exe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = runWine(argv, Millis(60000));
        SCOPED_TRACE(std::string(c.exe) + " " + c.args[0]);
        EXPECT_EQ(r.status, c.status);
        if (*c.out == 0) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        }
        const std::string err = readFile(errPath);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

// The programs take MIDI input on Windows too. Wine here has no MIDI
// device: with or without --midi they open nothing, say nothing about MIDI
// and run as ever.
TEST_F(WindowsPrograms, MidiOptionsWithoutAnyDeviceSayNothingAndTheProgramRuns) {
    const auto help = runWine({"wine", winBuild + "/tracker_prompt.exe", "--help"}, Millis(60000));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\n  --midi PORT  take notes only from the MIDI sources"), std::string::npos) << help.out;

    struct Case {
        WindowsProgram which;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {WindowsProgram::trackerPrompt, {}},
        {WindowsProgram::tracker, {"--midi", "Keystation"}},
        {WindowsProgram::trackerPrompt, {"--no-midi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no option") : c.args[0]);
        std::filesystem::remove(desktop.logDir + "/program.log");
        ASSERT_GE(launchWindows(c.which, c.args).count(), 0);
        keys({"Down", "Down"});
        ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "02"), "the cursor two rows down"));
        keys({"Escape"});
        const auto status = waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running after Esc";
        EXPECT_EQ(*status, 0);
        program = -1;
        std::string log = programLog();
        std::transform(log.begin(), log.end(), log.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(log.find("midi"), std::string::npos) << log;
    }
}

// Ctrl+R in tracker.exe asks in the system's dialog and writes, while the
// song plays on, what the Linux tracker-render writes for the same song.
TEST_F(WindowsPrograms, CtrlRExportsThroughTheDialogWhatTheLinuxRendererWrites) {
    std::filesystem::copy_file(std::string(TRACKER_EXAMPLES_DIR) + "/effects.pis", workPath("song.pis"));
    ASSERT_GE(launchWindows(WindowsProgram::tracker, {windowsPath(workPath("song.pis"))}).count(), 0);
    const std::string programWindow = window;
    keys({"space", "ctrl+r"});
    const std::string dialog = waitForWindowNamed(dialogTitle);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus"));
    type(windowsPath(workPath("e.wav")));
    keys({"Return"});
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close"));
    EXPECT_TRUE(waitUntil([&] { return activeWindow(desktop) == programWindow; }, "the program's window active again"));
    ASSERT_TRUE(waitForScreen(showsText(0, 49, "Wrote e.wav ("), "the export's end", Millis(120000)));
    const std::string row = capture().text(0, currentRowLine, 2);
    EXPECT_TRUE(waitForScreen([&](const CellPicture& s) { return s.text(0, currentRowLine, 2) != row; },
                              "the song to play on after the export"));

    const auto reference =
        runWine({TRACKER_RENDER_PATH, workPath("song.pis"), "-o", workPath("linux.wav")}, Millis(120000));
    ASSERT_EQ(reference.status, 0);
    const std::string exported = readFile(workPath("e.wav"));
    EXPECT_GT(exported.size(), 1000U);
    EXPECT_TRUE(exported == readFile(workPath("linux.wav"))) << "e.wav is not the Linux render's bytes";
    keys({"Escape"});
    EXPECT_TRUE(waitForExit().has_value());
    program = -1;
}

// Unsaved notes outlive the program's end by the close button and by the
// session ending (Wine's log-off: WM_QUERYENDSESSION, then WM_ENDSESSION):
// each leaves a recovery copy, and the next start offers it.
TEST_F(WindowsPrograms, CloseButtonAndLogOffKeepUnsavedNotesForTheNextStart) {
    ASSERT_GE(launchWindows(WindowsProgram::trackerPrompt).count(), 0);
    type("zsx");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "three notes entered"));
    ASSERT_TRUE(sendCloseRequest(desktop, window));
    auto status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after the close button";
    EXPECT_EQ(*status, 0);
    const auto afterClose = recoveryCopies();
    ASSERT_EQ(afterClose.size(), 1u) << "in " << recoveryFolder();
    EXPECT_EQ(afterClose[0].rfind("recovery-tracker_prompt-", 0), 0u) << afterClose[0];

    ASSERT_GE(launchWindows(WindowsProgram::trackerPrompt).count(), 0);
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) {
            const std::string line = s.text(0, 49, 80);
            return line.rfind(offerStart, 0) == 0 && line.find(offerEnd) != std::string::npos;
        },
        "the offer of the close button's copy"));
    keys({"F9"});
    ASSERT_TRUE(waitForScreen(
        [](const CellPicture& s) { return s.text(0, currentRowLine, 2) == "00" && threeNotesFrom(s, currentRowLine); },
        "the restored notes from row 00"));
    // One more note, in row 3, that only the log-off's copy can hold.
    keys({"Down", "Down", "Down"});
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "the cursor on row 03"));
    type("d");
    ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "04"), "the fourth note entered"));

    const auto logOff = runWine({"wineboot", "--end-session"}, Millis(60000));
    EXPECT_EQ(logOff.status, 0) << "wineboot --end-session";
    status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after the session ended";
    const auto afterLogOff = recoveryCopies();
    ASSERT_EQ(afterLogOff.size(), 1u) << "the restored copy taken over, then written again";
    EXPECT_NE(afterLogOff[0], afterClose[0]) << "the copy of the second program";
    const std::string copy = readFile(recoveryFolder() + "/" + afterLogOff[0]);
    ASSERT_GE(copy.size(), moduleSize);
    // Rows 0 to 3 of track 0: C, C#, D and D# of octave 2 with instrument 1.
    EXPECT_EQ(copy.substr(14, 12), std::string("\x04\x10\x00\x14\x10\x00\x24\x10\x00\x34\x10\x00", 12));
}

// Started from a console (as from a command prompt), the program attaches
// to it: a Ctrl+C there leaves as the close button does, the unsaved notes
// in the recovery copy. (Wine's console sends no close event when its
// window closes, so that end is not tried here.)
class FromConsole : public WineTest {
protected:
    // tracker_prompt.exe started by console_parent.exe in a console window,
    // with three notes typed.
    void startWithThreeNotes() {
        SpawnOptions options;
        options.workDir = workDir;
        options.logPath = desktop.logDir + "/program.log";
        options.env = desktop.env;
        // Only a console with a window passes Ctrl+C on under Wine.
        program = spawn({"wine", "wineconsole", windowsPath(winBuild + "/console_parent.exe"), windowsPath(signalFile()),
                         windowsPath(statusFile()), windowsPath(winBuild + "/tracker_prompt.exe")},
                        options);
        ASSERT_GT(program, 0);
        // The window belongs to the console's child, a process of its own.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto found = visibleWindowsNamed(desktop, " - tracker_prompt$");
                if (!found.empty()) window = found.front();
                return !window.empty();
            },
            "the program's window", wineScreenDeadline));
        ASSERT_TRUE(waitForScreen(showsText(59, 3, "Pattern Editor"), "the pattern editor"));
        runX(desktop, {"xdotool", "windowactivate", "--sync", window});
        type("zsx");
        ASSERT_TRUE(waitForScreen(showsText(0, currentRowLine, "03"), "three notes entered"));
    }

    void expectCopyWithThreeNotes() {
        const auto copies = recoveryCopies();
        ASSERT_EQ(copies.size(), 1u) << "in " << recoveryFolder();
        const std::string copy = readFile(recoveryFolder() + "/" + copies[0]);
        ASSERT_GE(copy.size(), moduleSize);
        EXPECT_EQ(copy.substr(14, 9), std::string("\x04\x10\x00\x14\x10\x00\x24\x10\x00", 9));
    }

    // Made once the test has its folder.
    std::string signalFile() const { return rootDir + "/press-ctrl-c"; }
    std::string statusFile() const { return rootDir + "/status"; }
};

TEST_F(FromConsole, CtrlCLeavesWithStatusZeroKeepingUnsavedNotes) {
    ASSERT_NO_FATAL_FAILURE(startWithThreeNotes());
    std::ofstream(signalFile()) << "now\n";
    ASSERT_TRUE(waitForExit(Millis(45000)).has_value()) << "the console did not end";
    EXPECT_EQ(readFile(statusFile()), "0") << "the program's status (99: it did not end on Ctrl+C)";
    expectCopyWithThreeNotes();
}

}  // namespace
}  // namespace e2e
