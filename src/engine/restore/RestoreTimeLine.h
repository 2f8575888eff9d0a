#pragma once
// The time line of a destination: the moments its tree changed (the stamps of kept
// copies), newest first, and the tree as it was at one of them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/restore/RestoreCatalogue.h"

namespace qb {

struct TimeLineMoment {
    TDateTime Change = 0;  // when a run replaced or removed files
    TDateTime AsOf = 0;    // the moment just before it: the tree the earlier runs left
};

// Newest first.
std::vector<TimeLineMoment> TimeLineOf(const RestoreCatalogue& catalogue);

using TreeFile = std::pair<std::string, const FileState*>;

// The files of the tree as of `asOf`, by path; without a moment, the tree as it is now
// (the current copies). The states point into `catalogue`.
std::vector<TreeFile> TreeAsOf(const RestoreCatalogue& catalogue,
                               const std::optional<TDateTime>& asOf);

}  // namespace qb
