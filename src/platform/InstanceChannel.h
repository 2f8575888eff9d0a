#pragma once
// One running copy per user, and the way a second start hands its command line to it.
//
// The running copy holds an exclusive flock on "instance.lock" and listens on the Unix
// socket "instance.sock", both in a private folder (0700) of the user's runtime folder.
// A second start finds the lock taken, connects, sends its arguments as a vector (no
// re-splitting at blanks, no length limit of the old window-atom scheme) and waits for
// the reply: a code and a text, which come as soon as the running copy has accepted or
// refused the line. The server accepts only peers of its own uid (SO_PEERCRED), reads
// every sender at once and gives each a few seconds for its whole frame, so a sender
// that dribbles its bytes is dropped and never holds up another. The frame is in
// InstanceFrame.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FileDescriptor.h"
#include "platform/InstanceFrame.h"

namespace qb {

// Reply codes of the channel itself; a handler's own results are 0 or positive.
constexpr std::int32_t kInstanceReplyRefused = -1;    // the peer is another user
constexpr std::int32_t kInstanceReplyMalformed = -2;  // the frame broke the rules, or was late
// How long a sender has from its connection to the last byte of its frame.
constexpr int kInstanceFrameDeadlineMs = 3000;
// Senders read at the same time; one more waits in the listen queue until one is done.
constexpr std::size_t kInstanceMaxPeers = 32;

// What the running copy answers: a code (0 accepted) and, with a refusal, the reason.
struct InstanceReply {
    InstanceReply(std::int32_t code = 0, std::string text = {})
        : Code(code), Text(std::move(text)) {}
    std::int32_t Code;
    std::string Text;
};

// $QUILLBARROW_HOME/run/ when that is set, else $XDG_RUNTIME_DIR/quillbarrow/, else
// /tmp/quillbarrow-<uid>/; with a trailing "/".
std::string InstanceFolder();
// Creates `folder` with mode 0700 when missing; refuses one that belongs to another user
// or that others may enter (someone else could then plant the socket). False with the
// reason in `error`.
bool PrepareInstanceFolder(const std::string& folder, std::string* error);

// The single-instance lock. Held for the lifetime of the object.
class InstanceLock {
  public:
    // Null when another process holds the lock or it cannot be taken; `error` is set
    // only in the second case (`error` empty + null = another copy runs).
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& folder, std::string* error);

  private:
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Serves forwarded command lines on a thread of its own. Frames are read side by side;
// each complete frame goes to the handler at once, in the order the frames completed.
class InstanceServer {
  public:
    // Called on the server's thread with the arguments of one frame; its result is the
    // reply. It should answer promptly (the program waits only until its main thread
    // has accepted the line), and must return once Stop() is under way.
    using Handler = std::function<InstanceReply(const std::vector<std::string>&)>;

    explicit InstanceServer(Handler handler);
    ~InstanceServer();  // Stop()
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Replaces a stale socket file at `socketPath` and starts listening. False with the
    // reason in `error`. Call only while holding the InstanceLock of its folder.
    bool Start(const std::string& socketPath, std::string* error);
    // Stops accepting and joins the thread; a handler still running must return first.
    void Stop();

  private:
    struct Peer;
    void Serve();
    void Accept(std::vector<Peer>& peers);
    // Reads what `peer` has sent; true once it is done with (answered or dropped).
    bool ReadFrom(Peer& peer);

    Handler handler_;
    std::string path_;
    UniqueFd listen_;
    UniqueFd wakeRead_, wakeWrite_;
    std::thread thread_;
};

// What a send achieved.
enum class InstanceSendResult { Delivered, NoInstance, Failed };

// Sends `args` to the copy listening at `socketPath` and waits for its reply (the code in
// `reply`, the text in `replyText`). NoInstance when nothing listens there; Failed with
// the reason in `error`. `connectWaitMs`: how long to keep trying while a copy that
// holds the lock has not yet begun to listen.
InstanceSendResult SendToInstance(const std::string& socketPath,
                                  const std::vector<std::string>& args, std::int32_t* reply,
                                  std::string* error, int connectWaitMs = 0,
                                  std::string* replyText = nullptr);

}  // namespace qb
