/*
 * Decides which process is the running copy and carries a second start's command line to it over a
 * Unix socket. PrepareInstanceFolder and InstanceLock::TryAcquire come first, and
 * InstanceServer::Start relies on the lock being held because it deletes any socket file already
 * at the path. The server thread polls a wake pipe, the listening socket and every connected
 * sender. It feeds each sender's bytes into that sender's own InstanceFrameReader and hands each
 * complete frame to the handler. SendToInstance is the sending side: it writes count, lengths and
 * bytes, then reads back the code and text made by EncodeInstanceReply.
 */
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

// Callers pass errno captured right after the failing call, before later calls can change it.
std::string SystemText(int code) {
    return std::strerror(code);
}

// How long a sender waits for the reply once its frame is out. The running copy answers
// when its main thread has taken the line (a reload may keep it a few seconds).
constexpr int kReplyWaitSeconds = 30;

// Repeats until every byte is out, because one send may take only part of the buffer. MSG_NOSIGNAL
// makes a closed peer give an error instead of SIGPIPE. Once SetTimeouts has run, a send that
// waits too long also returns false.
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

// A return of 0 means the peer closed before `size` bytes came, so this returns false. With
// SO_RCVTIMEO set, a timeout also ends it with false.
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

// sun_path must hold the path and its closing NUL, so a path exactly as long as sun_path is
// refused; the memcpy copies size + 1 bytes to bring the NUL along.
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

// Applies the same limit to both directions, so a running copy that stops reading or never answers
// makes WriteAll or ReadAll fail after `seconds` instead of hanging.
void SetTimeouts(int fd, int seconds) {
    timeval timeout{};
    timeout.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The reply is small and the socket's buffer empty: it goes at once or the peer is gone.
void SendReply(int fd, std::int32_t code, const std::string& text) {
    // Sent in one non-blocking call, so the serving thread is never held by a peer that stops
    // reading; the result of the send is not checked.
    const std::string wire = EncodeInstanceReply(code, text);
    ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// Checked in order, first match wins. An empty QUILLBARROW_HOME counts as unset, and a relative
// XDG_RUNTIME_DIR is skipped. For example, with neither variable set and euid 1000 the result is
// "/tmp/quillbarrow-1000/".
std::string InstanceFolder() {
    const char* home = std::getenv("QUILLBARROW_HOME");
    if (home && *home) return ConfigDir() + "run/";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return IncludeTrailingSlash(runtime) + "quillbarrow/";
    return "/tmp/quillbarrow-" + std::to_string(::geteuid()) + "/";
}

bool PrepareInstanceFolder(const std::string& folder, std::string* error) {
    // The trailing slash is removed because lstat on "name/" follows a symbolic link; without the
    // slash, a link in place of the folder fails the S_ISDIR test below.
    const std::string path = ExcludeTrailingSlash(folder);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        // A missing parent (QUILLBARROW_HOME not made yet): make the chain.
        std::error_code failure;
        // create_directories makes the folders with umask-based modes, so the last one is chmod'ed
        // to 0700. Any mkdir error other than ENOENT is reported at once.
        if (errno != ENOENT || !std::filesystem::create_directories(path, failure) ||
            ::chmod(path.c_str(), 0700) != 0) {
            if (error)
                *error = "cannot create " + path + ": " +
                         (failure ? failure.message() : SystemText(errno));
            return false;
        }
    }
    // lstat, not stat, is used so that a symbolic link is judged as itself and never as the folder
    // it points to.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error) *error = "cannot read " + path + ": " + SystemText(errno);
        return false;
    }
    // Runs also when the folder already existed, so a folder another user made beforehand is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error) *error = path + " is not a folder of this user";
        return false;
    }
    // Only group and other bits are checked. Example: mode 0755 & 0077 = 0055, which is not zero,
    // so the folder is chmod'ed to 0700; a folder at 0700 is left as it is.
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
    // O_CREAT lets the first start create the file. The flock belongs to this open file and is
    // released when fd_ closes, that is, when the InstanceLock is destroyed or the process ends.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        if (error) *error = "cannot open " + path + ": " + SystemText(errno);
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. That returns null with `error`
    // still empty (it was cleared above), which tells a running copy apart from a real failure.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK && error)
            *error = "cannot lock " + path + ": " + SystemText(errno);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fd)));
}

