/*
 * Writes a desktop launcher that starts one task. CreateTaskShortcut checks the name and the task
 * ID, finds the folder through ShortcutFolder, and renders the entry with ShortcutEntryText, which
 * takes the program and its switches from MakeTaskStartCommand and flattens them through
 * ExecArguments. It then replaces any file of that name in one step. A failed check returns false
 * before anything is written, with the reason in `error` when one is given.
 */
#include "schedule/TaskShortcut.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/task/TaskSpecialFolders.h"
#include "platform/DesktopEntryText.h"
#include "platform/ToolProgram.h"
#include "schedule/TaskStartCommand.h"

namespace qb {

namespace {

constexpr char kLauncherExtension[] = ".desktop";

// Flattens the command into one argument list for the Exec line. When variables must be set, the
// env program comes first and sets them before running the rest, e.g. env NAME=value PROGRAM
// /RunTaskById=ID; with none, the command's own arguments are used unchanged.
std::vector<std::string> ExecArguments(const TaskStartCommand& command) {
    std::vector<std::string> arguments;
    if (!command.Environment.empty()) {
        arguments.push_back("env");
        for (const auto& [name, value] : command.Environment)
            arguments.push_back(name + "=" + value);
    }
    arguments.insert(arguments.end(), command.Arguments.begin(), command.Arguments.end());
    return arguments;
}

}  // namespace

std::string DefaultShortcutName(const std::string& taskName) {
    return Trim(GetLangString("Start", "strStart") + " " + taskName);
}

std::string ShortcutFileName(const std::string& shortcutName) {
    std::string name = Trim(shortcutName);
    // The last component first: a "." in a folder name does not start the extension.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    // The check is on the trimmed remainder, so a name such as "Backups/.old" (last component
    // ".old", dot at 0, erased to "") or one ending in "/" leaves nothing and gives empty, which
    // CreateTaskShortcut reports as a missing name.
    return Trim(name).empty() ? std::string() : name + kLauncherExtension;
}

std::string ShortcutFolder(ShortcutLocation location, const std::string& otherFolder) {
    switch (location) {
        case ShortcutLocation::Desktop:
            return SpecialFolderPath("WindowsDesktop");
        case ShortcutLocation::Menu:
            return SpecialFolderPath("WindowsStartMenu");
        case ShortcutLocation::Autostart:
            return SpecialFolderPath("WindowsStartup");
        case ShortcutLocation::Other:
            // A blank folder gives empty, which CreateTaskShortcut turns into a request to choose
            // one.
            return Trim(otherFolder).empty() ? std::string() : ExcludeTrailingSlash(otherFolder);
    }
    return {};
}

// Matching is exact, so "Desktop" or " menu" is taken as a folder. The folder is cleared first, so
// a keyword leaves it empty.
ShortcutLocation ParseShortcutLocation(const std::string& text, std::string& otherFolder) {
    otherFolder.clear();
    if (text == "desktop") return ShortcutLocation::Desktop;
    if (text == "menu") return ShortcutLocation::Menu;
    if (text == "autostart") return ShortcutLocation::Autostart;
    otherFolder = text;
    return ShortcutLocation::Other;
}

std::string ShortcutEntryText(const ShortcutRequest& request) {
    const TaskStartCommand command = MakeTaskStartCommand(request.TaskId, request.ExitWhenIdle);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeDesktopStringValue(Trim(request.ShortcutName)) +
           "\n"
           "Comment=" +
           EscapeDesktopStringValue("Starts a Quillbarrow task (ID " + request.TaskId + ")") +
           "\n"
           "Exec=" +
           DesktopExecValue(ExecArguments(command)) +
           "\n"
           "Icon=quillbarrow\n"
           "Terminal=false\n"
           "Categories=Utility;Archiving;\n";
}

bool CreateTaskShortcut(const ShortcutRequest& request, std::string* path, std::string* error) {
    const auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const std::string fileName = ShortcutFileName(request.ShortcutName);
    if (fileName.empty()) return fail("Give the shortcut a name.");
    // A line break in the ID would end the Exec line early and add lines of its own to the entry.
    if (request.TaskId.find_first_of("\r\n") != std::string::npos)
        return fail("The task ID cannot be written into a launcher.");
    const std::string folder = ShortcutFolder(request.Location, request.OtherFolder);
    if (folder.empty())
        return fail(request.Location == ShortcutLocation::Other
                        ? "Choose the folder for the shortcut."
                        : "This desktop has no such folder for the shortcut.");
    std::error_code failure;
    // A chosen folder must already exist and is never created; the desktop's own folders are
    // created along with their parents. Only `failure` is tested there, since create_directories
    // also returns false when the folder already exists.
    if (request.Location == ShortcutLocation::Other) {
        if (!std::filesystem::is_directory(folder, failure))
            return fail("The folder " + folder + " does not exist.");
    } else if (std::filesystem::create_directories(folder, failure); failure) {
        return fail("Can't create the folder " + folder + ": " + failure.message());
    }
    const std::string target = folder + "/" + fileName;
    std::string why;
    // Executable: desktops start a launcher on the Desktop only when it is.
    if (!ReplaceFileAtomically(target, ShortcutEntryText(request), 0755, &why)) return fail(why);
    // The path is reported before the gio step, whose outcome is ignored, so the result depends on
    // the file write alone.
    if (path) *path = target;
    // GNOME's desktop also wants the launcher marked trusted; elsewhere this does nothing.
    if (request.Location == ShortcutLocation::Desktop && ToolOnPath("gio"))
        RunTool({"gio", "set", target, "metadata::trusted", "true"});
    return true;
}

}  // namespace qb
