// Child processes for the authors' tools (the route explorer).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace plat {

// Starts argv[0] as a path, without searching PATH, and returns the process id or -1. Entries of
// `environment` take the place of inherited ones with the same name.
int startProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                 const std::vector<std::string>& environment) {
    if (argv.empty()) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The name is compared together with its '=', so HOME does not match HOMEPAGE=x.
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& mine : environment)
            if (mine.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // These arrays point into the strings of argv and env, so env must be complete before they are
    // filled.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: output 1 must already be the file when error output 2 is made its
    // duplicate.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

// Waits for whichever child ends first. Returns its id, 0 when the time is up, or -1 when waitpid
// fails, as with no children left. A negative timeout waits without limit; 0 looks once.
int waitProcess(int& status, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int raw = 0;
    for (;;) {
        pid_t pid = ::waitpid(-1, &raw, timeoutMs < 0 ? 0 : WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) return -1;
        if (pid > 0) {
            // As in a shell, a child ended by SIGKILL (9) gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 255;
            return static_cast<int>(pid);
        }
        if (std::chrono::steady_clock::now() >= until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void killProcess(int pid) {
    // Zero or a negative id would make kill signal whole groups of processes.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::string executablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace plat
