// Closing the window from the desktop ends the program as Esc does, from
// every editor, with status 0 and a recovery copy of unsaved changes.
#include <filesystem>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Window = ProgramTest;

TEST_F(Window, CloseRequestEndsTheProgramFromEveryEditor) {
    struct Case {
        const char* name;
        const char* key;  // opens the editor; "" stays in the pattern editor
        int helpX, helpY;
        const char* help;
    };
    const Case cases[] = {
        {"pattern editor", "", 59, 3, "Pattern Editor"},
        {"order editor", "F1", 59, 4, "Order Editor"},
        {"instrument editor", "F3", 59, 14, "Instr. Editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
        type("z");
        ASSERT_TRUE(waitForScreen(showsText(3, 27, "C-2 01"), "the note typed"));
        if (*c.key != '\0') keys({c.key});
        ASSERT_TRUE(waitForScreen(showsText(c.helpX, c.helpY, c.help), "the editor's help page"));
        ASSERT_TRUE(sendCloseRequest(desktop, window));
        const auto status = waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running after the close request";
        EXPECT_EQ(*status, 0);
        const std::string copy = rootDir + "/home/.local/state/tracker/recovery-tracker_prompt-" +
                                 std::to_string(program) + ".pis";
        EXPECT_TRUE(std::filesystem::exists(copy)) << "no recovery copy of the note";
    }
}

}  // namespace
}  // namespace e2e
