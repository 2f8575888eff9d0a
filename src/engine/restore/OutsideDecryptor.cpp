// Decryption with the definition's outside program.

#include "engine/restore/OutsideDecryptor.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/process/ExternalCommandLine.h"
#include "model/settings/SettingsEncryptors.h"
#include "platform/ChildProcess.h"

namespace qb {

// Spawns the expanded command and polls it until it ends or `stop` is set, then accepts it only on
// a passing exit code and a regular output file.
bool DecryptWithCommand(const std::string& decryptTemplate, const std::string& input,
                        const std::string& output, const std::string& password,
                        const std::atomic<bool>* stop, std::string& error) {
    // Filled by ExpandEncryptorCommand; exit codes from 0 up to it pass, and a negative value lets
    // none pass.
    std::int32_t maxSuccessExitCode = 0;
    const CommandText command =
        ExpandEncryptorCommand(decryptTemplate, {input, output, password}, maxSuccessExitCode);
    const auto slash = output.rfind('/');
    // The output's folder is the working folder, e.g. "/tmp/r/a.txt" gives "/tmp/r"; it is empty
    // when the output has no slash.
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash);

    ChildSpawnRequest request;
    request.Arguments = command.LaunchArguments(folder);
    request.WorkingFolder = folder;
    request.Quiet = true;
    request.EndWithUs = true;  // waited for: it must not outlive us
    // An empty password maps the variable to no value rather than to an empty string, and no
    // descriptor is given.
    request.Environment[kPasswordEnvironmentVariable] =
        password.empty() ? std::nullopt : std::optional<std::string>(password);
    if (!password.empty()) request.PasswordOnFd = password;
    if (request.Arguments.empty()) {
        error = "the decryption command is empty";
        return false;
    }
    const ChildSpawnResult child = SpawnChild(request);
    if (child.Pid < 0) {
        error = "cannot start \"" + request.Arguments[0] + "\": " + std::strerror(child.Error);
        return false;
    }
    int status = 0;
    // WNOHANG with a 20 ms sleep lets `stop` be checked while waiting; a result of 0 means still
    // running, and EINTR is retried.
    for (;;) {
        const pid_t reaped = ::waitpid(child.Pid, &status, WNOHANG);
        if (reaped == child.Pid) break;
        if (reaped < 0 && errno != EINTR) {
            error = std::string("lost the decryption program: ") + std::strerror(errno);
            return false;
        }
        if (stop && stop->load()) {
            SignalChildGroup(child.Pid, SIGTERM);
            // The child is reaped elsewhere, so a stop returns at once.
            ReapInBackground(child.Pid);
            error = "stopped";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A death by signal counts as 128 plus the signal, e.g. SIGKILL gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (maxSuccessExitCode < 0 || code > maxSuccessExitCode) {
        error = "the decryption program \"" + request.Arguments[0] + "\" failed (exit code " +
                std::to_string(code) + "); is the task's encryption password right?";
        return false;
    }
    struct stat st {};
    // A passing exit code alone is not enough: the output must exist as a regular file.
    if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the decryption program wrote nothing";
        return false;
    }
    return true;
}

}  // namespace qb
