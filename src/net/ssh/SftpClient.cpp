#include "net/ssh/SftpClient.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace qb {

namespace {

// The size of one write or read request that every server takes (the protocol's
// drafts ask servers to accept packets of 34,000 bytes); a server that states larger
// limits (limits@openssh.com) is sent larger ones, up to kLargestRequest.
constexpr std::uint32_t kSafeRequest = 32 * 1024;
constexpr std::uint32_t kLargestRequest = 255 * 1024;
// Bytes of a transfer in flight: requests are sent ahead of their replies up to this, so
// that a distant server is never left waiting for the next request.
constexpr std::uint32_t kBytesInFlight = 2 * 1024 * 1024;
// The SFTP packets this client builds itself (libssh 0.10 has no call for them).
constexpr std::uint8_t kFxpWrite = 6;
constexpr std::uint8_t kFxpStatus = 101;
constexpr std::uint8_t kFxpExtended = 200;
constexpr std::uint8_t kFxpExtendedReply = 201;
// No reply to a request of ours is longer than this (a status with its message).
constexpr std::uint32_t kLongestReply = 64 * 1024;

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}
void Put64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}
std::uint32_t Get32(const unsigned char* in) {
    return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 |
           std::uint32_t(in[3]);
}
std::uint64_t Get64(const unsigned char* in) {
    return std::uint64_t(Get32(in)) << 32 | Get32(in + 4);
}

std::string SftpErrorText(int code) {
    switch (code) {
        case SSH_FX_OK:
            return "no error";
        case SSH_FX_EOF:
            return "end of file";
        case SSH_FX_NO_SUCH_FILE:
            return "no such file or folder";
        case SSH_FX_PERMISSION_DENIED:
            return "permission denied";
        case SSH_FX_FAILURE:
            return "the server refused (a full disk, an existing name or a non-empty folder)";
        case SSH_FX_BAD_MESSAGE:
            return "bad message";
        case SSH_FX_NO_CONNECTION:
            return "no connection";
        case SSH_FX_CONNECTION_LOST:
            return "connection lost";
        case SSH_FX_OP_UNSUPPORTED:
            return "operation not supported by the server";
        case SSH_FX_FILE_ALREADY_EXISTS:
            return "file already exists";
        case SSH_FX_WRITE_PROTECT:
            return "write-protected";
        case SSH_FX_NO_MEDIA:
            return "no medium";
        default:
            return "error " + std::to_string(code);
    }
}

}  // namespace

struct SftpClient::Session {
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
    std::uint32_t writeSize = kSafeRequest;
    std::uint32_t readSize = kSafeRequest;
    ~Session() {
        if (sftp) sftp_free(sftp);
        if (ssh) {
            if (ssh_is_connected(ssh)) ssh_disconnect(ssh);
            ssh_free(ssh);
        }
    }
};

SftpClient::SftpClient() = default;
SftpClient::~SftpClient() = default;

void SftpClient::Configure(const SftpClientSettings& settings) {
    settings_ = settings;
}

bool SftpClient::IsConnected() const {
    return session_ && session_->sftp && ssh_is_connected(session_->ssh);
}

void SftpClient::Disconnect() {
    session_.reset();
    lostSession_.reset();
}

bool SftpClient::Fail(const std::string& what, const std::string& path) {
    std::string reason;
    if (!session_) {
        reason = "not connected";
        lost_ = true;
    } else {
        const int code = session_->sftp ? sftp_get_error(session_->sftp) : SSH_FX_NO_CONNECTION;
        const bool broken = !ssh_is_connected(session_->ssh) ||
                            ssh_get_error_code(session_->ssh) == SSH_FATAL ||
                            code == SSH_FX_CONNECTION_LOST || code == SSH_FX_NO_CONNECTION;
        if (broken) {
            const char* text = ssh_get_error(session_->ssh);
            reason =
                std::string("connection lost") + (text && *text ? std::string(": ") + text : "");
            lost_ = true;
            lostSession_ = std::move(session_);
        } else {
            reason = SftpErrorText(code);
        }
    }
    error_ = what + (path.empty() ? "" : " \"" + path + "\"") + ": " + reason;
    return false;
}

