/*
 * Checks a path against a root by prefix, then splits the rest at each "/" and tests every
 * component, so that nothing a storage acts on leaves the roots it was given.
 */
#include "engine/storage/StorageContainment.h"

namespace qb {

std::optional<std::string> ContainedRelative(std::string_view path, std::string_view root) {
    // For example, root "/dst/" and path "/dst/a/b.txt" pass here and give "a/b.txt". Path "/dst/"
    // fails here because it is no longer than the root.
    if ((!root.empty() && root.back() != '/') || path.size() > kMaxContainedPath ||
        path.size() <= root.size() || path.substr(0, root.size()) != root)
        return std::nullopt;
    // With an empty root, an absolute path would otherwise pass as relative. The path is known to
    // be non-empty here, so front() is valid.
    if (root.empty() && path.front() == '/') return std::nullopt;
    std::string_view rest = path.substr(root.size());
    if (rest.find('\0') != std::string_view::npos) return std::nullopt;
    // A folder keeps its one trailing slash; any other empty component is refused.
    std::string_view names = rest.back() == '/' ? rest.substr(0, rest.size() - 1) : rest;
    if (names.empty()) return std::nullopt;
    for (std::size_t start = 0;;) {
        const std::size_t slash = names.find('/', start);
        const std::string_view name = names.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameComponent)
            return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(rest);
}

bool ContainedBelowAny(std::string_view path, const std::vector<std::string>& roots) {
    for (const auto& root : roots)
        if (ContainedRelative(path, root)) return true;
    return false;
}

}  // namespace qb
