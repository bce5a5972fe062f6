// tracker-render.exe under Wine against the Linux tracker-render: the same
// song gives the same WAV, VGM, VGZ and DRO bytes (a VGM's GD3 date aside,
// should the day change between the two runs), the logs render to the same
// WAV; FLAC, which Windows lacks, is refused with a reason; Ctrl+C stops a
// render and leaves nothing.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/wine_e2e/wine_harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using RenderUnderWine = WineTest;

constexpr size_t gd3Field = 0x14;
constexpr size_t gd3Header = 12;  // "Gd3 ", version, length
constexpr int gd3DateString = 8;

uint32_t read32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

// A VGM with its GD3 date's characters blanked; unchanged when it has none.
std::string withoutDate(std::string vgm) {
    size_t at = gd3Field + read32(vgm, gd3Field) + gd3Header;
    if (read32(vgm, gd3Field) == 0 || at >= vgm.size()) return vgm;
    for (int field = 0; field < gd3DateString && at + 1 < vgm.size(); ++field) {
        while (at + 1 < vgm.size() && (vgm[at] != 0 || vgm[at + 1] != 0)) at += 2;
        at += 2;
    }
    for (; at + 1 < vgm.size() && (vgm[at] != 0 || vgm[at + 1] != 0); at += 2) vgm[at] = '?';
    return vgm;
}

std::string gunzip(const std::string& packed) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    std::string out;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

// Where two files first differ, for the failure message; "" when they do not.
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return {};
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::ostringstream out;
    out << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at;
    return out.str();
}

class RenderBoth : public RenderUnderWine {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RenderUnderWine::SetUp());
        for (const char* side : {"linux", "windows"}) {
            fs::create_directories(rootDir + "/" + side);
            for (const char* song : {"intro.pis", "effects.pis"})
                fs::copy_file(std::string(TRACKER_EXAMPLES_DIR) + "/" + song, rootDir + "/" + side + "/" + song);
        }
    }

    // Runs tracker-render with `args` in the folder of `side`; its status,
    // and its messages in `messages`.
    int render(const std::string& side, const std::vector<std::string>& args, std::string& messages) {
        const std::string folder = rootDir + "/" + side;
        const std::string errPath = rootDir + "/stderr";
        std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && err=$1 && shift && exec \"$@\" 2> \"$err\"", folder,
                                      errPath};
        if (side == "windows") {
            argv.push_back("wine");
            argv.push_back(winBuild + "/tracker-render.exe");
        } else {
            argv.push_back(TRACKER_RENDER_PATH);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        const CommandResult r = runWine(argv, Millis(120000));
        messages = readFile(errPath);
        return r.status;
    }

    void renderBoth(const std::vector<std::string>& args) {
        SCOPED_TRACE(args.front() + " " + args.back());
        std::string linuxMessages;
        std::string windowsMessages;
        EXPECT_EQ(render("linux", args, linuxMessages), 0) << linuxMessages;
        EXPECT_EQ(render("windows", args, windowsMessages), 0) << windowsMessages;
    }

    std::string output(const std::string& side, const std::string& name) {
        return readFile(rootDir + "/" + side + "/" + name);
    }
};

TEST_F(RenderBoth, SongsAndTheirLogsGiveTheLinuxProgramsBytes) {
    const std::vector<std::vector<std::string>> runs{
        {"intro.pis", "--seconds", "4", "-o", "intro.wav"},
        {"effects.pis", "--seconds", "3", "--rate", "22050", "-o", "effects.wav"},
        {"intro.pis", "--seconds", "4", "-o", "intro.vgm"},
        {"intro.pis", "--seconds", "4", "-o", "intro.vgz"},
        {"intro.pis", "--seconds", "4", "-o", "intro.dro"},
    };
    for (const auto& args : runs) renderBoth(args);
    // Each side plays its own logs, so a log that differs shows here too.
    for (const char* log : {"intro.vgm", "intro.vgz", "intro.dro"})
        renderBoth({log, "-o", std::string(log) + ".wav"});

    for (const char* name : {"intro.wav", "effects.wav", "intro.dro", "intro.vgm.wav", "intro.vgz.wav",
                             "intro.dro.wav"}) {
        const std::string fromLinux = output("linux", name);
        EXPECT_GT(fromLinux.size(), 44u) << name;
        EXPECT_EQ(firstDifference(fromLinux, output("windows", name)), "") << name;
    }
    const std::string linuxVgm = output("linux", "intro.vgm");
    const std::string windowsVgm = output("windows", "intro.vgm");
    EXPECT_EQ(firstDifference(withoutDate(linuxVgm), withoutDate(windowsVgm)), "") << "intro.vgm";
    const std::string linuxVgz = output("linux", "intro.vgz");
    const std::string windowsVgz = output("windows", "intro.vgz");
    EXPECT_EQ(firstDifference(withoutDate(gunzip(linuxVgz)), withoutDate(gunzip(windowsVgz))), "") << "intro.vgz";
    EXPECT_EQ(gunzip(linuxVgz).size(), linuxVgm.size());
    // Packed alike too, the gzip header included, when the dates agree.
    if (linuxVgm == windowsVgm) {
        EXPECT_EQ(firstDifference(linuxVgz, windowsVgz), "") << "intro.vgz";
    }
}

