#pragma once
// Task shortcuts: a desktop launcher (.desktop file) that starts one task when the user
// opens it, placed on the Desktop, in the applications menu, in the autostart folder
// (so it runs at log-on) or in any folder. Opening it starts the program with
// "/RunTaskById=ID" (and "/ExitWhenIdle" when asked), which runs the task or hands it to
// the copy that already runs.

#include <string>

namespace qb {

enum class ShortcutLocation { Desktop, Menu, Autostart, Other };

struct ShortcutRequest {
    std::string TaskId;
    std::string ShortcutName;  // shown by the desktop; also gives the file name
    ShortcutLocation Location = ShortcutLocation::Desktop;
    std::string OtherFolder;  // for ShortcutLocation::Other
    bool ExitWhenIdle = false;
};

// The name the dialog suggests: "Start" (translated) and the task's name, trimmed.
std::string DefaultShortcutName(const std::string& taskName);

// The file name of a shortcut: the last path component of the trimmed name with its
// extension (from its last ".") replaced by ".desktop". "Start Daily.Backup" gives
// "Start Daily.desktop". Empty when nothing is left to name a file.
std::string ShortcutFileName(const std::string& shortcutName);

// The folder of a location (no trailing "/"); empty when the desktop has none.
std::string ShortcutFolder(ShortcutLocation location, const std::string& otherFolder = {});

// Parses "desktop", "menu", "autostart"; anything else is taken as a folder.
ShortcutLocation ParseShortcutLocation(const std::string& text, std::string& otherFolder);

// The launcher's text.
std::string ShortcutEntryText(const ShortcutRequest& request);

// Writes the launcher, replacing a file of that name, executable and (on the Desktop)
// marked trusted so the desktop starts it when opened. The path written in `path`; false
// with the reason in `error`.
bool CreateTaskShortcut(const ShortcutRequest& request, std::string* path, std::string* error);

}  // namespace qb
