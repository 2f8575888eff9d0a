#pragma once
// Backup and restore of the settings tree as a REGEDIT4 registry-export file. The file
// layout is the registry editor's (CR LF line ends), so that a file written here can also
// be imported into a Windows registry; our own importer reads it back on Linux.

#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace qb {

// The file name offered for a new backup, relative to the current folder.
extern const char* const kSettingsBackupFileName;  // "Quillbarrow Settings Backup.reg"

// Every backslash doubled, every double quote preceded by a backslash.
std::string EscapeRegString(const std::string& text);

// The export text of `keyPath` (below the current user's root; leading and trailing "\"
// are ignored) and everything below it. A key that does not exist gives its header alone.
std::string RegistryTreeText(const std::string& keyPath, SettingsStore& store);

// Writes RegistryTreeText to `fileName`, private to the user (the tree holds passwords in
// plain text). The file is replaced only when completely written. Returns "" on success,
// else a message naming the file.
std::string ExportRegistryTree(const std::string& keyPath, const std::string& fileName,
                               SettingsStore& store = SettingsStore::Instance());

// One change that a REGEDIT4 file asks for. Keys are store paths ("Software\...").
struct RegFileChange {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    int line = 0;  // 1-based line of the file where the change is written
    std::string key;
    std::string name;  // SetValue, DeleteValue: "" is the default value ("@")
    RegValue value;    // SetValue
};

struct RegFileContents {
    std::vector<RegFileChange> changes;
    std::string error;  // "" when the whole text parsed; else "line N: ..."
};

// Parses REGEDIT4 text: "[KEY]" and "[-KEY]" headers with keys below "HKEY_CURRENT_USER",
// "name"= or @= with a quoted string, dword:, hex:, hex(N): (lines continued with "\"),
// or "-" to delete the value. Lines starting with ";" are comments.
RegFileContents ParseRegFile(const std::string& text);

// Applies `text` to the store as one transaction: all of it or, on any error, nothing.
// A non-empty `onlyBelow` (a store key path) refuses keys outside that key.
// Returns "" on success, else the reason with the line it concerns.
std::string ImportRegText(const std::string& text, SettingsStore& store,
                          const std::string& onlyBelow = "");

// What the settings maintenance wizard does. Each returns "" on success, else the
// message to show. Reloading options and tasks after a restore is the caller's part.
std::string BackupSettingsToFile(const std::string& fileName,
                                 SettingsStore& store = SettingsStore::Instance());
std::string RestoreSettingsFromFile(const std::string& fileName,
                                    SettingsStore& store = SettingsStore::Instance());

}  // namespace qb
