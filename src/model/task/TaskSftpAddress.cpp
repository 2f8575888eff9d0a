#include "model/task/TaskSftpAddress.h"

#include <strings.h>

#include <string_view>

#include "model/task/Task.h"

namespace qb {

// The parts start from their defaults (Port 22, all texts empty). A failure after the folder step
// leaves the parts filled so far, so callers must go by the return value.
bool ParseSftpAddress(const std::string& address, SftpAddressParts& parts, std::string& error) {
    parts = SftpAddressParts{};
    constexpr std::string_view scheme = "sftp://";
    if (address.size() < scheme.size() ||
        strncasecmp(address.c_str(), scheme.data(), scheme.size()) != 0) {
        error = "an SFTP address begins with sftp://";
        return false;
    }
    const std::string rest = address.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    parts.Folder = slash == std::string::npos ? "/" : rest.substr(slash);
    // The last "@" splits, so a user may itself hold "@": "a@b@host" gives the user "a@b" and the
    // host "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        parts.User = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (parts.User.find(':') != std::string::npos) {
            error = "an SFTP address carries no password; give it as the secret DestSFTP_Password";
            return false;
        }
    }
    std::string port;
    // For "[::1]:2222" the host is "::1" and the port text is "2222". The brackets keep the colons
    // of the address apart from the port colon.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "the IPv6 address in \"" + address + "\" lacks its closing ]";
            return false;
        }
        parts.Host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            error = "unexpected text after the host in \"" + address + "\"";
            return false;
        }
        if (!after.empty()) port = after.substr(1);
    } else {
        // Without brackets the first colon splits: "h:22:1" gives the host "h" and the port text
        // "22:1", which the digit check below rejects.
        const std::size_t colon = authority.find(':');
        parts.Host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (parts.Host.empty()) {
        error = "the SFTP address \"" + address + "\" names no host";
        return false;
    }
    // A colon followed by nothing ("host:") counts as a named but empty port and is an error
    // rather than falling back to 22.
    if (!port.empty() || authority.find(':') != std::string::npos) {
        int value = 0;
        // At most five digits keeps the int from overflowing. "70000" still passes the digit test
        // and then fails the range test.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) {
            if (c < '0' || c > '9') digits = false;
            if (digits) value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            error = "the SFTP address \"" + address + "\" names no usable port (1 to 65535)";
            return false;
        }
        parts.Port = value;
    }
    return true;
}

std::string SftpAddressText(const TTask& task) {
    const bool ipv6 = task.DestSFTP_Host.find(':') != std::string::npos;
    std::string folder = task.DestSFTP_Folder;
    if (folder.empty() || folder.front() != '/') folder = "/" + folder;
    return "sftp://" + (task.DestSFTP_User.empty() ? "" : task.DestSFTP_User + "@") +
           (ipv6 ? "[" + task.DestSFTP_Host + "]" : task.DestSFTP_Host) + ":" +
           std::to_string(task.DestSFTP_Port) + folder;
}

}  // namespace qb
