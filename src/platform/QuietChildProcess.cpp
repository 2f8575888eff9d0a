/*
 * Starts helper programs cut off from this process's terminal, signal state and extra descriptors.
 * FindProgramOnPath resolves argv[0] the way a shell reads PATH, and SpawnQuietChild then builds
 * the posix_spawn file actions and attributes inside a SpawnSetup, which releases both on every
 * return. Only the child's id comes back; waiting for it is left to the caller.
 */
#include "platform/QuietChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace qb {

std::string FindProgramOnPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // When PATH is unset or empty, this fixed list of system folders is searched instead.
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty entry means the current folder, as the shell reads PATH.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon after it, so the search ends here empty-handed. For "a::b"
        // the folders tried are a, then ".", then b.
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

namespace {

// Releases the spawn descriptions on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

pid_t SpawnQuietChild(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    const std::string program = FindProgramOnPath(argv[0]);
    if (program.empty()) return -1;

    SpawnSetup setup;
    // The child's descriptors 0, 1 and 2 are reopened on /dev/null before the program runs, so
    // nothing it reads or prints touches our terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // With glibc 2.34 or later, every descriptor from 3 upward is closed in the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
    // The programs block the session-end signals in every thread and ignore SIGPIPE;
    // a child must not keep either, or it could not be stopped with a plain signal.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Without these flags posix_spawn ignores both the empty mask and the default set given above.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    // posix_spawn takes char* arguments; the strings of `argv` stay alive until it returns.
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not through errno; any nonzero result
    // gives -1.
    if (::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, raw.data(),
                      environ) != 0)
        return -1;
    return pid;
}

}  // namespace qb