bool SftpClient::CheckHostKey() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session_->ssh, &key) != SSH_OK) {
        error_ = std::string("no host key from the server: ") + ssh_get_error(session_->ssh);
        return false;
    }
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
    ssh_key_free(key);
    if (hashed != SSH_OK) {
        error_ = "the server's host key cannot be read";
        return false;
    }
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    fingerprint_ = text ? text : "";
    ssh_string_free_char(text);

    switch (ssh_session_is_known_server(session_->ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            hostKey_ = HostKeyState::Known;
            return true;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            // Someone may be between us and the server: never sent a password to.
            hostKey_ = HostKeyState::Changed;
            error_ = "the host key of " + settings_.Host + " has CHANGED (now " + fingerprint_ +
                     "); the connection is refused. If the server's key was replaced on "
                     "purpose, remove its old entry from " +
                     settings_.KnownHostsFile;
            return false;
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            hostKey_ = HostKeyState::Unknown;
            error_ = "the host key of " + settings_.Host + " is not known (fingerprint " +
                     fingerprint_ + "); accept it first if it is the server's";
            return false;
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            hostKey_ = HostKeyState::Unchecked;
            error_ = "the known hosts file " + settings_.KnownHostsFile +
                     " cannot be read: " + ssh_get_error(session_->ssh);
            return false;
    }
}

bool SftpClient::Authenticate() {
    ssh_session ssh = session_->ssh;
    if (settings_.Auth == SftpAuth::KeyFile) {
        ssh_key key = nullptr;
        const char* passphrase =
            settings_.KeyPassphrase.empty() ? nullptr : settings_.KeyPassphrase.c_str();
        if (ssh_pki_import_privkey_file(settings_.KeyFile.c_str(), passphrase, nullptr, nullptr,
                                        &key) != SSH_OK) {
            error_ = "the key file " + settings_.KeyFile +
                     " cannot be read (missing, damaged or a wrong passphrase)";
            return false;
        }
        const int rc = ssh_userauth_publickey(ssh, nullptr, key);
        ssh_key_free(key);
        if (rc == SSH_AUTH_SUCCESS) return true;
        error_ = "the server did not accept the key " + settings_.KeyFile + " for \"" +
                 settings_.User + "\"";
        return false;
    }
    if (ssh_userauth_password(ssh, nullptr, settings_.Password.c_str()) == SSH_AUTH_SUCCESS)
        return true;
    error_ = "the server did not accept the password for \"" + settings_.User + "\"";
    return false;
}

bool SftpClient::Handshake(bool asUser, const std::atomic<bool>* cancel) {
    Disconnect();
    lost_ = false;
    error_.clear();
    hostKey_ = HostKeyState::Unchecked;
    auto session = std::make_unique<Session>();
    session->ssh = ssh_new();
    if (!session->ssh) {
        error_ = "out of memory";
        return false;
    }
    ssh_session ssh = session->ssh;
    const unsigned int port = unsigned(settings_.Port);
    const long timeout = std::max(1L, long(settings_.TimeoutMs / 1000));
    const int no = 0;
    // Nothing from the user's ~/.ssh/config changes where or how this connects.
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(ssh, SSH_OPTIONS_HOST, settings_.Host.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
    // Without a user the server is asked for the local user's account, as ssh does.
    if (asUser && !settings_.User.empty())
        ssh_options_set(ssh, SSH_OPTIONS_USER, settings_.User.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    // Requests and replies are small and answer each other: Nagle's algorithm would hold
    // each one back until the last was acknowledged.
    const int yes = 1;
    ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &yes);
    if (!settings_.KnownHostsFile.empty())
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, settings_.KnownHostsFile.c_str());
    session_ = std::move(session);
    const std::string where = settings_.Host + ":" + std::to_string(settings_.Port);
    int rc = SSH_ERROR;
    if (!cancel) {
        rc = ssh_connect(ssh);
    } else {
        // Step by step, so that whoever waits for the result can give up at any time.
        ssh_set_blocking(ssh, 0);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.TimeoutMs);
        while ((rc = ssh_connect(ssh)) == SSH_AGAIN) {
            if (cancel->load()) {
                error_ = "the connection to " + where + " was given up";
                session_.reset();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = "cannot connect to " + where + ": no answer in time";
                session_.reset();
                return false;
            }
            pollfd wait{ssh_get_fd(ssh), POLLIN, 0};
            if (wait.fd >= 0)
                ::poll(&wait, 1, 20);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ssh_set_blocking(ssh, 1);
    }
    if (rc != SSH_OK) {
        error_ = "cannot connect to " + where + ": " + ssh_get_error(ssh);
        session_.reset();
        return false;
    }
    return true;
}

