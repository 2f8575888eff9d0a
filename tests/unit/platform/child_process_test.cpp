// Children bound to our life end when we are killed; others run on. A stand-in for the
// program ("the daemon") is forked, starts both kinds of children from a thread that
// ends at once, and is killed with SIGKILL; a subreaper of our own collects what is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"

namespace qb {
namespace {

// The state letter of /proc/PID/stat ('Z' zombie), or 0 when the process is gone.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Exit codes of the checking process, so that a failure says where.
enum Check { kOk = 0, kNoFork = 2, kNoPids = 3, kBoundStillRuns = 4, kFreeEnded = 5, kStart = 6 };

int KillTheDaemonAndLook() {
    // Orphans come to this process, so that the bound child can be waited for.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return kNoFork;
    int pids[2];
    if (::pipe(pids) != 0) return kNoFork;
    const pid_t daemon = ::fork();
    if (daemon < 0) return kNoFork;
    if (daemon == 0) {
        pid_t started[2] = {-1, -1};
        // Started from a thread that ends before the daemon does: the bound child must
        // still live on until the process ends.
        std::thread([&] {
            ChildSpawnRequest bound;
            bound.Arguments = {"sleep", "60"};
            bound.EndWithUs = true;
            started[0] = SpawnChild(bound).Pid;
            ChildSpawnRequest free;
            free.Arguments = {"sleep", "60"};
            started[1] = SpawnChild(free).Pid;
        }).join();
        if (::write(pids[1], started, sizeof started) != sizeof started) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    pid_t started[2] = {-1, -1};
    if (::read(pids[0], started, sizeof started) != sizeof started || started[0] <= 0 ||
        started[1] <= 0)
        return kNoPids;
    // Both children run while the daemon lives, also after the spawning thread ended.
    ::usleep(200 * 1000);
    if (ProcessState(started[0]) == 0 || ProcessState(started[0]) == 'Z') return kStart;
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = ::waitpid(started[0], &status, WNOHANG) == started[0];
        if (!ended) ::usleep(50 * 1000);
    }
    const char freeState = ProcessState(started[1]);
    ::kill(started[1], SIGKILL);
    ::waitpid(started[1], nullptr, 0);
    if (!ended) {
        ::kill(started[0], SIGKILL);
        return kBoundStillRuns;
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) return kBoundStillRuns;
    if (freeState == 0 || freeState == 'Z') return kFreeEnded;
    return kOk;
}

TEST(ChildProcessTest, ABoundChildEndsWhenItsParentIsKilledAndAFreeOneRunsOn) {
    if (::access("/bin/sleep", X_OK) != 0) GTEST_SKIP() << "no /bin/sleep";
    // In a process of its own: being a subreaper changes where orphans go.
    const pid_t checker = ::fork();
    ASSERT_GE(checker, 0);
    if (checker == 0) ::_exit(KillTheDaemonAndLook());
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kOk);
}

TEST(ChildProcessTest, ABoundChildGetsItsFolderOutputAndExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string folder;
        std::string output;
        int exitCode;
        int startError;
    };
    const std::vector<Case> cases = {
        {"output and folder", {"sh", "-c", "pwd; echo done"}, "/tmp", "/tmp\ndone\n", 0, 0},
        {"exit code", {"sh", "-c", "exit 7"}, "", "", 7, 0},
        {"no such program", {"/nonexistent/program"}, "", "", -1, ENOENT},
        {"no such folder", {"sh", "-c", "true"}, "/nonexistent/folder", "", -1, ENOENT},
    };
    for (const Case& c : cases) {
        ChildSpawnRequest request;
        request.Arguments = c.arguments;
        request.WorkingFolder = c.folder;
        request.CaptureOutput = true;
        request.EndWithUs = true;
        const ChildSpawnResult child = SpawnChild(request);
        EXPECT_EQ(child.Error, c.startError) << c.name;
        if (c.startError != 0) {
            EXPECT_EQ(child.Pid, -1) << c.name;
            continue;
        }
        ASSERT_GT(child.Pid, 0) << c.name;
        int status = 0;
        ASSERT_EQ(::waitpid(child.Pid, &status, 0), child.Pid) << c.name;
        std::string output;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(child.OutputFd, buffer, sizeof buffer)) > 0)
            output.append(buffer, got);
        ::close(child.OutputFd);
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
    }
}

}  // namespace
}  // namespace qb
