#include "editors/desk/desk.h"

#include <cstdlib>

namespace desk {

namespace {
// Which desk the editors edit: the one object of static storage above the
// screen. Set before any editor runs; the main thread writes it.
Desk* attached = nullptr;
}  // namespace

void attach(Desk& d) { attached = &d; }

Desk& current() {
    if (attached == nullptr) std::abort();  // an editor ran before start-up made the desk
    return *attached;
}

song::Document& doc() { return current().doc; }

::player::Player& player() { return current().player; }

}  // namespace desk
