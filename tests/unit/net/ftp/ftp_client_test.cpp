/*
 * Runs FtpClient end to end against two kinds of peer. One kind is a real FTP server program that
 * each test starts through FtpTestServer, in passive or active mode and with or without TLS. The
 * other is ScriptedFtpPeer, an in-process loopback peer that replays a fixed list of replies and
 * records each command line it answers. The tests that drive a client hand it a RecordingEvents
 * sink, which logs control lines, transfer notifications, lost connections and warnings; its hooks
 * let a test refuse or stop a transfer, or kill the server, from inside a notification. Parameter
 * tables (ServerCase, RenameCase, TlsPolicyCase) run one TEST_P body per case. Each test checks
 * the commands sent, the text of Error(), the files on both sides and how often the connection was
 * lost.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FtpTestServers.h"
#include "LoopbackListener.h"
#include "net/NetListener.h"
#include "net/ftp/FtpClient.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::FtpServerKind;
using test::FtpTestServer;

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string, which
// the comparisons below then report as a mismatch.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream truncates the file and is closed at the end of this statement, so the bytes
// are on disk before the next line reads or uploads them; binary mode keeps "\r\n" unchanged.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Bytes that a text-mode transfer would change, and enough of them for many chunks.
std::string BinaryContent(std::size_t size) {
    std::string data(size, '\0');
    // Fills every byte from its index, e.g. i = 300 gives (2100 + 1) % 256 = 53, so the content
    // has no repeating short pattern and a shifted or truncated chunk shows up as a mismatch.
    for (std::size_t i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) % 256);
    // A CR LF pair and a bare LF at the start would be rewritten by a transfer that converts line
    // ends, which changes both the bytes and the size the tests compare.
    data.replace(0, 6, "a\r\nb\nc");
    return data;
}

// Records what the client tells; hooks let a test act inside a notification.
class RecordingEvents : public FtpClientEvents {
  public:
    void ControlSent(const std::string& text) override { sent.push_back(text); }
    void ControlReceived(const std::string& text) override { received.push_back(text); }
    // Returning allowBegin lets a test refuse a transfer before its first byte; each call is still
    // recorded as (upload?, announced size).
    bool TransferBegins(bool upload, std::int64_t size) override {
        begins.push_back({upload, size});
        return allowBegin;
    }
    // Without a hook every chunk is allowed; a hook that returns false makes the client stop the
    // transfer at that point.
    bool TransferProgress(std::int64_t bytes) override {
        progress.push_back(bytes);
        return onProgress ? onProgress(bytes) : true;
    }
    bool TransferEnds() override {
        ++ends;
        return true;
    }
    // The count is raised before the hook runs, so a hook that reconnects already sees this loss
    // counted.
    void ConnectionLost() override {
        ++lost;
        if (onLost) onLost();
    }
    void Warning(const std::string& text) override { warnings.push_back(text); }

    // Prefix match, so "PASS" also matches "PASS ************" and "EP" matches both EPSV and
    // EPRT.
    bool SentLine(const std::string& prefix) const {
        for (const std::string& s : sent)
            if (s.starts_with(prefix)) return true;
        return false;
    }
    // Sent lines come first and received lines after them, not interleaved; the text serves
    // failure messages and searches for a password, where order does not matter.
    std::string Conversation() const {
        std::string all;
        for (const std::string& s : sent) all += s + "\n";
        for (const std::string& s : received) all += s + "\n";
        return all;
    }

    // Each vector only grows during a test; tests compare sizes before and after a step, or look
    // at back().
    std::vector<std::string> sent, received, warnings;
    // Pairs of (true for an upload, size passed to TransferBegins).
    std::vector<std::pair<bool, std::int64_t>> begins;
    std::vector<std::int64_t> progress;
    int ends = 0;
    int lost = 0;
    // The hooks below are set and cleared by tests between calls; an empty onProgress means "go
    // on".
    bool allowBegin = true;
    std::function<bool(std::int64_t)> onProgress;
    std::function<void()> onLost;
};

// One row of kServerCases; name becomes the suffix of the generated test name.
struct ServerCase {
    const char* name;
    FtpServerKind kind;
    bool passive;
    bool tls;
};

// Starts a fresh server per test from its ServerCase and keeps the client in a member so TearDown
// can destroy it before the server.
class FtpClientServerTest : public ::testing::TestWithParam<ServerCase> {
  protected:
    // Setup runs in this order: skip if the server program is absent, make a certificate only for
    // TLS cases, start the server, then derive client settings from it.
    void SetUp() override {
        const ServerCase& c = GetParam();
        test::FtpServerOptions options{.kind = c.kind};
        // Checked before any certificate is made, so a skipped case leaves no temporary folder
        // behind.
        if (!FtpTestServer::IsInstalled(c.kind))
            GTEST_SKIP() << "the FTP test server program is missing";
        if (c.tls) {
            // The process id keeps concurrent test processes from sharing a certificate folder.
            certFolder_ = fs::temp_directory_path() / ("qbftpcert-" + std::to_string(::getpid()));
            cert_ = test::MakeTestCertificate(certFolder_);
            ASSERT_FALSE(cert_.certFile.empty()) << "openssl could not make a certificate";
            options.certFile = cert_.certFile;
            options.keyFile = cert_.keyFile;
        }
        server_ = std::make_unique<FtpTestServer>(options);
        QB_FTP_SERVER_OR_SKIP(*server_);
        settings_ = server_->ClientSettings();
        settings_.Passive = c.passive;
        // For plain cases cert_ is default-constructed, so the trusted CA file stays empty.
        settings_.TrustedCaFile = cert_.certFile;
        local_ = server_->Folder() + "/local";
        fs::create_directories(local_);
    }
    // The client goes first so it closes its connection while the server still runs; removal
    // errors of the certificate folder land in `ignored` instead of throwing.
    void TearDown() override {
        client_.reset();
        server_.reset();
        std::error_code ignored;
        if (!certFolder_.empty()) fs::remove_all(certFolder_, ignored);
    }

    // Each call makes a new client bound to events_, replacing any earlier one; EXPECT rather than
    // ASSERT lets the test go on with the client and report the conversation on failure.
    FtpClient& Connected() {
        client_ = std::make_unique<FtpClient>(events_);
        client_->Configure(settings_);
        EXPECT_TRUE(client_->Connect()) << client_->Error() << "\n" << events_.Conversation();
        return *client_;
    }

    std::unique_ptr<FtpTestServer> server_;
    fs::path certFolder_;
    test::TestCertificate cert_;
    FtpClientSettings settings_;
    std::string local_;
    RecordingEvents events_;
    std::unique_ptr<FtpClient> client_;
};

TEST_P(FtpClientServerTest, FoldersUploadListDownloadRenameDelete) {
    FtpClient& client = Connected();
    ASSERT_TRUE(client.IsConnected());
    EXPECT_EQ(client.IsSecure(), GetParam().tls);
    EXPECT_FALSE(client.LoginMessage().empty());

    std::string folder;
    // The test server starts each session at the root of its folder.
    ASSERT_TRUE(client.CurrentFolder(folder)) << client.Error();
    EXPECT_EQ(folder, "/");
    ASSERT_TRUE(client.MakeFolder("/with blank")) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("/with blank")) << client.Error();
    ASSERT_TRUE(client.CurrentFolder(folder));
    EXPECT_EQ(folder, "/with blank");

    // 300 KiB, enough for several progress notifications.
    const std::string data = BinaryContent(300 * 1024);
    WriteFile(local_ + "/up.bin", data);
    ASSERT_TRUE(client.Upload(local_ + "/up.bin", "report 1.bin")) << client.Error();
    EXPECT_TRUE(ReadFile(server_->Root() + "/with blank/report 1.bin") == data);
    ASSERT_EQ(events_.begins.size(), 1u);
    // An upload announces the local file size up front; the last progress value must reach that
    // size exactly.
    EXPECT_EQ(events_.begins[0], std::make_pair(true, std::int64_t(data.size())));
    ASSERT_FALSE(events_.progress.empty());
    EXPECT_EQ(events_.progress.back(), std::int64_t(data.size()));
    EXPECT_EQ(events_.ends, 1);
    // Binary mode is what keeps BinaryContent's CR LF and LF bytes intact on the server.
    EXPECT_TRUE(events_.SentLine("TYPE I"));

    ASSERT_TRUE(client.MakeFolder("inner")) << client.Error();
    std::vector<FtpListEntry> entries;
    ASSERT_TRUE(client.List(entries)) << client.Error();
    // Exactly two entries: the upload left no temporary file next to its final name.
    ASSERT_EQ(entries.size(), 2u) << events_.Conversation();
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    EXPECT_EQ(entries[0].Name, "inner");
    EXPECT_TRUE(entries[0].IsFolder);
    EXPECT_EQ(entries[1].Name, "report 1.bin");  // no temporary name left behind
    EXPECT_FALSE(entries[1].IsFolder);
    EXPECT_EQ(entries[1].Size, std::int64_t(data.size()));

    // The download replaces an existing local file wholesale rather than appending to it.
    WriteFile(local_ + "/down.bin", "the old local copy");
    ASSERT_TRUE(client.Download("report 1.bin", local_ + "/down.bin")) << client.Error();
    EXPECT_TRUE(ReadFile(local_ + "/down.bin") == data);
    EXPECT_EQ(events_.begins.back(), std::make_pair(false, std::int64_t(data.size())));

    // The target is absolute and in another folder, so a rename also moves the file.
    ASSERT_TRUE(client.Rename("report 1.bin", "/with blank/inner/moved.bin")) << client.Error();
    EXPECT_TRUE(fs::exists(server_->Root() + "/with blank/inner/moved.bin"));
    // The old name is gone after the rename, so this delete fails and leaves an error text.
    EXPECT_FALSE(client.DeleteFile("report 1.bin"));
    EXPECT_FALSE(client.Error().empty());
    ASSERT_TRUE(client.DeleteFile("inner/moved.bin")) << client.Error();
    ASSERT_TRUE(client.RemoveFolder("inner")) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("/")) << client.Error();
    ASSERT_TRUE(client.RemoveFolder("with blank")) << client.Error();
    // Every file and folder made above has been removed again through the client.
    EXPECT_TRUE(fs::is_empty(server_->Root()));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(events_.lost, 0);

    // The password never reaches the control log.
    EXPECT_EQ(events_.Conversation().find(settings_.Password), std::string::npos);
    // The PASS line is logged with the password replaced by asterisks.
    EXPECT_TRUE(events_.SentLine("PASS ************"));
    // A disconnect the owner asks for is not a lost connection, so `lost` stays 0.
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(events_.lost, 0);
}

// What the client remembers of its connection (TYPE I, the current folder) saves a
// command per file, and must be asked for again wherever it may have changed: after a
// CWD, a rename of a folder above, and on a new connection, where a server starts in
// text mode again and would change the bytes of an upload.
TEST_P(FtpClientServerTest, RememberedTypeAndFolderAreAskedForAgainWhereTheyMayHaveChanged) {
    FtpClient& client = Connected();
    // Counts exact command lines, so "TYPE I" does not count lines that merely start with it.
    const auto count = [&](const std::string& command) {
        return std::count(events_.sent.begin(), events_.sent.end(), command);
    };
    // 1.5 MiB, so each upload takes several sends.
    const std::string data = BinaryContent(1536 * 1024);  // several steps of the sender
    WriteFile(local_ + "/up.bin", data);
    std::string folder;
    ASSERT_TRUE(client.MakeFolder("/a")) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("/a")) << client.Error();
    ASSERT_TRUE(client.CurrentFolder(folder));
    ASSERT_TRUE(client.Upload(local_ + "/up.bin", "one.bin")) << client.Error();
    ASSERT_TRUE(client.Upload(local_ + "/up.bin", "two.bin")) << client.Error();
    ASSERT_TRUE(client.CurrentFolder(folder));
    EXPECT_EQ(folder, "/a");
    EXPECT_EQ(count("TYPE I"), 1) << events_.Conversation();
    // The only PWD follows the CWD to /a; the second CurrentFolder is answered from memory.
    EXPECT_EQ(count("PWD"), 1) << events_.Conversation();

    ASSERT_TRUE(client.MakeFolder("/b")) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("/b")) << client.Error();
    ASSERT_TRUE(client.CurrentFolder(folder));
    EXPECT_EQ(folder, "/b");
    ASSERT_TRUE(client.MakeFolder("inner")) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("inner")) << client.Error();
    ASSERT_TRUE(client.CurrentFolder(folder));
    EXPECT_EQ(folder, "/b/inner");
    // Renaming a file here leaves the folder known; renaming the folder above does not.
    ASSERT_TRUE(client.Upload(local_ + "/up.bin", "three.bin")) << client.Error();
    // The folder is known since the CurrentFolder after CWD inner, and the upload does not change
    // it.
    const auto pwdBefore = count("PWD");
    ASSERT_TRUE(client.CurrentFolder(folder));
    EXPECT_EQ(count("PWD"), pwdBefore);
    // Renaming a folder above the current one makes the remembered path stale, so the next
    // CurrentFolder asks again.
    ASSERT_TRUE(client.Rename("/b", "/c")) << client.Error();
    // The result is not checked; only the extra PWD matters, because the server now reports
    // /c/inner.
    client.CurrentFolder(folder);
    EXPECT_EQ(count("PWD"), pwdBefore + 1) << events_.Conversation();

    client.Disconnect();
    // Connect again on the same client object: a new connection starts in the server's default
    // type.
    ASSERT_TRUE(client.Connect()) << client.Error();
    ASSERT_TRUE(client.ChangeFolder("/a")) << client.Error();
    ASSERT_TRUE(client.Upload(local_ + "/up.bin", "after.bin")) << client.Error();
    EXPECT_EQ(count("TYPE I"), 2) << events_.Conversation();
    for (const char* name : {"one.bin", "two.bin", "after.bin"})
        EXPECT_TRUE(ReadFile(server_->Root() + "/a/" + name) == data) << name;
    // three.bin moved with its folder when /b became /c.
    EXPECT_TRUE(ReadFile(server_->Root() + "/c/inner/three.bin") == data);
    EXPECT_EQ(events_.progress.back(), std::int64_t(data.size()));
}

TEST_P(FtpClientServerTest, UploadReplacesAnExistingFileAndEmptyFilesWork) {
    FtpClient& client = Connected();
    WriteFile(local_ + "/a.txt", "first version, the longer one");
    ASSERT_TRUE(client.Upload(local_ + "/a.txt", "a.txt")) << client.Error();
    // Shorter than the first version, so leftover bytes of the old file would show in the
    // comparison.
    WriteFile(local_ + "/a.txt", "second");
    ASSERT_TRUE(client.Upload(local_ + "/a.txt", "a.txt")) << client.Error();
    EXPECT_EQ(ReadFile(server_->Root() + "/a.txt"), "second");
    // A zero-byte file must still be created on the server and come back as an empty local file.
    WriteFile(local_ + "/empty", "");
    ASSERT_TRUE(client.Upload(local_ + "/empty", "empty")) << client.Error();
    EXPECT_TRUE(fs::exists(server_->Root() + "/empty"));
    EXPECT_EQ(fs::file_size(server_->Root() + "/empty"), 0u);
    ASSERT_TRUE(client.Download("empty", local_ + "/empty-back")) << client.Error();
    EXPECT_EQ(ReadFile(local_ + "/empty-back"), "");
}

TEST_P(FtpClientServerTest, StoppedUploadLeavesNothingAndTheConnectionWorks) {
    FtpClient& client = Connected();
    WriteFile(local_ + "/big", BinaryContent(4 * 1024 * 1024));
    // Stops at the very first progress notification of a 4 MiB upload.
    events_.onProgress = [](std::int64_t) { return false; };
    EXPECT_FALSE(client.Upload(local_ + "/big", "big"));
    EXPECT_NE(client.Error().find("stopped"), std::string::npos) << client.Error();
    EXPECT_TRUE(client.IsConnected());
    // ABOR ends the data transfer on the control connection so later replies stay in step with
    // later commands.
    EXPECT_TRUE(events_.SentLine("ABOR"));
    std::string folder;
    // A working PWD right after the stop shows the control connection is usable and in step.
    EXPECT_TRUE(client.CurrentFolder(folder)) << client.Error() << "\n" << events_.Conversation();
    // Neither the final name nor a temporary name of the partial upload is left on the server.
    EXPECT_FALSE(fs::exists(server_->Root() + "/big"));
    for (const auto& entry : fs::directory_iterator(server_->Root()))
        EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(events_.lost, 0);

    // Refused before the first byte: no ABOR needed to stay in step either.
    events_.onProgress = nullptr;
    // Refused in TransferBegins: the client stops before sending data.
    events_.allowBegin = false;
    WriteFile(local_ + "/small", "x");
    EXPECT_FALSE(client.Upload(local_ + "/small", "small"));
    events_.allowBegin = true;
    // Succeeds at once, so the refused attempt left no pending reply behind.
    EXPECT_TRUE(client.Upload(local_ + "/small", "small")) << client.Error();
    EXPECT_EQ(ReadFile(server_->Root() + "/small"), "x");
}

TEST_P(FtpClientServerTest, ServerKilledDuringATransferIsALostConnection) {
    FtpClient& client = Connected();
    WriteFile(local_ + "/big", BinaryContent(8 * 1024 * 1024));
    // Stopping the server inside the first progress notification cuts the upload mid-stream.
    events_.onProgress = [this](std::int64_t) {
        server_->Stop();
        return true;
    };
    EXPECT_FALSE(client.Upload(local_ + "/big", "big"));
    EXPECT_FALSE(client.Error().empty());
    // A server that vanishes is reported through ConnectionLost exactly once and leaves the client
    // disconnected.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(events_.lost, 1) << client.Error();
    // Only a complete upload gets its final name, so the cut one does not appear as "big".
    EXPECT_FALSE(fs::exists(server_->Root() + "/big"));

    // The server is back: the client connects again.
    ASSERT_TRUE(server_->Restart()) << server_->StartError();
    events_.onProgress = nullptr;
    // The same client object connects again after a lost connection.
    ASSERT_TRUE(client.Connect()) << client.Error();
    ASSERT_TRUE(client.Upload(local_ + "/big", "big")) << client.Error();
    EXPECT_EQ(fs::file_size(server_->Root() + "/big"), 8u * 1024 * 1024);

    // Killed during a download: what came is never taken for the whole file.
    WriteFile(local_ + "/copy", "the previous copy");
    // This time the server dies during the download of the 8 MiB file uploaded above.
    events_.onProgress = [this](std::int64_t) {
        server_->Stop();
        return true;
    };
    EXPECT_FALSE(client.Download("big", local_ + "/copy"));
    EXPECT_EQ(events_.lost, 2) << client.Error();
    // The local file keeps its previous content: the partial download never replaces it.
    EXPECT_EQ(ReadFile(local_ + "/copy"), "the previous copy");
    // Only "big" and "copy" remain in the local folder, so no partial download file is left there
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(local_), fs::directory_iterator()),
              2);  // big, copy
}

// Eight cases: two server kinds, each in passive and active mode, with and without TLS.
const ServerCase kServerCases[] = {
    {"PyFtpdLibPassive", FtpServerKind::PyFtpdLib, true, false},
    {"PyFtpdLibActive", FtpServerKind::PyFtpdLib, false, false},
    {"PyFtpdLibPassiveTls", FtpServerKind::PyFtpdLib, true, true},
    {"PyFtpdLibActiveTls", FtpServerKind::PyFtpdLib, false, true},
    {"PureFtpdPassive", FtpServerKind::PureFtpd, true, false},
    {"PureFtpdActive", FtpServerKind::PureFtpd, false, false},
    {"PureFtpdPassiveTls", FtpServerKind::PureFtpd, true, true},
    {"PureFtpdActiveTls", FtpServerKind::PureFtpd, false, true},
};

// Test names take the case name, e.g.
// Servers/FtpClientServerTest.FoldersUploadListDownloadRenameDelete/PureFtpdActiveTls.
INSTANTIATE_TEST_SUITE_P(Servers, FtpClientServerTest, ::testing::ValuesIn(kServerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one case per server program -------------------------------------------------------

class FtpClientKindTest : public ::testing::TestWithParam<FtpServerKind> {
  protected:
    // A server with TLS from a certificate the client does not know until told.
    void StartServer(bool tls) {
        // GTEST_SKIP and ASSERT inside this helper only return from the helper, so each test
        // checks IsSkipped() and HasFatalFailure() right after calling it.
        if (!FtpTestServer::IsInstalled(GetParam()))
            GTEST_SKIP() << "the FTP test server program is missing";
        test::FtpServerOptions options{.kind = GetParam()};
        if (tls) {
            // A prefix apart from FtpClientServerTest's folder, so both fixtures can hold
            // certificates at once.
            certFolder_ =
                fs::temp_directory_path() / ("qbftpcert-kind-" + std::to_string(::getpid()));
            cert_ = test::MakeTestCertificate(certFolder_);
            ASSERT_FALSE(cert_.certFile.empty()) << "openssl could not make a certificate";
            options.certFile = cert_.certFile;
            options.keyFile = cert_.keyFile;
        }
        server_ = std::make_unique<FtpTestServer>(options);
        QB_FTP_SERVER_OR_SKIP(*server_);
        settings_ = server_->ClientSettings();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ignored;
        if (!certFolder_.empty()) fs::remove_all(certFolder_, ignored);
    }

    std::unique_ptr<FtpTestServer> server_;
    fs::path certFolder_;
    test::TestCertificate cert_;
    FtpClientSettings settings_;
    RecordingEvents events_;
};

TEST_P(FtpClientKindTest, WrongPasswordIsRefusedClearly) {
    StartServer(false);
    // Stops the test body when StartServer skipped or failed, since the helper's return does not
    // end it.
    if (IsSkipped() || HasFatalFailure()) return;
    settings_.Password = "not the password";
    FtpClient client(events_);
    client.Configure(settings_);
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.IsConnected());
    // The error names the user and carries the server's reply code.
    EXPECT_NE(client.Error().find("refused the log-in of the user \"" + settings_.User + "\""),
              std::string::npos)
        << client.Error();
    EXPECT_NE(client.Error().find("530"), std::string::npos) << client.Error();
    // A refused log-in is a failed Connect, not a lost connection.
    EXPECT_EQ(events_.lost, 0);
}

TEST_P(FtpClientKindTest, UntrustedCertificateIsRefusedWithoutFallingBackToPlainText) {
    StartServer(true);
    if (IsSkipped() || HasFatalFailure()) return;
    FtpClient client(events_);
    client.Configure(settings_);  // no TrustedCaFile: the self-signed certificate is unknown
    // With the certificate unknown, Connect fails before any credentials are sent.
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.Error().find("not trusted"), std::string::npos) << client.Error();
    EXPECT_FALSE(events_.SentLine("USER"));
    EXPECT_FALSE(events_.SentLine("PASS"));

    // A certificate for another name is refused even when trusted.
    test::TestCertificate other = test::MakeTestCertificate(certFolder_, "other");
    // A second certificate for another name, made in the same folder.
    ASSERT_FALSE(other.certFile.empty());
    settings_.TrustedCaFile = other.certFile;
    client.Configure(settings_);
    // Trusting the other certificate does not make the server's certificate acceptable, and again
    // no USER is sent.
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Error().empty());
    EXPECT_FALSE(events_.SentLine("USER"));

    // The same client object is configured again with the right CA and now connects over TLS.
    settings_.TrustedCaFile = cert_.certFile;
    client.Configure(settings_);
    ASSERT_TRUE(client.Connect()) << client.Error();
    EXPECT_TRUE(client.IsSecure());
}

TEST_P(FtpClientKindTest, TheOwnerReconnectsFromTheLostConnectionEvent) {
    StartServer(false);
    if (IsSkipped() || HasFatalFailure()) return;
    FtpClient client(events_);
    client.Configure(settings_);
    ASSERT_TRUE(client.Connect()) << client.Error();
    bool reconnected = false;
    // Runs inside ConnectionLost: the client already reports itself disconnected, and reconnecting
    // from here must work.
    events_.onLost = [&] {
        EXPECT_FALSE(client.IsConnected());
        ASSERT_TRUE(server_->Restart()) << server_->StartError();
        // Captured by reference so the test can check afterwards that the reconnect inside the
        // event succeeded.
        reconnected = client.Connect();
    };
    // The client only notices the stop on its next command.
    server_->Stop();
    std::string folder;
    // The call that lost the connection still fails, even though the event reconnected the client
    // before it returned.
    EXPECT_FALSE(client.CurrentFolder(folder));
    EXPECT_NE(client.Error().find("lost"), std::string::npos) << client.Error();
    EXPECT_EQ(events_.lost, 1);
    EXPECT_TRUE(reconnected);
    ASSERT_TRUE(client.IsConnected());
    EXPECT_TRUE(client.CurrentFolder(folder)) << client.Error();
}

TEST_P(FtpClientKindTest, FailedDownloadKeepsTheLocalFileAndBadNamesAreRefused) {
    StartServer(false);
    if (IsSkipped() || HasFatalFailure()) return;
    FtpClient client(events_);
    client.Configure(settings_);
    ASSERT_TRUE(client.Connect()) << client.Error();
    const std::string local = server_->Folder() + "/index.dat";
    WriteFile(local, "the local index");
    // The local file lies in server_->Folder(), the folder scanned below for temporary names.
    EXPECT_FALSE(client.Download("missing.dat", local));
    EXPECT_NE(client.Error().find("missing.dat"), std::string::npos) << client.Error();
    // A failed download leaves the existing local file as it was.
    EXPECT_EQ(ReadFile(local), "the local index");
    for (const auto& entry : fs::directory_iterator(server_->Folder()))
        EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();

    // Uploading a directory is refused locally, as is a path that does not exist.
    EXPECT_FALSE(client.Upload(server_->Folder(), "folder"));
    EXPECT_NE(client.Error().find("is not a file"), std::string::npos) << client.Error();
    EXPECT_FALSE(client.Upload(server_->Folder() + "/absent", "absent"));
    EXPECT_NE(client.Error().find("No such file"), std::string::npos) << client.Error();

    // A line break inside a name would smuggle in a command of its own.
    const std::size_t sentBefore = events_.sent.size();
    // Each name holds CR, LF or both; each is refused before anything is written to the control
    // connection.
    EXPECT_FALSE(client.DeleteFile("a\r\nRMD /"));
    EXPECT_FALSE(client.MakeFolder("x\ny"));
    EXPECT_FALSE(client.Upload(local, "a\rb"));
    // No control line was sent for any of the three calls.
    EXPECT_EQ(events_.sent.size(), sentBefore);
    EXPECT_NE(client.Error().find("line break"), std::string::npos) << client.Error();
    EXPECT_TRUE(client.IsConnected());
    // Error() keeps the text of the last refusal, and the connection stays open.
    EXPECT_FALSE(client.Error().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpClientKindTest,
                         ::testing::Values(FtpServerKind::PyFtpdLib, FtpServerKind::PureFtpd),
                         [](const auto& info) {
                             // Gives the two instantiations readable names instead of index
                             // numbers.
                             return info.param == FtpServerKind::PureFtpd ? "PureFtpd"
                                                                          : "PyFtpdLib";
                         });

TEST(FtpClientListTest, ReadsLISTWhereTheServerHasNoMLSD) {
    // The server is started without MLSD support, so the client has to read a LIST listing.
    FtpTestServer server({.kind = FtpServerKind::PyFtpdLib, .noMlsd = true});
    QB_FTP_SERVER_OR_SKIP(server);
    fs::create_directories(server.Root() + "/a folder");
    WriteFile(server.Root() + "/name  with blanks.txt", "12345");
    RecordingEvents events;
    FtpClient client(events);
    client.Configure(server.ClientSettings());
    ASSERT_TRUE(client.Connect()) << client.Error();
    std::vector<FtpListEntry> entries;
    ASSERT_TRUE(client.List(entries)) << client.Error();
    EXPECT_TRUE(events.SentLine("LIST"));
    EXPECT_FALSE(events.SentLine("MLSD"));
    ASSERT_EQ(entries.size(), 2u);
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    EXPECT_EQ(entries[0].Name, "a folder");
    EXPECT_TRUE(entries[0].IsFolder);
    // Two blanks inside the name survive parsing of the LIST line.
    EXPECT_EQ(entries[1].Name, "name  with blanks.txt");
    EXPECT_EQ(entries[1].Size, 5);
}

TEST(FtpClientDataTest, FallsBackToPASVAndPORTWhereTheServerLacksEPSVAndEPRT) {
    // A server without EPSV and EPRT: the client must fall back to PASV or PORT.
    FtpTestServer server({.kind = FtpServerKind::PyFtpdLib, .noExtendedModes = true});
    QB_FTP_SERVER_OR_SKIP(server);
    const std::string local = server.Folder() + "/file";
    WriteFile(local, "data");
    // A fresh client per mode, so each gets its own connection and its own EPSV/EPRT refusal.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        RecordingEvents events;
        FtpClient client(events);
        FtpClientSettings s = server.ClientSettings();
        s.Passive = passive;
        client.Configure(s);
        ASSERT_TRUE(client.Connect()) << client.Error();
        const std::string name = passive ? "p.txt" : "a.txt";
        ASSERT_TRUE(client.Upload(local, name)) << client.Error();
        std::vector<FtpListEntry> entries;
        ASSERT_TRUE(client.List(entries)) << client.Error();
        EXPECT_EQ(ReadFile(server.Root() + "/" + name), "data");
        // "PORT " with its blank, so the prefix does not also match other commands.
        EXPECT_TRUE(events.SentLine(passive ? "PASV" : "PORT "));
        // The refusal is remembered: one EPSV or EPRT per connection.
        EXPECT_EQ(std::count_if(events.sent.begin(), events.sent.end(),
                                [](const std::string& l) { return l.starts_with("EP"); }),
                  1);
    }
}

TEST(FtpClientDataTest, TheActiveModeListenerTakesOnlyTheServersConnection) {
    // Tests the listener used for active mode directly, without a client or server.
    NetListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1")) << listener.Error();
    auto connectFrom = [&](const char* source) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        a.sin_port = htons(std::uint16_t(listener.Port()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << source;
        return fd;
    };
    // A third party comes first; only the server's own connection is taken.
    int intruder = connectFrom("127.0.0.2");
    // The second connection comes from the address the listener is told to expect.
    int server = connectFrom("127.0.0.1");
    int accepted = listener.Accept("127.0.0.1", NetDeadlineIn(5000));
    ASSERT_GE(accepted, 0) << listener.Error();
    sockaddr_in peer{}, own{};
    socklen_t len = sizeof peer;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &len);
    len = sizeof own;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&own), &len);
    // Equal ports show the accepted socket is the `server` connection, not the intruder's.
    EXPECT_EQ(peer.sin_port, own.sin_port);
    char c;
    // The turned-away connection reads end of stream or an error, never a byte.
    EXPECT_LE(::recv(intruder, &c, 1, 0), 0);  // turned away
    ::close(accepted);
    ::close(server);
    ::close(intruder);

    // Nobody comes: the deadline ends the wait.
    EXPECT_EQ(listener.Accept("127.0.0.1", NetDeadlineIn(100)), -1);
    // A wait that ends on its deadline returns -1 and leaves this message in Error().
    EXPECT_NE(listener.Error().find("did not open the data connection"), std::string::npos)
        << listener.Error();
}

// --- scripted peers ----------------------------------------------------------------------

// Accepts one connection on 127.0.0.1 and answers each line it receives with the next
// reply of its script (nothing at all when `silent`), recording the lines. "{DATAPORT}"
// in a reply is the port of its data listener, which takes one connection and keeps
// what arrives on it (or, with `sendBytes` > 0, sends that many bytes on it for as long
// as the client takes them); a reply that begins with kAfterData is sent, without
// waiting for a line, once that data connection has ended.
constexpr char kAfterData = '\x01';

// A thread for the control connection and one for the data connection; mutex_ guards what both
// record for the test thread.
class ScriptedFtpPeer {
  public:
    ScriptedFtpPeer(std::string greeting, std::vector<std::string> replies, bool silent = false,
                    std::int64_t sendBytes = 0) {
        // Both listening sockets are open before either thread starts, so a client can connect as
        // soon as the constructor returns.
        listener_ = fakes::ListenOnLoopback(port_);
        dataListener_ = fakes::ListenOnLoopback(dataPort_);
        // Takes only the first data connection; a failed accept, as after the destructor's
        // shutdown, ends the thread.
        dataThread_ = std::thread([this, sendBytes] {
            int fd = ::accept(dataListener_, nullptr, nullptr);
            if (fd < 0) return;
            // Sending mode: 64 KiB chunks until sendBytes is reached or a send fails because the
            // client has closed the connection; MSG_NOSIGNAL keeps a closed peer from raising
            // SIGPIPE in the test process.
            if (sendBytes > 0) {
                const std::string chunk(64 * 1024, 'x');
                while (sent_ < sendBytes) {
                    ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent_ += n;
                }
                ::close(fd);
                return;
            }
            char chunk[4096];
            ssize_t n;
            // Receiving mode: keeps everything until the client closes the data connection.
            while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                std::lock_guard lock(mutex_);
                data_.append(chunk, std::size_t(n));
            }
            ::close(fd);
        });
        // The script and greeting are captured by value; a silent peer accepts the connection and
        // never writes to it.
        thread_ = std::thread([this, greeting, replies, silent] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            if (!silent) {
                Send(fd, greeting);
                std::string buffer;
                for (std::string reply : replies) {
                    // A kAfterData reply waits until the data thread has ended, i.e. the data
                    // connection is closed, and answers without reading a command line.
                    if (!reply.empty() && reply[0] == kAfterData) {
                        dataThread_.join();
                        Send(fd, reply.substr(1));
                        continue;
                    }
                    std::size_t end;
                    // Reads until a full CRLF-terminated line is buffered; if the client closes
                    // first, the thread ends early.
                    while ((end = buffer.find("\r\n")) == std::string::npos) {
                        char chunk[512];
                        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                        if (n <= 0) {
                            ::close(fd);
                            return;
                        }
                        buffer.append(chunk, std::size_t(n));
                    }
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back(buffer.substr(0, end));
                    }
                    // Drops the line and its CRLF, keeping any further bytes the client sent in
                    // the same read.
                    buffer.erase(0, end + 2);
                    // The placeholder is 10 characters long, hence the length in replace.
                    if (std::size_t at = reply.find("{DATAPORT}"); at != std::string::npos)
                        reply.replace(at, 10, std::to_string(dataPort_));
                    Send(fd, reply);
                }
            }
            // Stay until the client has gone (or the test ends).
            char c;
            // Lines that arrive after the script has run out are read but not recorded, so
            // Received() only holds lines that got a reply.
            while (::recv(fd, &c, 1, 0) > 0) {
            }
            ::close(fd);
        });
    }
    // Shutting down the listeners wakes a thread still blocked in accept; joining the control
    // thread still waits for the client to close its connection, which holds here because each
    // test declares its client after the peer.
    ~ScriptedFtpPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::shutdown(dataListener_, SHUT_RDWR);
        thread_.join();
        // The control thread may already have joined the data thread for a kAfterData reply.
        if (dataThread_.joinable()) dataThread_.join();
        ::close(listener_);
        ::close(dataListener_);
    }
    int Port() const { return port_; }
    // Copied under the lock, since the control thread may still append.
    std::vector<std::string> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }
    // What a sending data connection got out before the client stopped taking it.
    std::int64_t Sent() const { return sent_; }

  private:
    // Appends the CRLF; multi-line replies carry their inner line breaks in the script text.
    static void Send(int fd, const std::string& text) {
        const std::string line = text + "\r\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    int dataListener_ = -1;
    int dataPort_ = 0;
    std::thread thread_;
    std::thread dataThread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::string data_;
    // Atomic because the data thread writes it while the test thread reads it.
    std::atomic<std::int64_t> sent_{0};
};

FtpClientSettings ScriptedSettings(const ScriptedFtpPeer& peer) {
    FtpClientSettings s;
    s.Host = "127.0.0.1";
    s.Port = peer.Port();
    s.User = "joe";
    s.Password = "pw";
    // Short enough to fail a test quickly, long enough that a scripted reply arrives well within
    // it.
    s.TimeoutMs = 5000;
    s.Encryption = TlsPolicy::WhenOffered;  // these peers speak no TLS
    return s;
}

// Log-in without TLS, then one upload of "payload" as "a.txt" until its first rename.
const std::vector<std::string> kUploadScript = {
    "211-Features\r\n UTF8\r\n211 End",
    "331 password?",
    "230 in",
    "200 binary",
    "229 Entering Extended Passive Mode (|||{DATAPORT}|)",
    "150 go ahead",
    std::string(1, kAfterData) + "226 stored",
    "350 ready for RNTO"};

// replies and commands pick up after kUploadScript's last reply, which answers the first RNFR.
struct RenameCase {
    const char* name;
    std::vector<std::string> replies;  // after the first RNTO
    bool uploaded;
    std::vector<std::string> commands;  // from the first RNTO on
};

// Each case appends its replies to the shared upload script.
class FtpClientRenameTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(FtpClientRenameTest, AnUploadTakesItsNameOnlyWhenComplete) {
    std::vector<std::string> script = kUploadScript;
    // Received lines run FEAT, USER, PASS, TYPE I, EPSV, STOR, RNFR; the kAfterData reply answers
    // no line, so the RNFR gets "350 ready for RNTO".
    script.insert(script.end(), GetParam().replies.begin(), GetParam().replies.end());
    ScriptedFtpPeer peer("220 ready", script);
    RecordingEvents events;
    FtpClient client(events);
    client.Configure(ScriptedSettings(peer));
    ASSERT_TRUE(client.Connect()) << client.Error();
    const fs::path local =
        fs::temp_directory_path() / ("qbftp-rename-" + std::to_string(::getpid()));
    WriteFile(local.string(), "payload");
    // The data arrive in full in every case; only the renaming decides whether Upload reports
    // success.
    EXPECT_EQ(client.Upload(local.string(), "a.txt"), GetParam().uploaded) << client.Error();
    fs::remove(local);
    EXPECT_EQ(peer.Data(), "payload");
    std::vector<std::string> received = peer.Received();
    // The seven fixed commands of the script must be there before index 5 and 6 are read.
    ASSERT_GE(received.size(), 7u);
    // The data go to a hidden temporary name of the marked shape, which later runs
    // recognise as a partial upload.
    ASSERT_EQ(received[5].rfind("STOR ", 0), 0u) << received[5];
    // Everything after "STOR " is the temporary name the data went to.
    const std::string partial = received[5].substr(5);
    EXPECT_TRUE(IsTemporaryName(partial)) << partial;
    EXPECT_EQ(partial.rfind(".a.txt.qbpart-", 0), 0u) << partial;
    EXPECT_EQ(received[6], "RNFR " + partial);
    if (!GetParam().uploaded) {
        EXPECT_NE(client.Error().find("complete on the server as \"" + partial + "\""),
                  std::string::npos)
            << client.Error();
    }
    std::vector<std::string> expected = GetParam().commands;
    for (std::string& command : expected)
        if (command == "RNFR {partial}") command = "RNFR " + partial;
    // Compares the client's commands after the first RNFR with the case's list.
    EXPECT_EQ(std::vector<std::string>(received.begin() + 7, received.end()), expected);
}

// Case two: RNTO is refused, the old file is deleted, and RNFR/RNTO is tried again. Case three:
// the delete is refused too, so the client stops after DELE and the complete upload stays under
// its temporary name.
INSTANTIATE_TEST_SUITE_P(
    Servers, FtpClientRenameTest,
    ::testing::Values(RenameCase{"RenamesOverTheOldFile", {"250 renamed"}, true, {"RNTO a.txt"}},
                      RenameCase{"DeletesTheOldFileWhenTheServerWillNotRenameOverIt",
                                 {"553 exists", "250 deleted", "350 ready", "250 renamed"},
                                 true,
                                 {"RNTO a.txt", "DELE a.txt", "RNFR {partial}", "RNTO a.txt"}},
                      // The complete upload stays under its temporary name rather than being lost.
                      RenameCase{"KeepsTheCompleteUploadWhenNoRenameWorks",
                                 {"553 exists", "550 can't delete", "500 unused"},
                                 false,
                                 {"RNTO a.txt", "DELE a.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpClientLoginTest, TransparentProxyLogsInFirstThenTheAccountWithACCT) {
    // Replies in order answer FEAT, AUTH TLS, the proxy's USER and PASS, the account's USER, PASS
    // and ACCT, then a second FEAT after log-in; "221 bye" is left for a later line.
    ScriptedFtpPeer peer(
        "220 proxy ready",
        {"500 FEAT not understood", "500 AUTH not understood", "331 proxy password?",
         "230 proxy says welcome", "331 password?", "332 account?", "230-Welcome\r\n230 in",
         "500 FEAT not understood", "221 bye"});
    RecordingEvents events;
    FtpClient client(events);
    FtpClientSettings s = ScriptedSettings(peer);
    // Both passwords contain "secret", so one search below covers both.
    s.Password = "joe's secret";
    s.Account = "dept7";
    s.UseProxy = true;
    s.ProxyHost = "192.0.2.1";  // transparent: the connection goes to the server itself
    s.ProxyUser = "gate";
    s.ProxyPassword = "gate secret";
    client.Configure(s);
    ASSERT_TRUE(client.Connect()) << client.Error();
    EXPECT_FALSE(client.IsSecure());
    // The proxy log-in comes first, then the account's, with ACCT after the 332 reply; the refused
    // AUTH TLS does not stop the plain log-in under ScriptedSettings' WhenOffered policy.
    const std::vector<std::string> expected = {
        "FEAT",     "AUTH TLS",          "USER gate",  "PASS gate secret",
        "USER joe", "PASS joe's secret", "ACCT dept7", "FEAT"};
    EXPECT_EQ(peer.Received(), expected);
    // The log-in message holds reply text without codes, from the greeting through the last line
    // of the final 230.
    const std::vector<std::string>& message = client.LoginMessage();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.front(), "proxy ready");
    EXPECT_EQ(message.back(), "in");
    // Neither password reaches the control log.
    EXPECT_EQ(events.Conversation().find("secret"), std::string::npos) << events.Conversation();
    // Received() was read before this, so a QUIT sent here is not part of the comparison above.
    client.Disconnect();
    EXPECT_EQ(events.lost, 0);
}

TEST(FtpClientLoginTest, AnAccountRequestWithoutAnAccountFailsClearly) {
    ScriptedFtpPeer peer("220 ready",
                         {"211-Features\r\n UTF8\r\n211 End", "331 password?", "332 account?"});
    RecordingEvents events;
    FtpClient client(events);
    client.Configure(ScriptedSettings(peer));
    // A 332 reply with no Account configured ends the log-in with an error that names the account.
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.Error().find("account"), std::string::npos) << client.Error();
    // FEAT named no AUTH TLS: none was asked for.
    EXPECT_EQ(peer.Received(), (std::vector<std::string>{"FEAT", "USER joe", "PASS pw"}));
}

TEST(FtpClientTimeoutTest, ASilentServerEndsTheConnectWithItsTimeout) {
    // Silent: the peer accepts the connection but sends no greeting.
    ScriptedFtpPeer peer("", {}, true);
    RecordingEvents events;
    FtpClient client(events);
    FtpClientSettings s = ScriptedSettings(peer);
    // 300 ms, so the greeting wait ends quickly.
    s.TimeoutMs = 300;
    client.Configure(s);
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.Error().find("no answer"), std::string::npos) << client.Error();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(events.lost, 0);
}

TEST(FtpClientTimeoutTest, AServerThatStopsAnsweringLosesTheConnection) {
    ScriptedFtpPeer peer("220 ready", {"500 no FEAT", "500 no AUTH", "230 in", "500 no FEAT"});
    RecordingEvents events;
    FtpClient client(events);
    FtpClientSettings s = ScriptedSettings(peer);
    s.TimeoutMs = 300;
    client.Configure(s);
    ASSERT_TRUE(client.Connect()) << client.Error();
    std::string folder;
    EXPECT_FALSE(client.CurrentFolder(folder));  // the script has no reply left
    // The script ran out after the second FEAT, so the PWD gets no reply; the timeout then counts
    // as a lost connection, unlike a failed Connect.
    EXPECT_NE(client.Error().find("no answer"), std::string::npos) << client.Error();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(events.lost, 1);
}

TEST(FtpClientRepliesTest, AReplyThatIsNotFtpEndsTheConnection) {
    // The fifth reply answers PWD with a line that has no FTP reply code.
    ScriptedFtpPeer peer(
        "220 ready", {"500 no FEAT", "500 no AUTH", "230 in", "500 no FEAT", "HTTP/1.1 200 OK"});
    RecordingEvents events;
    FtpClient client(events);
    client.Configure(ScriptedSettings(peer));
    ASSERT_TRUE(client.Connect()) << client.Error();
    std::string folder;
    EXPECT_FALSE(client.CurrentFolder(folder));
    // The client drops the connection and reports it through ConnectionLost.
    EXPECT_NE(client.Error().find("not FTP"), std::string::npos) << client.Error();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(events.lost, 1);
}

// What each encryption policy does with a server that has no TLS, or that names AUTH
// TLS and then refuses it: the password reaches the peer only where the policy allows
// plain text, and then with a warning.
struct TlsPolicyCase {
    // Case name for the generated test name.
    const char* name;
    TlsPolicy policy;
    const char* password;
    std::vector<std::string> replies;  // after the greeting
    bool connects;
    std::string reason;  // in the error when it does not
    std::vector<std::string> commands;
    int warnings;
};

// One TEST_P body; each TlsPolicyCase supplies the peer's replies after "220 ready" and what the
// client must send.
class FtpClientTlsPolicyTest : public ::testing::TestWithParam<TlsPolicyCase> {};

TEST_P(FtpClientTlsPolicyTest, ThePasswordGoesInPlainTextOnlyWhereAllowed) {
    const TlsPolicyCase& c = GetParam();
    ScriptedFtpPeer peer("220 ready", c.replies);
    RecordingEvents events;
    FtpClient client(events);
    FtpClientSettings s = ScriptedSettings(peer);
    s.Encryption = c.policy;
    s.Password = c.password;
    client.Configure(s);
    // Whether Connect succeeds is part of the case.
    EXPECT_EQ(client.Connect(), c.connects) << client.Error();
    if (!c.connects) {
        EXPECT_NE(client.Error().find(c.reason), std::string::npos) << client.Error();
    }
    client.Disconnect();
    std::vector<std::string> received = peer.Received();
    // A QUIT from Disconnect is only recorded when a reply was left for it, so it is dropped
    // before comparing.
    if (!received.empty() && received.back() == "QUIT") received.pop_back();
    EXPECT_EQ(received, c.commands);
    // Each allowed plain-text log-in with a password gives one warning; every warning must mention
    // plain text.
    EXPECT_EQ(int(events.warnings.size()), c.warnings);
    for (const std::string& w : events.warnings)
        EXPECT_NE(w.find("plain text"), std::string::npos) << w;
}

// FEAT replies with and without the AUTH TLS line; the client decides from them whether TLS was
// offered.
const std::string kFeaturesWithTls = "211-Features\r\n AUTH TLS\r\n UTF8\r\n211 End";
const std::string kFeaturesWithoutTls = "211-Features\r\n UTF8\r\n211 End";

// "PASS " with nothing after it in the no-password case sends an empty password without a warning.
// Under Required the client sends AUTH TLS although FEAT failed, and fails on its refusal. Under
// Never it skips an offered AUTH TLS and warns.
INSTANTIATE_TEST_SUITE_P(Policies, FtpClientTlsPolicyTest,
                         ::testing::Values(
                             // A refusal after the offer is a downgrade, whatever the policy.
                             TlsPolicyCase{"OfferedThenRefusedFailsWhenOffered",
                                           TlsPolicy::WhenOffered,
                                           "s3cret",
                                           {kFeaturesWithTls, "534 not now"},
                                           false,
                                           "offers encryption (AUTH TLS) but refused to start it",
                                           {"FEAT", "AUTH TLS"},
                                           0},
                             TlsPolicyCase{"OfferedThenRefusedFailsByDefault",
                                           TlsPolicy::RequiredForPassword,
                                           "s3cret",
                                           {kFeaturesWithTls, "431 unavailable"},
                                           false,
                                           "refused to start it",
                                           {"FEAT", "AUTH TLS"},
                                           0},
                             // By default a password never goes to a server without TLS; the error
                             // says how to allow it.
                             TlsPolicyCase{"NoTlsWithPasswordFailsByDefault",
                                           TlsPolicy::RequiredForPassword,
                                           "s3cret",
                                           {kFeaturesWithoutTls, "500 unknown"},
                                           false,
                                           "\"when offered\"",
                                           {"FEAT", "AUTH TLS"},
                                           0},
                             TlsPolicyCase{"NoTlsWithoutPasswordLogsInByDefault",
                                           TlsPolicy::RequiredForPassword,
                                           "",
                                           {kFeaturesWithoutTls, "331 password?", "230 in"},
                                           true,
                                           "",
                                           {"FEAT", "USER joe", "PASS "},
                                           0},
                             TlsPolicyCase{"NoTlsRequiredFailsEvenWithoutPassword",
                                           TlsPolicy::Required,
                                           "",
                                           {"500 no FEAT", "502 no AUTH"},
                                           false,
                                           "must be encrypted",
                                           {"FEAT", "AUTH TLS"},
                                           0},
                             TlsPolicyCase{"NoTlsAllowedSendsThePasswordWithAWarning",
                                           TlsPolicy::WhenOffered,
                                           "s3cret",
                                           {kFeaturesWithoutTls, "331 password?", "230 in"},
                                           true,
                                           "",
                                           {"FEAT", "USER joe", "PASS s3cret"},
                                           1},
                             TlsPolicyCase{"NeverSkipsTheOfferWithAWarning",
                                           TlsPolicy::Never,
                                           "s3cret",
                                           {kFeaturesWithTls, "331 password?", "230 in"},
                                           true,
                                           "",
                                           {"FEAT", "USER joe", "PASS s3cret"},
                                           1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// The server decides what a download brings: a file it announces as too large is not
// fetched, and one it keeps sending without announcing is cut off at the cap. Either way
// nothing of it stays on the local disk and the previous copy is untouched.
TEST(FtpClientDownloadCapTest, ADownloadStopsAtItsCapAndLeavesNothingBehind) {
    // 1 << 20 = 1048576 bytes, the size named in the expected error text.
    constexpr std::int64_t kCap = 1 << 20;
    // The first four replies answer FEAT, USER, PASS and TYPE I; those four commands are cut from
    // Received() before comparing.
    const std::vector<std::string> login = {"211-Features\r\n UTF8\r\n211 End", "331 password?",
                                            "230 in", "200 binary"};
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // from SIZE on
        std::int64_t sendBytes;
        std::vector<std::string> commands;  // the client's commands from SIZE on
    };
    // Case one announces 1048577 bytes, one more than the cap, so no RETR follows. Case two gives
    // no size and streams 256 MiB, so the client cuts the download at the cap, sends ABOR and
    // checks with NOOP that the control connection is in step.
    const Case cases[] = {
        {"announced too large", {"213 1048577", "221 bye"}, 0, {"SIZE index.idx"}},
        {"endless stream",
         {"550 no size here", "229 Entering Extended Passive Mode (|||{DATAPORT}|)",
          "150 here it comes", "226 abort done", "200 fine", "221 bye"},
         std::int64_t(256) << 20,
         {"SIZE index.idx", "EPSV", "RETR index.idx", "ABOR", "NOOP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> script = login;
        script.insert(script.end(), c.replies.begin(), c.replies.end());
        ScriptedFtpPeer peer("220 ready", script, false, c.sendBytes);
        RecordingEvents events;
        FtpClient client(events);
        client.Configure(ScriptedSettings(peer));
        ASSERT_TRUE(client.Connect()) << client.Error();
        // A separate folder, so the entry count below sees only what this download leaves behind.
        const fs::path folder =
            fs::temp_directory_path() / ("qbftp-cap-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        WriteFile((folder / "index.idx").string(), "the previous copy");
        // The third argument is the cap in bytes.
        EXPECT_FALSE(client.Download("index.idx", (folder / "index.idx").string(), kCap));
        EXPECT_EQ(client.Error(),
                  "The file \"index.idx\" on the FTP server is larger than 1048576 bytes; it was "
                  "not downloaded.");
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(ReadFile((folder / "index.idx").string()), "the previous copy");
        // Only index.idx remains: no partial download file in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        fs::remove_all(folder);
        client.Disconnect();
        std::vector<std::string> received = peer.Received();
        ASSERT_GE(received.size(), 4u);
        // Drops FEAT, USER, PASS and TYPE I.
        received.erase(received.begin(), received.begin() + 4);
        // A QUIT from Disconnect gets the script's "221 bye" and is recorded, so it is dropped
        // before comparing.
        if (!received.empty() && received.back() == "QUIT") received.pop_back();
        EXPECT_EQ(received, c.commands);
        // The peer could hand the kernel a few buffers more than the cap, never the rest.
        EXPECT_LT(peer.Sent(), c.sendBytes / 4 + 1);
    }
}

}  // namespace
}  // namespace qb