bool SftpClient::Connect() {
    if (!Handshake(true, nullptr)) return false;
    ssh_session ssh = session_->ssh;
    if (!CheckHostKey() || !Authenticate()) {
        session_.reset();
        return false;
    }
    session_->sftp = sftp_new(ssh);
    if (!session_->sftp || sftp_init(session_->sftp) != SSH_OK) {
        error_ = std::string("the server offers no SFTP: ") + ssh_get_error(ssh);
        session_.reset();
        return false;
    }
    atomicRename_ = sftp_extension_supported(session_->sftp, "posix-rename@openssh.com", "1") != 0;
    if (sftp_extension_supported(session_->sftp, "limits@openssh.com", "1") && !AskLimits()) {
        error_ = "the server's transfer limits cannot be read: " + error_;
        session_.reset();
        return false;
    }
    return true;
}

bool SftpClient::ProbeHostKey(const std::atomic<bool>* cancel) {
    if (!Handshake(false, cancel)) return false;
    const bool known = CheckHostKey();
    session_.reset();
    return known;
}

bool SftpClient::AcceptHostKey(const std::string& fingerprint, const std::atomic<bool>* cancel) {
    if (!Handshake(false, cancel)) return false;
    ssh_session ssh = session_->ssh;
    const bool known = CheckHostKey();
    bool done = false;
    if (known) {
        error_.clear();
        done = true;  // already trusted: nothing to add
    } else if (hostKey_ == HostKeyState::Unknown) {
        if (fingerprint_ != fingerprint) {
            error_ = "the server's host key has the fingerprint " + fingerprint_ + ", not " +
                     fingerprint + "; nothing was accepted";
        } else if (ssh_session_update_known_hosts(ssh) != SSH_OK) {
            error_ = "the host key cannot be written to " + settings_.KnownHostsFile + ": " +
                     ssh_get_error(ssh);
        } else {
            error_.clear();
            hostKey_ = HostKeyState::Known;
            done = true;
        }
    }
    session_.reset();
    return done;
}

bool SftpClient::SendPacket(std::uint8_t type, std::vector<unsigned char>& packet, const void* data,
                            std::uint32_t length) {
    // `packet` holds four bytes for the length, then the type, then the fields.
    packet[4] = type;
    const std::uint32_t total = std::uint32_t(packet.size()) - 4 + length;
    for (int i = 0; i < 4; ++i) packet[i] = (total >> (24 - 8 * i)) & 0xff;
    ssh_channel channel = session_->sftp->channel;
    if (ssh_channel_write(channel, packet.data(), std::uint32_t(packet.size())) !=
            int(packet.size()) ||
        (length > 0 && ssh_channel_write(channel, data, length) != int(length)))
        return false;
    return true;
}

