#include "model/task/TaskFtpAddress.h"

#include <algorithm>
#include <cctype>

#include "common/Text.h"
#include "common/Utils.h"

namespace qb {

namespace {

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::string NormalizeFtpPath(const std::string& path) {
    std::string result = Trim(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    if (!result.empty() && result.front() != '/') result.insert(result.begin(), '/');
    return result;
}

std::string FtpFolderPath(const std::string& path) {
    std::string result = NormalizeFtpPath(path);
    if (!result.empty() && result.back() != '/') result.push_back('/');
    return result;
}

std::string WithFtpSlash(const std::string& path) {
    if (Trim(path).empty()) return {};
    return path.back() == '/' ? path : path + '/';
}

std::string WithoutFtpSlash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

std::string FtpParentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FtpNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same split as every kept-copy name of the program uses, so that a version of a
// remote file is named exactly like a version of a local one.
std::string FtpExtOf(const std::string& path) {
    return FileExtension(FtpNameOf(path));
}

std::string FtpBaseNameOf(const std::string& path) {
    return NameWithoutExtension(FtpNameOf(path));
}

std::string FtpFieldOf(const std::string& path, int index) {
    if (index < 0) return {};
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        const auto slash = path.find('/', begin);
        if (slash == std::string::npos) return {};
        begin = slash + 1;
    }
    const auto end = path.find('/', begin);
    return path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

FtpAddressParts ParseFtpAddress(const std::string& address) {
    FtpAddressParts parts;
    std::string rest = Trim(address);
    if (StartsWithNoCase(rest, "ftp://")) rest.erase(0, 6);

    std::string hostPart = rest;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        hostPart = rest.substr(0, slash);
        parts.Folder = rest.substr(slash + 1);
    }

    // Credentials only come before an at sign; without one a colon separates the port,
    // so "host:2121" is a host and a port rather than a user name and a host. A host
    // never contains an at sign, so the last one ends the credentials.
    if (auto at = hostPart.rfind('@'); at != std::string::npos) {
        std::string credentials = hostPart.substr(0, at);
        hostPart.erase(0, at + 1);
        if (auto colon = credentials.find(':'); colon != std::string::npos) {
            parts.User = credentials.substr(0, colon);
            parts.Password = credentials.substr(colon + 1);
        } else {
            parts.User = credentials;
        }
    }

    // A bracketed IPv6 literal keeps its colons: "[::1]:2121".
    if (!hostPart.empty() && hostPart.front() == '[') {
        if (auto close = hostPart.find(']'); close != std::string::npos) {
            parts.Host = hostPart.substr(1, close - 1);
            if (close + 1 < hostPart.size() && hostPart[close + 1] == ':')
                parts.Port = hostPart.substr(close + 2);
            return parts;
        }
    }
    if (auto colon = hostPart.find(':'); colon != std::string::npos) {
        parts.Port = hostPart.substr(colon + 1);
        hostPart.erase(colon);
    }
    parts.Host = hostPart;
    return parts;
}

}  // namespace qb
