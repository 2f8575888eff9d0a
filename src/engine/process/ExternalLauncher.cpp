// Starting outside programs for a run and watching them.
#include "engine/process/ExternalLauncher.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/Format.h"
#include "common/Text.h"
#include "engine/run/TaskThread.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"
#include "platform/ChildProcess.h"

namespace qb {

namespace {

// A line longer than this is logged in pieces: a program that never ends a line must
// not grow our memory without bound.
constexpr std::size_t kMaxConsoleLine = 64 * 1024;
// Bytes taken from the pipe before the stop request is looked at again.
constexpr std::size_t kMaxReadPerPass = 64 * 1024;

// Cuts a program's output into lines (a CR or an LF ends one) and logs the non-empty
// ones as "program: line".
class ConsoleLines {
  public:
    ConsoleLines(TaskRunServices& run, std::string program)
        : run_(run), program_(std::move(program)) {}

    void Feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\r' || c == '\n') {
                Flush();
            } else {
                line_ += c;
                if (line_.size() >= kMaxConsoleLine) Flush();
            }
        }
    }
    // Also called at the end: a last line without its line end is still the program's
    // output and is logged like the others.
    void Flush() {
        if (!line_.empty()) run_.LogEvent(llConsole, Format("%s: %s", {program_, line_}));
        line_.clear();
    }

  private:
    TaskRunServices& run_;
    std::string program_;
    std::string line_;
};

// Reads what the pipe holds now. False once the pipe is at its end (or broken).
bool ReadAvailable(int fd, ConsoleLines& lines) {
    char buffer[4096];
    std::size_t taken = 0;
    while (taken < kMaxReadPerPass) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            lines.Feed(buffer, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

std::uint32_t ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 0;
}

}  // namespace

std::string MaskTaskPasswords(const TTask& task, const std::string& text) {
    return MaskSecrets(
        text, {task.CompressPassword, task.CryptPassword, task.AuthPassword, task.FtpPassword(),
               task.DestFTP_ProxyAuthPassword, task.SmtpServerAuthPassword(), task.Password()});
}

TCustomExternalLauncher::TCustomExternalLauncher(TaskRunServices& run) : run_(run) {
    // Only a definition that asks for the password gets it (RunCommandLine).
    environment_[kPasswordEnvironmentVariable] = std::nullopt;
}

LaunchResult TCustomExternalLauncher::LaunchProgram(const std::string& folder,
                                                    const CommandText& command, bool capture) {
    LaunchResult result;
    ChildSpawnRequest request;
    request.Arguments = command.LaunchArguments(folder);
    request.WorkingFolder = folder;
    request.Environment = environment_;
    request.PasswordOnFd = passwordOnFd_;
    request.CaptureOutput = capture;
    // A program we wait for is part of the run: it must not outlive a daemon that is
    // killed. One we do not wait for runs on by itself, as intended.
    request.EndWithUs = capture;
    const ChildSpawnResult child = SpawnChild(request);
    if (child.Pid < 0) {
        result.SystemErrorCode = child.Error;
        return result;
    }
    if (!capture) {
        ReapInBackground(child.Pid);
        result.Success = true;
        return result;
    }

    run_.RegisterChildProcess(child.Pid);
    ConsoleLines lines(run_, request.Arguments[0]);
    int outputFd = child.OutputFd;
    // The pidfd wakes the wait when the program ends even while something it started
    // still holds the pipe open; without one (old kernels) the wait polls.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child.Pid, 0));
    int status = 0;
    bool ended = false;
    while (!run_.IsStopRequested()) {
        pollfd watched[2];
        nfds_t count = 0;
        if (outputFd >= 0) watched[count++] = {outputFd, POLLIN, 0};
        if (pidFd >= 0) watched[count++] = {pidFd, POLLIN, 0};
        ::poll(watched, count, pidFd >= 0 ? 100 : 10);
        if (outputFd >= 0 && !ReadAvailable(outputFd, lines)) {
            ::close(outputFd);
            outputFd = -1;
        }
        const pid_t reaped = ::waitpid(child.Pid, &status, WNOHANG);
        if (reaped == child.Pid) {
            ended = true;
            break;
        }
        if (reaped < 0 && errno != EINTR) {
            result.SystemErrorCode = errno;
            break;
        }
    }
    if (ended && outputFd >= 0) ReadAvailable(outputFd, lines);
    lines.Flush();
    if (outputFd >= 0) ::close(outputFd);
    if (pidFd >= 0) ::close(pidFd);
    run_.UnregisterChildProcess(child.Pid);

    if (ended) {
        result.ExitCode = ExitCodeOf(status);
        result.Success = MaxSuccessExitCode >= 0 &&
                         static_cast<std::uint32_t>(MaxSuccessExitCode) >= result.ExitCode;
    } else if (result.SystemErrorCode < 0) {
        // Stopped: the program goes on by itself (continued, should the run have been
        // suspended) and is reaped whenever it ends.
        result.Stopped = true;
        SignalChildGroup(child.Pid, SIGCONT);
        ReapInBackground(child.Pid);
    }
    return result;
}

LaunchResult TCustomExternalLauncher::RunCommandLine(const CommandText& command,
                                                     const std::string& password) {
    run_.LogEvent(llInformation,
                  Format("Command executed (%s)!", {MaskSecrets(command.Text(), {password})}));
    environment_[kPasswordEnvironmentVariable] =
        password.empty() ? std::nullopt : std::optional<std::string>(password);
    passwordOnFd_ = password.empty() ? std::nullopt : std::optional<std::string>(password);
    return LaunchProgram(run_.TempFolder(), command, true);
}

}  // namespace qb
