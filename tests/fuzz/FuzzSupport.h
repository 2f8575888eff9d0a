#pragma once
// Shared pieces of the fuzz targets: splitting one input into parts, a private scratch
// folder, and a network of the process's own for the targets that play a server.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qb::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into at most `count` parts (the last keeps the rest).
inline std::vector<std::string> SplitInput(std::string_view input, std::size_t count) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        std::size_t nul = input.find('\0');
        if (nul == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    parts.emplace_back(input);
    parts.resize(count);
    return parts;
}

// A private folder below $TMPDIR (or /tmp) for the process's scratch files; it is left
// behind only when the process is killed.
inline const std::string& ScratchFolder() {
    // Never destroyed: the exit handler that removes the folder still needs its name.
    static const std::string& folder = *new std::string([] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qb-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("qb-fuzz: cannot make a scratch folder");
            std::exit(1);
        }
        return pattern;
    }());
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) std::abort();
        bytes.remove_prefix(std::size_t(n));
    }
    ::close(fd);
}

// Moves the process into a network namespace of its own with only the loopback device
// up. The targets that play a server let the input name any address and port: here
// those lead nowhere but to the target's own listeners, never to another program on
// this machine. Exits with 77 where namespaces are not allowed.
inline void EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::fprintf(stderr,
                         "qb-fuzz: a private network namespace is not allowed here (%s); "
                         "the target needs root or user namespaces\n",
                         std::strerror(errno));
            std::exit(77);
        }
        auto put = [](const char* file, const std::string& text) {
            int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            if (::write(fd, text.data(), text.size()) < 0) {
            }
            ::close(fd);
        };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) std::abort();
    request.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) std::abort();
    ::close(s);
}

// A listening socket on 127.0.0.1:`port` (in the private network, fixed ports are free).
inline int ListenOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        std::perror("qb-fuzz: cannot listen on the loopback device");
        std::abort();
    }
    return fd;
}

// Sends all of `bytes` (the peer may have gone: then the rest is dropped).
inline void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// Reads until the peer closes its end. Every segment is acknowledged at once: a server
// that never answers would otherwise hold each of the client's small commands back for
// the delayed acknowledgement (40 ms), and the target would try a few inputs a second.
inline void Drain(int fd) {
    char buffer[4096];
    const int on = 1;
    do {
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    } while (::recv(fd, buffer, sizeof buffer, 0) > 0);
}

}  // namespace qb::fuzz
