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

namespace qb {

namespace {

constexpr char kEntryFileName[] = "quillbarrow.desktop";
constexpr char kSystemStartupSwitch[] = "/SYSTEMSTARTUP";

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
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

// One argument of an Exec line, always quoted: inside the quotes the double quote,
// backtick, dollar sign and backslash take a backslash, and a literal "%" is "%%".
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

// The escapes of a desktop entry's string values, applied after the Exec quoting:
// the reader undoes them first.
std::string EscapeStringValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string EntryText(const std::string& programFile) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillbarrow\n"
           "Comment=Runs the scheduled backup tasks after log-on\n"
           "Exec=" +
           SystemStartupExecValue(programFile) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Writes `text` to a new file beside `path` and renames it over `path`, so that a
// reader sees either the old entry or the whole new one.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "Can't create " + temp + ": " + ErrnoText(errno));
        return false;
    }
    int failure = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    std::size_t written = 0;
    while (failure == 0 && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = errno;
        else if (n == 0)
            failure = EIO;
        else
            written += static_cast<std::size_t>(n);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure == 0) return true;
    ::unlink(temp.c_str());
    SetError(error, "Can't write " + path + ": " + ErrnoText(failure));
    return false;
}

}  // namespace

std::string SystemStartupEntryPath() {
    return AutostartFolder() + kEntryFileName;
}

std::string SystemStartupExecValue(const std::string& programFile) {
    return EscapeStringValue(QuoteExecArgument(programFile)) + " " + kSystemStartupSwitch;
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
    std::filesystem::create_directories(AutostartFolder(), ec);
    if (ec) {
        SetError(error, "Can't create the folder " + AutostartFolder() + ": " + ec.message());
        return false;
    }
    return ReplaceFile(SystemStartupEntryPath(), EntryText(programFile), error);
}

bool IsSystemStartupEntryEnabled() {
    const std::string path = SystemStartupEntryPath();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path);
    if (!in) return false;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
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
    return true;
}

bool DisableSystemStartupEntry(std::string* error) {
    const std::string path = SystemStartupEntryPath();
    if (::unlink(path.c_str()) == 0) return true;
    const int code = errno;
    if (code == ENOENT) return true;
    SetError(error, "Can't delete " + path + ": " + ErrnoText(code));
    return false;
}

}  // namespace qb