InstanceServer::InstanceServer(Handler handler) : handler_(std::move(handler)) {}

// If Start never succeeded, thread_ is not joinable and Stop returns at once.
InstanceServer::~InstanceServer() {
    Stop();
}

bool InstanceServer::Start(const std::string& socketPath, std::string* error) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address, error)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int pipeFds[2];
    // A failure of either the socket or the pipe gets the same message, with errno from whichever
    // call failed.
    if (!fd || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = "cannot create a socket: " + SystemText(errno);
        return false;
    }
    // The pipe is how Stop wakes the poll in Serve; its read end always sits in slot 0 of the poll
    // list.
    wakeRead_.Reset(pipeFds[0]);
    wakeWrite_.Reset(pipeFds[1]);
    // The lock is ours, so a socket file left here belongs to a copy that has ended.
    ::unlink(socketPath.c_str());
    // With umask 0077, bind creates the socket file for the owner only; the old mask is restored
    // right after.
    const mode_t oldMask = ::umask(0077);
    const bool bound = ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // bind's errno is saved before later calls, so a bind failure names its own cause, while a
    // listen failure reads errno directly.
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
    // The thread starts last, after listen_ and path_ are set, because Serve reads listen_ from
    // its first loop.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void InstanceServer::Stop() {
    // A second Stop, or the destructor after an explicit Stop, finds the thread joined and does
    // nothing.
    if (!thread_.joinable()) return;
    const char byte = 0;
    // Any revents on slot 0 ends Serve, so a single byte is enough; EINTR retries the write.
    while (::write(wakeWrite_.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    // listen_ is closed only after the join, so the thread never polls a closed descriptor.
    // Unlinking the file makes a later sender's connect fail with ENOENT, which SendToInstance can
    // report as NoInstance.
    listen_.Reset();
    ::unlink(path_.c_str());
}

// A sender being read. Its deadline is set once, at accept, so steady trickling cannot extend it.
// reader keeps a partial frame between polls, and destroying a Peer closes its socket.
struct InstanceServer::Peer {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    InstanceFrameReader reader;
};

// Each round: expire late senders, build the poll list (wake pipe, listen socket, then one slot
// per peer), wait, read the ready peers, compact the list, then accept one new sender.
void InstanceServer::Serve() {
    std::vector<Peer> peers;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // A sender past its deadline is told so and dropped.
        for (auto it = peers.begin(); it != peers.end();) {
            if (now < it->deadline) {
                ++it;
                continue;
            }
            SendReply(it->fd.Get(), kInstanceReplyMalformed,
                      "the command line did not arrive in time");
            it = peers.erase(it);
        }
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_.Get(), POLLIN, 0});
        // With every place taken, new senders wait in the listen queue.
        fds.push_back(
            {listen_.Get(), static_cast<short>(peers.size() < kInstanceMaxPeers ? POLLIN : 0), 0});
        // Stays -1 (wait forever) when no peer is pending. The +1 ms keeps poll from waking just
        // before a deadline because of truncation: 2.4 ms left casts to 2, so the wait is 3.
        int timeoutMs = -1;
        for (const Peer& peer : peers) {
            fds.push_back({peer.fd.Get(), POLLIN, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(peer.deadline - now).count();
            const int wait = static_cast<int>(std::max<long long>(left, 0) + 1);
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }
        // Any poll failure except EINTR ends the thread without closing the listen socket; Stop
        // still joins it.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Exiting here destroys `peers`, closing every pending sender's socket without a reply.
        if (fds[0].revents != 0) return;
        // Peers first (their places in `fds` follow `peers`), then the new ones.
        std::vector<bool> done(peers.size(), false);
        for (std::size_t i = 0; i < peers.size(); ++i)
            if (fds[i + 2].revents != 0) done[i] = ReadFrom(peers[i]);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (done[i]) continue;
            if (kept != i) peers[kept] = std::move(peers[i]);
            ++kept;
        }
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(kept), peers.end());
        // Accepting comes after the compaction, because a new peer has no slot in this round's
        // `fds`.
        if ((fds[1].revents & POLLIN) != 0) Accept(peers);
    }
}

