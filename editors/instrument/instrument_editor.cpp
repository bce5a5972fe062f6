// Placeholder until the instrument editor lands: F1 and F2 leave.
#include "editors/instrument/instrument_editor.h"

#include "screen/input.h"
#include "screen/keys.h"

namespace instreditor {

int32_t runInstrumentEditor() {
    for (;;) {
        const int32_t k = screen::waitKey();
        if (k == keys::f1) return 2;
        if (k == keys::f2) return 1;
    }
}

void resetState() {}

}  // namespace instreditor
