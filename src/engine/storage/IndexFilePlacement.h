#pragma once
// Puts a freshly written index file at its home (the destination root, or the first
// source folder of a synchronisation) without ever leaving a half-written index there.

#include <string>

namespace qb {

// Copies `written` into `folder` under the same file name: first to a hidden temporary
// name in `folder`, flushed to disk, then renamed over the old index file. Until the
// rename the previous index stays intact; a failure removes the temporary copy and
// leaves the old index as it was. `written` itself is left in place. False with errno in
// `error`.
bool InstallIndexFile(const std::string& written, const std::string& folder, int* error = nullptr);

}  // namespace qb
