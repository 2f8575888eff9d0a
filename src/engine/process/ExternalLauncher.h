#pragma once
// The base of everything a run starts as an outside program: archivers, encryptors and
// the programs before and after the work. LaunchProgram starts a command without a
// shell and, when asked to, waits for it while copying each line of its standard output
// into the run's log (level 9, "program: line"). A stop request ends the wait at once
// and leaves the program running; while the run is suspended the program is stopped
// with it (SIGSTOP/SIGCONT to its process group).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "engine/process/ExternalCommandText.h"

namespace qb {

class TaskRunServices;
class TTask;

struct LaunchResult {
    bool Success = false;
    std::uint32_t ExitCode = 0;         // 0 until known; 128 + signal for a killed program
    std::int32_t SystemErrorCode = -1;  // errno of a failed start; -1 when none
    bool Stopped = false;               // the run was stopped while waiting
};

class TCustomExternalLauncher {
  public:
    explicit TCustomExternalLauncher(TaskRunServices& run);
    virtual ~TCustomExternalLauncher() = default;
    TCustomExternalLauncher(const TCustomExternalLauncher&) = delete;
    TCustomExternalLauncher& operator=(const TCustomExternalLauncher&) = delete;

    // The highest exit code that counts as success; set by a "%%E" token.
    std::int32_t MaxSuccessExitCode = 0;

    // Starts `command` in `folder` (empty: our own current folder). Without `capture`
    // the start itself is the success and the program is never waited for; with it, the
    // program is waited for and succeeds with an exit code up to MaxSuccessExitCode.
    LaunchResult LaunchProgram(const std::string& folder, const CommandText& command, bool capture);

  protected:
    // Logs "Command executed (%s)!" with every occurrence of `password` masked, then
    // starts the command in the run's temporary folder and waits for it. The password
    // also goes into the child's QUILLBARROW_PASSWORD (removed when it is empty) and onto
    // its descriptor 3, where definitions read it instead of from their command line.
    LaunchResult RunCommandLine(const CommandText& command, const std::string& password);

    TaskRunServices& run_;

  private:
    std::map<std::string, std::optional<std::string>> environment_;
    std::optional<std::string> passwordOnFd_;
};

// `text` with the task's passwords masked (archive, encryption, log-on, FTP, proxy,
// mail server): whatever a user typed into a command line, the log never shows them.
std::string MaskTaskPasswords(const TTask& task, const std::string& text);

}  // namespace qb
