// The single-instance lock and the command-line channel between two copies, over a real
// socket in a temporary folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/InstanceChannel.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder named from the process id and a running counter, so tests in one
// run and parallel test processes do not share a lock or socket path. SetUp first removes any tree
// left at that name by an earlier run, and TearDown deletes it again.
class InstanceChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("qb-instance-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(folder_);
        std::string error;
        // The folder is prepared here with a trailing slash and again without one in the first
        // test, so both spellings are expected to be accepted.
        ASSERT_TRUE(PrepareInstanceFolder(folder_.string() + "/", &error)) << error;
        socket_ = (folder_ / "instance.sock").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Static inline, so one count runs across every test of the fixture and is bumped once per
    // SetUp.
    static inline int counter_ = 0;
    fs::path folder_;
    std::string socket_;
};

TEST_F(InstanceChannelTest, FolderIsPrivateAndFollowsQuillbarrowHome) {
    // A prepared folder must carry exactly owner read, write and execute. The chmod to 0755 that
    // follows checks that preparing an existing folder tightens it back, rather than accepting
    // looser permissions.
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    ::chmod(folder_.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(PrepareInstanceFolder(folder_.string(), &error)) << error;
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

    const std::string home = std::getenv("QUILLBARROW_HOME");
    // The expected instance folder is the run folder below the home set in the environment, ending
    // in a slash.
    EXPECT_EQ(InstanceFolder(), (fs::path(home) / "run").string() + "/");
}

TEST_F(InstanceChannelTest, OnlyOneLockHolderUntilItLetsGo) {
    std::string error;
    // TryAcquire hands back an owning pointer: the lock is held while the pointer lives and is let
    // go when it is reset.
    auto first = InstanceLock::TryAcquire(folder_.string(), &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(InstanceLock::TryAcquire(folder_.string(), &error), nullptr);
    // A refusal because someone else holds the lock leaves the error text empty; text in it would
    // mean acquiring failed for some other reason.
    EXPECT_EQ(error, "");  // taken, not broken

    // Another process sees it taken as well (flock is per open file, so this is the
    // case that matters between two program starts).
    const pid_t child = ::fork();
    // The child answers through its exit status, 1 if it wrongly got the lock and 0 if refused.
    // _exit keeps it from running the atexit handlers and test teardown it inherited from the
    // parent.
    if (child == 0) {
        std::string childError;
        ::_exit(InstanceLock::TryAcquire(folder_.string(), &childError) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Dropping the first holder frees the lock, so a new attempt in the same process must now
    // succeed.
    first.reset();
    EXPECT_NE(InstanceLock::TryAcquire(folder_.string(), &error), nullptr);
}

TEST_F(InstanceChannelTest, ArgumentsArriveWholeAndTheReplyComesBack) {
    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    // The handler may run on a server thread, so the collected arguments are guarded by the mutex.
    // It replies with the argument count, so each send can check its own reply: 0, 2, 3 and 1 for
    // the four cases.
    InstanceServer server([&](const std::vector<std::string>& args) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(args);
        return static_cast<std::int32_t>(args.size());
    });
    std::string error;
    ASSERT_TRUE(server.Start(socket_, &error)) << error;

    // The cases are an empty list, an argument with a space, an empty argument, quotes with a
    // newline, a 10-byte argument with a NUL inside (kept by the length-taking constructor), and
    // one argument of 200000 bytes.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"/RUNTASK=My Task", "/EXITWHENIDLE"},
        {"", "with \"quotes\" and\nnewline", std::string("nul\0inside", 10)},
        {std::string(200000, 'x')},
    };
    for (const auto& args : cases) {
        std::int32_t reply = -99;
        ASSERT_EQ(SendToInstance(socket_, args, &reply, &error), InstanceSendResult::Delivered)
            << error;
        EXPECT_EQ(reply, static_cast<std::int32_t>(args.size()));
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Comparing whole lists checks both the bytes and that the handler saw the sends in the order
    // they were made.
    EXPECT_EQ(received, cases);
}

TEST_F(InstanceChannelTest, NoListenerIsNoInstanceAndAStaleSocketIsReplaced) {
    std::string error;
    // With no file at the path, the sender reports NoInstance rather than Failed.
    EXPECT_EQ(SendToInstance(socket_, {"/EXIT"}, nullptr, &error), InstanceSendResult::NoInstance);

    {  // a copy that crashed leaves its socket file behind
        // The bind that follows must succeed, so this server going out of scope has to leave the
        // path free.
        InstanceServer crashed([](const std::vector<std::string>&) { return 0; });
        ASSERT_TRUE(crashed.Start(socket_, &error)) << error;
    }
    // A socket bound but never listened on, then closed, leaves a file that refuses connections,
    // like one left by a copy that crashed.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    EXPECT_EQ(SendToInstance(socket_, {"/EXIT"}, nullptr, &error), InstanceSendResult::NoInstance);

    InstanceServer server([](const std::vector<std::string>&) { return 7; });
    // Start must succeed even though the stale socket file still sits at the path.
    ASSERT_TRUE(server.Start(socket_, &error)) << error;
    std::int32_t reply = 0;
    EXPECT_EQ(SendToInstance(socket_, {"/EXIT"}, &reply, &error), InstanceSendResult::Delivered);
    EXPECT_EQ(reply, 7);
}

TEST_F(InstanceChannelTest, MalformedFramesAreRefusedWithoutCallingTheHandler) {
    std::atomic<int> calls{0};
    // The comma expression counts the call and then returns 0.
    InstanceServer server([&](const std::vector<std::string>&) { return ++calls, 0; });
    std::string error;
    ASSERT_TRUE(server.Start(socket_, &error)) << error;

    struct Case {
        const char* name;
        // Each word goes out as four bytes in the host's byte order. Half-closing the write side
        // gives the server end of input, so it answers instead of waiting for more.
        std::vector<std::uint32_t> words;  // sent as they are, then the socket is half-closed
    };
    // The first word is the argument count: one more than kInstanceMaxArguments; a count of 2
    // followed by kInstanceMaxBytes and 1; and a count of 2 with a length of 3 and no bytes after
    // it.
    const std::vector<Case> cases = {
        {"too many arguments", {kInstanceMaxArguments + 1}},
        {"too many bytes", {2, kInstanceMaxBytes, 1}},
        {"frame cut short", {2, 3}},
    };
    for (const Case& c : cases) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GT(::write(fd, c.words.data(), c.words.size() * 4), 0);
        ::shutdown(fd, SHUT_WR);
        std::int32_t reply = 0;
        // Even a refused frame gets a whole four-byte reply carrying kInstanceReplyMalformed
        // before the connection closes.
        ASSERT_EQ(::read(fd, &reply, sizeof reply), 4) << c.name;
        EXPECT_EQ(reply, kInstanceReplyMalformed) << c.name;
        ::close(fd);
    }
    EXPECT_EQ(calls.load(), 0);
}

// Connects a raw socket to the server, as a broken or hostile sender would.
int ConnectRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // When the connect fails, the socket is closed before -1 is returned, so no descriptor is left
    // open.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(InstanceChannelTest, ASlowSenderNeverDelaysAnotherAndIsDroppedAtItsDeadline) {
    std::atomic<int> calls{0};
    InstanceServer server([&](const std::vector<std::string>& args) {
        ++calls;
        // The handler's reply carries a code and a text, and a normal sender receives both.
        return InstanceReply{0, "took " + args.at(0)};
    });
    std::string error;
    ASSERT_TRUE(server.Start(socket_, &error)) << error;

    // A sender that gives one byte a second of a frame announcing "/EXITNOW".
    std::atomic<bool> slowDone{false};
    std::int32_t slowReply = 0;
    // The frame is a count of 1 and a length of 8, then the eight text bytes: 16 bytes sent one
    // per second. MSG_NOSIGNAL turns a send on a connection the server has closed into an error
    // return, which ends the loop, instead of a SIGPIPE.
    std::thread slow([&] {
        const int fd = ConnectRaw(socket_);
        const std::uint32_t head[2] = {1, 8};
        std::string frame(reinterpret_cast<const char*>(head), sizeof head);
        frame += "/EXITNOW";
        for (char byte : frame) {
            if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || slowDone) break;
            ::sleep(1);
        }
        // A short or failed read stores 99, so a missing reply cannot pass for the malformed code.
        if (::read(fd, &slowReply, sizeof slowReply) != sizeof slowReply) slowReply = 99;
        slowDone = true;
        ::close(fd);
    });
    ::usleep(300 * 1000);  // the slow sender is connected and has begun

    // Normal senders beside it are answered while it still dribbles, with the handler's
    // text.
    for (int i = 0; i < 3; ++i) {
        std::int32_t reply = -1;
        std::string text;
        ASSERT_EQ(SendToInstance(socket_, {"/RUNALL"}, &reply, &error, 0, &text),
                  InstanceSendResult::Delivered)
            << error;
        EXPECT_EQ(reply, 0);
        EXPECT_EQ(text, "took /RUNALL");
    }
    // Still false here means all three normal replies came back before the slow sender was done.
    EXPECT_FALSE(slowDone.load());
    slow.join();
    // Dropped at its deadline (16 bytes at one a second take longer) and never handled.
    EXPECT_EQ(slowReply, kInstanceReplyMalformed);
    // Only the three normal sends reached the handler; the slow frame was never handed on.
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(InstanceChannelTest, APeerOfAnotherUserIsRefused) {
    // Changing to another user needs root and an account named nobody; without either, the test is
    // skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    std::atomic<int> calls{0};
    InstanceServer server([&](const std::vector<std::string>&) { return ++calls, 0; });
    std::string error;
    ASSERT_TRUE(server.Start(socket_, &error)) << error;
    // Open the way to the socket so that the peer check itself is what refuses.
    ::chmod(folder_.c_str(), 0777);
    ::chmod(socket_.c_str(), 0777);

    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, because once the user id is no longer root the
        // setgid call would be refused. Exit code 10 marks a failed drop and 11 a wrong outcome.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
        std::int32_t reply = 0;
        std::string childError;
        const InstanceSendResult result =
            SendToInstance(socket_, {"/EXITNOW"}, &reply, &childError);
        ::_exit(result == InstanceSendResult::Failed && reply == kInstanceReplyRefused ? 0 : 11);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The other user's send must come back Failed with kInstanceReplyRefused, and the handler must
    // never run.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace qb
