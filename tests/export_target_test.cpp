// An export never replaces the musician's work: the target is judged by
// what the file is (links followed, its bytes read as the readers read
// them), not by its name; tracker-render refuses such a target with the
// reason and leaves it as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/export_target.h"
#include "fuzz/file_test_support.h"
#include "render/dro_file.h"
#include "render/options.h"
#include "render/program.h"
#include "tests/support/bank_bytes.h"
#include "tests/support/rad_bytes.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

const std::string examples = TRACKER_EXAMPLES_DIR;

filetest::Bytes songBytes() { return filetest::readBytes(examples + "/intro.pis"); }

filetest::Bytes radSong() {
    radbytes::RadFile file;
    file.order = {0};
    file.patterns = {{0, {{0, 0, 1, 3, 1, 0, 0}}}};
    return radbytes::radBytes(file);
}

// The start of a 16-bit stereo WAV with a few frames of silence.
filetest::Bytes oldWav() {
    const std::string header = "RIFF\x30\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data\x0C\0\0\0";
    filetest::Bytes bytes(header.begin(), header.end());
    bytes.resize(bytes.size() + 12, 0);
    return bytes;
}

filetest::Bytes bytesOf(const std::string& text) { return filetest::Bytes(text.begin(), text.end()); }

TEST(ExportTarget, AFileThatHoldsWorkIsRefusedWhateverItsName) {
    filetest::TempFolder folder{::testing::TempDir()};
    const auto at = [&](const std::string& name) { return folder.file(name); };
    const auto write = [&](const std::string& name, const filetest::Bytes& bytes) {
        return [&, name, bytes] { filetest::writeBytes(at(name), bytes); };
    };
    const struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string target;
        std::string refusal;  // "" when it may be replaced
    } cases[] = {
        {"a song", write("victim.pis", songBytes()), "victim.pis", "it is a song; an export never replaces one"},
        {"a song named .wav", write("song.wav", songBytes()), "song.wav", "it is a song; an export never replaces one"},
        {"an SBI instrument", write("bell.sbi", bankbytes::sbiRecord(std::string_view("SBI\x1A", 4), "bell", {1, 2, 3})), "bell.sbi",
         "it is an SBI instrument; an export never replaces one"},
        {"our instrument", write("piano.wav", filetest::Bytes(11, 0x21)), "piano.wav",
         "it is an instrument; an export never replaces one"},
        {"an IBK bank named .flac", write("bank.flac", bankbytes::ibkBank()), "bank.flac",
         "it is an instrument bank; an export never replaces one"},
        {"a RAD song", write("tune.rad", radSong()), "tune.rad", "it is a RAD song; an export never replaces one"},
        {"a DRO log", write("capture.dro", bytesOf("DBRAWOPL\x02\0\x01\0")), "capture.dro",
         "it is a DRO register log; an export never replaces one"},
        {"a VGM log named .wav", write("capture.wav", bytesOf("Vgm \0\0\0\0")), "capture.wav",
         "it is a VGM register log; an export never replaces one"},
        {"an IMF log, by its name", write("level.imf", filetest::Bytes{0, 0, 0x20, 0x01, 0, 0}), "level.imf",
         "it is an IMF register log; an export never replaces one"},
        {"an earlier export's WAV", write("old.wav", oldWav()), "old.wav", ""},
        {"an empty file", write("empty.wav", {}), "empty.wav", ""},
        {"nothing there", [] {}, "missing.wav", ""},
        {"a folder: its writer says why", [&] { std::filesystem::create_directory(at("dir.wav")); }, "dir.wav", ""},
#ifndef _WIN32
        {"a link to a song",
         [&] {
             filetest::writeBytes(at("other.pis"), songBytes());
             ASSERT_EQ(symlink("other.pis", at("link2.wav").c_str()), 0);
         },
         "link2.wav", "it is a song; an export never replaces one"},
        {"a link to an IMF log", [&] {
             filetest::writeBytes(at("theme.wlf"), {0, 0, 0x20, 0x01, 0, 0});
             ASSERT_EQ(symlink("theme.wlf", at("theme.wav").c_str()), 0);
         },
         "theme.wav", "it is an IMF register log; an export never replaces one"},
        {"a link to an old WAV", [&] {
             filetest::writeBytes(at("real.wav"), oldWav());
             ASSERT_EQ(symlink("real.wav", at("link.wav").c_str()), 0);
         },
         "link.wav", ""},
        {"a dangling link", [&] { ASSERT_EQ(symlink("gone.wav", at("dangling.wav").c_str()), 0); }, "dangling.wav", ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        EXPECT_EQ(files::exportTargetRefusal(at(c.target)), c.refusal);
    }
}

// tracker-render leaves such a target as it was, says why and fails: the
// mix, each stem, a register log and a log's instruments.
TEST(ExportTarget, TrackerRenderRefusesToWriteOverWork) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string song = folder.file("s.pis");
    const std::string log = folder.file("log.dro");
    filetest::writeBytes(song, songBytes());
    const filetest::Bytes victim = songBytes();
    // A note keyed on for a second.
    render::RegisterLog keyed;
    keyed.unitsPerSecond = render::droUnitsPerSecond;
    keyed.writes = {{0, 0x20, 0x01}, {0, 0x23, 0x01}, {0, 0xA0, 0x40}, {0, 0xB0, 0x31}};
    keyed.length = 1000;
    filetest::Bytes dro;
    std::string reason;
    ASSERT_TRUE(render::encodeDro(keyed, dro, reason)) << reason;
    filetest::writeBytes(log, dro);
    const struct Case {
        const char* name;
        std::string target;  // holds a song
        std::vector<std::string> args;
    } cases[] = {
        {"the mix", folder.file("victim.pis"), {song, "-o", folder.file("victim.pis"), "--seconds", "0.1"}},
        {"a VGM", folder.file("victim.vgm"), {song, "-o", folder.file("victim.vgm"), "--seconds", "0.1"}},
        {"a stem", folder.file("out.ch0.wav"), {song, "-o", folder.file("out.wav"), "--stems", "--seconds", "0.1"}},
        {"a log's render", folder.file("played.wav"), {log, "-o", folder.file("played.wav"), "--seconds", "0.1"}},
        {"a log's instruments", folder.file("bank.pis"), {log, "--instruments", folder.file("bank.pis")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filetest::writeBytes(c.target, victim);
        const render::CommandLine line = render::parseCommandLine(c.args);
        ASSERT_EQ(line.action, render::Action::render) << line.error;
        std::FILE* messages = std::tmpfile();
        ASSERT_NE(messages, nullptr);
        const std::atomic<bool> interrupted{false};
        EXPECT_EQ(render::runRender(line.options, messages, false, interrupted), render::exitFileFailed);
        std::rewind(messages);
        std::string said;
        for (int ch = std::fgetc(messages); ch != EOF; ch = std::fgetc(messages)) said += static_cast<char>(ch);
        std::fclose(messages);
        EXPECT_NE(said.find("cannot write " + c.target + ": it is a song; an export never replaces one"),
                  std::string::npos)
            << said;
        EXPECT_EQ(filetest::readBytes(c.target), victim);
    }
}

}  // namespace
