// The SFTP storage against OpenSSH's sshd on 127.0.0.1: host keys that are unknown or
// changed are refused before anything is sent, a key accepted by its fingerprint is
// trusted from then on, a refused password never reaches the log, a connection killed
// in the middle of an upload costs neither the old copy nor the new one, and a full
// remote disk keeps the old copy and leaves no partial file behind.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "FakeStorage.h"
#include "SshTestServer.h"
#include "TestFiles.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRunServices;

constexpr std::int64_t kOldTime = 1700000000;
constexpr std::int64_t kNewTime = 1700003600;

class SftpStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<test::SshTestServer>();
        if (!server_->Ready()) GTEST_SKIP() << server_->SkipReason();
        std::string tmpl = (fs::temp_directory_path() / "qb-sftp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        for (const char* folder : {"src", "tmp", "dst"}) fs::create_directory(root_ + folder);
        TSourceFolder source;
        source.Folder = root_ + "src";
        task_.SourceFolders.push_back(source);
        task_.Filters.push_back(TTaskFilterItem());
        task_.DestType = dtSftp;
        task_.DestSFTP_Host = "127.0.0.1";
        task_.DestSFTP_Port = server_->Port();
        task_.DestSFTP_User = "root";
        task_.DestSFTP_AuthMethod = 1;
        task_.DestSFTP_KeyFile = server_->UserKey();
        task_.DestSFTP_Folder = root_ + "dst";
        task_.DestFTP_ReconnectRetries = 2;
        task_.DestFTP_PauseBeforeRetry = 0;
        task_.DestFTP_TimeOut = 10;
        fs::create_directories(fs::path(KnownHostsFile()).parent_path());
        TrustOnly(server_->KnownHostsLine());
    }
    void TearDown() override {
        storage_.reset();
        server_.reset();
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
        ::unlink(KnownHostsFile().c_str());
    }

    void TrustOnly(const std::string& lines) { std::ofstream(KnownHostsFile()) << lines; }

    // A new run with a new storage, opened; false when the run stopped at Open.
    bool Open() {
        storage_.reset();
        task_.ClearExpansionCache();
        run_ = std::make_unique<FakeRunServices>(task_, root_ + "tmp/");
        storage_ = std::make_unique<TSftpStorage>(task_, *run_);
        storage_->Open();
        return !run_->IsStopRequested();
    }
    std::string Log() const {
        std::string text;
        for (const auto& line : run_->Lines)
            text += std::to_string(int(line.Level)) + " " + line.Text + "\n";
        return text;
    }
    // Names in `folder` that are not the files the test put there.
    static std::vector<std::string> Leftovers(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".qbpart-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string Src() const { return root_ + "src/"; }
    std::string Dst() const { return root_ + "dst/"; }

    std::unique_ptr<test::SshTestServer> server_;
    std::string root_, mounted_;
    TTask task_;
    std::unique_ptr<FakeRunServices> run_;
    std::unique_ptr<TSftpStorage> storage_;
};

