#pragma once
// What the editor keeps of its exports between keys.
#include <chrono>
#include <memory>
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
    // A refusal stays on the bottom line until then, before progress takes it.
    std::chrono::steady_clock::time_point progressHeldUntil{};
};

}  // namespace songexport
