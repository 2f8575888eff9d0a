/*
 * Builds a filter preview request from a task, then walks the request's source folders with the
 * compiled filters, recording each file and folder it meets with whether it is taken and why. The
 * request is made on the interface thread; PreviewFilters then needs only the request and the
 * cancel flag. In each folder, files are listed before subfolders, both sorted by name, and only
 * taken subfolders are entered.
 */
#include "engine/run/FilterPreview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/task/TaskVariables.h"
#include "platform/FileAttributes.h"

namespace qb {

FilterPreviewRequest MakeFilterPreviewRequest(TTask& task, const TSourceFoldersList& sources,
                                              const TTaskFiltersList& filters) {
    FilterPreviewRequest request;
    for (const TSourceFolder& source : sources) {
        // A source made only of spaces and tabs is skipped; each other source is expanded and
        // given a trailing slash.
        if (source.Folder.find_first_not_of(" \t") == std::string::npos) continue;
        request.Sources.emplace_back(IncludeTrailingSlash(ExpandTaskVariables(task, source.Folder)),
                                     source.IncludeSubfolders);
    }
    request.Filters = filters;
    request.IndexFileName = task.IndexFileName();
    // Computed here from the task's keep and delete settings, so the walk never needs the task.
    request.SkipStampedCopies =
        task.VersionsKeepType == vkSameFolder || task.VersionsKeepType == vkArcFolder ||
        task.DeleteKind == adkMoveSameFolder || task.DeleteKind == adkMoveArcFolder;
    return request;
}

namespace {

// Holds references to the request and the cancel flag, so it must not outlive the PreviewFilters
// call that builds it.
struct Walk {
    const FilterPreviewRequest& request;
    CompiledFilters compiled;
    const std::atomic<bool>& cancel;
    std::size_t limit;
    FilterPreviewResult result;

    // Both flags stay set once set, and this check runs before each entry is added, so the result
    // never holds more than `limit` entries.
    bool Stopped() {
        if (cancel.load()) result.Cancelled = true;
        if (result.Entries.size() >= limit) result.Truncated = true;
        return result.Cancelled || result.Truncated;
    }

    // Reasons are tried in order. First the index file; then a dropped entry that would be
    // included with stamped-copy skipping off, since that skip decided it; then the first enabled
    // matching rule, numbered from 1; then the default.
    std::string Reason(const std::string& folder, const DirEntry& entry, bool taken) const {
        if (entry.name == request.IndexFileName)
            return GetLangString("the task's own index file", "strFilterPreviewIndexFile");
        if (!taken && request.SkipStampedCopies &&
            compiled.IsIncluded(folder, entry, request.IndexFileName, false))
            return GetLangString("a kept version or obsolete copy", "strFilterPreviewStampedCopy");
        const TTaskFiltersList& rules = request.Filters;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (!rules[i].Enabled || !FilterMatches(rules[i], folder, entry)) continue;
            return Format(GetLangString("rule %d: %s", "strFilterPreviewRule"),
                          {static_cast<int>(i + 1), FilterDescription(rules[i])});
        }
        return entry.IsFolder()
                   ? GetLangString("no rule excludes the folder", "strFilterPreviewFolderDefault")
                   : GetLangString("no include rule matches", "strFilterPreviewFileDefault");
    }

    void Add(const std::string& folder, const DirEntry& entry, bool taken) {
        FilterPreviewEntry e;
        e.Folder = entry.IsFolder();
        e.Path = folder + entry.name + (e.Folder ? "/" : "");
        e.Taken = taken;
        e.Reason = Reason(folder, entry, taken);
        result.Entries.push_back(std::move(e));
    }

    void Folder(const std::string& folder, bool subfolders) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            result.Problems.push_back(folder + ": " + std::strerror(errno));
            return;
        }
        std::vector<DirEntry> files, folders;
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = name;
            // An entry whose facts cannot be read is skipped without a problem being recorded.
            if (!ReadFileFactsAt(::dirfd(dir), item->d_name, entry.facts)) continue;
            (entry.IsFolder() ? folders : files).push_back(std::move(entry));
        }
        ::closedir(dir);
        // Plain string order: names sort byte by byte, so capitals come before lower case.
        auto byName = [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; };
        std::sort(files.begin(), files.end(), byName);
        std::sort(folders.begin(), folders.end(), byName);
        for (const DirEntry& entry : files) {
            if (Stopped()) return;
            Add(folder, entry,
                compiled.IsIncluded(folder, entry, request.IndexFileName,
                                    request.SkipStampedCopies));
        }
        if (!subfolders) return;
        for (const DirEntry& entry : folders) {
            if (Stopped()) return;
            const bool taken = compiled.IsIncluded(folder, entry, request.IndexFileName,
                                                   request.SkipStampedCopies);
            Add(folder, entry, taken);
            // Only taken folders are entered, and every deeper level includes its subfolders.
            if (taken) Folder(folder + entry.name + "/", true);
        }
    }
};

}  // namespace

FilterPreviewResult PreviewFilters(const FilterPreviewRequest& request,
                                   const std::atomic<bool>& cancel, std::size_t limit) {
    // The filters are compiled once for the whole walk, and the result starts empty.
    Walk walk{request, CompiledFilters(request.Filters), cancel, limit, {}};
    for (const auto& [folder, subfolders] : request.Sources) {
        if (walk.Stopped()) break;
        walk.Folder(folder, subfolders);
    }
    return std::move(walk.result);
}

}  // namespace qb
