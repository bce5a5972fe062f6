#pragma once
#include <string>

namespace songfile {

// The names F4 and F5 of the pattern editor offer.
struct Names {
    std::string module;   // this run of the pattern editor's
    std::string offered;  // a song loaded at start-up: the next run's
};

}  // namespace songfile
