/*
 * Keeps one local copy per stored path: the first request for a path fills a new file through the
 * caller's `download` function, and later requests get that same file back. The private folder is
 * made on first need, and the destructor removes it with every copy in it, ignoring any errors.
 */
#include "engine/restore/DownloadScratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace qb {

DownloadScratch::~DownloadScratch() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool DownloadScratch::CopyOf(
    const std::string& path, std::string& local, std::string& error,
    const std::function<bool(const std::string& target, std::string& error)>& download) {
    if (const auto known = copies_.find(path); known != copies_.end()) {
        local = known->second;
        return true;
    }
    // The folder is made on the first download, so a scratch that never downloads creates nothing
    // on disk.
    if (folder_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillbarrow-restore-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a private temporary folder";
            return false;
        }
        folder_ = pattern;
    }
    // Files are named by count: with two copies held, the next is "<folder>/2". A failed download
    // never enters `copies_`, so the next attempt reuses that name after the unlink below.
    local = folder_ + "/" + std::to_string(copies_.size());
    if (!download(local, error)) {
        ::unlink(local.c_str());
        return false;
    }
    copies_[path] = local;
    return true;
}

}  // namespace qb
