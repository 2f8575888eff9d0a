/*
 * Writes, checks and removes the desktop autostart launcher that starts the program at log-on with
 * the startup switch. Its folder comes from XDG_CONFIG_HOME when that is absolute, else from the
 * home folder's .config. The home folder comes from HOME when that is absolute, else from the
 * password database, else "/". Enabling builds the launcher text around an Exec value that passes
 * QUILLBARROW_HOME on through env when it is set, then replaces the file in one step. The enabled
 * check reads only the main group, looking for keys that switch the launcher off.
 */
#include "platform/AutostartEntry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/Text.h"
#include "common/Utils.h"
#include "platform/DesktopEntryText.h"

namespace qb {

namespace {

constexpr char kEntryFileName[] = "quillbarrow.desktop";
constexpr char kSystemStartupSwitch[] = "/SYSTEMSTARTUP";

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // A relative or empty HOME is ignored, and the password entry of the real user id is used
    // instead.
    if (home && home[0] == '/') return home;
    // When the entry does not fit this buffer, getpwuid_r fails and the result falls back to "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // For example, XDG_CONFIG_HOME="/x/cfg" gives "/x/cfg/autostart/", while a relative value such
    // as "cfg" is ignored in favour of the home folder plus "/.config".
    const std::string base =
        config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
    return IncludeTrailingSlash(base) + "autostart/";
}

std::string ErrnoText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string EntryText(const std::string& programFile) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillbarrow\n"
           "Comment=Runs the scheduled backup tasks after log-on\n"
           "Exec=" +
           SystemStartupExecValue(programFile, CurrentQuillbarrowHome()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::string SystemStartupEntryPath() {
    return AutostartFolder() + kEntryFileName;
}

std::string SystemStartupExecValue(const std::string& programFile,
                                   const std::string& quillbarrowHome) {
    std::vector<std::string> arguments;
    // A portable copy keeps its settings below QUILLBARROW_HOME: the copy started at
    // log-on must read the same ones.
    if (!quillbarrowHome.empty()) arguments = {"env", "QUILLBARROW_HOME=" + quillbarrowHome};
    arguments.push_back(programFile);
    // The switch is appended after the arguments are quoted, so it stays a separate argument,
    // whatever characters the program path holds.
    return DesktopExecValue(arguments) + " " + kSystemStartupSwitch;
}

std::string CurrentQuillbarrowHome() {
    const char* home = std::getenv("QUILLBARROW_HOME");
    // An empty variable counts as unset; what is handed on is ConfigDir() without its trailing
    // slash, not the raw variable.
    return home && *home ? ExcludeTrailingSlash(ConfigDir()) : std::string();
}

bool EnableSystemStartupEntry(std::string* error) {
    return WriteSystemStartupEntry(ProgramFile(), error);
}

bool WriteSystemStartupEntry(const std::string& programFile, std::string* error) {
    if (programFile.empty()) {
        SetError(error, "The path of the running program is unknown.");
        return false;
    }
    std::error_code ec;
    // An existing folder is not an error, so enabling again only rewrites the file.
    std::filesystem::create_directories(AutostartFolder(), ec);
    if (ec) {
        SetError(error, "Can't create the folder " + AutostartFolder() + ": " + ec.message());
        return false;
    }
    return ReplaceFileAtomically(SystemStartupEntryPath(), EntryText(programFile), 0644, error);
}

bool IsSystemStartupEntryEnabled() {
    const std::string path = SystemStartupEntryPath();
    struct stat info {};
    // A folder or other non-regular file at the path counts as not enabled.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path);
    if (!in) return false;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped so that lines ending in CRLF still compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Keys in any other group, such as an action group, are skipped.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    // A launcher without either switching-off key, even an empty file, counts as enabled.
    return true;
}

bool DisableSystemStartupEntry(std::string* error) {
    const std::string path = SystemStartupEntryPath();
    if (::unlink(path.c_str()) == 0) return true;
    const int code = errno;
    // An entry that is already gone counts as removed, so disabling twice succeeds.
    if (code == ENOENT) return true;
    SetError(error, "Can't delete " + path + ": " + ErrnoText(code));
    return false;
}

}  // namespace qb
