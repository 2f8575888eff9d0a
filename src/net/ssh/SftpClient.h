#pragma once
// An SFTP client (SSH File Transfer Protocol, version 3 as OpenSSH speaks it) on libssh,
// for storing a run's files on an SSH server. The server's host key is checked against
// a known_hosts file before anything is sent: an unknown key is refused with its SHA-256
// fingerprint (the user accepts it by that fingerprint, which writes it to the file), a
// changed key is always refused. Authentication is by password or by a private key
// file with an optional passphrase; neither ever appears in Error().
//
// Every operation either succeeds or returns false with a readable reason in Error();
// nothing throws. A failure of the connection itself (not a refusal by the server)
// closes the session and sets ConnectionLost(), so that the caller can connect again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sftp_file_struct;

namespace qb {

enum class SftpAuth : std::uint8_t { Password = 0, KeyFile = 1 };

struct SftpClientSettings {
    std::string Host;
    int Port = 22;
    std::string User;
    SftpAuth Auth = SftpAuth::Password;
    std::string Password;
    std::string KeyFile;
    std::string KeyPassphrase;
    // The known_hosts file the host key is checked against and written to on acceptance.
    std::string KnownHostsFile;
    int TimeoutMs = 30000;  // connecting and each reply
};

// How the server's host key compares with the known_hosts file.
enum class HostKeyState { Unchecked, Known, Unknown, Changed };

struct SftpEntry {
    std::string Name;
    std::int64_t Size = -1;
    bool IsFolder = false;
    bool IsFile = false;  // a regular file (not a link, socket or device)
    std::int64_t ModifiedSeconds = 0;
};

class SftpClient {
  public:
    SftpClient();
    ~SftpClient();
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;

    void Configure(const SftpClientSettings& settings);

    // Connects, checks the host key and logs in. False with Error() on any failure; a
    // host key that is not known leaves HostKey() and HostKeyFingerprint() set.
    bool Connect();
    void Disconnect();
    bool IsConnected() const;
    // Set when the last failure was the connection breaking; cleared by Connect.
    bool ConnectionLost() const { return lost_; }
    const std::string& Error() const { return error_; }

    HostKeyState HostKey() const { return hostKey_; }
    // "SHA256:..." (base64 without padding, as ssh-keygen -l prints it) of the server's
    // key as last seen; empty before a connection reached the key exchange.
    const std::string& HostKeyFingerprint() const { return fingerprint_; }
    // Connects as far as the key exchange (no log-in) and compares the server's key with
    // known_hosts: true when it is known; else HostKey() and HostKeyFingerprint() tell
    // what was found, or Error() why the server could not be reached. With `cancel`,
    // setting it gives up within a few milliseconds.
    bool ProbeHostKey(const std::atomic<bool>* cancel = nullptr);
    // Connects as far as the key exchange and, when the server's key is not known and
    // its fingerprint equals `fingerprint`, adds it to the known_hosts file. A changed
    // key is never replaced. False with Error() otherwise.
    bool AcceptHostKey(const std::string& fingerprint, const std::atomic<bool>* cancel = nullptr);
    // Whether the server offers posix-rename@openssh.com.
    bool AtomicRename() const { return atomicRename_; }

    // Stat of one path without following a final link; false when absent (Error() says
    // why; ConnectionLost() tells a broken connection from a missing file).
    bool Stat(const std::string& path, SftpEntry& entry);
    bool List(const std::string& folder, std::vector<SftpEntry>& entries);
    bool MakeFolder(const std::string& folder);
    bool RemoveFolder(const std::string& folder);
    bool DeleteFile(const std::string& path);
    // Renames `from` to `to`. With `replace`, an existing `to` is replaced (in one step
    // where the server offers posix-rename, else moved aside and removed once the new
    // file is in place); without, an existing `to` fails it.
    bool Rename(const std::string& from, const std::string& to, bool replace);
    // Writes the local file `local` to `remote` (created or truncated, mode 0600).
    // `progress` is told the bytes written so far; false from it aborts the transfer.
    bool Upload(const std::string& local, const std::string& remote,
                const std::function<bool(std::int64_t)>& progress);
    // Reads `remote` into the local file `local`; more than `maxSize` bytes (when >= 0)
    // fail the transfer and remove the partial file.
    bool Download(const std::string& remote, const std::string& local, std::int64_t maxSize,
                  const std::function<bool(std::int64_t)>& progress);

  private:
    struct Session;
    bool Fail(const std::string& what, const std::string& path);
    // A new session connected as far as the key exchange; `asUser` names the login.
    bool Handshake(bool asUser, const std::atomic<bool>* cancel);
    bool CheckHostKey();
    bool Authenticate();
    // Marks the connection broken (the caller connects again); always false.
    bool Broken(const std::string& what, const std::string& path);
    // Protocol requests libssh 0.10 has no call for, sent and read on the SFTP channel.
    bool SendPacket(std::uint8_t type, std::vector<unsigned char>& packet, const void* data,
                    std::uint32_t length);
    bool ReadPacket(std::uint8_t& type, std::uint32_t& id, std::vector<unsigned char>& body);
    // Asks the server for the largest read and write it takes (limits@openssh.com).
    bool AskLimits();
    // Renames over an existing file in one step (posix-rename@openssh.com).
    bool PosixRename(const std::string& from, const std::string& to);
    bool WriteAll(int fd, const std::string& local, sftp_file_struct* file,
                  const std::string& remote, const std::function<bool(std::int64_t)>& progress);
    bool ReadAll(sftp_file_struct* file, const std::string& remote, int fd,
                 const std::string& local, std::int64_t maxSize,
                 const std::function<bool(std::int64_t)>& progress);

    std::unique_ptr<Session> session_;
    // A session found broken while a file of it was open: kept until that file's handle
    // is freed (sftp_close needs its session), then dropped.
    std::unique_ptr<Session> lostSession_;
    SftpClientSettings settings_;
    std::string error_;
    std::string fingerprint_;
    HostKeyState hostKey_ = HostKeyState::Unchecked;
    bool lost_ = false;
    bool atomicRename_ = false;
};

}  // namespace qb
