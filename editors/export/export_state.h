#pragma once
// What the editor keeps of its exports between keys.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace songexport {

struct Job;

struct Exports {
    Exports();
    // Quitting, or a desk going away: a running export is stopped and its
    // thread joined; its files are not written.
    ~Exports();
    Exports(const Exports&) = delete;
    Exports& operator=(const Exports&) = delete;

    std::unique_ptr<Job> job;  // the running or finished export, until joined
    std::string fileName;      // the name Ctrl+R offers; kept for the whole run
    std::string shownLine;     // what the bottom line last said of an export
    std::string shownRow;      // the bottom row as that left it
    // Another message took the bottom line when this many keys had been
    // handed out: the export's lines wait for the next key.
    std::optional<int64_t> heldSinceKey;
};

}  // namespace songexport
