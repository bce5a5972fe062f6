// Exporting from the pattern editor (Ctrl+R, Ctrl+Shift+R): the files are
// tracker-render's, of the song as it was when the name was given, made
// while the editor goes on; cancelling and quitting leave nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "editors/desk/desk.h"
#include "editors/export/song_export.h"
#include "editors/pattern/pattern_editor.h"
#include "files/file_prompt.h"
#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "render/options.h"
#include "render/program.h"
#include "screen/keys.h"
#include "shell/song.h"
#include "sound/voice.h"
#include "tests/support/test_env.h"

namespace {

const std::atomic<bool> neverInterrupted{false};
constexpr int32_t exportTimeoutMs = 60000;

// A sine on the carrier that releases slowly.
const tables::Instrument sine{0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 4, 4, 0, 0, 0x00};

class ExportTest : public testenv::TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        files::fileNameMode = 1;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.path().string().c_str()), 0);
    }
    void TearDown() override {
        songexport::stop();
        EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        TrackerTest::TearDown();
    }

    // Channels 0..2 play a note every eight rows; `slowRows` makes each row
    // last 31 ticks, so that the export takes long enough to be stopped.
    static void makeSong(bool slowRows = false) {
        song::writeInstrument(desk::doc(), 1, sine);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = c; r < song::rowsPerTrack; r += 8)
                song::writeTrackRow(desk::doc().song, 1 + c, r, {(r + c) % 12, 3 + c, 1, 0, 0});
        for (int32_t c = 0; c < 3; ++c) setOrderEntry(c, 0, 1 + c);
        if (slowRows) song::writeTrackRow(desk::doc().song, 1, 0, {0, 3, 1, 0xF, 0x1F});
        loadPosition();
    }

    // F5 under `name`: the file tracker-render is given, and the export's song.
    void saveKeys(const std::string& name) {
        platform.key(keys::f5);
        platform.type(name);
        platform.key(keys::enter);
    }
    void exportKeys(const std::string& name, bool stems = false) {
        platform.key(keys::ctrlR, stems);
        platform.type(name);
        platform.key(keys::enter);
    }
    void runEditor() {
        platform.key(keys::esc);
        EXPECT_EQ(patterneditor::runPatternEditor(), desk::Mode::end);
    }
    void waitForExport() { ASSERT_TRUE(songexport::waitUntilDone(exportTimeoutMs)); }

    // tracker-render's files for the same song and options.
    int renderReference(std::vector<std::string> args) {
        const render::CommandLine line = render::parseCommandLine(args, 1);
        EXPECT_EQ(line.action, render::Action::render) << line.error;
        return render::runRender(line.options, stderr, false, neverInterrupted);
    }

    std::vector<std::string> filesHere() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    filetest::TempFolder folder{::testing::TempDir()};
    std::string previousFolder;
};

// Each format as tracker-render writes it (a VGM's date is today's in both).
TEST_F(ExportTest, TheFileIsTheOneTrackerRenderWrites) {
#ifdef _WIN32
    const std::vector<std::string> names{"e.wav", "e.vgm", "e.vgz", "e.dro"};
#else
    const std::vector<std::string> names{"e.wav", "e.flac", "e.vgm", "e.vgz", "e.dro"};
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        makeSong();
        saveKeys("s.pis");
        exportKeys(name);
        runEditor();
        waitForExport();
        EXPECT_EQ(songexport::statusText().rfind("Wrote " + name, 0), 0U) << songexport::statusText();
        ASSERT_EQ(renderReference({"s.pis", "-o", "ref_" + name}), render::exitWritten);
        const filetest::Bytes exported = filetest::readBytes(folder.file(name));
        EXPECT_GT(exported.size(), 100U);
        EXPECT_EQ(exported, filetest::readBytes(folder.file("ref_" + name)));
    }
}

#ifdef _WIN32
// The Windows build has no FLAC encoder: the line says so and nothing is written.
TEST_F(ExportTest, FlacIsRefusedOnWindows) {
    makeSong();
    exportKeys("e.flac");
    runEditor();
    waitForExport();
    EXPECT_EQ(songexport::statusText().rfind("Export failed: cannot write e.flac: FLAC is not available", 0), 0U)
        << songexport::statusText();
    EXPECT_EQ(filesHere(), std::vector<std::string>{});
}
#endif

// The song is taken when the name is given: a note typed while the export
// runs is in the song, not in the file.
TEST_F(ExportTest, ANoteTypedDuringTheExportIsInTheSongNotInTheFile) {
    makeSong();
    platform.key(keys::down);  // row 1 of channel 0 is empty
    saveKeys("s.pis");
    exportKeys("e.wav");
    platform.key('q');  // C, into row 1
    runEditor();
    waitForExport();
    EXPECT_EQ(song::readTrackRow(song::snapshot(desk::doc()), 1, 1).note, 0);
    ASSERT_EQ(renderReference({"s.pis", "-o", "ref.wav"}), render::exitWritten);
    EXPECT_EQ(filetest::readBytes(folder.file("e.wav")), filetest::readBytes(folder.file("ref.wav")));
}

// What you hear is what you export: a channel muted in the editor is
// silent in the file, as --mute makes it, and the line says so.
TEST_F(ExportTest, AChannelMutedInTheEditorIsMutedInTheFile) {
    makeSong();
    saveKeys("s.pis");
    platform.key(keys::ctrlRight);
    platform.key(keys::altM);  // channel 1
    exportKeys("e.wav");
    runEditor();
    waitForExport();
    EXPECT_NE(songexport::statusText().find("ch 1 muted"), std::string::npos) << songexport::statusText();
    ASSERT_EQ(renderReference({"s.pis", "--mute", "1", "-o", "ref.wav"}), render::exitWritten);
    ASSERT_EQ(renderReference({"s.pis", "-o", "all.wav"}), render::exitWritten);
    EXPECT_EQ(filetest::readBytes(folder.file("e.wav")), filetest::readBytes(folder.file("ref.wav")));
    EXPECT_NE(filetest::readBytes(folder.file("e.wav")), filetest::readBytes(folder.file("all.wav")));
}

