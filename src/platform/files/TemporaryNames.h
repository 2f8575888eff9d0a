#pragma once
// The names of the files a copy writes before it renames them into place, and of a
// run's private temporary folder. Both carry a fixed marker so that every scan can pass
// them by and a later run can tell its own leftovers (after a crash or kill -9) from a
// user's files: only a name of exactly this shape is ever taken for ours.
//
//   temporary file:   "." + name (at most 120 bytes of it) + ".qbpart-" + pid + "-" +
//                     counter + "-" + 8 lower-case hex digits
//   run folder:       "~Quillbarrow-" + 6 letters or digits (mkdtemp's template)

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qb {

// A fresh temporary name for a copy of the file `name` (a name, not a path), made by
// this process. Call again for another candidate when the name is taken.
std::string TemporaryNameFor(std::string_view name);

// Creates a new private file (0600) under a fresh temporary name for `name` in `folder`
// (ending in "/"), never over anything there; its descriptor, or -1 with errno set.
// `path` gets the file's full path.
int CreateTemporaryFile(const std::string& folder, std::string_view name, std::string& path);

// Whether `name` (a name, not a path) has exactly the shape TemporaryNameFor makes.
bool IsTemporaryName(std::string_view name);

// The process that made the temporary name `name`; 0 when `name` is not one.
pid_t TemporaryNameOwner(std::string_view name);

// A temporary name whose maker is gone: a leftover of a crashed or killed run. A maker
// that is alive, or whose state can't be told, keeps its file.
bool IsLeftoverTemporaryName(std::string_view name);

// Whether `name` has the exact shape of a run's temporary folder.
bool IsRunTempFolderName(std::string_view name);

// The mkdtemp template of a run's temporary folder in `base` (ending in "/").
std::string RunTempFolderTemplate(const std::string& base);

}  // namespace qb
