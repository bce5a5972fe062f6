// The idle floor of an SDL program: a window, a running sound device whose
// callback writes silence, and an event loop that sleeps between events.
//   minimal_sdl [WAIT_MS]   (the event loop's timeout, default 1000)
#include <cstring>

#include "bench/sdl_reference.h"

namespace {

void writeSilence(void*, Uint8* stream, int length) { std::memset(stream, 0, static_cast<size_t>(length)); }

}  // namespace

int main(int argc, char** argv) {
    return sdlref::run("minimal_sdl", writeSilence, nullptr, sdlref::waitFromArguments(argc, argv));
}