bool SftpClient::ReadPacket(std::uint8_t& type, std::uint32_t& id,
                            std::vector<unsigned char>& body) {
    ssh_channel channel = session_->sftp->channel;
    auto readAll = [&](unsigned char* to, std::uint32_t count) {
        while (count > 0) {
            const int got = ssh_channel_read_timeout(channel, to, count, 0, settings_.TimeoutMs);
            if (got <= 0) return false;  // an error, the end of the channel or the time-out
            to += got;
            count -= std::uint32_t(got);
        }
        return true;
    };
    unsigned char head[9];
    if (!readAll(head, sizeof head)) return false;
    const std::uint32_t length = Get32(head);
    if (length < 5 || length > kLongestReply) return false;
    type = head[4];
    id = Get32(head + 5);
    body.resize(length - 5);
    return readAll(body.data(), std::uint32_t(body.size()));
}

bool SftpClient::Broken(const std::string& what, const std::string& path) {
    const char* text = session_ ? ssh_get_error(session_->ssh) : nullptr;
    error_ = what + (path.empty() ? "" : " \"" + path + "\"") + ": connection lost" +
             (text && *text ? std::string(": ") + text : std::string());
    lost_ = true;
    lostSession_ = std::move(session_);
    return false;
}

bool SftpClient::AskLimits() {
    std::vector<unsigned char> packet(5);
    const std::uint32_t id = ++session_->sftp->id_counter;
    Put32(packet, id);
    const std::string name = "limits@openssh.com";
    Put32(packet, std::uint32_t(name.size()));
    packet.insert(packet.end(), name.begin(), name.end());
    std::uint8_t type = 0;
    std::uint32_t replyId = 0;
    std::vector<unsigned char> body;
    if (!SendPacket(kFxpExtended, packet, nullptr, 0) || !ReadPacket(type, replyId, body)) {
        error_ = "no reply";
        return false;
    }
    if (replyId != id || type != kFxpExtendedReply || body.size() < 32) {
        // A server that names the extension but refuses it gets the sizes every server takes.
        if (replyId == id && type == kFxpStatus) return true;
        error_ = "a reply that does not belong to the request";
        return false;
    }
    // max-packet-length, max-read-length, max-write-length, max-open-handles; 0: no limit.
    auto pick = [](std::uint64_t limit) {
        if (limit == 0) return kLargestRequest;
        return std::uint32_t(std::clamp<std::uint64_t>(limit, kSafeRequest, kLargestRequest));
    };
    // A request and its reply carry a header besides the data: a kilobyte is left for it
    // within the largest packet.
    const std::uint64_t packetLimit = Get64(body.data());
    auto withinPacket = [packetLimit](std::uint64_t limit) {
        if (packetLimit <= 1024) return limit;
        return limit == 0 ? packetLimit - 1024 : std::min(limit, packetLimit - 1024);
    };
    session_->readSize = pick(withinPacket(Get64(body.data() + 8)));
    session_->writeSize = pick(withinPacket(Get64(body.data() + 16)));
    return true;
}

bool SftpClient::Stat(const std::string& path, SftpEntry& entry) {
    if (!IsConnected()) return Fail("cannot look at", path);
    sftp_attributes attributes = sftp_lstat(session_->sftp, path.c_str());
    if (!attributes) return Fail("cannot look at", path);
    entry.Name = path;
    entry.Size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? std::int64_t(attributes->size) : -1;
    entry.IsFolder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    entry.IsFile = attributes->type == SSH_FILEXFER_TYPE_REGULAR;
    entry.ModifiedSeconds = std::int64_t(attributes->mtime);
    sftp_attributes_free(attributes);
    return true;
}

