// Compression with an outside archiver.
#include "engine/process/ExternalCompressor.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/Format.h"
#include "common/language.h"
#include "engine/process/ExternalCommandLine.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "platform/files/FileUtils.h"

namespace qb {

// The level switch is derived from `commands_`, so `commands_` must stay declared before
// `levelSwitch_`; members are initialised in declaration order, not in the order of this list.
TExternalCompressor::TExternalCompressor(TTask& task, TaskRunServices& run)
    : TCustomExternalLauncher(run),
      task_(task),
      commands_(ExternalCompressors()->GetCommands(task.CompressType)),
      levelSwitch_(LevelSwitchOf(commands_, task.CompressLevel)),
      password_(task.CompressPassword) {}

bool TExternalCompressor::RunExpanded(const std::string& templateText,
                                      std::optional<std::size_t> fileIndex, LaunchResult& result) {
    // The values come from the fields that CompressFile or CompressFiles set just before.
    // `fileIndex` picks the one entry a per-file template names; a template run once gets 0.
    CompressorCommandValues values;
    values.ArchiveFile = archiveFile_;
    values.TempFolder = run_.TempFolder();
    values.Password = password_;
    values.LevelSwitch = levelSwitch_;
    values.Files = files_;
    values.FileIndex = fileIndex;
    CompressorCommand command;
    std::string error;
    const bool expanded =
        ExpandCompressorCommand(templateText, values, MaxSuccessExitCode, command, error);
    if (expanded) {
        result = RunCommandLine(command.Command, password_);
        // The second command runs only after the first succeeds, so `result` holds the outcome of
        // the last command that actually ran.
        if (result.Success && command.Second) result = RunCommandLine(*command.Second, password_);
    }
    // The list file is removed on every path, even when expansion failed after the list was
    // written, so it never outlives this call.
    if (!command.ListFile.empty()) {
        ::chmod(command.ListFile.c_str(), 0600);
        ::unlink(command.ListFile.c_str());
    }
    // The expansion error is logged here. `failureLogged_` stops ReportFailure from adding a
    // second, misleading line built from an empty `result`.
    if (!expanded) {
        run_.LogEvent(llError, error);
        failureLogged_ = true;
        return false;
    }
    return result.Success;
}

bool TExternalCompressor::RunTemplate(const std::string& templateText, LaunchResult& result) {
    const CommandText probe(templateText);
    // Example: "a %%A %%F" runs once per file, while "a %%A %%F %%L" runs once, because the list
    // file already carries every file.
    const bool perFile = probe.FindPlaceholder("%%F") != std::string::npos &&
                         probe.FindPlaceholder("%%L") == std::string::npos;
    if (!perFile) return RunExpanded(templateText, 0, result);
    // A template that names one file at a time would leave every file but the first out
    // of the archive: it runs once per file, each run adding to the archive.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // A stop is checked only between files and ends the loop with false. The program that is
        // running still finishes its own file.
        if (run_.IsStopRequested()) return false;
        if (!RunExpanded(templateText, i, result)) return false;
    }
    return result.Success;
}

void TExternalCompressor::ReportFailure(const LaunchResult& result, const std::string& errorLine) {
    // A stopped run says so itself; a list that could not be written was reported.
    if (result.Stopped || failureLogged_) return;
    // Example: with MaxSuccessExitCode 1, exit code 2 gives this warning; a negative maximum makes
    // every nonzero code abnormal. Exit code 0 on a failure means the start itself failed, which
    // leads to the error line.
    if (result.ExitCode != 0 &&
        (MaxSuccessExitCode < 0 ||
         result.ExitCode > static_cast<std::uint32_t>(MaxSuccessExitCode))) {
        run_.LogEvent(llWarning,
                      Format(GetLangString("Command executed, but abnormal exit code returned: %d.",
                                           "strExternalLaunchAbnormalExitCode"),
                             {static_cast<std::int32_t>(result.ExitCode)}));
        return;
    }
    run_.LogEvent(llError, errorLine);
}

bool TExternalCompressor::CompressFile(const std::string& source, const std::string& archive) {
    files_ = {source};
    archiveFile_ = archive;
    // The flag is reset on each call, so an expansion error logged by an earlier call does not
    // silence this call's report.
    failureLogged_ = false;
    LaunchResult result;
    if (RunTemplate(commands_.AddFiles, result)) return true;
    ReportFailure(
        result,
        Format(GetLangString(
                   "Error compressing file \"%s\"! (Description: %s; System error code: %d).",
                   "strExternalCompressFileError"),
               {source, SystemErrorMessage(result.SystemErrorCode), result.SystemErrorCode}));
    return false;
}

bool TExternalCompressor::CompressFiles(const TFilesList& files, const std::string& archive) {
    files_.assign(files.begin(), files.end());
    archiveFile_ = archive;
    failureLogged_ = false;
    LaunchResult result;
    run_.SetProgress(GetLangString("Compressing", "strBackupProgressCompressing"), 0);
    // An empty list never runs the template. It is reported as the error line with SystemErrorCode
    // -1.
    if (!files_.empty() && RunTemplate(commands_.AddFilesAndFolders, result)) return true;
    ReportFailure(
        result,
        Format(GetLangString("Error compressing files! (Description: %s; System error code: %d).",
                             "strExternalCompressFilesError"),
               {SystemErrorMessage(result.SystemErrorCode), result.SystemErrorCode}));
    return false;
}

}  // namespace qb
