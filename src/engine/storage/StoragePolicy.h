#pragma once
// Kept copies and obsolete files, decided once for every storage: earlier versions of
// overwritten files with their quota, obsolete files left, deleted, sent to the trash or
// kept as stamped copies with their quota, and folders emptied by a deletion removed up
// to, never including, the root of their side. Each storage supplies only the plain
// operations of its medium (StorageVolume); the lines, questions and decisions are the
// same whichever medium holds the files.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/Storage.h"
#include "engine/storage/StorageVolume.h"

namespace qb {

class StoragePolicy {
  public:
    StoragePolicy(TCustomStorage& storage, StorageVolume& volume);

    // Just before `file` is overwritten: renames it to a new stamped version name when
    // the task keeps versions.
    void SaveVersion(const std::string& file);
    // The full name for a new version of `file`, after the quota was enforced; empty
    // when the versions folder is unusable (the run is then stopped).
    std::string MakeVersionName(const std::string& file);

    // After the pass of `direction`: each entry of that index not seen in this run names
    // a file whose counterpart is gone; it is treated by the task's rule and dropped.
    void ProcessObsolete(TDirection direction);
    // One obsolete file, by the task's deletion kind.
    bool HandleObsolete(const std::string& file, TDirection direction);
    // The full name for an obsolete copy of `file`, whose side's root is `root`, after
    // the quota was enforced; empty when the archive folder is unusable (the run is then
    // stopped).
    std::string MakeObsoleteName(const std::string& file, const std::string& root);
    // Removes `folder` and each parent that is left empty, never a root of either side
    // nor anything outside them.
    bool RemoveEmptyFolders(const std::string& folder);

  private:
    // The root of either side that `path` lies below; empty when none.
    std::string RootOf(const std::string& path);
    // A stamped kept-copy name in `folder` that no file has yet.
    std::string NewStampedName(const std::string& folder, const std::string& file,
                               const std::string& word);
    // Deletes the oldest kept copies of `file` in `folder` until fewer than `keep` remain.
    void EnforceQuota(const std::string& folder, const std::string& file, const std::string& word,
                      std::int32_t keep, const std::string& overQuotaText);
    // Deletes a file, reporting and asking about a failure.
    bool DeleteReported(const std::string& path);

    TCustomStorage& storage_;
    StorageVolume& volume_;
};

}  // namespace qb