bool SftpClient::List(const std::string& folder, std::vector<SftpEntry>& entries) {
    entries.clear();
    if (!IsConnected()) return Fail("cannot list", folder);
    sftp_dir dir = sftp_opendir(session_->sftp, folder.c_str());
    if (!dir) return Fail("cannot list", folder);
    while (sftp_attributes attributes = sftp_readdir(session_->sftp, dir)) {
        const std::string name = attributes->name ? attributes->name : "";
        if (!name.empty() && name != "." && name != "..") {
            SftpEntry entry;
            entry.Name = name;
            entry.Size =
                (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? std::int64_t(attributes->size) : -1;
            entry.IsFolder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
            entry.IsFile = attributes->type == SSH_FILEXFER_TYPE_REGULAR;
            entry.ModifiedSeconds = std::int64_t(attributes->mtime);
            entries.push_back(std::move(entry));
        }
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir) != 0;
    sftp_closedir(dir);
    if (!complete) return Fail("cannot list", folder);
    return true;
}

bool SftpClient::MakeFolder(const std::string& folder) {
    if (!IsConnected()) return Fail("cannot make the folder", folder);
    // Private: a backup's folders are nobody else's business on a shared server.
    if (sftp_mkdir(session_->sftp, folder.c_str(), 0700) != 0)
        return Fail("cannot make the folder", folder);
    return true;
}

bool SftpClient::RemoveFolder(const std::string& folder) {
    if (!IsConnected()) return Fail("cannot remove the folder", folder);
    if (sftp_rmdir(session_->sftp, folder.c_str()) != 0)
        return Fail("cannot remove the folder", folder);
    return true;
}

bool SftpClient::DeleteFile(const std::string& path) {
    if (!IsConnected()) return Fail("cannot delete", path);
    if (sftp_unlink(session_->sftp, path.c_str()) != 0) return Fail("cannot delete", path);
    return true;
}

bool SftpClient::Rename(const std::string& from, const std::string& to, bool replace) {
    if (!IsConnected()) return Fail("cannot rename", from);
    SftpEntry existing;
    const bool targetExists = Stat(to, existing);
    if (!IsConnected()) return Fail("cannot rename", from);
    if (targetExists && !replace) {
        error_ = "cannot rename \"" + from + "\": \"" + to + "\" already exists";
        return false;
    }
    if (!targetExists) {
        if (sftp_rename(session_->sftp, from.c_str(), to.c_str()) != 0)
            return Fail("cannot rename", from);
        return true;
    }
    if (atomicRename_) return PosixRename(from, to);
    // Without posix-rename a server renames only to a free name, so the old file steps
    // aside first and goes only once the new one is in place: one of the two is always
    // complete, and the old one is back at `to` when the second step fails.
    const std::string aside = to + ".qb-replaced";
    if (sftp_rename(session_->sftp, to.c_str(), aside.c_str()) != 0)
        return Fail("cannot rename", to);
    if (sftp_rename(session_->sftp, from.c_str(), to.c_str()) != 0) {
        Fail("cannot rename", from);
        if (IsConnected()) sftp_rename(session_->sftp, aside.c_str(), to.c_str());
        return false;
    }
    sftp_unlink(session_->sftp, aside.c_str());
    return true;
}

bool SftpClient::PosixRename(const std::string& from, const std::string& to) {
    // libssh 0.10 has no call for the extension: the request goes out on the channel and
    // its status is read back before libssh uses the session again.
    std::vector<unsigned char> packet(5);
    const std::uint32_t id = ++session_->sftp->id_counter;
    Put32(packet, id);
    for (const std::string& field : {std::string("posix-rename@openssh.com"), from, to}) {
        Put32(packet, std::uint32_t(field.size()));
        packet.insert(packet.end(), field.begin(), field.end());
    }
    std::uint8_t type = 0;
    std::uint32_t replyId = 0;
    std::vector<unsigned char> body;
    if (!SendPacket(kFxpExtended, packet, nullptr, 0) || !ReadPacket(type, replyId, body) ||
        replyId != id)
        return Broken("cannot rename", from);
    const std::uint32_t code =
        type == kFxpStatus && body.size() >= 4 ? Get32(body.data()) : SSH_FX_BAD_MESSAGE;
    if (code == SSH_FX_OK) return true;
    error_ = "cannot rename \"" + from + "\": " + SftpErrorText(int(code));
    return false;
}

bool SftpClient::Upload(const std::string& local, const std::string& remote,
                        const std::function<bool(std::int64_t)>& progress) {
    if (!IsConnected()) return Fail("cannot upload to", remote);
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = "cannot read \"" + local + "\": " + std::strerror(errno);
        return false;
    }
    sftp_file file = sftp_open(session_->sftp, remote.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!file) {
        ::close(fd);
        return Fail("cannot upload to", remote);
    }
    const bool ok = WriteAll(fd, local, file, remote, progress);
    ::close(fd);
    // sftp_close frees the handle even when the connection is gone; a server that fails
    // to close the file (a full disk found late) fails the upload.
    const bool closed = sftp_close(file) == SSH_NO_ERROR;
    bool result = ok;
    if (!closed && ok) result = Fail("cannot upload to", remote);
    lostSession_.reset();
    return result;
}

