#pragma once
// A listening TCP socket on 127.0.0.1 at a port the system picks, for test peers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qb::fakes {

// The listening socket (or -1); its port in `port`.
inline int ListenOnLoopback(int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return listener;
}

}  // namespace qb::fakes
