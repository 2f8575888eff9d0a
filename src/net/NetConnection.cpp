/*
 * Implements the client connection. Connect or Adopt puts a non-blocking socket in fd_, StartTls
 * may then lay a TLS session over it, and every read and write goes through tls_ when it exists
 * and through the raw socket otherwise. ReadLine keeps bytes received past a line end in pending_,
 * and Read hands those out before it touches the socket, so a protocol can switch from lines to
 * raw bytes without losing data. Each public call starts its own deadline of timeoutMs_. A failure
 * goes through Fail, which records error_ and closes, so the next call reports "not open". Finish
 * ends a stream in order; Close drops it at once.
 */
#include "net/NetConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qb {

NetConnection::~NetConnection() {
    Close();
}

// Milliseconds are rounded up to whole seconds, so a short time-out never reads as zero: 1500 ms
// gives "2 seconds" and 1000 ms gives "1 second".
std::string NetConnection::TimeoutText() const {
    int seconds = (timeoutMs_ + 999) / 1000;
    return "no answer from " + host_ + " within " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

// The reason is taken by value, so Fail(error_) works: the copy is made before error_ is
// overwritten. Close leaves error_ alone, and returning false lets callers write `return
// Fail(...)`.
bool NetConnection::Fail(std::string reason) {
    error_ = std::move(reason);
    Close();
    return false;
}

// The TLS session is shut down while its socket is still open, so its closing alert can go out.
// Clearing pending_ keeps bytes of an old connection out of a new one.
void NetConnection::Close() {
    if (tls_) {
        tls_->Shutdown();
        tls_.reset();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

// host_ is kept for the certificate check in StartTls and for the time-out text. With the default
// 30000 ms, a reason "... timed out" becomes "... timed out after 30 s.", and a period is added
// only when one is missing.
bool NetConnection::Connect(const std::string& host, int port) {
    Close();
    host_ = host;
    std::string reason;
    fd_ = NetConnectTcp(host, port, timeoutMs_, reason);
    if (fd_ < 0) {
        if (reason.ends_with("timed out"))
            reason += " after " + std::to_string((timeoutMs_ + 999) / 1000) + " s";
        return Fail(reason.ends_with('.') ? reason : reason + ".");
    }
    error_.clear();
    return true;
}

// Plain path: EINTR retries the recv, EAGAIN waits for readability until the deadline and then
// retries. A return of 0 (peer closed) is kept apart from -1 so that Read can treat it as the end
// of a transfer.
long NetConnection::ReadSome(char* buffer, std::size_t size, NetDeadline deadline) {
    std::string reason;
    if (tls_) {
        long n = tls_->Read(buffer, size, deadline, reason);
        if (n > 0) return n;
        if (n == 0) {
            error_ = "The server closed the connection.";
            return 0;
        }
        // The bare "timed out" of the lower layers is replaced by a text that names the server and
        // the time-out.
        error_ = reason == "timed out" ? "The connection failed: " + TimeoutText() + "."
                                       : "The connection failed: " + reason + ".";
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) return long(n);
        if (n == 0) {
            error_ = "The server closed the connection.";
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = "The connection failed: " + std::string(std::strerror(errno)) + ".";
            return -1;
        }
        if (!NetWaitReady(fd_, POLLIN, deadline, reason)) {
            error_ =
                "The connection failed: " + (reason == "timed out" ? TimeoutText() : reason) + ".";
            return -1;
        }
    }
}

// One deadline covers the whole line, however many reads it takes. searchFrom makes each pass scan
// only the newly appended bytes, not the whole buffer again.
bool NetConnection::ReadLine(std::string& line) {
    if (fd_ < 0) return Fail("The connection is not open.");
    const NetDeadline deadline = NetDeadlineIn(timeoutMs_);
    std::size_t searchFrom = 0;
    for (;;) {
        std::size_t end = pending_.find('\n', searchFrom);
        if (end != std::string::npos) {
            line.assign(pending_, 0, end);
            // Only a '\r' right before the '\n' is dropped, so both CR LF and bare LF end a line;
            // a '\r' elsewhere stays in the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        // The limit is checked before each read, so pending_ can pass kMaxLineLength by at most
        // one 4096-byte read before the line is refused.
        if (pending_.size() > kMaxLineLength)
            return Fail("The server sent a line longer than " + std::to_string(kMaxLineLength) +
                        " bytes.");
        searchFrom = pending_.size();
        char buffer[4096];
        long n = ReadSome(buffer, sizeof buffer, deadline);
        // Both the end of the stream and a failure end the line read. Fail clears pending_, so an
        // unfinished line is dropped.
        if (n <= 0) return Fail(error_);
        pending_.append(buffer, std::size_t(n));
    }
}

// Leftover bytes from ReadLine are returned without a socket call, even when fewer than `size` are
// left.
long NetConnection::Read(char* buffer, std::size_t size) {
    if (fd_ < 0) {
        Fail("The connection is not open.");
        return -1;
    }
    if (!pending_.empty()) {
        std::size_t n = std::min(size, pending_.size());
        pending_.copy(buffer, n);
        pending_.erase(0, n);
        return long(n);
    }
    long n = ReadSome(buffer, size, NetDeadlineIn(timeoutMs_));
    // The end of the stream is the normal end of a data transfer: error_ is cleared and the
    // connection stays open. Only -1 closes it.
    if (n == 0) error_.clear();
    if (n < 0) Fail(error_);
    return n;
}

// One deadline covers all of `data`. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of
// SIGPIPE, and a partial send only drops the bytes already sent.
bool NetConnection::WriteAll(std::string_view data) {
    if (fd_ < 0) return Fail("The connection is not open.");
    const NetDeadline deadline = NetDeadlineIn(timeoutMs_);
    std::string reason;
    if (tls_) {
        if (tls_->Write(data.data(), data.size(), deadline, reason)) return true;
        return Fail("The connection failed: " + (reason == "timed out" ? TimeoutText() : reason) +
                    ".");
    }
    while (!data.empty()) {
        ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail("The connection failed: " + std::string(std::strerror(errno)) + ".");
        if (!NetWaitReady(fd_, POLLOUT, deadline, reason))
            return Fail(
                "The connection failed: " + (reason == "timed out" ? TimeoutText() : reason) + ".");
    }
    return true;
}

namespace {

// Errors of sendfile that come from the socket rather than from the file.
bool IsSocketError(int code) {
    // These errors close the connection. Every other sendfile errno is blamed on the file and
    // returned in fileError with the connection left open.
    switch (code) {
        case EPIPE:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return true;
        default:
            return false;
    }
}

// Caps the buffer of the read-and-write path, so on that path each SendFile call sends at most 64
// KiB, whatever `most` asks.
constexpr std::size_t kFileChunk = 64 * 1024;

}  // namespace

// sendfile gets a null offset, so it moves the file's own offset and each call continues where the
// last one stopped.
long NetConnection::SendFile(int file, std::size_t most, int& fileError) {
    fileError = 0;
    if (fd_ < 0) {
        Fail("The connection is not open.");
        return -1;
    }
    const NetDeadline deadline = NetDeadlineIn(timeoutMs_);
    std::string reason;
    if (!tls_ && useSendfile_) {
        // sendfile cannot be told MSG_NOSIGNAL: a peer that has gone must not end the program.
        NetSigpipeHold hold;
        for (;;) {
            ssize_t n = ::sendfile(fd_, file, nullptr, most);
            if (n >= 0) return long(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (NetWaitReady(fd_, POLLOUT, deadline, reason)) continue;
                Fail("The connection failed: " + (reason == "timed out" ? TimeoutText() : reason) +
                     ".");
                return -1;
            }
            if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                // A file the kernel cannot send from (nothing was sent): read and write.
                useSendfile_ = false;
                break;
            }
            if (IsSocketError(errno)) {
                Fail("The connection failed: " + std::string(std::strerror(errno)) + ".");
                return -1;
            }
            fileError = errno;
            return -1;
        }
    }
    // Path for TLS, or after sendfile was refused: one read of up to min(most, 64 KiB), then
    // WriteAll of exactly what was read. If that write fails, the result is -1 with fileError 0.
    fileBuffer_.resize(std::min(most, kFileChunk));
    ssize_t n = 0;
    do {
        n = ::read(file, fileBuffer_.data(), fileBuffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fileError = errno;
        return -1;
    }
    if (n == 0) return 0;
    return WriteAll(std::string_view(fileBuffer_.data(), std::size_t(n))) ? long(n) : -1;
}

// Ownership of `fd` passes to this object, which closes it in Close or in the destructor.
void NetConnection::Adopt(int fd, const std::string& host) {
    Close();
    fd_ = fd;
    host_ = host;
    error_.clear();
}

bool NetConnection::Finish() {
    if (fd_ < 0) return Fail("The connection is not open.");
    std::string reason;
    if (tls_ && !tls_->Finish(NetDeadlineIn(timeoutMs_), reason)) {
        // tls_ is dropped before Fail, so Close does not try another shutdown on the failed
        // session.
        tls_.reset();
        return Fail("The connection failed: " + (reason == "timed out" ? TimeoutText() : reason) +
                    ".");
    }
    tls_.reset();
    // Closing a socket with unread bytes in it (a TLS session ticket, the peer's closing
    // alert) resets the connection, and the peer then throws away the data it has not
    // read yet: the end of an upload. So the sending side is shut, and what still comes
    // is read and dropped until the peer closes in turn.
    ::shutdown(fd_, SHUT_WR);
    // The drain ends when the peer closes, on a hard error, or when the deadline passes. Once the
    // TLS close has succeeded, Finish returns true whichever way the drain ended.
    const NetDeadline deadline = NetDeadlineIn(timeoutMs_);
    for (;;) {
        char drop[4096];
        ssize_t n = ::recv(fd_, drop, sizeof drop, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        if (!NetWaitReady(fd_, POLLIN, deadline, reason)) break;
    }
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    return true;
}

// An empty result means not open or getsockname failed; PeerAddress and Family follow the same
// rule.
std::string NetConnection::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) return {};
    return NetNumericAddress(address);
}

std::string NetConnection::PeerAddress() const {
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) return {};
    return NetNumericAddress(address);
}

int NetConnection::Family() const {
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) return 0;
    return address.ss_family;
}

