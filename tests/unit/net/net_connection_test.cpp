/*
 * NetConnection is tested against a loopback peer that sends a fixed reply and then closes. The
 * tests check that ReadLine strips CR LF or bare LF, that Read hands over the remaining bytes and
 * returns 0 at end of stream, and that a line cut short by the close fails with a fixed error and
 * leaves the connection closed. Failed name lookups and out-of-range ports must give messages that
 * name the host or the port.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "LoopbackListener.h"
#include "net/NetConnection.h"

namespace qb {
namespace {

// A one-shot peer on 127.0.0.1: accepts one connection, sends `reply`, then closes.
class OneShotPeer {
  public:
    // The listener is set up before the thread starts, so Port() is usable as soon as the
    // constructor returns, and a client may connect before accept runs.
    explicit OneShotPeer(std::string reply) {
        listener_ = fakes::ListenOnLoopback(port_);
        thread_ = std::thread([this, reply] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::size_t sent = 0;
            // send may write fewer bytes than asked, so the loop resumes at the offset;
            // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE, and a result of
            // 0 or less ends the loop.
            while (sent < reply.size()) {
                ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += std::size_t(n);
            }
            ::close(fd);
        });
    }
    // The listener is shut down before join so that a thread still blocked in accept, because no
    // client ever connected, can return; the descriptor is closed only after the thread no longer
    // uses it.
    ~OneShotPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(NetConnectionTest, LinesThenRawBytesThenEndOfStream) {
    OneShotPeer peer("220 first\r\nsecond\n\x01raw\r\nbytes");
    NetConnection conn;
    conn.SetTimeoutMs(5000);
    ASSERT_TRUE(conn.Connect("127.0.0.1", peer.Port())) << conn.Error();
    std::string line;
    ASSERT_TRUE(conn.ReadLine(line)) << conn.Error();
    EXPECT_EQ(line, "220 first");
    ASSERT_TRUE(conn.ReadLine(line)) << conn.Error();
    EXPECT_EQ(line, "second");
    std::string rest;
    // A three-byte buffer forces several Read calls, with reads splitting the "\r\n" pair and the
    // raw bytes.
    char buffer[3];
    long n;
    while ((n = conn.Read(buffer, sizeof buffer)) > 0) rest.append(buffer, std::size_t(n));
    // The loop ends at 0, the end-of-stream result, not at a negative error value.
    EXPECT_EQ(n, 0) << conn.Error();
    EXPECT_EQ(rest, "\x01raw\r\nbytes");
    // A line read at the end of the stream is an error that says why.
    EXPECT_FALSE(conn.ReadLine(line));
    EXPECT_EQ(conn.Error(), "The server closed the connection.");
}

TEST(NetConnectionTest, ClosedMidLineIsReported) {
    OneShotPeer peer("220 no line end");
    NetConnection conn;
    ASSERT_TRUE(conn.Connect("127.0.0.1", peer.Port())) << conn.Error();
    std::string line;
    EXPECT_FALSE(conn.ReadLine(line));
    EXPECT_EQ(conn.Error(), "The server closed the connection.");
    EXPECT_FALSE(conn.IsOpen());
}

TEST(NetConnectionTest, UnknownHostAndBadPortAreClearErrors) {
    NetConnection conn;
    conn.SetTimeoutMs(5000);
    EXPECT_FALSE(conn.Connect("no-such-host.invalid", 25));
    EXPECT_NE(conn.Error().find("Can't find the server \"no-such-host.invalid\""),
              std::string::npos)
        << conn.Error();
    // 70000 is above the largest TCP port, 65535.
    EXPECT_FALSE(conn.Connect("127.0.0.1", 70000));
    EXPECT_NE(conn.Error().find("port 70000"), std::string::npos) << conn.Error();
}

}  // namespace
}  // namespace qb
