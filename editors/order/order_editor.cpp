// Placeholder until the order editor lands: F2 and F3 leave.
#include "editors/order/order_editor.h"

#include "screen/input.h"
#include "screen/keys.h"

namespace ordereditor {

int32_t runOrderEditor() {
    for (;;) {
        const int32_t k = screen::waitKey();
        if (k == keys::f2) return 1;
        if (k == keys::f3) return 3;
    }
}

void resetState() {}

}  // namespace ordereditor
