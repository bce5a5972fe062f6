#pragma once
// Steps in tracker's file dialog: saving types the name into the name
// field, which has the focus when the dialog opens; loading opens the
// location field first.
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {

constexpr char dialogTitle[] = "Choose Path";

class DialogSteps : public ProgramTest {
protected:
    // F5, then `name` (a bare name, a relative or a full path) and Return.
    // The dialog may stay open (a question about replacing a file).
    void saveInDialog(const std::string& name);
    // F4, then `name` in the location field; the dialog closes.
    void loadInDialog(const std::string& name);
    // The dialog window once it has the focus and has finished drawing; ""
    // (with a failure) if it does not get there.
    std::string settledDialog();
    // Waits until the window's picture stays the same over a few captures.
    bool settled(const std::string& id);
    bool dialogClosed();
};

}  // namespace e2e
