// tracker-render's own work with Windows' calls: folders it makes for its
// output, named in any letters.
#ifdef TRACKER_RENDERER

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/module_file.h"
#include "fuzz/file_test_support.h"
#include "render/options.h"
#include "render/program.h"
#include "shell/song.h"

namespace {

const std::atomic<bool> neverInterrupted{false};

// OUT ending in a slash names a folder that is made when missing: under
// the name as typed, not its UTF-8 bytes read in the system's code page.
TEST(RenderOnWindows, AFolderNamedInAnyLettersIsMadeForTheOutput) {
    filetest::TempFolder folder{::testing::TempDir()};
    const std::string songPath = folder.file("song.pis");
    ASSERT_TRUE(files::saveModule(song::Song{}, songPath).ok);
    const std::string cyrillic = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F";  // "Novaya"
    const std::string mixed = "\xC3\x84pfel \xD0\x96\xD1\x83\xD0\xBA";        // "Äpfel Zhuk"
    const struct {
        std::string out;     // after the song's folder
        std::string folder;  // the new folder, from there
    } cases[] = {
        {"plain\\", "plain"},
        {cyrillic + "\\", cyrillic},
        {mixed + "/", mixed},
        {"deep\\" + cyrillic + "\\", "deep\\" + cyrillic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const render::CommandLine line =
            render::parseCommandLine({songPath, "--seconds", "0.25", "-o", folder.file(c.out)});
        ASSERT_EQ(line.action, render::Action::render) << line.error;
        EXPECT_EQ(render::runRender(line.options, stderr, false, neverInterrupted), render::exitWritten);
        const std::filesystem::path made = std::filesystem::u8path(folder.file(c.folder));
        EXPECT_TRUE(std::filesystem::is_directory(made));
        EXPECT_TRUE(std::filesystem::is_regular_file(made / "song.wav"));
    }
    // Nothing else, under a garbled name or otherwise.
    std::vector<std::string> expected{"deep", "plain", "song.pis", cyrillic, mixed};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

}  // namespace

#endif
