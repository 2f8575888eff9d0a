#pragma once
// Plain TCP for the network clients (mail, FTP): a connection attempt and waiting on a
// socket, both bounded by a deadline, so an unreachable or silent server never holds the
// caller longer than its time-out.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

namespace qb {

using NetClock = std::chrono::steady_clock;
using NetDeadline = NetClock::time_point;

// The moment `timeoutMs` milliseconds from now.
NetDeadline NetDeadlineIn(int timeoutMs);

// Connects to `host` at `port`, IPv4 or IPv6, trying each address the name resolves to
// until one answers or the deadline passes. Returns a non-blocking socket, or -1 with a
// readable reason in `error` (name not found, refused, timed out). Resolving the name
// itself is bounded by the system resolver's own time-outs.
int NetConnectTcp(const std::string& host, int port, int timeoutMs, std::string& error);

// Waits until `fd` is ready for `events` (POLLIN / POLLOUT). False with a reason in
// `error` when the deadline passes or the socket fails.
bool NetWaitReady(int fd, short events, NetDeadline deadline, std::string& error);

// The numeric text of an IPv4 or IPv6 socket address ("127.0.0.1", "::1"); empty for
// other families.
std::string NetNumericAddress(const sockaddr_storage& address);

// "host:port", with brackets around an IPv6 address.
std::string NetEndpointText(const std::string& host, int port);

// Writes that cannot be told MSG_NOSIGNAL (OpenSSL's write(), sendfile) raise SIGPIPE when
// the peer has gone. The signal is held back for the calling thread while such a write
// works, and one raised by that work is taken off again, so a dropped connection is an
// error and never ends the program.
class NetSigpipeHold {
  public:
    NetSigpipeHold() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~NetSigpipeHold() {
        if (!wasPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NetSigpipeHold(const NetSigpipeHold&) = delete;
    NetSigpipeHold& operator=(const NetSigpipeHold&) = delete;

  private:
    sigset_t old_;
    bool wasPending_ = false;
};

}  // namespace qb
