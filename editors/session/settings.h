#pragma once
#include <chrono>
#include <string>

namespace session {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string programName = "tracker";
    // Where recovery copies go; "" writes none and offers none (tests).
    std::string recoveryFolder;
    std::chrono::milliseconds recoveryInterval{30000};
    // Leaving with Esc or the close button while changes are unsaved and no
    // recovery copy keeps them asks for the key a second time (the programs;
    // tests that write no copies leave at once).
    bool guardUnsavedQuit = false;
    // Time source of the recovery timer (a test steps its own).
    Clock::time_point (*now)() = [] { return Clock::now(); };
};

}  // namespace session
