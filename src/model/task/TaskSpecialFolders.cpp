/*
 * Maps the %Windows...% variable names of task paths to folders on a Linux desktop. A name is
 * looked up in the table, which gives a Folder kind, and Resolve turns that kind into a path. The
 * path comes from the environment, from user-dirs.dirs under the configuration folder, or from the
 * password database for the home folder. Nothing is cached: every lookup reads these afresh. A
 * kind with no counterpart, or a user folder whose home folder cannot be found, gives an empty
 * string.
 */
#include "model/task/TaskSpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qb {

namespace {

// Where a table entry points. None means the desktop has no such folder, and the path is empty.
enum class Folder {
    None,
    Desktop,
    Documents,
    Templates,
    ConfigHome,
    CacheHome,
    Fonts,
    Applications,
    Autostart,
    SystemApplications,
    SystemAutostart,
};

struct SpecialFolderDef {
    const char* Name;
    Folder Where;
};

// The Windows shell folders in the order of the variable table; virtual folders and
// folders that only Windows keeps (favourites, cookies, send-to ...) have no place here.
const SpecialFolderDef kSpecialFolders[] = {
    {"WindowsDesktop", Folder::Desktop},
    {"WindowsInternet", Folder::None},
    {"WindowsPrograms", Folder::Applications},
    {"WindowsControls", Folder::None},
    {"WindowsPrinters", Folder::None},
    {"WindowsPersonal", Folder::Documents},
    {"WindowsFavorites", Folder::None},
    {"WindowsStartup", Folder::Autostart},
    {"WindowsRecent", Folder::None},
    {"WindowsSendto", Folder::None},
    {"WindowsBitbucket", Folder::None},
    {"WindowsStartMenu", Folder::Applications},
    {"WindowsDesktopDirectory", Folder::Desktop},
    {"WindowsDrives", Folder::None},
    {"WindowsNetwork", Folder::None},
    {"WindowsFonts", Folder::Fonts},
    {"WindowsTemplates", Folder::Templates},
    {"WindowsCommonStartMenu", Folder::SystemApplications},
    {"WindowsCommonPrograms", Folder::SystemApplications},
    {"WindowsCommonStartup", Folder::SystemAutostart},
    {"WindowsCommonDesktopDirectory", Folder::None},
    {"WindowsAppData", Folder::ConfigHome},
    {"WindowsPrinthood", Folder::None},
    {"WindowsAltStartup", Folder::None},
    {"WindowsCommonAltStartup", Folder::None},
    {"WindowsCommonFavorites", Folder::None},
    {"WindowsInternetCache", Folder::CacheHome},
    {"WindowsCookies", Folder::None},
    {"WindowsHistory", Folder::None},
    {"WindowsNethood", Folder::None},
};

// At least one character stays, so "/" remains "/" while "/home/a//" becomes "/home/a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An unset variable and a variable set to an empty value both give "".
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// HOME wins when set. Otherwise the password database entry of the current user is used, and its
// pw_dir is returned as stored, without trimming. Empty when neither is found.
std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty()) return WithoutTrailingSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// An XDG base directory: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::string BaseDir(const char* variable, const char* belowHome) {
    // A relative value is ignored: with XDG_CONFIG_HOME=cfg and HOME=/home/u the result is
    // "/home/u/.config".
    std::string value = EnvOrEmpty(variable);
    if (!value.empty() && value.front() == '/') return WithoutTrailingSlash(value);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + belowHome;
}

// `base` + `below`, or empty when the base folder is unknown (no home folder).
std::string Below(const std::string& base, const char* below) {
    // Keeps an unknown base from turning into a bare "/fonts" or "/applications".
    return base.empty() ? std::string() : base + below;
}

// The first absolute entry of a ":"-separated XDG search path, else the fallback.
std::string FirstSystemDir(const char* variable, const char* fallback) {
    // Example: XDG_DATA_DIRS="rel:/usr/local/share/:/usr/share" skips "rel" and gives
    // "/usr/local/share". The loop condition start <= size also visits the last entry. An unset
    // list yields one empty entry and then the fallback.
    std::string list = EnvOrEmpty(variable);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') return WithoutTrailingSlash(entry);
        start = end + 1;
    }
    return fallback;
}