void InstanceServer::Accept(std::vector<Peer>& peers) {
    // Non-blocking, so ReadFrom can drain what has arrived and stop at EAGAIN instead of stalling
    // every other sender.
    UniqueFd client(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the uid of the process that connected. A sender of another user, or one
    // whose uid cannot be read, gets code -1 and is closed when `client` goes out of scope.
    if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid()) {
        SendReply(client.Get(), kInstanceReplyRefused, "");
        return;
    }
    Peer added;
    added.fd = std::move(client);
    added.deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstanceFrameDeadlineMs);
    peers.push_back(std::move(added));
    // Its bytes may be there already.
    if (ReadFrom(peers.back())) peers.pop_back();
}

// Reads until the socket is empty (false) or the frame is settled (true). The handler runs on this
// thread, so no other sender is served while it runs.
bool InstanceServer::ReadFrom(Peer& peer) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(peer.fd.Get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // Any other recv error leaves got < 0, which becomes Malformed below and gets the -2
        // reply.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        using State = InstanceFrameReader::State;
        // The end of the stream before the frame is complete, or a broken frame.
        const State state =
            got > 0 ? peer.reader.Feed(buffer, static_cast<std::size_t>(got)) : State::Malformed;
        if (state == State::NeedMore) continue;
        if (state == State::Malformed) {
            SendReply(peer.fd.Get(), kInstanceReplyMalformed, "");
            return true;
        }
        const InstanceReply reply = handler_(peer.reader.Arguments());
        SendReply(peer.fd.Get(), reply.Code, reply.Text);
        return true;
    }
}

InstanceSendResult SendToInstance(const std::string& socketPath,
                                  const std::vector<std::string>& args, std::int32_t* reply,
                                  std::string* error, int connectWaitMs, std::string* replyText) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address, error)) return InstanceSendResult::Failed;
    // Limits are checked before connecting, so the server is never sent a frame it would reject by
    // size. The total adds the full size_t sizes, so an argument whose length would be cut short
    // by the u32 cast is still refused.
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
    // A new socket is made for each attempt. ENOENT (no socket file yet) and ECONNREFUSED (file
    // there, nobody listening) are retried every 50 ms until the deadline. With connectWaitMs 0
    // there is exactly one attempt.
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

    SetTimeouts(fd.Get(), kReplyWaitSeconds);
    std::uint32_t count = static_cast<std::uint32_t>(args.size());
    // Zero-length pieces (no arguments, or an empty argument) are skipped, since the frame has no
    // bytes for them.
    bool sent = WriteAll(fd.Get(), &count, sizeof count) &&
                (lengths.empty() ||
                 WriteAll(fd.Get(), lengths.data(), lengths.size() * sizeof(std::uint32_t)));
    for (std::size_t i = 0; sent && i < args.size(); ++i)
        sent = args[i].empty() || WriteAll(fd.Get(), args[i].data(), args[i].size());
    std::int32_t code = 0;
    // The reply is read even if sending failed, because a server that rejected the frame may still
    // have sent a code before closing.
    if (!ReadAll(fd.Get(), &code, sizeof code)) {
        if (error) *error = "the running copy did not answer";
        return InstanceSendResult::Failed;
    }
    if (reply) *reply = code;
    // The text follows the code; a copy that sends none ends the stream here.
    std::uint32_t length = 0;
    // Text longer than kInstanceMaxReplyText is dropped, and replyText is set only when every byte
    // of it arrived.
    if (ReadAll(fd.Get(), &length, sizeof length) && length <= kInstanceMaxReplyText) {
        std::string text(length, '\0');
        if (length == 0 || ReadAll(fd.Get(), text.data(), length))
            if (replyText) *replyText = std::move(text);
    }
    // Only the two channel codes become Failed; any other code, positive ones included, counts as
    // Delivered and is left in *reply.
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
