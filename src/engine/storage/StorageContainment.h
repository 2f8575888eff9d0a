#pragma once
// The one rule that keeps a run inside its own folders: every path a storage writes,
// renames or deletes must lie strictly below one of the roots it was given, and every
// component after that root must be a plain name. Index files lie in the destination,
// where another user, a shared disk or damage may have written them, so their entries
// are held to this rule before anything acts on them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The longest file-name component and the longest path the rule lets through; a longer
// one could not name a file on Linux anyway.
inline constexpr std::size_t kMaxNameComponent = 255;
inline constexpr std::size_t kMaxContainedPath = 4095;

// The part of `path` below `root` (which ends in "/"): non-empty, every component
// non-empty, not "." or "..", without a NUL byte and no longer than a file name may be.
// A trailing "/" (a folder) is allowed. Nothing when `path` breaks the rule, including a
// path that names the root itself. An empty `root` takes a relative path by the same
// rule.
std::optional<std::string> ContainedRelative(std::string_view path, std::string_view root);
// Whether `path` obeys the rule for at least one of `roots`.
bool ContainedBelowAny(std::string_view path, const std::vector<std::string>& roots);

}  // namespace qb
