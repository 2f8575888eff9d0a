#pragma once
// Starting outside programs: posix_spawn without a shell, so that nothing in a file name
// or an argument is ever interpreted. The child gets its own process group (stopping or
// continuing the group reaches the programs a script starts too), standard input from
// /dev/null, no descriptor of ours but 0, 1 and 2 (a program that runs for an hour must
// not hold our lock files or sockets), and optionally a pipe as its standard output or
// /dev/null for its output and errors.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb {

struct ChildSpawnRequest {
    // argv[0] is the program: a path (relative ones count from WorkingFolder) or a bare
    // name looked up on PATH.
    std::vector<std::string> Arguments;
    // Empty: the caller's current folder.
    std::string WorkingFolder;
    // Variables to set (a value) or remove (nullopt) in the child's copy of our
    // environment; ours stays untouched.
    std::map<std::string, std::optional<std::string>> Environment;
    // The child's standard output goes into a pipe whose read end (non-blocking,
    // close-on-exec) the caller receives; otherwise it shares ours.
    bool CaptureOutput = false;
    // Standard output and error go to /dev/null: helpers started and forgotten (a sound
    // player, a notification sender) must not write into our terminal.
    bool Quiet = false;
    // The child gets SIGTERM when this process ends, however it ends (also killed), so
    // that a program we wait for is never left running orphaned. The kernel sends it
    // when the thread that started the child ends, so such children are started by one
    // thread that lives as long as the process.
    bool EndWithUs = false;
    // A password the child reads from descriptor kChildPasswordFd (one line, then the end
    // of the pipe), for programs that take it that way (gpg --passphrase-fd 3): never in
    // the argument list, where other users could read it.
    std::optional<std::string> PasswordOnFd;
};

constexpr int kChildPasswordFd = 3;

struct ChildSpawnResult {
    pid_t Pid = -1;     // -1 when the start failed
    int OutputFd = -1;  // read end of the output pipe; -1 without capture
    int Error = 0;      // errno of a failed start
};

ChildSpawnResult SpawnChild(const ChildSpawnRequest& request);

// Where a bare program name or a path would be started from: the full path of an
// executable regular file, or empty. Relative paths count from `workingFolder`.
std::string FindExecutable(const std::string& program, const std::string& workingFolder);

// Reaps `pid` on a background thread once it ends: a program nobody waits for must not
// linger as a zombie for the life of the program.
void ReapInBackground(pid_t pid);

// Sends `signal` to the child's process group, or to the child alone when it leads none.
void SignalChildGroup(pid_t pid, int signal);

}  // namespace qb
