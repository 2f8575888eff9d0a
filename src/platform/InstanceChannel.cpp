#include "platform/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/Utils.h"

namespace qb {

namespace {

std::string SystemText(int code) {
    return std::strerror(code);
}

// A peer that stops sending mid-frame must not hold the server (and so every later
// sender) for ever.
constexpr int kPeerTimeoutSeconds = 10;

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address, std::string* error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        if (error) *error = "the socket path is too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = kPeerTimeoutSeconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Reads one frame; false when it breaks the rules (or the peer went away).
bool ReadFrame(int fd, std::vector<std::string>& args) {
    std::uint32_t count = 0;
    if (!ReadAll(fd, &count, sizeof count) || count > kInstanceMaxArguments) return false;
    std::vector<std::uint32_t> lengths(count);
    if (count > 0 && !ReadAll(fd, lengths.data(), count * sizeof(std::uint32_t))) return false;
    std::uint64_t total = 0;
    for (std::uint32_t length : lengths) total += length;
    if (total > kInstanceMaxBytes) return false;
    args.clear();
    args.reserve(count);
    for (std::uint32_t length : lengths) {
        std::string arg(length, '\0');
        if (length > 0 && !ReadAll(fd, arg.data(), length)) return false;
        args.push_back(std::move(arg));
    }
    return true;
}

}  // namespace

std::string InstanceFolder() {
    const char* home = std::getenv("QUILLBARROW_HOME");
    if (home && *home) return ConfigDir() + "run/";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return IncludeTrailingSlash(runtime) + "quillbarrow/";
    return "/tmp/quillbarrow-" + std::to_string(::geteuid()) + "/";
}

bool PrepareInstanceFolder(const std::string& folder, std::string* error) {
    const std::string path = ExcludeTrailingSlash(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        // A missing parent (QUILLBARROW_HOME not made yet): make the chain.
        std::error_code failure;
        if (errno != ENOENT || !std::filesystem::create_directories(path, failure) ||
            ::chmod(path.c_str(), 0700) != 0) {
            if (error)
                *error = "cannot create " + path + ": " +
                         (failure ? failure.message() : SystemText(errno));
            return false;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error) *error = "cannot read " + path + ": " + SystemText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error) *error = path + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        if (error) *error = "cannot make " + path + " private: " + SystemText(errno);
        return false;
    }
    return true;
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& folder,
                                                       std::string* error) {
    if (error) error->clear();
    const std::string path = IncludeTrailingSlash(folder) + "instance.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        if (error) *error = "cannot open " + path + ": " + SystemText(errno);
        return nullptr;
    }
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK && error)
            *error = "cannot lock " + path + ": " + SystemText(errno);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fd)));
}

InstanceServer::InstanceServer(Handler handler) : handler_(std::move(handler)) {}

InstanceServer::~InstanceServer() {
    Stop();
}

bool InstanceServer::Start(const std::string& socketPath, std::string* error) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address, error)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int pipeFds[2];
    if (!fd || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = "cannot create a socket: " + SystemText(errno);
        return false;
    }
    wakeRead_.Reset(pipeFds[0]);
    wakeWrite_.Reset(pipeFds[1]);
    // The lock is ours, so a socket file left here belongs to a copy that has ended.
    ::unlink(socketPath.c_str());
    const mode_t oldMask = ::umask(0077);
    const bool bound = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(oldMask);
    if (!bound || ::listen(fd.Get(), 16) != 0) {
        if (error)
            *error =
                "cannot listen on " + socketPath + ": " + SystemText(bound ? errno : bindError);
        return false;
    }
    path_ = socketPath;
    listen_ = std::move(fd);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void InstanceServer::Stop() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    while (::write(wakeWrite_.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    listen_.Reset();
    ::unlink(path_.c_str());
}

void InstanceServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listen_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        UniqueFd client(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        HandleConnection(client.Get());
    }
}

void InstanceServer::HandleConnection(int fd) {
    SetTimeouts(fd);
    ucred peer{};
    socklen_t size = sizeof peer;
    std::int32_t reply = kInstanceReplyRefused;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid()) {
        std::vector<std::string> args;
        reply = ReadFrame(fd, args) ? handler_(args) : kInstanceReplyMalformed;
    }
    WriteAll(fd, &reply, sizeof reply);
}

InstanceSendResult SendToInstance(const std::string& socketPath,
                                  const std::vector<std::string>& args, std::int32_t* reply,
                                  std::string* error, int connectWaitMs) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address, error)) return InstanceSendResult::Failed;
    if (args.size() > kInstanceMaxArguments) {
        if (error) *error = "too many arguments to forward";
        return InstanceSendResult::Failed;
    }
    std::vector<std::uint32_t> lengths;
    std::uint64_t total = 0;
    for (const std::string& arg : args) {
        lengths.push_back(static_cast<std::uint32_t>(arg.size()));
        total += arg.size();
    }
    if (total > kInstanceMaxBytes) {
        if (error) *error = "the command line is too long to forward";
        return InstanceSendResult::Failed;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMs);
    UniqueFd fd;
    for (;;) {
        fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            if (error) *error = "cannot create a socket: " + SystemText(errno);
            return InstanceSendResult::Failed;
        }
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        const int code = errno;
        if (code != ENOENT && code != ECONNREFUSED) {
            if (error) *error = "cannot connect to " + socketPath + ": " + SystemText(code);
            return InstanceSendResult::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) return InstanceSendResult::NoInstance;
        ::usleep(50 * 1000);
    }

    std::uint32_t count = static_cast<std::uint32_t>(args.size());
    bool sent = WriteAll(fd.Get(), &count, sizeof count) &&
                (lengths.empty() ||
                 WriteAll(fd.Get(), lengths.data(), lengths.size() * sizeof(std::uint32_t)));
    for (std::size_t i = 0; sent && i < args.size(); ++i)
        sent = args[i].empty() || WriteAll(fd.Get(), args[i].data(), args[i].size());
    std::int32_t code = 0;
    // The reply comes only after the whole line was handled, which may take a while (a
    // start can wait in the run queue): no time limit on it.
    if (!ReadAll(fd.Get(), &code, sizeof code)) {
        if (error) *error = "the running copy did not answer";
        return InstanceSendResult::Failed;
    }
    if (reply) *reply = code;
    if (code == kInstanceReplyRefused) {
        if (error) *error = "the running copy refused the command line";
        return InstanceSendResult::Failed;
    }
    if (code == kInstanceReplyMalformed) {
        if (error) *error = "the running copy could not read the command line";
        return InstanceSendResult::Failed;
    }
    (void)sent;  // a refused send shows as a missing or refusing reply
    return InstanceSendResult::Delivered;
}

}  // namespace qb
