/*
 * Helpers under each network step: deadlines on the steady clock, a connect that tries each
 * resolved address under one shared deadline, a poll-based wait, and text forms of addresses.
 * Sockets are made non-blocking, so each wait is a poll bounded by the time left.
 */
#include "net/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qb {

namespace {

// Rounded up, so a wait never ends before its deadline.
int MillisecondsLeft(NetDeadline deadline) {
    // With 0.4 ms left, ceil gives 1 ms, not 0. A past deadline gives 0, so poll returns at once.
    // The cap keeps the value inside poll's int argument.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 0x7fffffff ? 0x7fffffff : int(left.count());
}

// One connection attempt to one resolved address; -1 with `error` set on failure.
int ConnectOne(const addrinfo& ai, NetDeadline deadline, std::string& error) {
    int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // A non-blocking connect usually fails with EINPROGRESS. Writability then shows the attempt
    // has ended, and SO_ERROR holds its outcome, such as ECONNREFUSED.
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!NetWaitReady(fd, POLLOUT, deadline, error)) {
        ::close(fd);
        return -1;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError != 0) {
        error = std::strerror(soError);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

NetDeadline NetDeadlineIn(int timeoutMs) {
    // A zero or negative time-out gives a deadline of now, so any wait on it times out at once.
    return NetClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

std::string NetEndpointText(const std::string& host, int port) {
    // Any colon is taken as IPv6: "::1" with port 21 gives "[::1]:21".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

int NetConnectTcp(const std::string& host, int port, int timeoutMs, std::string& error) {
    const std::string where = NetEndpointText(host, port);
    if (host.empty()) {
        error = "No server name is set.";
        return -1;
    }
    if (port < 1 || port > 65535) {
        error = "The port " + std::to_string(port) + " of " + host + " is not valid.";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is the port number as text, so no service-name lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "Can't find the server \"" + host +
                "\": " + (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    const NetDeadline deadline = NetDeadlineIn(timeoutMs);
    // The reason starts as "no address" for an empty result, and each failed attempt overwrites
    // it, so the message gives the last address's reason. The deadline is shared: once it has
    // passed, no further address is tried.
    std::string reason = "no address";
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        int fd = ConnectOne(*ai, deadline, reason);
        if (fd >= 0) return fd;
        if (NetClock::now() >= deadline) break;
    }
    error = "Can't connect to " + where + ": " + reason;
    return -1;
}

bool NetWaitReady(int fd, short events, NetDeadline deadline, std::string& error) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (rc > 0) {
            // Errors and hang-ups are reported by the read or write that follows.
            return true;
        }
        if (rc == 0) {
            // poll returning 0 means the deadline passed. EINTR loops again and recomputes the
            // time left.
            error = "timed out";
            return false;
        }
        if (errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
    }
}

std::string NetNumericAddress(const sockaddr_storage& address) {
    // Zero-filled, so any other family returns an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                    sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                    sizeof text);
    return text;
}

}  // namespace qb
