#pragma once
// The compressor of a run that drives an outside archiver: the definition named by the
// task's "CompressType", copied when the run starts, so that an edit of the definition
// never changes a run in progress.

#include <string>
#include <vector>

#include "engine/process/ExternalLauncher.h"
#include "engine/run/TaskThreadRunParts.h"
#include "model/settings/SettingsCompressors.h"

namespace qb {

class TExternalCompressor : public TCustomCompressor, public TCustomExternalLauncher {
  public:
    TExternalCompressor(TTask& task, TaskRunServices& run);

    // One file into its own archive ("AddFiles").
    bool CompressFile(const std::string& source, const std::string& archive) override;
    // The run's files into one archive ("AddFilesAndFolders").
    bool CompressFiles(const TFilesList& files, const std::string& archive) override;

    const TExternalCompressorCommands& Commands() const { return commands_; }

  private:
    // Runs the template for Files: once, or once per entry when the template names a
    // single file ("%%F") and no list file; the result is that of the last command run.
    bool RunTemplate(const std::string& templateText, LaunchResult& result);
    bool RunExpanded(const std::string& templateText, std::optional<std::size_t> fileIndex,
                     LaunchResult& result);
    // The failure line: an abnormal exit code is a warning, anything else an error.
    void ReportFailure(const LaunchResult& result, const std::string& errorLine);

    TTask& task_;
    TExternalCompressorCommands commands_;
    std::string levelSwitch_;
    std::string password_;
    std::vector<std::string> files_;
    std::string archiveFile_;
    bool failureLogged_ = false;
};

}  // namespace qb
