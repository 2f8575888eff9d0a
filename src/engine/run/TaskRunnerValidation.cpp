// The configuration checks a start makes before it lets a run begin.
#include "common/Format.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskRunner.h"
#include "model/task/Task.h"
#include "model/task/TaskVariables.h"

namespace qb {

namespace {

// A folder given relative to nothing would mean a different place for the desktop
// program, the command line and the daemon: only absolute folders are usable.
bool UsableFolder(const std::string& folder) {
    const std::string trimmed = Trim(ExcludeTrailingSlash(folder));
    return !trimmed.empty() && trimmed[0] == '/';
}

}  // namespace

std::string ValidateForRun(TTask& task) {
    std::string messages;
    auto add = [&messages](const std::string& message) {
        if (!messages.empty()) messages += "; ";
        messages += message;
    };

    if (task.SourceCount() == 0) {
        add(GetLangString("No source folder(s) defined!", "strBackupSourceEmpty"));
    } else {
        for (int i = 0; i < task.SourceCount(); ++i)
            if (!UsableFolder(task.SourcePath(i)))
                add(Format(GetLangString("Invalid source folder (%s)!", "strBackupSourceInvalid"),
                           {task.SourcePath(i)}));
    }

    if (task.CompressionActive() && !task.CompressSeparate) {
        const std::string archiveName = ExpandTaskVariables(task, task.CompressFilename);
        if (Trim(archiveName).empty())
            add(Format("Invalid archive file name \"%s\"!", {archiveName}));
    }

    if (task.DestType == dtLocal) {
        const std::string destination = task.DestinationFolder(-1);
        if (!UsableFolder(destination))
            add(Format(
                GetLangString("Invalid destination folder (%s)!", "strBackupDestinationInvalid"),
                {ExcludeTrailingSlash(destination)}));
        // Paths compare byte for byte (file names are case-sensitive here). Both end in
        // "/", so a prefix test means "the same folder or one below it" and "/data2/"
        // is not taken for a folder below "/data/".
        const std::string destinationFolder = IncludeTrailingSlash(destination);
        for (int i = 0; i < task.SourceCount(); ++i) {
            const std::string source = task.SourcePath(i);
            if (!source.empty() && destinationFolder.compare(0, source.size(), source) == 0)
                add(GetLangString("Destination folder can't be placed under Source folder path!",
                                  "strBackupDestinationUnderSource"));
        }
    }
    return messages;
}

}  // namespace qb
