/*
 * Restores one stored file state into a fresh private temporary folder by running the ordinary
 * restore over a one-file plan, so the copy is written exactly as a restore would write it. On
 * failure the folder is removed and `copy` is reset, so the caller has nothing to clean up.
 */
#include "engine/restore/ViewingCopy.h"

#include <stdlib.h>

#include <filesystem>

#include "common/Utils.h"
#include "engine/restore/RestoreJob.h"

namespace qb {

bool MakeViewingCopy(DestinationReader& reader, const FileState& state, const std::string& name,
                     const RestoreLayout& layout, const std::atomic<bool>* stop, ViewingCopy& copy,
                     std::string& error) {
    // A name from the destination is a bare name here: nothing may lead out of the folder.
    std::string bare = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // Example: "docs/a.txt" gives "a.txt"; "docs/" gives an empty name, which, like "." or "..",
    // becomes "file".
    if (bare.empty() || bare == "." || bare == "..") bare = "file";

    std::error_code made;
    std::filesystem::create_directories(TempDir(), made);
    std::string pattern = TempDir() + "quillbarrow-view-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, so
    // `pattern` then holds the real folder path.
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a private temporary folder in \"" + TempDir() + "\"";
        return false;
    }
    copy.Folder = pattern + "/";
    copy.Path = copy.Folder + bare;

    RestorePlan plan;
    PlannedFile file;
    file.Path = bare;
    file.State = state;
    file.Target = copy.Path;
    plan.Files.push_back(file);
    plan.BytesToWrite = std::uint64_t(state.Size > 0 ? state.Size : 0);
    RestoreRequest request;
    request.ZipPassword = layout.ZipPassword;
    request.DecryptCommand = layout.DecryptCommand;
    request.CryptPassword = layout.CryptPassword;
    RestoreEvents events;
    events.Stop = stop;
    // Keeps only the first error line the restore reports, so later lines cannot overwrite the
    // more specific cause.
    events.Line = [&error](RestoreLineKind kind, const std::string& text) {
        if (kind == RestoreLineKind::Error && error.empty()) error = text;
    };
    const RestoreSummary summary = ExecuteRestore(plan, reader, request, events);
    // Success means the single planned file was written. In any other case a generic reason is
    // used when no error line came.
    if (summary.Written == 1) return true;
    if (error.empty()) error = summary.Stopped ? "stopped" : "the file could not be read";
    std::filesystem::remove_all(copy.Folder, made);
    copy = ViewingCopy();
    return false;
}

}  // namespace qb
