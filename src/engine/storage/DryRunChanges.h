#pragma once
// What a dry run against a server would have changed there. The dry run only reads the
// server; each change it decides on (a file stored, a file or folder taken away, a folder
// made) is remembered by the folder it happens in and laid over that folder's later
// listings, so that the later decisions meet the server as the run would have left it.
// Paths are the server's absolute paths; a folder path ends in "/".

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb {

class DryRunChanges {
  public:
    // Whether `folder` is one the dry run would have made (it is not on the server).
    bool Made(const std::string& folder) const;
    void NoteFolderMade(const std::string& folder);
    void NoteStored(const std::string& path, std::int64_t size);
    // A file or a folder (with or without its trailing "/") taken away.
    void NoteRemoved(const std::string& path);

    // Lays the changes made in `folder` over its listing: entries with Name, Size and
    // IsFolder, as the server listed them (nothing, for a folder it would have made).
    template <class Entry>
    void ApplyTo(const std::string& folder, std::vector<Entry>& listing) const {
        const auto found = folders_.find(folder);
        if (found == folders_.end()) return;
        const FolderChanges& changes = found->second;
        listing.erase(std::remove_if(listing.begin(), listing.end(),
                                     [&](const Entry& e) { return changes.Gone.count(e.Name); }),
                      listing.end());
        for (const auto& stored : changes.Stored) {
            const std::string& name = stored.first;
            auto entry = std::find_if(listing.begin(), listing.end(), [&](const Entry& e) {
                return !e.IsFolder && e.Name == name;
            });
            if (entry != listing.end()) {
                entry->Size = stored.second;
            } else {
                Entry added{};
                added.Name = name;
                added.Size = stored.second;
                listing.push_back(added);
            }
        }
        for (const std::string& name : changes.MadeFolders)
            if (std::none_of(listing.begin(), listing.end(),
                             [&](const Entry& e) { return e.IsFolder && e.Name == name; })) {
                Entry added{};
                added.Name = name;
                added.IsFolder = true;
                listing.push_back(added);
            }
    }

  private:
    struct FolderChanges {
        bool Made = false;                                     // not on the server
        std::unordered_map<std::string, std::int64_t> Stored;  // name -> size
        std::unordered_set<std::string> Gone;                  // files and folders
        std::unordered_set<std::string> MadeFolders;           // subfolder names
    };
    std::unordered_map<std::string, FolderChanges> folders_;
};

}  // namespace qb