bool SftpClient::WriteAll(int fd, const std::string& local, sftp_file file,
                          const std::string& remote,
                          const std::function<bool(std::int64_t)>& progress) {
    // libssh 0.10 sends one write and waits for its status before the next, which leaves
    // the line idle for a round trip per request. The writes go out here as protocol
    // requests of our own on the session's channel, many before their statuses come
    // back; every status is read before the session is used for anything else, so
    // libssh never sees a reply it did not ask for.
    const std::uint32_t chunk = session_->writeSize;
    const std::size_t depth = std::max<std::size_t>(4, kBytesInFlight / chunk);
    const std::string handle(static_cast<const char*>(ssh_string_data(file->handle)),
                             ssh_string_len(file->handle));
    std::deque<std::uint32_t> inFlight;
    std::vector<char> buffer(chunk);
    std::vector<unsigned char> packet;
    std::uint64_t offset = 0;
    std::string failure;  // the first failure; the statuses in flight are read all the same

    // Reads one status; false when the connection cannot go on.
    auto reap = [&]() {
        std::uint8_t type = 0;
        std::uint32_t id = 0;
        std::vector<unsigned char> body;
        if (!ReadPacket(type, id, body)) return false;
        // Servers may answer out of order; a reply to nothing of ours ends the session.
        const auto mine = std::find(inFlight.begin(), inFlight.end(), id);
        if (mine == inFlight.end()) return false;
        inFlight.erase(mine);
        const std::uint32_t code =
            type == kFxpStatus && body.size() >= 4 ? Get32(body.data()) : SSH_FX_BAD_MESSAGE;
        if (code != SSH_FX_OK) {
            if (failure.empty())
                failure = "cannot upload to \"" + remote + "\": " + SftpErrorText(int(code));
        }
        return true;
    };

    for (;;) {
        while (inFlight.size() >= depth || (!inFlight.empty() && !failure.empty()))
            if (!reap()) return Broken("cannot upload to", remote);
        if (!failure.empty()) break;
        ssize_t got = 0;
        do {
            got = ::read(fd, buffer.data(), buffer.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            failure = "cannot read \"" + local + "\": " + std::strerror(errno);
            continue;
        }
        if (got == 0) break;
        packet.assign(5, 0);
        const std::uint32_t id = ++session_->sftp->id_counter;
        Put32(packet, id);
        Put32(packet, std::uint32_t(handle.size()));
        packet.insert(packet.end(), handle.begin(), handle.end());
        Put64(packet, offset);
        Put32(packet, std::uint32_t(got));
        if (!SendPacket(kFxpWrite, packet, buffer.data(), std::uint32_t(got)))
            return Broken("cannot upload to", remote);
        inFlight.push_back(id);
        offset += std::uint64_t(got);
        if (progress && !progress(std::int64_t(offset))) {
            failure = "the upload of \"" + remote + "\" was stopped";
            continue;
        }
    }
    while (!inFlight.empty())
        if (!reap()) return Broken("cannot upload to", remote);
    if (!failure.empty()) {
        error_ = failure;
        return false;
    }
    return true;
}

bool SftpClient::Download(const std::string& remote, const std::string& local, std::int64_t maxSize,
                          const std::function<bool(std::int64_t)>& progress) {
    if (!IsConnected()) return Fail("cannot download", remote);
    sftp_file file = sftp_open(session_->sftp, remote.c_str(), O_RDONLY, 0);
    if (!file) return Fail("cannot download", remote);
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot write \"" + local + "\": " + std::strerror(errno);
        sftp_close(file);
        return false;
    }
    bool ok = ReadAll(file, remote, fd, local, maxSize, progress);
    if (::close(fd) != 0 && ok) {
        error_ = "cannot write \"" + local + "\": " + std::strerror(errno);
        ok = false;
    }
    sftp_close(file);
    lostSession_.reset();
    if (!ok) ::unlink(local.c_str());
    return ok;
}

