#pragma once
// Every option by name and as text, for front ends without the preferences dialog
// (quillbarrow-cli prints them as "Key\Value = data" and sets one from the same form).
//
// Text forms: Boolean "0"/"1" (also accepts true/false, yes/no, on/off); Integer, Byte
// and Word in decimal (also accepted: 0x hexadecimal); colours as "R,G,B" or
// "system:N" (a system colour); strings as they are.

#include <string>
#include <vector>

#include "model/settings/Settings.h"
#include "model/settings/SettingsOptionTable.h"

namespace qb {

struct TOptionInfo {
    std::string Key;   // without the leading "\": "Main", "Tasks Defaults" ...
    std::string Name;  // the value name: "ViewStyle"
    TOptionType Type;
    std::string Value;  // the text form; a password is "********" unless revealed
    bool Secret = false;
    std::string Path() const { return Key + "\\" + Name; }
};

std::string OptionTypeName(TOptionType type);  // "Boolean", "Integer", "String", ...

// Every option in store order, with its value in `options`.
std::vector<TOptionInfo> ListOptions(const TOptions& options, bool revealSecrets = false);

// Sets the option named by `path` ("Key\Value", key and name compared without regard
// to case; a leading "\" is allowed) from `text`. False, leaving `options` unchanged,
// with a message in `error` for an unknown name or a value the option cannot take.
bool SetOptionFromText(TOptions& options, const std::string& path, const std::string& text,
                       std::string* error);
// Whether `path` (as SetOptionFromText takes it) names a secret: a password.
bool IsSecretOption(const std::string& path);
// The same on the process-wide options (which the caller then saves with SaveSettings).
bool SetOptionFromText(const std::string& path, const std::string& text, std::string* error);

}  // namespace qb