// One entry of user-dirs.dirs ("XDG_DESKTOP_DIR=\"$HOME/Desktop\""), as the xdg-user-dirs
// format allows it: a quoted path that is absolute or starts with $HOME.
std::string UserDir(const std::string& key) {
    // A missing file makes the first getline fail, so the result is empty.
    std::string config = BaseDir("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return {};
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(file, line)) {
        std::size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string::npos || line[pos] == '#') continue;
        // The key must match at the line start and be followed directly by "=". This keeps
        // "XDG_DESKTOP_DIRX=..." from matching, and it also rejects blanks around the "=".
        if (line.compare(pos, key.size(), key) != 0) continue;
        pos += key.size();
        if (pos >= line.size() || line[pos] != '=') continue;
        std::string value = line.substr(pos + 1);
        // The value must be quoted. Anything after the closing quote is ignored.
        if (value.size() < 2 || value.front() != '"') continue;
        std::size_t close = value.find('"', 1);
        if (close == std::string::npos) continue;
        value = value.substr(1, close - 1);
        // "$HOME/Work" becomes the home folder plus "/Work", and "$HOME" alone becomes the home
        // folder. "$HOMEX" is skipped because its rest does not begin with "/".
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            std::string home = HomeFolder();
            if (home.empty() || (!rest.empty() && rest.front() != '/')) continue;
            value = home + rest;
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        found = value;  // the last entry wins, as when the file is sourced by a shell
    }
    // No valid entry gives an empty string.
    return WithoutTrailingSlash(found);
}

std::string Resolve(Folder where) {
    switch (where) {
        case Folder::None:
            return {};
        // Only the desktop falls back to ~/Desktop. Documents and Templates are empty when
        // user-dirs.dirs has no entry for them.
        case Folder::Desktop: {
            std::string dir = UserDir("XDG_DESKTOP_DIR");
            if (!dir.empty()) return dir;
            std::string home = HomeFolder();
            return home.empty() ? std::string() : home + "/Desktop";
        }
        case Folder::Documents:
            return UserDir("XDG_DOCUMENTS_DIR");
        case Folder::Templates:
            return UserDir("XDG_TEMPLATES_DIR");
        case Folder::ConfigHome:
            return BaseDir("XDG_CONFIG_HOME", ".config");
        case Folder::CacheHome:
            return BaseDir("XDG_CACHE_HOME", ".cache");
        case Folder::Fonts:
            return Below(BaseDir("XDG_DATA_HOME", ".local/share"), "/fonts");
        case Folder::Applications:
            return Below(BaseDir("XDG_DATA_HOME", ".local/share"), "/applications");
        case Folder::Autostart:
            return Below(BaseDir("XDG_CONFIG_HOME", ".config"), "/autostart");
        case Folder::SystemApplications:
            // The system kinds never come out empty, because their fallbacks are fixed absolute
            // paths.
            return FirstSystemDir("XDG_DATA_DIRS", "/usr/share") + "/applications";
        case Folder::SystemAutostart:
            return FirstSystemDir("XDG_CONFIG_DIRS", "/etc/xdg") + "/autostart";
    }
    // Reached only for a value outside the enum.
    return {};
}

}  // namespace

// Built once on first use; the static initialisation is thread-safe. The order follows the table,
// and ExpandTaskVariables replaces in this order.
const std::vector<std::string>& SpecialFolderVariableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& def : kSpecialFolders) list.emplace_back(def.Name);
        return list;
    }();
    return names;
}

// Names match exactly, with case. An unknown name gives an empty string, just like a name mapped
// to Folder::None.
std::string SpecialFolderPath(const std::string& variableName) {
    for (const auto& def : kSpecialFolders)
        if (variableName == def.Name) return Resolve(def.Where);
    return {};
}

}  // namespace qb
