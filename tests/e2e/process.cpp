#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// Children already reaped, with their status: a pid is signalled only while
// it is still ours (running or a zombie), never after it could be reused.
std::map<pid_t, int> reaped;

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

std::vector<char*> cStrings(const std::vector<std::string>& list) {
    std::vector<char*> out;
    for (const auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child, before exec: own process group, killed with the parent,
// only the wanted descriptors open.
void prepareChild(pid_t parent, int stdoutFd, int stderrFd, int keepFd, const std::string& workDir) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : devNull, 1);
    dup2(stderrFd >= 0 ? stderrFd : devNull, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd) close(fd);
    }
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
}

bool reap(pid_t pid, int options) {
    int raw = 0;
    const pid_t r = waitpid(pid, &raw, options);
    if (r == pid) {
        reaped[pid] = decodeStatus(raw);
        return true;
    }
    return false;
}

}  // namespace

Env withOverrides(const Env& base, const Env& overrides) {
    Env env;
    for (const auto& entry : base) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& o : overrides) {
            if (o.compare(0, name.size(), name) == 0) replaced = true;
        }
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

Env environmentWith(const Env& overrides) {
    Env own;
    for (char** e = environ; *e != nullptr; ++e) own.emplace_back(*e);
    return withOverrides(own, overrides);
}

pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    int logFd = -1;
    if (!options.logPath.empty()) {
        logFd = open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    auto args = cStrings(argv);
    auto envp = cStrings(options.env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prepareChild(parent, logFd, logFd, options.keepFd, options.workDir);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (pid < 0) return -1;
    setpgid(pid, pid);  // also here, so that a kill right after spawn finds the group
    return pid;
}

std::optional<int> waitExit(pid_t pid, Millis deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto it = reaped.find(pid);
        if (it != reaped.end()) return it->second;
        if (reap(pid, WNOHANG)) continue;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(Millis(20));
    }
}

bool isRunning(pid_t pid) {
    if (pid <= 0 || reaped.count(pid) != 0) return false;
    return !reap(pid, WNOHANG);
}

void stop(pid_t pid) {
    if (!isRunning(pid)) return;
    kill(-pid, SIGTERM);
    if (waitExit(pid, Millis(2000))) return;
    kill(-pid, SIGKILL);
    reap(pid, 0);
}

CommandResult runCommand(const std::vector<std::string>& argv, const Env& env, Millis deadline) {
    CommandResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    auto args = cStrings(argv);
    auto envp = cStrings(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = dup(pipeFds[1]);
        prepareChild(parent, out, -1, -1, "");
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return result;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[65536];
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (timedOut) {
        kill(-pid, SIGKILL);
        reap(pid, 0);
        reaped.erase(pid);
        return result;
    }
    reap(pid, 0);
    result.status = reaped[pid];
    reaped.erase(pid);
    return result;
}

}  // namespace e2e
