#pragma once
// The client side of TLS on a connected socket (OpenSSL): the server's certificate must
// chain to a trusted authority and name the host that was asked for; every failure,
// certificate problems above all, comes back as a readable reason.

#include <cstddef>
#include <memory>
#include <string>

#include "net/NetSocket.h"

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
    // The same, offering to resume `resumeFrom`'s session (an FTP data connection beside
    // its control connection: some servers accept the data connection only then). The
    // certificate is checked all the same.
    static std::unique_ptr<NetTlsSession> Start(int fd, const std::string& host,
                                                const std::string& extraCaFile,
                                                NetDeadline deadline, std::string& error,
                                                const NetTlsSession* resumeFrom);
    ~NetTlsSession();
    NetTlsSession(const NetTlsSession&) = delete;
    NetTlsSession& operator=(const NetTlsSession&) = delete;

    // Bytes read (> 0), 0 when the peer closed the connection, -1 with `error` set.
    long Read(char* buffer, std::size_t size, NetDeadline deadline, std::string& error);
    // Writes all of `size` bytes; false with `error` set.
    bool Write(const char* data, std::size_t size, NetDeadline deadline, std::string& error);
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();
    // Sends the closing alert and waits until it is on its way (the end of an upload on
    // a data connection: without it the server cannot tell a complete file from a cut
    // one). False with `error` set.
    bool Finish(NetDeadline deadline, std::string& error);

  private:
    struct State;
    explicit NetTlsSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qb
