/*
 * Keeps, for each task, the destination folder and volume identity of its last good run as a
 * two-line file in the state folder's destinations folder, named with TaskStateFileName. Reading
 * accepts only a file whose first two lines are both non-empty and returns empty fields otherwise.
 * Storing refuses values with a newline, writes a ".new" file beside the target and renames it
 * over the old one.
 */
#include "engine/run/RememberedDestination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/Utils.h"
#include "engine/run/TaskRunLock.h"

namespace qb {

namespace {

std::string FolderOfPlaces() {
    return StateDir() + "destinations/";
}

std::string FileOf(const std::string& taskId) {
    return FolderOfPlaces() + TaskStateFileName(taskId);
}

// Makes each prefix ending at a '/' with mode 0700, treating EEXIST as success; the path must end
// in '/' for its last folder to be made, e.g. "/s/destinations/" makes "/s" and then
// "/s/destinations".
bool MakePrivateFolders(const std::string& path) {
    for (std::size_t at = 1; at < path.size(); ++at) {
        if (path[at] != '/') continue;
        if (::mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

RememberedDestination ReadRememberedDestination(const std::string& taskId) {
    std::ifstream in(FileOf(taskId), std::ios::binary);
    RememberedDestination place;
    // Two lines: the folder and the identity. Anything else is not ours to trust.
    if (!in || !std::getline(in, place.folder) || !std::getline(in, place.identity) ||
        place.folder.empty() || place.identity.empty())
        return {};
    return place;
}

bool StoreRememberedDestination(const std::string& taskId, const RememberedDestination& place) {
    // A newline inside either value would shift the lines, and a later read would then return a
    // different folder or identity.
    if (place.folder.find('\n') != std::string::npos ||
        place.identity.find('\n') != std::string::npos)
        return false;
    if (!MakePrivateFolders(FolderOfPlaces())) return false;
    const std::string path = FileOf(taskId);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << place.folder << '\n' << place.identity << '\n';
        out.flush();
        // Checked after the flush so a failed write is seen here; the partial temporary is removed
        // and the old file stays as it was.
        if (!out) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // The temporary lies in the same folder, so the rename replaces the old file in one step and a
    // reader finds either the old content or the new.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qb
