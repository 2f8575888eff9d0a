#pragma once
// The source folders of a task: where a run reads its files from. Each folder is stored
// in its own numbered subkey below the task's "Source\SourceFolders" key.

#include <string>
#include <vector>

namespace qb {

class TSourceFolder {
  public:
    // The folder as the user entered it; may hold task variables.
    std::string Folder;
    // The expanded folder with a trailing "/": filled by the task on first use, emptied
    // before each run so that date variables are expanded afresh. Never stored.
    std::string ExpandedFolder;
    bool IncludeSubfolders = true;

    // Writes "Folder" and "IncludeSubfolders" into `key` (a full key path such as
    // "\Software\...\Tasks\<ID>\Source\SourceFolders\1"), creating it when needed.
    void SaveToRegistry(const std::string& key) const;
    // Reads both values from `key` without creating it; missing values give an empty
    // folder and subfolders included. The expansion cache is emptied.
    void LoadFromRegistry(const std::string& key);

    // The stored fields only (the expansion cache is not part of the definition).
    bool operator==(const TSourceFolder& other) const {
        return Folder == other.Folder && IncludeSubfolders == other.IncludeSubfolders;
    }
};

// The sources of a task in their order; the first one has a special role in path
// mapping and in the task's list text.
class TSourceFoldersList : public std::vector<TSourceFolder> {
  public:
    using std::vector<TSourceFolder>::vector;

    // True when at least one item's Folder is not blank.
    bool HasFolder() const;
    void ClearExpansionCache();
};

// The list as a whole at `listKey` (the task key + "\Source\SourceFolders"): every old
// subkey is deleted, then item i is written to the subkey named i+1.
void SaveSourceFoldersList(const TSourceFoldersList& list, const std::string& listKey);
// Replaces `list` by the items stored at `listKey`, in the numeric order of their subkey
// names ("2" before "10"); subkeys whose names are not numbers are ignored.
void LoadSourceFoldersList(TSourceFoldersList& list, const std::string& listKey);

// The names of the numbered subkeys of `listKey` ("1", "2", ... "10") in ascending
// numeric order; names that are not decimal numbers are left out. Every numbered list
// of a task reads its items in this order.
std::vector<std::string> NumberedSubkeys(const std::string& listKey);

}  // namespace qb
