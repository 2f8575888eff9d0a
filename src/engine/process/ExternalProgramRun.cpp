// The programs before and after a task's work.
#include "engine/process/ExternalProgramRun.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "common/Format.h"
#include "common/language.h"
#include "engine/process/ExternalLauncher.h"
#include "engine/run/TaskThread.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// The launcher of one program before or after; it adds nothing to the base, and its
// highest successful exit code stays 0.
class TExternalProgramRun : public TCustomExternalLauncher {
  public:
    using TCustomExternalLauncher::TCustomExternalLauncher;
};

// HOME counts only when it holds an absolute path, so an unset, empty or relative value falls
// through to the password database entry. "/" is the last resort.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

ProgramRunResult RunExternalProgram(TaskRunServices& run, const std::string& line, bool wait) {
    run.LogEvent(llInformation,
                 Format("Command executed (%s)!", {MaskTaskPasswords(run.Task(), line)}));
    if (wait) run.LogEvent(llInformation, "Waiting for execution finish...");
    const std::string folder = run.TempFolder().empty() ? HomeFolder() : run.TempFolder();
    TExternalProgramRun launcher(run);
    // CommandText(line) marks every character as template text, so blanks and quotes in the typed
    // line split and group arguments. `wait` is also the capture flag, so a program that is not
    // waited for is neither watched nor ended with the run.
    const LaunchResult launched = launcher.LaunchProgram(folder, CommandText(line), wait);
    if (launched.Stopped)
        run.LogEvent(
            llInformation,
            GetLangString("The run was stopped while waiting; the program goes on running.",
                          "strExternalProgramLeftRunning"));
    if (wait) run.LogEvent(llInformation, "...external program execution done!");
    // Only these three fields are passed on. A stop is not among them; it is reported through the
    // log line above.
    ProgramRunResult result;
    result.Success = launched.Success;
    result.ExitCode = launched.ExitCode;
    result.SystemErrorCode = launched.SystemErrorCode;
    return result;
}

}  // namespace qb
