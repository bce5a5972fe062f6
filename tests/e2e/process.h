#pragma once
// Child processes of the end-to-end tests. Each child runs in a process
// group of its own (so a program and anything it starts go together) and
// dies with the test process, also when that is killed by a timeout.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Env = std::vector<std::string>;  // "NAME=value" entries
using Millis = std::chrono::milliseconds;

// `base` with `overrides` replacing or adding entries.
Env withOverrides(const Env& base, const Env& overrides);
// This process's environment with `overrides`.
Env environmentWith(const Env& overrides);

struct SpawnOptions {
    std::string workDir;  // "" keeps the test's own
    Env env;              // the child's whole environment
    std::string logPath;  // stdout and stderr; "" sends them to /dev/null
    int keepFd = -1;      // left open in the child (Xvfb -displayfd)
};

// Starts argv[0] (looked up in PATH); -1 if it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

// Exit status, 128 + signal number for a child killed by a signal, or
// nothing when the deadline passes first.
std::optional<int> waitExit(pid_t pid, Millis deadline);
bool isRunning(pid_t pid);
// SIGTERM to the child's group, SIGKILL to it after a short grace, then reap.
void stop(pid_t pid);

struct CommandResult {
    int status = -1;  // -1: did not finish before the deadline
    std::string out;  // stdout
};
// Runs a short helper command (xdotool, xwd, ...) to its end.
CommandResult runCommand(const std::vector<std::string>& argv, const Env& env, Millis deadline);

}  // namespace e2e
