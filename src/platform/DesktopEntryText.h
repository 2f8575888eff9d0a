#pragma once
// The text of freedesktop desktop entries (.desktop launchers): the quoting of an Exec
// command line and the escapes of string values, so that a desktop starts exactly the
// program and arguments we mean, whatever characters they hold.

#include <string>
#include <vector>

namespace qb {

// One argument of an Exec line, always quoted: inside the quotes the double quote,
// backtick, dollar sign and backslash take a backslash, and a literal "%" is "%%".
std::string QuoteDesktopExecArgument(const std::string& argument);

// A whole Exec value: every argument quoted, joined by blanks, with the string escapes
// a desktop undoes before it splits the line.
std::string DesktopExecValue(const std::vector<std::string>& arguments);

// The escapes of a desktop entry's string values (backslash, line feed, tab, return).
std::string EscapeDesktopStringValue(const std::string& value);

// Writes `text` to a new file beside `path` with `mode` and renames it over `path`, so
// that a reader sees either the old file or the whole new one. False with the reason in
// `error`; an old file is then left as it was.
bool ReplaceFileAtomically(const std::string& path, const std::string& text, unsigned mode,
                           std::string* error);

}  // namespace qb
