#pragma once
// A quick count of what a run will take from its sources: the files the filters accept
// and their bytes, walked the way a run walks (links never followed, the index file and
// stamped copies left out). A foreground run shows its progress against it.

#include <atomic>
#include <cstdint>

#include "engine/run/FilterPreview.h"

namespace qb {

struct SourceCount {
    std::uint64_t Files = 0;
    std::uint64_t Bytes = 0;
    bool Complete = false;  // false when cancelled
};

// Any thread. Stops early, incomplete, when `cancel` becomes true.
SourceCount CountSources(const FilterPreviewRequest& request, const std::atomic<bool>& cancel);

}  // namespace qb
