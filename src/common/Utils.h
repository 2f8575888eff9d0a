#pragma once
// Small system and string helpers shared by every layer.

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace qb {

// The read-only resources folder (Media/, *.lng) with a trailing "/": $QUILLBARROW_RESOURCES
// when set, else the source tree's resources/ in a build tree, else share/quillbarrow.
std::string ProgramFolder();
// Full path of the running program file (/proc/self/exe).
std::string ProgramFile();

// Command-line tokenizer: arguments after the first token; ParamStrOf(text, 0) is the
// running program's path.
int ParamCountOf(const std::string& text);
std::string ParamStrOf(const std::string& text, int index);

std::string ComputerName();
std::string UserName();

// 1234567 -> "1,234,567" with the locale's thousands separator; "-1" for negatives.
std::string FormatSize(std::int64_t n);
std::string ZeroPad4(std::int64_t n);
// 1-based positions; 0 when absent.
int LastPos(const std::string& sub, const std::string& s);
int NthPos(const std::string& s, const std::string& sub, int n);
// "dir/name.ext" -> "dir/name"; a leading dot of a hidden name is not an extension.
std::string NameWithoutExtension(const std::string& path);
// "/home/a/" -> "home/a/": the path without its leading "/".
std::string PathWithoutRoot(const std::string& path);
// Ensures one trailing "/" (empty stays empty).
std::string IncludeTrailingSlash(const std::string& path);
std::string ExcludeTrailingSlash(const std::string& path);

// Seconds since the epoch (UTC) to a local two-second date-time; -1.0 outside 1980..2107.
TDateTime FileTimeToDateTime(std::int64_t unixSeconds, std::int64_t nanoseconds = 0);

// The version record, from the build.
struct VersionRecord {
    std::string FileDescription, FileVersion, CompanyName, LegalCopyright, LegalTrademark,
        ProductName, ProductVersion, Build;
};
const VersionRecord& Version();

// Directories honouring QUILLBARROW_HOME (state: logs, locks; temp: run folders).
std::string ConfigDir();  // $QUILLBARROW_HOME or $XDG_CONFIG_HOME/quillbarrow, with "/"
std::string StateDir();   // $QUILLBARROW_HOME/state or $XDG_STATE_HOME/quillbarrow, with "/"

}  // namespace qb
