// Leaving while the song plays, many times on one desktop: the window goes
// away while the player is busy, and the program must still end with 0.
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using ExitStress = ProgramTest;

constexpr int defaultRuns = 200;

int runCount() {
    const char* text = std::getenv("TRACKER_EXIT_STRESS_RUNS");
    const int runs = text != nullptr ? std::atoi(text) : defaultRuns;
    return runs > 0 ? runs : defaultRuns;
}

TEST_F(ExitStress, EscWhilePlayingEndsWithStatusZeroEveryTime) {
    const int runs = runCount();
    int failed = 0;
    std::ostringstream failures;
    for (int run = 0; run < runs; ++run) {
        const size_t logStart = programLog().size();  // every run appends to the one log
        ASSERT_NO_FATAL_FAILURE(launch(Program::trackerPrompt)) << "run " << run;
        keys({"space", "Escape"});
        const auto status = waitForExit();
        if (!status.has_value()) {
            ADD_FAILURE() << "run " << run << ": still running after Esc";
            return;
        }
        if (*status != 0) {
            ++failed;
            failures << "run " << run << ": status " << *status << "\n" << programLog().substr(logStart) << "\n";
        }
    }
    EXPECT_EQ(failed, 0) << failed << " of " << runs << " runs did not end with 0\n" << failures.str();
    std::cout << runs - failed << " of " << runs << " runs ended with status 0\n";
}

}  // namespace
}  // namespace e2e
