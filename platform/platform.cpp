#include "platform/platform.h"

namespace platform {
namespace {
Platform* active = nullptr;
}

Platform& current() { return *active; }
void setCurrent(Platform* p) { active = p; }
void wakeCurrent() {
    if (active != nullptr) active->wake();
}

}  // namespace platform
