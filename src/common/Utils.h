#pragma once
// Small system and string helpers shared by every layer.

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace qb {

// The read-only resources folder (Media/, *.lng) with a trailing "/": $QUILLBARROW_RESOURCES
// when set, else share/quillbarrow beside the program's own bin/ folder (an installed
// tree, wherever it lies), else the source tree's resources/ in a build tree, else the
// share/quillbarrow of the configured install prefix.
std::string ProgramFolder();
// Full path of the running program file (/proc/self/exe).
std::string ProgramFile();

// Command-line tokenizer: arguments after the first token; ParamStrOf(text, 0) is the
// running program's path. Tokens end at a character of code 32 or less; a double quote
// opens a part that runs to the next one (blanks included, the quotes dropped); an empty
// "" between tokens is skipped, and an empty token ends the arguments. So
// ParamStrOf("prog /RUNTASK=\"My Task\"", 1) is "/RUNTASK=My Task".
int ParamCountOf(const std::string& text);
std::string ParamStrOf(const std::string& text, int index);  // "" beyond the last

// The host name (uname), trimmed; the user name of the effective user (else $USER).
std::string ComputerName();
std::string UserName();

// 1234567 -> "1,234,567" with the locale's thousands separator; "-1" for negatives.
// In the C and POSIX locales, which have no separator, "," is used.
std::string FormatSize(std::int64_t n);
// 7 -> "0007", -7 -> "-0007", 12345 -> "12345".
std::string ZeroPad4(std::int64_t n);
// 1-based positions; 0 when absent or `sub` is empty. LastPos searches on after each
// whole occurrence (LastPos("aa", "aaa") = 1); NthPos searches on from the character
// after the previous occurrence, so occurrences may overlap (NthPos("aaa", "aa", 2) = 2).
int LastPos(const std::string& sub, const std::string& s);
int NthPos(const std::string& s, const std::string& sub, int n);
// The file-name part of `path` (after the last "/") without its last extension:
// "dir/a.tar.gz" -> "a.tar", "README" -> "README". A leading dot marks a hidden name and
// starts no extension: ".bashrc" -> ".bashrc", ".notes.txt" -> ".notes".
std::string NameWithoutExtension(const std::string& path);
// The extension NameWithoutExtension leaves out, with its dot: ".gz", "" for "README".
// NameWithoutExtension(p) + FileExtension(p) is always the file-name part of p.
std::string FileExtension(const std::string& path);
// "/home/a/" -> "home/a/": the path without its leading "/" (all of them: "//a" -> "a");
// a relative path has no root and gives "".
std::string PathWithoutRoot(const std::string& path);
// Ensures one trailing "/" (empty stays empty).
std::string IncludeTrailingSlash(const std::string& path);
// Without trailing "/"s; the root "/" stays "/" (an empty path would mean the current
// folder).
std::string ExcludeTrailingSlash(const std::string& path);

// Seconds since the epoch (UTC) to a local two-second date-time (UnixToDosDateTime);
// -1.0 outside 1980..2107.
TDateTime FileTimeToDateTime(std::int64_t unixSeconds, std::int64_t nanoseconds = 0);

// The version record, from the build.
struct VersionRecord {
    std::string FileDescription, FileVersion, CompanyName, LegalCopyright, LegalTrademark,
        ProductName, ProductVersion, Build;
};
const VersionRecord& Version();

// Directories honouring QUILLBARROW_HOME (state: logs, locks; temp: run folders).
// The XDG variables count only when they hold an absolute path (else ~/.config and
// ~/.local/state); a relative QUILLBARROW_HOME is taken from the current folder. The
// folders are not created here.
std::string ConfigDir();  // $QUILLBARROW_HOME or $XDG_CONFIG_HOME/quillbarrow, with "/"
std::string StateDir();   // $QUILLBARROW_HOME/state or $XDG_STATE_HOME/quillbarrow, with "/"
std::string TempDir();    // $QUILLBARROW_HOME/tmp or $TMPDIR or /tmp, with "/"

}  // namespace qb
