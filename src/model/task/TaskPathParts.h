#pragma once
// The parts of a local path that task paths and variables are built from. The "root"
// of an absolute path is its leading "/"; a relative path has none.

#include <string>

namespace qb {

// "/" for an absolute path, empty otherwise.
std::string PathRoot(const std::string& path);
// An absolute path without its leading "/" ("/home/ann/Mail/" -> "home/ann/Mail/");
// empty for a relative path, which has no place below another folder's root.
std::string PathBelowRoot(const std::string& path);
// The name of the last folder of a folder path ("/home/ann/Mail/" -> "Mail").
std::string LastFolderName(const std::string& path);

}  // namespace qb
