/*
 * Counts the files the filters include in every source, and their bytes, by listing each folder
 * with readdir and reading each entry's facts without following links. Subfolders found while
 * listing are gathered and walked only after the folder is closed, so one directory stream is open
 * at a time. The cancel flag is checked for each entry and each subfolder. Complete is set only
 * when the whole walk ended without a cancel.
 */
#include "engine/run/SourceCount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/task/TaskFilters.h"
#include "platform/FileAttributes.h"

namespace qb {

namespace {

struct Counter {
    const FilterPreviewRequest& request;
    CompiledFilters compiled;
    const std::atomic<bool>& cancel;
    SourceCount count;

    void Folder(const std::string& folder, bool subfolders) {
        DIR* dir = ::opendir(folder.c_str());
        // An unopenable folder simply adds nothing to the count.
        if (!dir) return;  // the run reports an unreadable folder itself
        std::vector<DirEntry> folders;
        while (const dirent* item = ::readdir(dir)) {
            if (cancel.load()) break;
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = name;
            // Entries whose facts cannot be read are left out of the count.
            if (!ReadFileFactsAt(::dirfd(dir), item->d_name, entry.facts)) continue;
            // Folders never count as files; they are kept for the second pass only when the source
            // includes subfolders.
            if (entry.IsFolder()) {
                if (subfolders) folders.push_back(std::move(entry));
                continue;
            }
            if (!compiled.IsIncluded(folder, entry, request.IndexFileName,
                                     request.SkipStampedCopies))
                continue;
            ++count.Files;
            // Zero or negative sizes add no bytes.
            if (entry.facts.size > 0) count.Bytes += std::uint64_t(entry.facts.size);
        }
        ::closedir(dir);
        for (const DirEntry& entry : folders) {
            if (cancel.load()) return;
            if (compiled.IsIncluded(folder, entry, request.IndexFileName,
                                    request.SkipStampedCopies))
                Folder(folder + entry.name + "/", true);
        }
    }
};

}  // namespace

SourceCount CountSources(const FilterPreviewRequest& request, const std::atomic<bool>& cancel) {
    // The filters are compiled once and serve every source and folder of this count.
    Counter counter{request, CompiledFilters(request.Filters), cancel, {}};
    for (const auto& [folder, subfolders] : request.Sources) {
        // A cancel returns the partial count with Complete still false.
        if (cancel.load()) return counter.count;
        counter.Folder(folder, subfolders);
    }
    counter.count.Complete = !cancel.load();
    return counter.count;
}

}  // namespace qb
