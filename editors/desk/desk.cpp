#include "editors/desk/desk.h"

#include <cstdlib>

namespace desk {

namespace {
// The one pointer the editors share: which desk they edit. Set before any
// editor runs; only the main thread reads it.
Desk* attached = nullptr;

Desk& current() {
    if (attached == nullptr) std::abort();  // an editor ran before start-up made the desk
    return *attached;
}
}  // namespace

void attach(Desk& d) { attached = &d; }

song::Document& doc() { return current().doc; }

player::Player& live() { return current().player; }

}  // namespace desk
