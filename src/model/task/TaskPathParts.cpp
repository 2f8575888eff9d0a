#include "model/task/TaskPathParts.h"

namespace qb {

std::string PathRoot(const std::string& path) {
    return !path.empty() && path.front() == '/' ? "/" : "";
}

std::string PathBelowRoot(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    return path.substr(path.find_first_not_of('/') == std::string::npos
                           ? path.size()
                           : path.find_first_not_of('/'));
}

std::string LastFolderName(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    std::size_t slash = path.rfind('/', end);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

}  // namespace qb
