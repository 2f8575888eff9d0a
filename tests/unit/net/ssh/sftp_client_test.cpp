// The SFTP client's transfers against OpenSSH's sshd on 127.0.0.1: files of every size
// around the request sizes arrive whole in both directions with many requests in flight,
// a download above its limit leaves nothing, and a transfer stopped half way leaves the
// connection fit for the next one. The host key check of the properties window reads the
// key without logging in and gives up at once when asked to, even on a mute server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "LoopbackListener.h"
#include "SshTestServer.h"
#include "TestFiles.h"
#include "net/ssh/SftpClient.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

class SftpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<test::SshTestServer>();
        if (!server_->Ready()) GTEST_SKIP() << server_->SkipReason();
        std::string tmpl = (fs::temp_directory_path() / "qb-sftpclient-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        fs::create_directory(root_ + "remote");
        std::ofstream(root_ + "known_hosts") << server_->KnownHostsLine();
        SftpClientSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = server_->Port();
        settings.User = "root";
        settings.Auth = SftpAuth::KeyFile;
        settings.KeyFile = server_->UserKey();
        settings.KnownHostsFile = root_ + "known_hosts";
        settings.TimeoutMs = 10000;
        client_.Configure(settings);
        ASSERT_TRUE(client_.Connect()) << client_.Error();
    }
    void TearDown() override {
        client_.Disconnect();
        server_.reset();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    static std::string RandomBytes(std::size_t size) {
        std::mt19937_64 random(size);
        std::string bytes(size, '\0');
        for (auto& c : bytes) c = char(random());
        return bytes;
    }

    std::unique_ptr<test::SshTestServer> server_;
    std::string root_;
    SftpClient client_;
};

TEST_F(SftpClientTest, FilesOfEverySizeArriveWholeBothWays) {
    // Around the request sizes (32 KiB, and 255 KiB where the server states its limits)
    // and the bytes in flight (2 MiB).
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(32767), std::size_t(32768),
          std::size_t(255 * 1024 + 1), std::size_t(2 << 20), std::size_t((9 << 20) + 12345)}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size);
        const std::string local = root_ + "up.bin", remote = root_ + "remote/file.bin";
        test::WriteDatedFile(local, bytes, 1700000000);
        std::int64_t reported = 0;
        ASSERT_TRUE(client_.Upload(local, remote, [&](std::int64_t done) {
            reported = done;
            return true;
        })) << client_.Error();
        EXPECT_EQ(reported, std::int64_t(size));
        EXPECT_TRUE(test::ReadWholeFile(remote) == bytes);

        ASSERT_TRUE(client_.Download(remote, root_ + "down.bin", -1, nullptr)) << client_.Error();
        EXPECT_TRUE(test::ReadWholeFile(root_ + "down.bin") == bytes);
        // A limit below the size refuses the file and leaves nothing; at the size it passes.
        if (size > 0) {
            EXPECT_FALSE(
                client_.Download(remote, root_ + "limited.bin", std::int64_t(size) - 1, nullptr));
            EXPECT_FALSE(fs::exists(root_ + "limited.bin"));
            EXPECT_TRUE(
                client_.Download(remote, root_ + "limited.bin", std::int64_t(size), nullptr))
                << client_.Error();
        }
    }
}

