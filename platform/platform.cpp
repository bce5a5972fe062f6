#include "platform/platform.h"

#include <atomic>

namespace platform {
namespace {
// Read by the player thread through wakeCurrent.
std::atomic<Platform*> active{nullptr};
}  // namespace

Platform& current() { return *active.load(); }
void setCurrent(Platform* p) { active.store(p); }
void wakeCurrent() {
    if (Platform* p = active.load()) p->wake();
}

}  // namespace platform
