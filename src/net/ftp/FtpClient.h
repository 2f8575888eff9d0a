#pragma once
// An FTP client (RFC 959, with the EPSV/EPRT extensions of RFC 2428, MLSD of RFC 3659
// and explicit TLS of RFC 4217) for uploading a run's files. One control connection,
// one data connection per transfer or listing; every step has a time-out, so a server
// that stops answering fails the command instead of hanging the run.
//
// Every command either succeeds or returns false with a readable reason in Error();
// nothing throws. A failure of the connection itself (not a negative reply) closes the
// connection and tells the events' ConnectionLost.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/NetTlsPolicy.h"

namespace qb {

// One entry of a folder listing.
struct FtpListEntry {
    std::string Name;
    std::int64_t Size = -1;  // -1 when the listing gives none
    bool IsFolder = false;
};

struct FtpClientSettings {
    std::string Host;
    int Port = 21;
    std::string User;
    std::string Password;
    std::string Account;  // sent with ACCT when the server asks for it (332)
    bool Passive = true;  // EPSV then PASV; otherwise EPRT then PORT
    // The transparent proxy: the proxy user logs in first (USER, PASS), then the
    // account's own USER and PASS follow on the same connection.
    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 21;
    std::string ProxyUser;
    std::string ProxyPassword;
    int TimeoutMs = 30000;  // each connect, reply and data step
    // Extra certificate authorities (a PEM file) trusted besides the system's store.
    std::string TrustedCaFile;
    // When the control connection must be encrypted before the log-in.
    TlsPolicy Encryption = TlsPolicy::RequiredForPassword;
};

// What the client tells its owner while it works. Every call arrives on the thread
// that issued the command, inside that command.
class FtpClientEvents {
  public:
    virtual ~FtpClientEvents() = default;
    // Text sent on, and received from, the control connection (lines joined with LF).
    // A PASS command arrives as "PASS ************": no password, the proxy's included,
    // ever reaches a log through these.
    virtual void ControlSent(const std::string& text) = 0;
    virtual void ControlReceived(const std::string& text) = 0;
    // A transfer begins, moves on or ends. Returning false aborts it (ABOR is sent
    // and its reply read); the command then fails.
    virtual bool TransferBegins(bool upload, std::int64_t size) = 0;
    virtual bool TransferProgress(std::int64_t bytesSoFar) = 0;
    virtual bool TransferEnds() = 0;
    // The control connection broke while a command was running (after the client has
    // closed it); the owner may connect again from here.
    virtual void ConnectionLost() = 0;
    // Something the user should know although the command goes on: a password about to
    // be sent in plain text because the settings allow it.
    virtual void Warning(const std::string& text) = 0;
};

class FtpClient {
  public:
    explicit FtpClient(FtpClientEvents& events);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void Configure(const FtpClientSettings& settings);

    // Connects, switches to TLS as the settings' Encryption asks (a failed handshake, an
    // untrusted certificate, a server that names AUTH TLS among its features and then
    // refuses it, or one without TLS where it is required, fails the connect; it never
    // falls back to plain text on its own), and logs in. LoginMessage() then holds the lines of the
    // server's greeting and log-in replies.
    bool Connect();
    bool IsConnected() const;
    bool IsSecure() const;
    const std::vector<std::string>& LoginMessage() const;
    // QUIT when connected, then closes.
    void Disconnect();

    // CWD.
    bool ChangeFolder(const std::string& folder);
    // The current folder (PWD).
    bool CurrentFolder(std::string& folder);
    // The current folder's entries (MLSD when the server offers it, LIST otherwise),
    // without "." and "..".
    bool List(std::vector<FtpListEntry>& entries);
    bool MakeFolder(const std::string& folder);                   // MKD
    bool RemoveFolder(const std::string& folder);                 // RMD
    bool DeleteFile(const std::string& name);                     // DELE
    bool Rename(const std::string& from, const std::string& to);  // RNFR, RNTO
    // TYPE I, STOR of the local file under `remoteName`. The data go to a temporary
    // name in the same folder first and are renamed to `remoteName` once complete, so
    // a broken upload never leaves a half-written file under the final name (where the
    // server refuses to rename over an existing file, that file is deleted first, the
    // complete upload being already on the server). The temporary name is the hidden
    // one of TemporaryNameFor; a failed upload deletes it where the connection still allows.
    // A name with a line break in it (CR, LF) is refused here and in every command.
    bool Upload(const std::string& localFile, const std::string& remoteName);
    // TYPE I, RETR into `localFile`, replacing it only once the download is complete.
    // With `maxBytes` >= 0 a file the server announces as larger is not fetched, and one
    // that turns out larger is cut off there and fails: the server decides what it sends,
    // the local disk must not fill up with it.
    bool Download(const std::string& remoteName, const std::string& localFile,
                  std::int64_t maxBytes = -1);

    const std::string& Error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qb
