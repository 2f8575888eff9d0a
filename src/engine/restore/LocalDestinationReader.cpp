// Reading a local destination folder.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/restore/DestinationReader.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

// Reads the folder in place: the listed files are already local, so no copy is ever made.
class LocalDestinationReader final : public DestinationReader {
  public:
    bool FolderExists(const std::string& folder) override {
        struct stat st {};
        // stat follows links, so a link to a folder counts as a folder here.
        return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        entries.clear();
        // closedir runs on every exit, the early return and the end of the loop alike.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) {
            error = "cannot read the folder \"" + folder + "\": " + std::strerror(errno);
            return false;
        }
        while (const dirent* item = ::readdir(dir.get())) {
            const std::string name = item->d_name;
            // A partial copy of a run is no state of the file.
            if (name == "." || name == ".." || IsTemporaryName(name)) continue;
            struct stat st {};
            // Joins without a separator, so `folder` must end in '/'. lstat does not follow links,
            // so a link is neither folder nor regular file and is skipped below; an entry removed
            // since readdir is skipped too.
            if (::lstat((folder + name).c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
            StoredEntry entry;
            entry.Name = name;
            entry.Folder = S_ISDIR(st.st_mode);
            entry.Size = st.st_size;
            entry.Modified = UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
            entry.Mode = st.st_mode & 07777;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    // Never fails: the path itself serves as the local copy.
    bool LocalCopyOf(const std::string& path, std::string& local, std::string&) override {
        local = path;
        return true;
    }

    bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes, std::string& local,
                            std::string& error) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = "cannot read \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        // Only the size from stat is checked, e.g. a 300 MB file against a 256 MB bound fails;
        // nothing is read.
        if (st.st_size > maxBytes) {
            error = "\"" + path + "\" holds " + std::to_string(st.st_size) +
                    " bytes, more than the " + std::to_string(maxBytes) + " read here";
            return false;
        }
        local = path;
        return true;
    }
};

}  // namespace

std::unique_ptr<DestinationReader> MakeLocalDestinationReader() {
    return std::make_unique<LocalDestinationReader>();
}

}  // namespace qb