// Passing *this as sibling turns off resumption: the two-argument form sees the same object and
// uses no session.
bool NetConnection::StartTls(const std::string& extraCaFile) {
    return StartTls(extraCaFile, *this);
}

bool NetConnection::StartTls(const std::string& extraCaFile, const NetConnection& sibling) {
    if (fd_ < 0) return Fail("The connection is not open.");
    // An existing session is kept, and no second handshake is made.
    if (tls_) return true;
    // Bytes the server sent before the handshake would be read as plain text after it:
    // a server (or someone in between) injecting replies. Refuse such a connection.
    if (!pending_.empty()) return Fail("The server sent data before the secure connection began.");
    std::string reason;
    // A session is resumed only from another connection that has TLS itself; a plain sibling gives
    // nullptr and a full handshake.
    const NetTlsSession* resume = &sibling != this ? sibling.tls_.get() : nullptr;
    tls_ = NetTlsSession::Start(fd_, host_, extraCaFile, NetDeadlineIn(timeoutMs_), reason, resume);
    if (!tls_) {
        // Start's reason "The secure connection to h failed: timed out." becomes "The secure
        // connection failed: no answer from h within 30 seconds.".
        if (reason.ends_with("timed out."))
            reason = "The secure connection failed: " + TimeoutText() + ".";
        return Fail(reason);
    }
    return true;
}

}  // namespace qb
