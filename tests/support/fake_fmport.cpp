#include "tests/support/fake_fmport.h"

#include <mutex>

#include "fmport/fmport.h"

namespace {
std::mutex guard;
std::vector<fakechip::Write> log;
int32_t inits = 0;
}  // namespace

extern "C" int oplinit(void) {
    std::lock_guard<std::mutex> lock(guard);
    ++inits;
    return 0;
}

extern "C" int oplout(int reg, int value) {
    std::lock_guard<std::mutex> lock(guard);
    log.emplace_back(reg, value);
    return 0;
}

namespace fakechip {

std::vector<Write> writes() {
    std::lock_guard<std::mutex> lock(guard);
    return log;
}

void clear() {
    std::lock_guard<std::mutex> lock(guard);
    log.clear();
    inits = 0;
}

int32_t initCalls() {
    std::lock_guard<std::mutex> lock(guard);
    return inits;
}

}  // namespace fakechip
