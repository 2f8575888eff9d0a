/*
 * Implements the listener. Listen binds a non-blocking socket to a numeric address with port 0 and
 * reads back the port the system chose. Accept then takes connections until one comes from the
 * expected peer or the deadline passes. Close sets the port back to 0.
 */
#include "net/NetListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qb {

NetListener::~NetListener() {
    Close();
}

void NetListener::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    port_ = 0;
}

bool NetListener::Listen(const std::string& localAddress) {
    Close();
    sockaddr_storage address{};
    socklen_t len = 0;
    // v4 and v6 are two views of the same zeroed storage. The port stays 0 so that bind picks a
    // free one, and getsockname later writes the chosen port into this storage.
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, localAddress.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        len = sizeof v4;
    } else if (::inet_pton(AF_INET6, localAddress.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        len = sizeof v6;
    } else {
        error_ = "Can't listen on \"" + localAddress + "\": not a numeric address.";
        return false;
    }
    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The backlog is 1 because one connection is expected. Whichever of the four calls fails
    // supplies errno, and Close drops the half-made socket.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), len) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        error_ = "Can't listen for the data connection: " + std::string(std::strerror(errno)) + ".";
        Close();
        return false;
    }
    port_ = ntohs(address.ss_family == AF_INET ? v4.sin_port : v6.sin6_port);
    return true;
}

int NetListener::Accept(const std::string& expectedPeer, NetDeadline deadline) {
    if (fd_ < 0) {
        error_ = "Not listening for a data connection.";
        return -1;
    }
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd =
            ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // A connection from any other address is closed, and the wait goes on under the same
            // deadline.
            if (NetNumericAddress(peer) == expectedPeer) return fd;
            ::close(fd);
            continue;
        }
        // ECONNABORTED means a client gave up before it was accepted, so the wait continues.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = "The data connection failed: " + std::string(std::strerror(errno)) + ".";
            return -1;
        }
        std::string reason;
        if (!NetWaitReady(fd_, POLLIN, deadline, reason)) {
            error_ = reason == "timed out" ? "The server did not open the data connection in time."
                                           : "The data connection failed: " + reason + ".";
            return -1;
        }
    }
}

}  // namespace qb
