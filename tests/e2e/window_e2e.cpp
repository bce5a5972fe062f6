// Closing the window from the desktop is not a way out of the program.
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Window = ProgramTest;

TEST_F(Window, CloseRequestIsIgnoredAndEscStillEnds) {
    ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt));
    ASSERT_TRUE(sendCloseRequest(desktop, window));
    // X delivers the request before the key, so a note that arrives proves
    // the program read past the request and stayed in the pattern editor.
    type("y");
    const auto p = waitForScreen(
        [](const CellPicture& s) { return s.text(0, 28, 2) == "01" && s.text(3, 27, 6) == "C-2 01"; },
        "the note typed after the close request");
    ASSERT_TRUE(p);
    EXPECT_TRUE(isRunning(program));
    EXPECT_EQ(p->text(59, 3, 14), "Pattern Editor");

    keys({"Escape"});
    const auto status = waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace e2e
