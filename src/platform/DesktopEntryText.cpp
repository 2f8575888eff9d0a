/*
 * Builds desktop entry text and saves files whole. An Exec value is made in two layers: each
 * argument is quoted, the quoted words are joined by blanks, and EscapeDesktopStringValue escapes
 * the whole line, doubling any backslash the quoting added. ReplaceFileAtomically writes a
 * temporary file and renames it over the target.
 */
#include "platform/DesktopEntryText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace qb {

std::string QuoteDesktopExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // The backslash goes before the character and a percent sign is doubled after it, so a%b$
        // becomes "a%%b\$".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

std::string DesktopExecValue(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += QuoteDesktopExecArgument(argument);
    }
    // This is the second layer: the quoted word "a\$" becomes "a\\$".
    return EscapeDesktopStringValue(line);
}

std::string EscapeDesktopStringValue(const std::string& value) {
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

bool ReplaceFileAtomically(const std::string& path, const std::string& text, unsigned mode,
                           std::string* error) {
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // swaps the name in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    const auto errnoText = [](int code) {
        return std::error_code(code, std::generic_category()).message();
    };
    if (fd < 0) {
        if (error) *error = "Can't create " + temp + ": " + errnoText(errno);
        return false;
    }
    // mkstemp creates the file with mode 0600, so the wanted mode is set explicitly.
    int failure = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    std::size_t written = 0;
    while (failure == 0 && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried, and one that writes nothing ends the loop with EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = errno;
        else if (n == 0)
            failure = EIO;
        else
            written += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename makes it visible under path.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (failure == 0) return true;
    ::unlink(temp.c_str());
    if (error) *error = "Can't write " + path + ": " + errnoText(failure);
    return false;
}

}  // namespace qb
