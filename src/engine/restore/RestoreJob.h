#pragma once
// Bringing stored states back: a plan of what would be written where (the dry run shows
// it and writes nothing), then the restore itself. Every file is written under a
// temporary name in its target folder, given its time and mode, and renamed into place
// only when complete, so a stop or a failure never leaves a partial file. A file that is
// overwritten is first kept beside itself as a stamped version.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/RestoreCatalogue.h"

namespace qb {

enum class OverwriteRule { Never, Older, Always };

struct RestoreRequest {
    // Paths relative to the destination root, files or folders; empty: everything.
    std::vector<std::string> Paths;
    // None: the tree as it is now, and a file gone from it when it is named in Paths.
    std::optional<TDateTime> AsOf;
    // Where a file of the given relative path goes (a full path).
    std::function<std::string(const std::string&)> TargetOf;
    OverwriteRule Overwrite = OverwriteRule::Never;
    std::string ZipPassword;
    // For files stored by an outside encryptor: its definition's Decrypt command (empty
    // when it has none) and the task's password.
    std::string DecryptCommand;
    std::string CryptPassword;
};

enum class PlannedAction { Write, Overwrite, Unchanged, KeepNewer, Refused };

struct PlannedFile {
    std::string Path;  // relative to the destination root
    FileState State;
    std::string Target;
    PlannedAction Action = PlannedAction::Write;
    std::string Reason;  // why a file is refused
};

struct RestorePlan {
    std::vector<PlannedFile> Files;
    std::vector<std::string> Unmatched;  // requested paths with no state at the moment
    std::vector<std::string> Conflicts;  // targets that exist and may not be overwritten
    std::uint64_t BytesToWrite = 0;
};

RestorePlan PlanRestore(const RestoreCatalogue& catalogue, const RestoreRequest& request);

// Levels of the lines a restore reports, as the run's log has them.
enum class RestoreLineKind { Information, FileOperation, Warning, Error };

struct RestoreEvents {
    std::function<void(RestoreLineKind, const std::string&)> Line;
    std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
    const std::atomic<bool>* Stop = nullptr;
};

struct RestoreSummary {
    int Written = 0;
    int Unchanged = 0;
    int Skipped = 0;
    int Errors = 0;
    std::uint64_t Bytes = 0;
    bool Stopped = false;
    bool Refused = false;  // nothing was written: conflicts or an archive that does not open
};

// Carries out `plan`. Refuses before writing anything when the plan has conflicts or a
// ZIP archive does not open with the password.
RestoreSummary ExecuteRestore(const RestorePlan& plan, DestinationReader& reader,
                              const RestoreRequest& request, const RestoreEvents& events);

// Checks before anything is written: every archive the plan reads opens with the
// password. The problems, one line each; empty when none.
std::vector<std::string> CheckArchives(const RestorePlan& plan, DestinationReader& reader,
                                       const RestoreRequest& request);

}  // namespace qb