TEST_F(SftpStorageTest, UntrustedHostKeysAreRefusedBeforeAnythingIsSent) {
    const std::string fingerprint = server_->Fingerprint();
    ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
    struct Case {
        const char* name;
        std::string knownHosts;
        const char* says;
    };
    const Case cases[] = {
        {"unknown", "", "not known"},
        {"changed", server_->OtherKnownHostsLine(), "CHANGED"},
    };
    test::WriteDatedFile(Src() + "a.txt", "secret data", kNewTime);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustOnly(c.knownHosts);
        EXPECT_FALSE(Open());
        const std::string log = Log();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find(fingerprint), std::string::npos) << log;
        EXPECT_TRUE(fs::is_empty(Dst()));
    }

    // Accepting needs the key's own fingerprint; a changed key is never replaced.
    SftpClient client;
    client.Configure(SftpClientSettingsOf(task_));
    EXPECT_FALSE(client.AcceptHostKey(fingerprint));  // the changed case is still on file
    EXPECT_NE(client.Error().find("CHANGED"), std::string::npos) << client.Error();
    TrustOnly("");
    EXPECT_FALSE(client.AcceptHostKey("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_NE(client.Error().find(fingerprint), std::string::npos) << client.Error();
    ASSERT_TRUE(client.AcceptHostKey(fingerprint)) << client.Error();
    ASSERT_TRUE(Open()) << Log();
    EXPECT_TRUE(storage_->PutFile(Src() + "a.txt")) << Log();
    EXPECT_EQ(test::ReadWholeFile(Dst() + "a.txt"), "secret data");
}

TEST_F(SftpStorageTest, ARefusedPasswordNeverReachesTheLog) {
    const std::string password = "Wr0ng-Pa55-xyzzy";
    task_.DestSFTP_AuthMethod = 0;
    task_.DestSFTP_Password = password;
    EXPECT_FALSE(Open());
    const std::string log = Log();
    EXPECT_NE(log.find("did not accept the password"), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    // A refused log-in is not tried again and again.
    EXPECT_EQ(run_->LinesOf(llError).size(), 1u) << log;

    task_.DestSFTP_AuthMethod = 1;
    task_.DestSFTP_KeyFile = root_ + "no-such-key";
    EXPECT_FALSE(Open());
    EXPECT_NE(Log().find("cannot be read"), std::string::npos) << Log();
}

TEST_F(SftpStorageTest, AConnectionKilledMidUploadIsMadeAgainAndTheFileArrivesWhole) {
    test::WriteDatedFile(Src() + "big.bin", "old copy", kOldTime);
    ASSERT_TRUE(Open()) << Log();
    ASSERT_TRUE(storage_->PutFile(Src() + "big.bin")) << Log();
    ASSERT_EQ(test::ReadWholeFile(Dst() + "big.bin"), "old copy");

    // Slow enough (1 MiB/s) that the kill lands inside the transfer.
    std::string bytes(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 5);
    test::WriteDatedFile(Src() + "big.bin", bytes, kNewTime);
    task_.Bandwidth.UseDefault = false;
    task_.Bandwidth.Use = true;
    task_.Bandwidth.Value = 8;
    task_.Bandwidth.MeasureKind = bmkMBits;
    ASSERT_TRUE(Open()) << Log();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        // Once the partial file has grown, every session of the server is ended.
        for (int i = 0; i < 1000 && !killed; ++i) {
            for (const auto& name : Leftovers(Dst())) {
                std::error_code gone;  // renamed into place meanwhile
                if (fs::file_size(Dst() + name, gone) > 256 * 1024 && !gone) {
                    // The old copy is in place while the new one is on its way.
                    EXPECT_EQ(test::ReadWholeFile(Dst() + "big.bin"), "old copy");
                    killed = server_->KillSessions() > 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const bool put = storage_->PutFile(Src() + "big.bin");
    killer.join();
    ASSERT_TRUE(killed) << "the connection was never killed";
    EXPECT_TRUE(put) << Log();
    EXPECT_NE(Log().find("Connection to 127.0.0.1 failed"), std::string::npos) << Log();
    EXPECT_TRUE(test::ReadWholeFile(Dst() + "big.bin") == bytes);
    EXPECT_TRUE(Leftovers(Dst()).empty());
}

TEST_F(SftpStorageTest, AFullRemoteDiskKeepsTheOldCopyAndLeavesNoPart) {
    const std::string full = root_ + "full";
    fs::create_directory(full);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = full;
    task_.DestSFTP_Folder = full;
    test::WriteDatedFile(Src() + "f.bin", "the old copy", kOldTime);
    ASSERT_TRUE(Open()) << Log();
    ASSERT_TRUE(storage_->PutFile(Src() + "f.bin")) << Log();

    test::WriteDatedFile(Src() + "f.bin", std::string(3 * 1024 * 1024, 'x'), kNewTime);
    ASSERT_TRUE(Open()) << Log();
    EXPECT_FALSE(storage_->PutFile(Src() + "f.bin"));
    EXPECT_FALSE(run_->LinesOf(llError).empty()) << Log();
    EXPECT_FALSE(run_->IsStopRequested()) << Log();
    EXPECT_EQ(test::ReadWholeFile(full + "/f.bin"), "the old copy");
    EXPECT_TRUE(Leftovers(full + "/").empty());
}

}  // namespace
}  // namespace qb