TEST_F(SftpClientTest, AStoppedTransferLeavesTheConnectionFitForTheNext) {
    const std::string bytes = RandomBytes(6 << 20);
    const std::string local = root_ + "up.bin", remote = root_ + "remote/file.bin";
    test::WriteDatedFile(local, bytes, 1700000000);
    auto stopAfterAMegabyte = [](std::int64_t done) { return done < (1 << 20); };

    EXPECT_FALSE(client_.Upload(local, remote, stopAfterAMegabyte));
    EXPECT_NE(client_.Error().find("stopped"), std::string::npos) << client_.Error();
    EXPECT_FALSE(client_.ConnectionLost());
    ASSERT_TRUE(client_.Upload(local, remote, nullptr)) << client_.Error();
    EXPECT_TRUE(test::ReadWholeFile(remote) == bytes);

    EXPECT_FALSE(client_.Download(remote, root_ + "down.bin", -1, stopAfterAMegabyte));
    EXPECT_FALSE(fs::exists(root_ + "down.bin"));
    EXPECT_FALSE(client_.ConnectionLost());
    ASSERT_TRUE(client_.Download(remote, root_ + "down.bin", -1, nullptr)) << client_.Error();
    EXPECT_TRUE(test::ReadWholeFile(root_ + "down.bin") == bytes);

    // A refused write (into a missing folder) and a refused read are errors, not losses.
    EXPECT_FALSE(client_.Upload(local, root_ + "remote/missing/file.bin", nullptr));
    EXPECT_FALSE(client_.Download(root_ + "remote/missing.bin", root_ + "x.bin", -1, nullptr));
    EXPECT_FALSE(client_.ConnectionLost());
    SftpEntry entry;
    EXPECT_TRUE(client_.Stat(remote, entry)) << client_.Error();
    EXPECT_EQ(entry.Size, std::int64_t(bytes.size()));
}

TEST_F(SftpClientTest, ARenameReplacesInOneStepAndAFailedOneKeepsBothFiles) {
    ASSERT_TRUE(client_.AtomicRename()) << "OpenSSH offers posix-rename";
    const std::string next = root_ + "remote/next.tmp", target = root_ + "remote/file.bin";
    std::ofstream(next) << "new";
    std::ofstream(target) << "old";

    EXPECT_FALSE(client_.Rename(next, target, false));
    EXPECT_EQ(test::ReadWholeFile(target), "old");
    ASSERT_TRUE(client_.Rename(next, target, true)) << client_.Error();
    EXPECT_EQ(test::ReadWholeFile(target), "new");
    EXPECT_FALSE(fs::exists(next));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "remote"), fs::directory_iterator()), 1)
        << "nothing set aside is left";

    // A refused rename (its source is gone) says why and leaves the session usable.
    EXPECT_FALSE(client_.Rename(next, target, true));
    EXPECT_NE(client_.Error().find("no such file"), std::string::npos) << client_.Error();
    EXPECT_FALSE(client_.ConnectionLost());
    EXPECT_EQ(test::ReadWholeFile(target), "new");
    SftpEntry entry;
    EXPECT_TRUE(client_.Stat(target, entry)) << client_.Error();
}

TEST_F(SftpClientTest, AHostKeyIsReadWithoutLogInAndTrustedByItsFingerprint) {
    SftpClientSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = server_->Port();
    settings.User = "nobody-with-this-name";  // no log-in is tried
    settings.KnownHostsFile = root_ + "new_known_hosts";
    SftpClient probe;
    probe.Configure(settings);
    const std::atomic<bool> cancel{false};
    EXPECT_FALSE(probe.ProbeHostKey(&cancel));
    EXPECT_EQ(probe.HostKey(), HostKeyState::Unknown);
    EXPECT_EQ(probe.HostKeyFingerprint(), server_->Fingerprint());
    EXPECT_FALSE(fs::exists(settings.KnownHostsFile));

    EXPECT_FALSE(probe.AcceptHostKey("SHA256:not-this-one", &cancel));
    EXPECT_FALSE(fs::exists(settings.KnownHostsFile));
    ASSERT_TRUE(probe.AcceptHostKey(server_->Fingerprint(), &cancel)) << probe.Error();
    EXPECT_TRUE(probe.ProbeHostKey(&cancel)) << probe.Error();
    EXPECT_EQ(probe.HostKey(), HostKeyState::Known);
}

TEST(SftpClientProbe, GivesUpOnAMuteServerWhenAsked) {
    // A server that takes the connection and never says a word.
    int port = 0;
    const int listener = fakes::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    SftpClientSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.KnownHostsFile = "/nonexistent/known_hosts";
    settings.TimeoutMs = 120000;
    SftpClient probe;
    probe.Configure(settings);
    std::atomic<bool> cancel{false};
    std::thread giveUp([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.ProbeHostKey(&cancel));
    const auto waited = std::chrono::steady_clock::now() - start;
    giveUp.join();
    ::close(listener);
    EXPECT_NE(probe.Error().find("given up"), std::string::npos) << probe.Error();
    // Far below the two-minute time-out: the request to stop was heard.
    EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qb
