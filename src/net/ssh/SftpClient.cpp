#include "net/ssh/SftpClient.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qb {

namespace {

// The size of one write or read request: what OpenSSH's server takes in one packet.
constexpr std::size_t kChunk = 32 * 1024;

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

bool SftpClient::Connect() {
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
    if (!settings_.User.empty()) ssh_options_set(ssh, SSH_OPTIONS_USER, settings_.User.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!settings_.KnownHostsFile.empty())
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, settings_.KnownHostsFile.c_str());
    session_ = std::move(session);
    if (ssh_connect(ssh) != SSH_OK) {
        error_ = "cannot connect to " + settings_.Host + ":" + std::to_string(settings_.Port) +
                 ": " + ssh_get_error(ssh);
        session_.reset();
        return false;
    }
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
    return true;
}

bool SftpClient::AcceptHostKey(const std::string& fingerprint) {
    Disconnect();
    error_.clear();
    auto session = std::make_unique<Session>();
    session->ssh = ssh_new();
    ssh_session ssh = session->ssh;
    const unsigned int port = unsigned(settings_.Port);
    const long timeout = std::max(1L, long(settings_.TimeoutMs / 1000));
    const int no = 0;
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(ssh, SSH_OPTIONS_HOST, settings_.Host.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!settings_.KnownHostsFile.empty())
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, settings_.KnownHostsFile.c_str());
    session_ = std::move(session);
    if (ssh_connect(ssh) != SSH_OK) {
        error_ = "cannot connect to " + settings_.Host + ":" + std::to_string(settings_.Port) +
                 ": " + ssh_get_error(ssh);
        session_.reset();
        return false;
    }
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
    // libssh renames only to a free name (it sends no posix-rename@openssh.com), so the
    // old file steps aside first and goes only once the new one is in place: one of the
    // two is always complete, and the old one is back at `to` when the second step fails.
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
    std::vector<char> buffer(kChunk);
    std::int64_t done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = "cannot read \"" + local + "\": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        const ssize_t put = sftp_write(file, buffer.data(), std::size_t(got));
        if (put != got) {
            ok = Fail("cannot upload to", remote);
            break;
        }
        done += got;
        if (progress && !progress(done)) {
            error_ = "the upload of \"" + remote + "\" was stopped";
            ok = false;
            break;
        }
    }
    ::close(fd);
    // sftp_close frees the handle even when the connection is gone.
    if (sftp_close(file) != SSH_NO_ERROR && ok) ok = Fail("cannot upload to", remote);
    lostSession_.reset();
    return ok;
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
    std::vector<char> buffer(kChunk);
    std::int64_t done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = sftp_read(file, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            ok = Fail("cannot download", remote);
            break;
        }
        done += got;
        if (maxSize >= 0 && done > maxSize) {
            error_ = "\"" + remote + "\" is larger than the " + std::to_string(maxSize) +
                     " bytes such a file may have";
            ok = false;
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::write(fd, buffer.data() + written, std::size_t(got - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error_ = "cannot write \"" + local + "\": " + std::strerror(errno);
                ok = false;
                break;
            }
            written += w;
        }
        if (!ok) break;
        if (progress && !progress(done)) {
            error_ = "the download of \"" + remote + "\" was stopped";
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0 && ok) {
        error_ = "cannot write \"" + local + "\": " + std::strerror(errno);
        ok = false;
    }
    sftp_close(file);
    lostSession_.reset();
    if (!ok) ::unlink(local.c_str());
    return ok;
}

}  // namespace qb