bool SftpClient::ReadAll(sftp_file file, const std::string& remote, int fd,
                         const std::string& local, std::int64_t maxSize,
                         const std::function<bool(std::int64_t)>& progress) {
    // Reads are asked for ahead of their replies (libssh's asynchronous reads). Each
    // request names its own offset; a reply shorter than asked (a server with a smaller
    // limit) is followed by a request for the rest, and the file ends at the first
    // end-of-file reply.
    struct Request {
        int id;
        std::uint64_t offset;
        std::uint32_t length;
    };
    const std::uint32_t chunk = session_->readSize;
    const std::size_t depth = std::max<std::size_t>(4, kBytesInFlight / chunk);
    std::deque<Request> inFlight;
    std::vector<char> buffer(chunk);
    std::uint64_t next = 0;          // where the next new request begins
    std::uint64_t end = UINT64_MAX;  // the end of the file, once seen
    std::uint64_t highest = 0;       // the end of the data received
    std::int64_t received = 0;
    bool ok = true;

    auto ask = [&](std::uint64_t offset, std::uint32_t length) {
        sftp_seek64(file, offset);
        const int id = sftp_async_read_begin(file, length);
        if (id < 0) return false;
        inFlight.push_back({id, offset, length});
        return true;
    };

    for (;;) {
        while (ok && end == UINT64_MAX && inFlight.size() < depth) {
            if (!ask(next, chunk)) return Fail("cannot download", remote);
            next += chunk;
        }
        if (inFlight.empty()) break;
        const Request request = inFlight.front();
        inFlight.pop_front();
        // A file marked at its end answers nothing more: each reply is still read, or it
        // would stay queued in the session.
        file->eof = 0;
        const int got =
            sftp_async_read(file, buffer.data(), request.length, std::uint32_t(request.id));
        if (got < 0 && got != SSH_EOF) {
            if (!IsConnected() || ssh_get_error_code(session_->ssh) == SSH_FATAL ||
                sftp_get_error(session_->sftp) == SSH_FX_CONNECTION_LOST)
                return Fail("cannot download", remote);
            // The server refused this read: the rest in flight is read and dropped.
            if (ok) Fail("cannot download", remote);
            ok = false;
            continue;
        }
        if (!ok) continue;
        if (got <= 0) {
            end = std::min(end, request.offset);
            continue;
        }
        const std::uint64_t stop = request.offset + std::uint64_t(got);
        if (maxSize >= 0 && stop > std::uint64_t(maxSize)) {
            error_ = "\"" + remote + "\" is larger than the " + std::to_string(maxSize) +
                     " bytes such a file may have";
            ok = false;
            continue;
        }
        for (std::int64_t written = 0; written < got;) {
            const ssize_t w = ::pwrite(fd, buffer.data() + written, std::size_t(got - written),
                                       off_t(request.offset) + written);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error_ = "cannot write \"" + local + "\": " + std::strerror(errno);
                ok = false;
                break;
            }
            written += w;
        }
        if (!ok) continue;
        highest = std::max(highest, stop);
        received += got;
        if (std::uint32_t(got) < request.length && !ask(stop, request.length - std::uint32_t(got)))
            return Fail("cannot download", remote);
        if (progress && !progress(received)) {
            error_ = "the download of \"" + remote + "\" was stopped";
            ok = false;
        }
    }
    if (!ok) return false;
    if (highest > end || std::uint64_t(received) != std::min(end, highest)) {
        error_ = "\"" + remote + "\" changed while it was read";
        return false;
    }
    return true;
}

}  // namespace qb
