#pragma once
// A listening TCP socket for the one connection a server opens back to us (an FTP data
// connection in active mode), bounded by a deadline like every other network step.

#include <string>

#include "net/NetSocket.h"

namespace qb {

class NetListener {
  public:
    NetListener() = default;
    ~NetListener();
    NetListener(const NetListener&) = delete;
    NetListener& operator=(const NetListener&) = delete;

    // Listens on the numeric address `localAddress` (IPv4 or IPv6) at a port the system
    // picks. False with a readable reason in Error().
    bool Listen(const std::string& localAddress);
    int Port() const { return port_; }

    // Waits for one connection from `expectedPeer` (a numeric address); connections from
    // anywhere else are refused, so no third party can slip its data in. Returns the
    // connected non-blocking socket (the caller owns it), or -1 with Error() set.
    int Accept(const std::string& expectedPeer, NetDeadline deadline);

    void Close();
    const std::string& Error() const { return error_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::string error_;
};

}  // namespace qb
