#pragma once
// A line-oriented client connection for text protocols (SMTP, FTP control): plain TCP
// that can be switched to TLS, with a time-out on every step.

#include <memory>
#include <string>
#include <string_view>

#include "net/NetTls.h"

namespace qb {

class NetConnection {
  public:
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    NetConnection() = default;
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Every later call (connect, each line read, each write, the TLS handshake) gets
    // this much time of its own.
    void SetTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    int TimeoutMs() const { return timeoutMs_; }

    // Each returns false with a readable reason in Error(). After a failure the
    // connection is closed.
    bool Connect(const std::string& host, int port);
    // Takes over `fd`, a connected non-blocking socket (one accepted by a NetListener),
    // as a connection to `host`, whose name a certificate must carry.
    void Adopt(int fd, const std::string& host);
    // One line without its line end (CR LF or LF).
    bool ReadLine(std::string& line);
    // Raw bytes (a data transfer): the count read (> 0), 0 at the end of the stream,
    // -1 on failure. Bytes already received behind the last line come first.
    long Read(char* buffer, std::size_t size);
    bool WriteAll(std::string_view data);
    // Sends up to `most` bytes of the open file `file` from its current offset: straight
    // from the file to the socket (sendfile) on a plain connection, read and written
    // through TLS otherwise. The count sent (> 0), 0 at the end of the file, -1 on
    // failure: `fileError` is then the errno of a failed read of the file (the
    // connection stays open), or 0 when the connection failed (Error() says why).
    long SendFile(int file, std::size_t most, int& fileError);
    // Switches to TLS; see NetTlsSession::Start for what is trusted.
    bool StartTls(const std::string& extraCaFile);
    // The same, resuming the TLS session of `sibling` where the server agrees (an FTP data
    // connection beside its control connection).
    bool StartTls(const std::string& extraCaFile, const NetConnection& sibling);
    // Ends the stream in order: the closing alert of TLS is sent (and waited for), then
    // the connection is closed. False with a reason when that could not be done.
    bool Finish();
    // The numeric addresses of this end and of the peer (empty when not connected), and
    // the address family (AF_INET or AF_INET6, 0 when not connected).
    std::string LocalAddress() const;
    std::string PeerAddress() const;
    int Family() const;
    const std::string& Host() const { return host_; }

    bool IsOpen() const { return fd_ >= 0; }
    bool IsSecure() const { return tls_ != nullptr; }
    // Closes the connection (a TLS one with its closing alert).
    void Close();
    const std::string& Error() const { return error_; }

  private:
    bool Fail(std::string reason);
    // Bytes read into `buffer` (> 0); 0 when the peer closed the stream and -1 when it
    // failed or timed out, both with error_ set.
    long ReadSome(char* buffer, std::size_t size, NetDeadline deadline);
    std::string TimeoutText() const;

    int fd_ = -1;
    int timeoutMs_ = 30000;
    std::string host_;
    std::string pending_;      // bytes received beyond the last line handed out
    std::string fileBuffer_;   // SendFile's buffer where the bytes pass through here
    bool useSendfile_ = true;  // false once the kernel refused sendfile for a file
    std::unique_ptr<NetTlsSession> tls_;
    std::string error_;
};

}  // namespace qb