TEST_F(RenderBoth, FlacIsRefusedOnWindowsAndAnOutputThatCannotBeWrittenIsStatusOne) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"intro.pis", "--seconds", "1", "-o", "intro.flac"},
         "tracker-render: cannot write intro.flac: FLAC is not available on Windows"},
        {{"intro.pis", "--seconds", "1", "-o", "missing\\intro.wav"}, "tracker-render: cannot write missing\\intro.wav: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string messages;
        EXPECT_EQ(render("windows", c.args, messages), 1);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(rootDir + "/windows")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"effects.pis", "intro.pis"}));
    }
}

TEST_F(RenderBoth, AFolderOutEndingInABackslashGetsTheSongsName) {
    const std::string cyrillic = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F";  // "Novaya"
    for (const std::string& name : {std::string("out"), cyrillic}) {
        std::string messages;
        EXPECT_EQ(render("windows", {"intro.pis", "--seconds", "1", "-o", name + "\\"}, messages), 0) << messages;
        EXPECT_TRUE(fs::exists(rootDir + "/windows/" + name + "/intro.wav")) << messages;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rootDir + "/windows")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"effects.pis", "intro.pis", "out", cyrillic}));
}

// In a console window the progress line is redrawn in place and the
// render's last line replaces it whole, with no escape code shown.
TEST_F(RenderBoth, TheProgressLineInAConsoleWindowShowsNoEscapeCodes) {
    const std::string folder = rootDir + "/windows";
    const std::string status = rootDir + "/status";
    SpawnOptions options;
    options.workDir = folder;
    options.logPath = desktop.logDir + "/program.log";
    options.env = desktop.env;
    // Twenty seconds of sound take long enough for the bar to be drawn.
    program = spawn({"wine", "wineconsole", windowsPath(winBuild + "/console_parent.exe"),
                     windowsPath(rootDir + "/never"), windowsPath(status), windowsPath(winBuild + "/tracker-render.exe"),
                     "intro.pis", "--seconds", "20", "-o", "part.wav"},
                    options);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(waitUntil([&] { return !readFile(status).empty(); }, "the render to end", Millis(120000)));
    EXPECT_EQ(readFile(status), "0");
    const std::string screen = "\n" + readFile(status + ".screen");
    EXPECT_NE(screen.find("\nwrote part.wav (0:20.0)\n"), std::string::npos) << screen;
    for (const char* code : {"\x1b", "[K", "\xE2\x86\x90" /* a console's picture of the escape character */})
        EXPECT_EQ(screen.find(code), std::string::npos) << screen;
}

// Ctrl+C in the console it runs in stops a render: status 130, and the
// unfinished file is gone.
TEST_F(RenderBoth, CtrlCInItsConsoleStopsTheRenderAndLeavesNothing) {
    const std::string folder = rootDir + "/windows";
    const std::string signal = rootDir + "/press-ctrl-c";
    const std::string status = rootDir + "/status";
    SpawnOptions options;
    options.workDir = folder;
    options.logPath = desktop.logDir + "/program.log";
    options.env = desktop.env;
    // Only a console with a window passes Ctrl+C on under Wine. An hour of
    // sound: far longer than the test waits.
    program = spawn({"wine", "wineconsole", windowsPath(winBuild + "/console_parent.exe"), windowsPath(signal),
                     windowsPath(status), windowsPath(winBuild + "/tracker-render.exe"),
                     windowsPath(folder + "/intro.pis"), "--seconds", "3600", "-o",
                     windowsPath(folder + "/long.wav")},
                    options);
    ASSERT_GT(program, 0);
    auto entries = [&] {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    };
    // The render has begun once its new file is in the folder.
    ASSERT_TRUE(waitUntil([&] { return entries() > 2; }, "the render's new file", wineScreenDeadline));
    std::ofstream(signal) << "now\n";
    ASSERT_TRUE(waitForExit(Millis(45000)).has_value()) << "the console did not end";
    EXPECT_EQ(readFile(status), "130") << "the render's status (99: it did not end on Ctrl+C)";
    EXPECT_EQ(entries(), 2u) << "the unfinished file is left";
    EXPECT_FALSE(fs::exists(folder + "/long.wav"));
}

}  // namespace
}  // namespace e2e