TEST_F(ExportTest, CtrlShiftRWritesTheStemsTrackerRenderWrites) {
    makeSong();
    saveKeys("s.pis");
    exportKeys("e.wav", true);
    runEditor();
    waitForExport();
    ASSERT_EQ(renderReference({"s.pis", "--stems", "--jobs", "1", "-o", "ref.wav"}), render::exitWritten);
    for (int32_t c = 0; c < song::channelCount; ++c) {
        const std::string stem = "e.ch" + std::to_string(c) + ".wav";
        const std::string reference = "ref.ch" + std::to_string(c) + ".wav";
        EXPECT_EQ(std::filesystem::exists(folder.file(stem)), c < 3) << stem;
        if (c < 3) {
            EXPECT_EQ(filetest::readBytes(folder.file(stem)), filetest::readBytes(folder.file(reference)));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("e.wav")));  // stems only, as --stems
}

// Ctrl+C, and leaving the program, stop the export: no file, no leftover.
TEST_F(ExportTest, StoppingTheExportLeavesNoFile) {
    for (const bool byQuitting : {false, true}) {
        SCOPED_TRACE(byQuitting ? "quitting" : "Ctrl+C");
        makeSong(true);
        exportKeys("e.wav");
        if (!byQuitting) platform.key(keys::ctrlC);
        runEditor();
        if (byQuitting) {
            songexport::stop();
        } else {
            waitForExport();
            EXPECT_EQ(songexport::statusText(), "Export stopped; nothing written");
        }
        EXPECT_FALSE(songexport::running());
        EXPECT_EQ(filesHere(), std::vector<std::string>{});
    }
}

// A second export while one runs is refused and asks for no name; a
// song's or instrument's name is refused before anything is written.
TEST_F(ExportTest, ASecondExportAndSongNamesAreRefused) {
    makeSong(true);
    std::string shownAtSecond;
    exportKeys("a.wav");
    platform.key(keys::ctrlR);
    platform.key(keys::ctrlC);
    platform.beforeKey = [&](int32_t index) {
        if (index == 8) shownAtSecond = textAt(0, 49, 60);  // before the cancel key
    };
    runEditor();
    waitForExport();
    EXPECT_EQ(shownAtSecond.rfind("An export is running; Ctrl+C stops it", 0), 0U) << shownAtSecond;
    EXPECT_EQ(filesHere(), std::vector<std::string>{});

    platform.beforeKey = nullptr;
    exportKeys("x.PIS");
    runEditor();
    EXPECT_FALSE(songexport::running());
    EXPECT_EQ(textAt(0, 49, 60).rfind("Export takes .wav, .flac, .vgm, .vgz or .dro, not .pis", 0), 0U);
    EXPECT_EQ(filesHere(), std::vector<std::string>{});
}

// What an export must not do to the musician's work or words: write over a
// song whatever the name, write stems into one register log, name an
// untitled song's files ".wav", or sweep a warning off the bottom line.
TEST_F(ExportTest, AnExportKeepsWorkAndWarnings) {
    makeSong();
    {
        SCOPED_TRACE("a song named .wav is refused by what it is");
        filetest::Bytes song;
        ASSERT_TRUE(files::encodeModule(desk::doc().song, song).ok);
        filetest::writeBytes("tune.wav", song);
        exportKeys("tune.wav");
        runEditor();
        EXPECT_FALSE(songexport::running());
        EXPECT_NE(files::statusCells().find("it is a song"), std::string::npos) << files::statusCells();
        EXPECT_EQ(filetest::readBytes("tune.wav"), song);
    }
    {
        SCOPED_TRACE("stems into a register log are refused");
        exportKeys("st.vgm", true);
        runEditor();
        EXPECT_FALSE(songexport::running());
        EXPECT_NE(files::statusCells().find("a VGM or DRO holds all channels"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists("st.vgm"));
    }
    {
        SCOPED_TRACE("an untitled song's files are named untitled");
        std::filesystem::create_directory("out");
        exportKeys("out/");
        runEditor();
        waitForExport();
        EXPECT_TRUE(std::filesystem::exists("out/untitled.wav")) << songexport::statusText();
        EXPECT_FALSE(std::filesystem::exists("out/.wav"));
    }
    {
        SCOPED_TRACE("a warning stays until the next key; the export's end waits for it");
        songexport::start("late.wav", false, "");
        files::showStatus("Save failed: not a regular file");
        waitForExport();
        EXPECT_EQ(textAt(0, 49, 31), "Save failed: not a regular file");
        platform.key(keys::right);
        runEditor();  // the keys come through the editors' key wait
        EXPECT_EQ(songexport::statusText().rfind("Wrote late.wav", 0), 0U) << songexport::statusText();
    }
}

// tracker asks through the dialog, with the export's filters.
TEST_F(ExportTest, TheDialogIsAskedForAnExport) {
    files::fileNameMode = 0;
    makeSong();
    platform.dialogAnswers.push_back(folder.file("d.wav"));
    platform.key(keys::ctrlR);
    runEditor();
    waitForExport();
    ASSERT_EQ(platform.dialogChoices, std::vector<platform::FileChoice>{platform::FileChoice::exportSound});
    EXPECT_TRUE(std::filesystem::exists(folder.file("d.wav")));
    EXPECT_EQ(songexport::statusText().rfind("Wrote d.wav (", 0), 0U) << songexport::statusText();
}

}  // namespace
