#pragma once
// The entry that starts the program when the user logs on: the desktop's autostart
// launcher $XDG_CONFIG_HOME/autostart/quillbarrow.desktop (~/.config when the variable
// is not an absolute path) whose command is the program file followed by
// "/SYSTEMSTARTUP". The preferences show its presence as "Run at system startup".
//
// Writing the entry again writes the program's current path, so confirming the
// preferences after the program was moved repairs it.

#include <string>

namespace qb {

// Where the entry lives.
std::string SystemStartupEntryPath();

// The value of the launcher's Exec key for `programFile`: the path as one quoted
// argument (whatever characters it holds) followed by " /SYSTEMSTARTUP", escaped as a
// desktop entry's Exec value must be. With `quillbarrowHome`, the program is started
// through env with QUILLBARROW_HOME set to it.
std::string SystemStartupExecValue(const std::string& programFile,
                                   const std::string& quillbarrowHome = {});

// The absolute QUILLBARROW_HOME of this process (no trailing "/"), or empty when the
// variable is not set: what a program started later by the desktop must be given.
std::string CurrentQuillbarrowHome();

// Writes the entry for the running program (or for `programFile`), replacing any old
// one in a single step. False, with the reason in `error`, when it cannot be written;
// an old entry is then left as it was.
bool EnableSystemStartupEntry(std::string* error = nullptr);
bool WriteSystemStartupEntry(const std::string& programFile, std::string* error = nullptr);

// Whether the entry exists and the desktop will act on it: a launcher the user switched
// off in the desktop's start-up settings ("Hidden=true",
// "X-GNOME-Autostart-enabled=false") does not count.
bool IsSystemStartupEntryEnabled();

// Removes the entry; true also when there was none. False, with the reason in `error`,
// when it exists and cannot be removed.
bool DisableSystemStartupEntry(std::string* error = nullptr);

}  // namespace qb
