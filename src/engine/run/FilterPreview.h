#pragma once
// What a task's filters would take from its sources: every entry below the source
// folders, whether a run would take it, and why. The editor shows it before the user
// commits the filters; it reads the tree the way a run does (links never followed,
// the task's index file and stamped copies left out) but copies nothing.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "model/task/Task.h"

namespace qb {

// Everything the walk needs, taken from the task on the user-interface thread so that
// the walk itself may run on any thread.
struct FilterPreviewRequest {
    std::vector<std::pair<std::string, bool>> Sources;  // expanded folder "/"-ended, subfolders
    TTaskFiltersList Filters;
    std::string IndexFileName;
    bool SkipStampedCopies = false;
};

// The request for `task` with the sources and filters being edited (which need not be
// the task's own yet).
FilterPreviewRequest MakeFilterPreviewRequest(TTask& task, const TSourceFoldersList& sources,
                                              const TTaskFiltersList& filters);

struct FilterPreviewEntry {
    std::string Path;  // full path; a folder ends in "/"
    bool Folder = false;
    bool Taken = false;
    // Why: the deciding rule's number (1 = top of the list) and description, or the
    // default for entries no rule matches.
    std::string Reason;
};

struct FilterPreviewResult {
    std::vector<FilterPreviewEntry> Entries;
    std::vector<std::string> Problems;  // folders that could not be read, with the reason
    bool Cancelled = false;
    bool Truncated = false;  // stopped at the entry limit
};

// Walks the sources depth-first. Stops early when `cancel` becomes true or after
// `limit` entries. A folder the filters drop is listed but not entered, as in a run.
FilterPreviewResult PreviewFilters(const FilterPreviewRequest& request,
                                   const std::atomic<bool>& cancel, std::size_t limit = 100000);

}  // namespace qb
