#include "tests/e2e/dialog_steps.h"

#include <utility>

namespace e2e {

std::string DialogSteps::settledDialog() {
    const std::string dialog = waitForWindowNamed(dialogTitle);
    if (dialog.empty()) return {};
    if (!waitUntil([&] { return activeWindow(desktop) == dialog; }, "the dialog to take the focus")) return {};
    if (!settled(dialog)) return {};
    return dialog;
}

bool DialogSteps::settled(const std::string& id) {
    RgbImage last;
    int sameInARow = 0;
    return waitUntil(
        [&] {
            std::string error;
            RgbImage now = captureWindow(desktop, id, error);
            if (now.pixels.empty()) return false;
            sameInARow = now.pixels == last.pixels ? sameInARow + 1 : 0;
            last = std::move(now);
            return sameInARow >= 2;
        },
        "window " + id + " to finish drawing");
}

void DialogSteps::saveInDialog(const std::string& name) {
    keys({"F5"});
    const std::string dialog = settledDialog();
    ASSERT_FALSE(dialog.empty());
    type(name);
    ASSERT_TRUE(settled(dialog));
    keys({"Return"});
}

void DialogSteps::loadInDialog(const std::string& name) {
    keys({"F4"});
    const std::string dialog = settledDialog();
    ASSERT_FALSE(dialog.empty());
    ASSERT_NO_FATAL_FAILURE(enterPathInDialog(dialog, name));
}

bool DialogSteps::dialogClosed() {
    return waitUntil([&] { return visibleWindowsNamed(desktop, dialogTitle).empty(); }, "the dialog to close");
}

}  // namespace e2e
