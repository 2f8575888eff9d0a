#include "platform/files/TemporaryNames.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace qb {
namespace {

constexpr std::string_view kPartMarker = ".qbpart-";
constexpr std::string_view kRunFolderPrefix = "~Quillbarrow-";
// Long enough to keep names apart, short enough that the temporary name of a file with
// a name of the longest allowed length still fits.
constexpr std::size_t kStemLength = 120;
constexpr std::size_t kRandomDigits = 8;
// A pid_t or an unsigned counter never needs more.
constexpr std::size_t kMaxNumberDigits = 10;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLowerHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

// Reads a decimal number without a leading zero (as printf writes it) that ends at `stop`;
// advances `at` past the stop character.
bool ReadNumber(std::string_view text, std::size_t& at, char stop, unsigned long long& value) {
    const std::size_t begin = at;
    value = 0;
    while (at < text.size() && IsDigit(text[at])) value = value * 10 + unsigned(text[at++] - '0');
    const std::size_t digits = at - begin;
    if (digits == 0 || digits > kMaxNumberDigits || (digits > 1 && text[begin] == '0'))
        return false;
    if (at >= text.size() || text[at] != stop) return false;
    ++at;
    return true;
}

// The pid of a well-formed tail "PID-N-XXXXXXXX"; 0 when malformed.
pid_t ParseTail(std::string_view tail) {
    std::size_t at = 0;
    unsigned long long pid = 0;
    unsigned long long counter = 0;
    if (!ReadNumber(tail, at, '-', pid) || pid == 0 || pid > 0x7fffffffULL) return 0;
    if (!ReadNumber(tail, at, '-', counter) || counter > 0xffffffffULL) return 0;
    if (tail.size() - at != kRandomDigits) return 0;
    for (; at < tail.size(); ++at)
        if (!IsLowerHex(tail[at])) return 0;
    return pid_t(pid);
}

}  // namespace

std::string TemporaryNameFor(std::string_view name) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char tail[64];
    std::snprintf(tail, sizeof tail, "%d-%u-%08x", int(::getpid()), counter++, unsigned(random()));
    std::string result = ".";
    result += name.substr(0, kStemLength);
    result += kPartMarker;
    result += tail;
    return result;
}

int CreateTemporaryFile(const std::string& folder, std::string_view name, std::string& path) {
    for (;;) {
        path = folder + TemporaryNameFor(name);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

pid_t TemporaryNameOwner(std::string_view name) {
    // The stem may hold the marker itself ("a.qbpart-1-2-3"): the last one counts.
    const std::size_t marker = name.rfind(kPartMarker);
    if (name.size() < 2 || name[0] != '.' || marker == std::string_view::npos || marker < 2)
        return 0;
    return ParseTail(name.substr(marker + kPartMarker.size()));
}

bool IsTemporaryName(std::string_view name) {
    return TemporaryNameOwner(name) != 0;
}

bool IsLeftoverTemporaryName(std::string_view name) {
    const pid_t owner = TemporaryNameOwner(name);
    if (owner == 0 || owner == ::getpid()) return false;
    // EPERM: a live process of another user; anything but ESRCH is not proof of death.
    return ::kill(owner, 0) != 0 && errno == ESRCH;
}

bool IsRunTempFolderName(std::string_view name) {
    constexpr std::size_t kRandomLength = 6;
    if (name.size() != kRunFolderPrefix.size() + kRandomLength ||
        name.substr(0, kRunFolderPrefix.size()) != kRunFolderPrefix)
        return false;
    for (char c : name.substr(kRunFolderPrefix.size()))
        if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return false;
    return true;
}

std::string RunTempFolderTemplate(const std::string& base) {
    return base + std::string(kRunFolderPrefix) + "XXXXXX";
}

}  // namespace qb
