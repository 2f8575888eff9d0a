// Encryption with an outside program.
#include "engine/process/ExternalEncryptor.h"

#include "common/Format.h"
#include "common/language.h"
#include "engine/process/ExternalCommandLine.h"
#include "engine/run/TaskThread.h"
#include "model/task/Task.h"
#include "platform/files/FileUtils.h"

namespace qb {

TExternalEncryptor::TExternalEncryptor(TTask& task, TaskRunServices& run)
    : TCustomExternalLauncher(run),
      commands_(ExternalEncryptors()->GetCommands(task.CryptType)),
      password_(task.CryptPassword) {}

bool TExternalEncryptor::EncryptFile(const std::string& input, const std::string& output) {
    const CommandText command =
        ExpandEncryptorCommand(commands_.Crypt, {input, output, password_}, MaxSuccessExitCode);
    const LaunchResult result = RunCommandLine(command, password_);
    // A stopped run returns false without logging anything. A success returns true.
    if (result.Success || result.Stopped) return result.Success;
    // Example: with MaxSuccessExitCode 0 and exit code 3, a warning is logged. A nonzero code at
    // or below the maximum cannot occur here, since it would have been a success, so the else
    // branch is a failed start, logged with its errno.
    if (result.ExitCode != 0 &&
        (MaxSuccessExitCode < 0 ||
         result.ExitCode > static_cast<std::uint32_t>(MaxSuccessExitCode))) {
        run_.LogEvent(llWarning,
                      Format(GetLangString("Command executed, but abnormal exit code returned: %d.",
                                           "strExternalLaunchAbnormalExitCode"),
                             {static_cast<std::int32_t>(result.ExitCode)}));
    } else {
        run_.LogEvent(
            llError,
            Format(GetLangString("Encryption error! (Description: %s; System error code: %d).",
                                 "strExternalEncryptError"),
                   {SystemErrorMessage(result.SystemErrorCode), result.SystemErrorCode}));
    }
    return false;
}

}  // namespace qb
