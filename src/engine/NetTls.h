#pragma once
// The client side of TLS on a connected socket (OpenSSL): the server's certificate must
// chain to a trusted authority and name the host that was asked for; every failure,
// certificate problems above all, comes back as a readable reason.

#include <cstddef>
#include <memory>
#include <string>

#include "engine/NetSocket.h"

namespace qb {

class NetTlsSession {
public:
    // Negotiates TLS 1.2 or later on the non-blocking socket `fd` (which stays owned by
    // the caller). Trusted are the system's certificate authorities and, when
    // `extraCaFile` is not empty, the certificates of that PEM file as well (a private
    // authority, or a self-signed server certificate the user chose to trust). Null with
    // a reason in `error` when the handshake or the certificate check fails.
    static std::unique_ptr<NetTlsSession> Start(int fd, const std::string& host,
                                                const std::string& extraCaFile,
                                                NetDeadline deadline, std::string& error);
    ~NetTlsSession();
    NetTlsSession(const NetTlsSession&) = delete;
    NetTlsSession& operator=(const NetTlsSession&) = delete;

    // Bytes read (> 0), 0 when the peer closed the connection, -1 with `error` set.
    long Read(char* buffer, std::size_t size, NetDeadline deadline, std::string& error);
    // Writes all of `size` bytes; false with `error` set.
    bool Write(const char* data, std::size_t size, NetDeadline deadline, std::string& error);
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();

private:
    struct State;
    explicit NetTlsSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qb
