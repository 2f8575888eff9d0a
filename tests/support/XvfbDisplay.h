/*
 * Tries display numbers from 90 plus the pid modulo 50 up to 199, skips any whose X lock file
 * exists, and spawns Xvfb on the first free one with its output sent to /dev/null. A server counts
 * as started once its socket in /tmp/.X11-unix appears. The constructor then points DISPLAY at the
 * new name, and the destructor terminates the server and restores the earlier DISPLAY, or unsets
 * it.
 */
#pragma once
// A private X server (Xvfb) for one test: started on a free display number, reached
// through DISPLAY while the object lives, stopped at the end. Available() is false, with
// the reason, where Xvfb is not installed or does not start.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace qb::test {

class XvfbDisplay {
  public:
    XvfbDisplay() {
        // The pid offset spreads test programs running at once over different numbers: pid 1234
        // starts at 90 + 34 = 124. The loop ends as soon as pid_ is set.
        for (int number = 90 + ::getpid() % 50; number < 200 && pid_ < 0; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (::access(lock.c_str(), F_OK) == 0) continue;
            name_ = ":" + std::to_string(number);
            const char* argv[] = {"Xvfb",      name_.c_str(), "-screen",  "0",    "800x600x24",
                                  "-nolisten", "tcp",         "-noreset", nullptr};
            posix_spawn_file_actions_t actions;
            ::posix_spawn_file_actions_init(&actions);
            ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            const int failed =
                ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
            ::posix_spawn_file_actions_destroy(&actions);
            // A spawn failure ends the search at once instead of trying the next number, and the
            // reason set here is kept by the check after the loop.
            if (failed) {
                reason_ = "Xvfb is not installed";
                return;
            }
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            // Polls for the socket up to 100 times at 50 ms, about five seconds. If Xvfb exits
            // first, another server took the number between the lock check and the spawn, and the
            // next number is tried.
            for (int i = 0; i < 100; ++i) {
                struct stat facts {};
                if (::stat(socket.c_str(), &facts) == 0) {
                    pid_ = pid;
                    break;
                }
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) break;  // lost the race
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // A server that never made its socket is ended and reaped before the next number, so
            // no zombie is left.
            if (pid_ < 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (pid_ < 0) {
            if (reason_.empty()) reason_ = "Xvfb did not start";
            return;
        }
        // Whether DISPLAY was set at all is kept apart from its value, so the destructor can tell
        // an empty DISPLAY from a missing one.
        const char* old = std::getenv("DISPLAY");
        hadDisplay_ = old != nullptr;
        if (old) savedDisplay_ = old;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~XvfbDisplay() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        if (hadDisplay_)
            ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Available() const { return pid_ >= 0; }
    const std::string& Reason() const { return reason_; }
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_, reason_, savedDisplay_;
    bool hadDisplay_ = false;
};

}  // namespace qb::test
