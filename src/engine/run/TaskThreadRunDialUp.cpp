// Dial-up connections are NetworkManager connection profiles, driven through nmcli.
// nmcli is started directly with an argument vector (never through a shell), so a
// connection name is only ever a name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/run/TaskThreadRunParts.h"

extern char** environ;

namespace qb {

namespace {

// Runs nmcli with `args` and returns its standard output; empty when it cannot be
// started (not installed) or prints nothing.
std::string RunNmcli(std::vector<std::string> args) {
    args.insert(args.begin(), "nmcli");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, "nmcli", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (failed == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0) {
                output.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipeFds[0]);
    return output;
}

// nmcli's terse form escapes ":" and "\" in values with a backslash.
std::string Unescape(const std::string& value) {
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        plain += value[i];
    }
    return plain;
}

std::vector<std::string> ConnectionNames(const std::vector<std::string>& nmcliArgs) {
    std::vector<std::string> names;
    const std::string output = RunNmcli(nmcliArgs);
    std::size_t begin = 0;
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        if (end == std::string::npos) end = output.size();
        if (end > begin) names.push_back(Unescape(output.substr(begin, end - begin)));
        begin = end + 1;
    }
    return names;
}

class NetworkManagerDialUp final : public DialUpService {
  public:
    bool IsConnected(const std::string& entry) override {
        for (const std::string& name : ActiveConnections())
            if (name == entry) return true;
        return false;
    }

    void Dial(const std::string& entry) override {
        // "id" makes nmcli take the argument as a name, even one that looks like a UUID
        // or a path; -w bounds the wait for the connection.
        RunNmcli({"-w", "90", "connection", "up", "id", entry});
    }

    std::vector<std::string> ActiveConnections() override {
        return ConnectionNames({"-t", "-f", "NAME", "connection", "show", "--active"});
    }
};

}  // namespace

std::vector<std::string> DialUpEntryNames() {
    return ConnectionNames({"-t", "-f", "NAME", "connection", "show"});
}

std::unique_ptr<DialUpService> MakeNetworkManagerDialUp() {
    return std::make_unique<NetworkManagerDialUp>();
}

}  // namespace qb
