/*
 * Finds the program's folders and account details on a POSIX system, splits command-line text into
 * parameters, and provides position, path and number-format helpers. Resources come from
 * $QUILLBARROW_RESOURCES, then share/quillbarrow beside the executable (read from /proc/self/exe),
 * then build-time folders. Configuration, state and temporary folders go under $QUILLBARROW_HOME
 * when it is set, otherwise under the XDG variables or the home folder. Folder results end in "/",
 * and position helpers are 1-based with 0 meaning not found.
 */
#include "common/Utils.h"

#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Version.h"
#include "common/Format.h"
#include "common/Text.h"

namespace qb {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    // If the path cannot be made absolute, it is returned unchanged.
    return ec ? path : abs.string();
}

// The passwd entry of the effective user: name and home folder.
struct Account {
    std::string name, home;
};

Account CurrentAccount() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; the buffer then starts at 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r answers ERANGE when the buffer is too small. The buffer doubles (16384, 32768, …)
    // until the call succeeds or the size reaches 1 MiB.
    while (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // `found` stays null when there is no entry for the user or the lookup fails, which gives
    // empty name and home.
    if (!found) return {};
    return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) home = CurrentAccount().home;
    // Falling back to "/" means callers always get a folder that ends in "/".
    return IncludeTrailingSlash(home.empty() ? std::string("/") : home);
}

// An XDG base folder: the variable when it holds an absolute path, else the default
// below the home folder.
std::string XdgFolder(const char* variable, const char* defaultBelowHome) {
    const std::string value = Env(variable);
    // A relative value is ignored, as the XDG rule requires, and the default is used instead.
    if (!value.empty() && value[0] == '/') return IncludeTrailingSlash(value);
    return HomeFolder() + defaultBelowHome + "/";
}

// $QUILLBARROW_HOME with a trailing "/", or "" when it is not set.
std::string QuillbarrowHome() {
    const std::string home = Env("QUILLBARROW_HOME");
    // A relative $QUILLBARROW_HOME is resolved against the current working directory.
    return home.empty() ? std::string() : IncludeTrailingSlash(Absolute(home));
}

// One token of a command line from `pos`; returns the position after it.
std::size_t NextToken(const std::string& text, std::size_t pos, std::string& token) {
    const auto isBlank = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= ' ';
    };
    // A NUL ends the text, as it ends a C string.
    const std::size_t size = std::min(text.size(), text.find('\0'));
    token.clear();
    for (;;) {
        while (pos < size && isBlank(text[pos])) ++pos;
        // An empty quoted pair "" is skipped like a blank, so `a "" b` gives the tokens a and b.
        // Callers read an empty token as the end of the list, so this matters.
        if (pos + 1 < size && text[pos] == '"' && text[pos + 1] == '"')
            pos += 2;
        else
            break;
    }
    // A token runs to the next blank. Quoted parts may hold blanks and join with their neighbours,
    // so `"a b"c` gives `a bc`; a quote with no closing quote runs to the end.
    while (pos<size&& static_cast<unsigned char>(text[pos])> ' ') {
        if (text[pos] == '"') {
            ++pos;
            while (pos < size && text[pos] != '"') token += text[pos++];
            if (pos < size) ++pos;
        } else {
            token += text[pos++];
        }
    }
    return pos;
}

}  // namespace

std::string ProgramFolder() {
    const std::string configured = Env("QUILLBARROW_RESOURCES");
    if (!configured.empty()) return IncludeTrailingSlash(Absolute(configured));
    // An installed program finds its resources beside it, wherever the tree was put
    // (/usr, /opt/quillbarrow or a package unpacked into a scratch folder).
    const std::string program = ProgramFile();
    if (!program.empty()) {
        const std::filesystem::path installed =
            std::filesystem::path(program).parent_path().parent_path() / "share" / "quillbarrow";
        if (IsFolder(installed.string())) return IncludeTrailingSlash(installed.string());
    }
#ifdef QB_SOURCE_RESOURCES
    if (IsFolder(QB_SOURCE_RESOURCES)) return IncludeTrailingSlash(QB_SOURCE_RESOURCES);
#endif
#ifdef QB_INSTALL_RESOURCES
    // This build-time folder is returned without checking that it exists.
    return IncludeTrailingSlash(QB_INSTALL_RESOURCES);
#else
    return "/usr/share/quillbarrow/";
#endif
}

std::string ProgramFile() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

int ParamCountOf(const std::string& text) {
    std::string token;
    // The first token is the program name and is not counted as a parameter.
    std::size_t pos = NextToken(text, 0, token);  // the program name
    int count = 0;
    for (;;) {
        pos = NextToken(text, pos, token);
        // Because empty quoted pairs are skipped, an empty token only appears once the text is
        // used up.
        if (token.empty()) return count;
        ++count;
    }
}

