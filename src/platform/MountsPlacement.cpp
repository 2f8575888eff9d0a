// Where a path lies among the mounted volumes, for the guards of a run: which volume a
// destination is on, and whether making a missing folder would land on the bare folder
// a disk is normally mounted on.
#include <sys/stat.h>

#include "platform/Mounts.h"

namespace qb {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `path` is `folder` or lies below it, compared by whole components.
bool AtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

std::string VolumeIdentityOfPath(const std::string& path) {
    const std::vector<MountEntry> table = ReadMountTable();
    const MountEntry* mount = FindMountOfPath(table, path);
    if (!mount) return {};
    const VolumeIdentity identity = ReadVolumeIdentity(*mount);
    if (!identity.uuid.empty()) return "UUID=" + identity.uuid;
    return mount->fsType + " " + mount->source + " on " + mount->mountPoint;
}

const std::vector<std::string>& MountPointFolders() {
    static const std::vector<std::string> folders = {"/media", "/mnt", "/run/media"};
    return folders;
}

std::string MissingFolderOnMountPointFolder(const std::string& folder,
                                            const std::vector<std::string>& mountPointFolders) {
    std::string existing = WithoutTrailingSlashes(folder);
    if (existing.empty() || existing[0] != '/' || IsFolder(existing)) return {};
    // The nearest folder that exists: the first missing one would be made in it.
    while (existing != "/" && !IsFolder(existing)) {
        const auto slash = existing.rfind('/');
        existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
    }
    const std::vector<MountEntry> table = ReadMountTable();
    const MountEntry* holding = FindMountOfPath(table, existing);
    for (const std::string& base : mountPointFolders) {
        const std::string mountFolder = WithoutTrailingSlashes(base);
        if (!AtOrBelow(existing, mountFolder)) continue;
        // Below a volume mounted in there (/media/anna/STICK), new folders are the
        // volume's own; on the mount-point folder's file system they are not.
        const MountEntry* ofBase = FindMountOfPath(table, mountFolder);
        if (holding && ofBase && holding->id == ofBase->id) return existing;
    }
    return {};
}

}  // namespace qb