std::string ParamStrOf(const std::string& text, int index) {
    // Index 0 comes from /proc/self/exe, not from the first token of `text`.
    if (index == 0) return ProgramFile();
    if (index < 0) return {};
    std::string token;
    std::size_t pos = NextToken(text, 0, token);
    for (int i = 0; i < index; ++i) {
        pos = NextToken(text, pos, token);
        if (token.empty()) return {};
    }
    return token;
}

std::string ComputerName() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return Trim(u.nodename);
}

std::string UserName() {
    std::string name = CurrentAccount().name;
    // The passwd name comes first, then $USER, then $LOGNAME.
    if (name.empty()) name = Env("USER");
    if (name.empty()) name = Env("LOGNAME");
    return Trim(name);
}

std::string FormatSize(std::int64_t n) {
    if (n < 0) return "-1";
    // The separator comes from the current LC_NUMERIC locale; the "C" locale gives none, so "," is
    // used.
    std::string separator = ::nl_langinfo(THOUSEP);
    if (separator.empty()) separator = ",";
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit whose remaining count is a multiple of three. For
        // 1234567 (7 digits), that is before i = 1 and i = 4, giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string ZeroPad4(std::int64_t n) {
    return Format("%.4d", {n});
}

int LastPos(const std::string& sub, const std::string& s) {
    if (sub.empty()) return 0;
    std::size_t last = std::string::npos;
    // The search is not overlapping: in "aaa", "aa" is found at 0, and the next search starts at 2
    // and finds nothing, so the result is 1.
    for (std::size_t at = s.find(sub); at != std::string::npos; at = s.find(sub, at + sub.size()))
        last = at;
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

int NthPos(const std::string& s, const std::string& sub, int n) {
    if (sub.empty() || n < 1) return 0;
    std::size_t at = std::string::npos;
    std::size_t from = 0;
    for (int i = 0; i < n; ++i) {
        at = s.find(sub, from);
        if (at == std::string::npos) return 0;
        // Moving on by one byte lets matches overlap, so the 2nd "aa" in "aaa" is at position 2,
        // unlike LastPos.
        from = at + 1;
    }
    return static_cast<int>(at) + 1;
}

namespace {

// Where the extension of the file-name part begins (npos when there is none).
std::size_t ExtensionStart(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A lone leading dot, as in ".bashrc", marks a hidden name and is not an extension.
    if (dot == std::string::npos || dot == 0) return std::string::npos;
    // Names made only of dots, such as "..", have no extension even though rfind finds a dot after
    // position 0.
    if (name.find_first_not_of('.') == std::string::npos) return std::string::npos;
    return dot;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string NameWithoutExtension(const std::string& path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = ExtensionStart(name);
    // "dir/archive.tar.gz" gives "archive.tar", and FileExtension gives ".gz" with its dot.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FileExtension(const std::string& path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string PathWithoutRoot(const std::string& path) {
    // A relative path gives "". "///usr/lib" gives "usr/lib", and "/" gives "".
    if (path.empty() || path[0] != '/') return {};
    const std::size_t first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string() : path.substr(first);
}

std::string IncludeTrailingSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string ExcludeTrailingSlash(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

TDateTime FileTimeToDateTime(std::int64_t unixSeconds, std::int64_t nanoseconds) {
    return UnixToDosDateTime(unixSeconds, nanoseconds);
}

const VersionRecord& Version() {
    // The function-local static is built once, and C++ makes that first initialisation
    // thread-safe.
    static const VersionRecord record = [] {
        VersionRecord r;
        r.FileDescription = QB_PRODUCT_NAME " desktop backup";
        r.FileVersion = QB_VERSION;
        r.CompanyName = QB_COMPANY_NAME;
        r.LegalCopyright = "Copyright (C) " QB_COMPANY_NAME;
        r.ProductName = QB_PRODUCT_NAME;
        r.ProductVersion = QB_PRODUCT_VERSION;
        // The build is what follows the third "." of the file version (1.3.0.440 -> 440).
        const int third = NthPos(r.FileVersion, ".", 3);
        if (third > 0) r.Build = r.FileVersion.substr(static_cast<std::size_t>(third));
        return r;
    }();
    return record;
}

std::string ConfigDir() {
    const std::string home = QuillbarrowHome();
    // With $QUILLBARROW_HOME set, configuration sits directly in it, while state and temporary
    // files use its subfolders.
    return home.empty() ? XdgFolder("XDG_CONFIG_HOME", ".config") + "quillbarrow/" : home;
}

std::string StateDir() {
    const std::string home = QuillbarrowHome();
    return home.empty() ? XdgFolder("XDG_STATE_HOME", ".local/state") + "quillbarrow/"
                        : home + "state/";
}

std::string TempDir() {
    const std::string home = QuillbarrowHome();
    if (!home.empty()) return home + "tmp/";
    const std::string tmp = Env("TMPDIR");
    // A relative $TMPDIR is ignored in favour of /tmp/.
    return !tmp.empty() && tmp[0] == '/' ? IncludeTrailingSlash(tmp) : std::string("/tmp/");
}

}  // namespace qb
