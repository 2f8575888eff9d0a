// The FTP storage against real servers on 127.0.0.1 (pyftpdlib and pure-ftpd): trees
// that arrive intact, second runs that upload nothing, the upload decisions, versions
// and obsolete files on the server with their quotas, staged uploads, the index file
// on the server, reconnecting after the server died, wrong passwords, a server that
// never answers, and the control log with every secret masked.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FtpStorageFixture.h"
#include "LoopbackListener.h"
#include "RunHarness.h"
#include "common/Utils.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FtpStorageFixture;
using fakes::kFtpBaseTime;
using fakes::kFtpPassword;
using fakes::kProxyPassword;
using test::FtpServerKind;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(generator() & 0xFF);
    return bytes;
}

// ---- the control log ----

TEST(FtpControlLog, MasksEverySecretAndFlattensLines) {
    struct Case {
        const char* name;
        bool sent;
        std::string text;
        std::vector<std::string> secrets;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"password sent", true, "PASS hunter2", {"hunter2"}, "\xC2\xBB PASS ************"},
        {"every occurrence",
         false,
         "530 hunter2 is not hunter2",
         {"hunter2"},
         "\xC2\xAB 530 ************ is not ************"},
        {"the proxy password too",
         true,
         "PASS proxy-pw",
         {"hunter2", "", "proxy-pw"},
         "\xC2\xBB PASS ************"},
        {"a secret inside another is masked whole",
         true,
         "PASS ab-abc",
         {"ab", "ab-abc"},
         "\xC2\xBB PASS ************"},
        {"blank secrets mask nothing", true, "USER   ann", {"  ", ""}, "\xC2\xBB USER   ann"},
        {"line feeds become blanks, returns semicolons",
         false,
         "230-Hi\r\n230 OK",
         {},
         "\xC2\xAB 230-Hi; 230 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FtpControlLogText(c.sent, c.text, c.secrets), c.logged);
    }
}

// ---- whole trees, on both servers ----

class FtpStorageBothServers : public FtpStorageFixture,
                              public ::testing::WithParamInterface<FtpServerKind> {
  protected:
    FtpServerKind Kind() const override { return GetParam(); }
};

TEST_P(FtpStorageBothServers, TreeArrivesIntactVersionsAndObsoleteFilesFollow) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha\r\n"},
        {"empty.txt", ""},
        {"sub/b.bin", RandomBytes(300 * 1024, 7)},
        {"sub/name with blanks.txt", "blanks"},
        {"sub/deeper/c.txt", "old c"},
        {"gone/x.txt", "to be deleted"},
    };
    for (const auto& [path, bytes] : files) Put(Src() + path, bytes);
    task_.VersionsKeepType = vkSameFolder;
    task_.DeleteKind = adkDelete;
    task_.DeleteEmptyFolders = true;

    Backup();
    for (const auto& [path, bytes] : files)
        EXPECT_TRUE(Get(OnServer("/backup/" + path)) == bytes) << path;
    EXPECT_TRUE(Exists(OnServer("/backup/" + task_.IndexFileName())));
    EXPECT_EQ(CountLines(llFtp, "\xC2\xBB PASS ************"), 1u);

    // Nothing changed: nothing is uploaded again.
    NewRun();
    Backup();
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), 0u);
    EXPECT_EQ(CountLines(llSkipped, "Skipping unchanged"), files.size());

    // A changed file replaces its remote copy, which is kept as a version; a deleted
    // folder's files go, and so does the folder, but never the destination root.
    Put(Src() + "sub/deeper/c.txt", "new c", kFtpBaseTime + 60);
    fs::remove_all(Src() + "gone");
    NewRun();
    Backup();
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), 1u);
    EXPECT_EQ(Get(OnServer("/backup/sub/deeper/c.txt")), "new c");
    const auto deeper = Names(OnServer("/backup/sub/deeper"));
    ASSERT_EQ(deeper.size(), 2u);
    EXPECT_TRUE(deeper[0].starts_with("c (Version ")) << deeper[0];
    EXPECT_EQ(Get(OnServer("/backup/sub/deeper/" + deeper[0])), "old c");
    EXPECT_FALSE(Exists(OnServer("/backup/gone")));
    EXPECT_TRUE(Exists(OnServer("/backup/a.txt")));
    EXPECT_EQ(run_->ErrorCount, 0);
}

TEST_P(FtpStorageBothServers, TwoThousandFilesArriveIntactAndASecondRunUploadsNothing) {
    task_.VersionsKeepType = vkSameFolder;
    std::vector<std::string> paths;
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 100; ++file)
            paths.push_back("folder " + std::to_string(folder) + (folder % 3 ? "/" : "/inner/") +
                            "file-" + std::to_string(file) + ".bin");
    for (std::size_t i = 0; i < paths.size(); ++i)
        Put(Src() + paths[i], RandomBytes(i % 7 == 0 ? 0 : 100 + i * 3, unsigned(i)));
    Backup();
    std::size_t intact = 0;
    for (std::size_t i = 0; i < paths.size(); ++i)
        intact += Get(OnServer("/backup/" + paths[i])) == Get(Src() + paths[i]);
    EXPECT_EQ(intact, paths.size());
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), paths.size());

    NewRun();
    Backup();
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), 0u);
    EXPECT_EQ(CountLines(llFileOperation, "file version"), 0u);
    EXPECT_EQ(run_->ErrorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpStorageBothServers,
                         ::testing::Values(FtpServerKind::PyFtpdLib, FtpServerKind::PureFtpd),
                         [](const auto& info) {
                             return info.param == FtpServerKind::PureFtpd ? "PureFtpd"
                                                                          : "PyFtpdLib";
                         });

// ---- the upload decisions ----

struct DecisionCase {
    const char* Name;
    std::function<void(TTask&)> Configure;
    // Between the first run (which uploads "12345678" dated kFtpBaseTime) and the second.
    std::function<void(FtpStorageFixture&, const std::string& local, const std::string& remote)>
        Change;
    bool Uploaded;  // the second run uploads the source again
    TLogLevel Level;
    const char* Line;
};

class FtpUploadDecisionTest : public FtpStorageFixture,
                              public ::testing::WithParamInterface<DecisionCase> {
  public:
    using FtpStorageFixture::Put;
    using FtpStorageFixture::SetTime;
    std::string IndexOnServer() const { return OnServer("/backup/" + task_.IndexFileName()); }
};

TEST_P(FtpUploadDecisionTest, DecidesByIndexDateAndRemoteSize) {
    const DecisionCase& c = GetParam();
    const std::string local = Src() + "d/f.txt", remote = OnServer("/backup/d/f.txt");
    Put(local, "12345678");
    if (c.Configure) c.Configure(task_);
    Backup();
    ASSERT_EQ(Get(remote), "12345678");
    c.Change(*this, local, remote);
    const std::string before = Get(remote);
    NewRun();
    Backup();
    EXPECT_EQ(Get(remote), c.Uploaded ? Get(local) : before);
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), c.Uploaded ? 1u : 0u);
    EXPECT_EQ(CountLines(c.Level, c.Line), 1u) << c.Line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpUploadDecisionTest,
    ::testing::Values(
        DecisionCase{"Unchanged", nullptr, [](auto&, auto&, auto&) {}, false, llSkipped,
                     "Skipping unchanged"},
        DecisionCase{"EqualDateShorterRemoteIsReplaced", nullptr,
                     [](auto&, auto&, const std::string& remote) { fs::resize_file(remote, 3); },
                     true, llWarning, "overwriting destination file with bigger source file"},
        DecisionCase{"EqualDateShorterRemoteKeptWhenTheOptionIsOff",
                     [](TTask& t) { t.OptionsDontSkipIfDateEqButSrcBiggerDst = false; },
                     [](auto&, auto&, const std::string& remote) { fs::resize_file(remote, 3); },
                     false, llWarning, "destination size is less than source size"},
        DecisionCase{"OlderSourceIsSkipped", nullptr,
                     [](FtpStorageFixture&, const std::string& local, auto&) {
                         FtpUploadDecisionTest::SetTime(local, kFtpBaseTime - 3600);
                     },
                     false, llWarning, "Skipping older file"},
        DecisionCase{"EmptySourceOverNonEmptyRemoteIsSkipped", nullptr,
                     [](FtpStorageFixture&, const std::string& local, auto&) {
                         FtpUploadDecisionTest::Put(local, "", kFtpBaseTime + 60);
                     },
                     false, llWarning, "Skipping copying empty source file"},
        // Without the index every remote copy counts as older and is replaced, after
        // it was kept as a version.
        DecisionCase{"WithoutIndexTheFileIsUploadedAgain",
                     [](TTask& t) { t.VersionsKeepType = vkSameFolder; },
                     [](FtpStorageFixture& f, auto&, auto&) {
                         fs::remove(static_cast<FtpUploadDecisionTest&>(f).IndexOnServer());
                     },
                     true, llFileOperation, "file version to"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- versions and obsolete files ----

TEST_F(FtpStorageFixture, VersionNamesAndTheQuotaKeepTheNewestOfTheSameFileOnly) {
    task_.DestFTP_Folder = "/";
    task_.VersionsKeepType = vkSameFolder;
    task_.VersionsKeepFilesNum = 2;
    NewRun();
    storage_->FixedTime = EncodeDateTime(2024, 5, 1, 12, 30, 0, 0);
    Put(Src() + "b/a.txt", "new");
    const std::string folder = OnServer("/b/");
    fs::create_directories(folder);
    Put(folder + "a.txt", "current");
    Put(folder + "a (Version 2020-01-01 00-00-00).txt", "2020");
    Put(folder + "a (Version 2021-01-01 00-00-00).txt", "2021");
    Put(folder + "A (Version 2019-01-01 00-00-00).txt", "another file's");
    server_->GiveRootToServer();

    storage_->Open();
    storage_->PutFile(Src() + "b/a.txt");
    EXPECT_EQ(storage_->RemoteRoot(), "/");
    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"A (Version 2019-01-01 00-00-00).txt",
                                        "a (Version 2021-01-01 00-00-00).txt",
                                        "a (Version 2024-05-01 12-30-00).txt", "a.txt"}));
    EXPECT_EQ(Get(folder + "a (Version 2024-05-01 12-30-00).txt"), "current");
    EXPECT_EQ(Get(folder + "a.txt"), "new");
    EXPECT_EQ(CountLines(llWarning,
                         "Deleting old file version stored over quota \"/b/a (Version 2020-01-01 "
                         "00-00-00).txt\""),
              1u);
}

// The task allows plain text (the test servers have no TLS): the run says so, once per
// log-in, without the password.
TEST_F(FtpStorageFixture, APasswordSentInPlainTextIsAWarningOfTheRun) {
    Put(Src() + "a.txt", "a");
    Backup();
    EXPECT_EQ(Get(OnServer("/backup/a.txt")), "a");
    EXPECT_EQ(CountLines(llWarning, "is sent to the FTP server in plain text"), 1u) << RunLog();
    EXPECT_EQ(RunLog().find(kFtpPassword), std::string::npos);
}

TEST_F(FtpStorageFixture, WithoutAFolderTheServersRootIsTheDestination) {
    task_.DestFTP_Folder = "";
    NewRun();
    EXPECT_EQ(storage_->RemoteRoot(), "/");
    EXPECT_EQ(storage_->RemotePathOf(Src() + "b/a.txt"), "/b/a.txt");
    task_.DestFTP_Folder = "dir\\sub";
    NewRun();
    EXPECT_EQ(storage_->RemoteRoot(), "/dir/sub/");
    EXPECT_EQ(storage_->RemotePathOf(Src() + "b/a.txt"), "/dir/sub/b/a.txt");
}

TEST_F(FtpStorageFixture, PartialUploadsOfEndedRunsGoAndEverythingElseStays) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string deadPartial = "/backup/sub/.a.txt.qbpart-" + dead + "-0-0badc0de";
    const std::string livePartial = "/backup/.b.txt.qbpart-1-0-0badc0de";  // pid 1 lives
    const std::string userFile = "/backup/sub/a.txt.qbpart";
    const std::string outside = "/.c.txt.qbpart-" + dead + "-0-0badc0de";
    for (const std::string& planted : {deadPartial, livePartial, userFile, outside})
        Put(OnServer(planted), "planted");
    Put(Src() + "sub/a.txt", "a");
    Backup();
    EXPECT_EQ(Get(OnServer("/backup/sub/a.txt")), "a");
    EXPECT_FALSE(Exists(OnServer(deadPartial))) << RunLog();
    EXPECT_EQ(CountLines(llFileOperation, "Removed \"" + deadPartial + "\""), 1u) << RunLog();
    for (const std::string& kept : {livePartial, userFile, outside})
        EXPECT_EQ(Get(OnServer(kept)), "planted") << kept;
}

TEST_F(FtpStorageFixture, ObsoleteFilesMoveToTheArchiveFolderWithTheirStructure) {
    task_.DeleteKind = adkMoveArcFolder;
    task_.ArchiveFolder = "/backup/Deleted";
    task_.ArchiveFolderKeepStruct = true;
    Put(Src() + "sub/x.txt", "x");
    Put(Src() + "y.txt", "y");
    Backup();
    fs::remove(Src() + "sub/x.txt");
    NewRun();
    storage_->FixedTime = EncodeDateTime(2024, 5, 1, 12, 30, 0, 0);
    Backup();
    EXPECT_FALSE(Exists(OnServer("/backup/sub/x.txt")));
    EXPECT_EQ(Get(OnServer("/backup/Deleted/sub/x (Obsolete 2024-05-01 12-30-00).txt")), "x");
    EXPECT_EQ(Get(OnServer("/backup/y.txt")), "y");
    EXPECT_EQ(CountLines(llFileOperation, "Saving obsolete file \"/backup/sub/x.txt\""), 1u);
}

TEST_F(FtpStorageFixture, DeletingTheLastObsoleteFileKeepsTheDestinationRoot) {
    task_.DeleteKind = adkDelete;
    task_.DeleteEmptyFolders = true;
    task_.DisableIndexFiles = false;
    task_.DestFTP_Folder = "/outer/backup";
    Put(Src() + "x.txt", "x");
    Backup();
    fs::remove(Src() + "x.txt");
    NewRun();
    Backup();
    EXPECT_FALSE(Exists(OnServer("/outer/backup/x.txt")));
    EXPECT_TRUE(fs::is_directory(OnServer("/outer/backup")));
    EXPECT_EQ(CountLines(llFileOperation, "Deleting empty obsolete folder"), 0u);
}

// ---- prepared files ----

TEST_F(FtpStorageFixture, StagedFilesArriveUnderTheirProcessedNamesAndLeaveNoTemporaryCopy) {
    task_.CompressUse = true;
    task_.CompressSeparate = true;
    task_.CompressFilename = "all.zip";
    NewRun();
    Put(Src() + "sub/r.doc", "report");
    storage_->Open();

    std::string archive = Tmp() + "r.doc.zip";
    Put(archive, "PK-per-file");
    EXPECT_TRUE(storage_->PutCompressedFile(Src() + "sub/r.doc", archive));
    const std::string remote = task_.AddProcessingExtension("/backup/sub/r.doc");
    EXPECT_EQ(Get(OnServer(remote)), "PK-per-file");
    EXPECT_FALSE(Exists(Tmp() + "r.doc.zip"));

    std::string single = Tmp() + "all.zip";
    Put(single, "PK-single");
    EXPECT_TRUE(storage_->PutArchive(single));
    EXPECT_EQ(Get(OnServer("/backup/all.zip")), "PK-single");
    EXPECT_EQ(storage_->ArchiveStagingPath(), "/backup/all.zip");

    task_.CompressUse = false;
    task_.CryptUse = true;
    std::string encrypted = Tmp() + "r.doc.enc";
    Put(encrypted, "sealed");
    EXPECT_TRUE(storage_->PutEncryptedFile(Src() + "sub/r.doc", encrypted));
    EXPECT_EQ(Get(OnServer(task_.AddProcessingExtension("/backup/sub/r.doc"))), "sealed");
    EXPECT_FALSE(Exists(Tmp() + "r.doc.enc"));
    EXPECT_EQ(CountLines(llFileOperation, "Uploading temporary file from"), 3u);
    EXPECT_EQ(run_->ErrorCount, 0);
}

TEST_F(FtpStorageFixture, AFailedStagedUploadIsReported) {
    task_.CompressUse = true;
    task_.CompressFilename = "all.zip";
    NewRun();
    storage_->Open();
    std::string missing = Tmp() + "never-made.zip";
    EXPECT_FALSE(storage_->PutArchive(missing));
    EXPECT_EQ(CountLines(llError, "never-made.zip"), 1u);
}

TEST_F(FtpStorageFixture, ASynchronisationNeverChangesTheSourceSide) {
    task_.TaskAction = taSynchronize;
    task_.DeleteKind = adkDelete;
    NewRun();
    Put(Src() + "kept.txt", "kept");
    auto synchronise = [&] {
        storage_->Open();
        storage_->LoadIndex(Tmp(), toDestination);
        storage_->LoadIndex(Tmp(), toSource);
        WalkFolder(Src());
        storage_->ProcessObsolete(toDestination);
        EXPECT_FALSE(storage_->GetFolder(OnServer("/backup/")));
        EXPECT_FALSE(storage_->GetFile(OnServer("/backup/server-only.txt")));
        storage_->ProcessObsolete(toSource);
        storage_->SaveIndex(Tmp(), toDestination);
        storage_->SaveIndex(Tmp(), toSource);
    };
    synchronise();
    // Deleted on the server since: not sent again, and the source stays.
    fs::remove(OnServer("/backup/kept.txt"));
    Put(OnServer("/backup/server-only.txt"), "only there");
    NewRun();
    synchronise();
    EXPECT_EQ(Names(Src()), (std::vector<std::string>{task_.IndexFileName(), "kept.txt"}));
    EXPECT_EQ(Get(Src() + "kept.txt"), "kept");
    EXPECT_FALSE(Exists(OnServer("/backup/kept.txt")));
    EXPECT_EQ(CountLines(llFileOperation, "Copying"), 0u);
}

// The server decides what its index file holds. One above the size any index may have
// is refused before a byte of it reaches the temporary folder (the file on the server
// is sparse: it costs no disk), and the run goes on as without an index.
TEST_F(FtpStorageFixture, AnOversizedIndexOnTheServerIsNeverFetched) {
    Put(Src() + "a.txt", "a");
    fs::create_directories(OnServer("/backup"));
    const std::string remoteIndex = OnServer("/backup/" + task_.IndexFileName());
    Put(remoteIndex, "IndexFileStart");
    ASSERT_EQ(::truncate(remoteIndex.c_str(), off_t(kMaxIndexFileSize + 1)), 0);
    storage_->Open();
    ASSERT_TRUE(storage_->Connected()) << RunLog();
    EXPECT_FALSE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_TRUE(Names(Tmp()).empty());
    EXPECT_EQ(CountLines(llWarning, "is larger than 4294967296 bytes; it was not downloaded"), 1u)
        << RunLog();
    EXPECT_FALSE(run_->IsStopRequested());
    storage_->PutFolder(Src());
    WalkFolder(Src());
    EXPECT_EQ(Get(OnServer("/backup/a.txt")), "a");
}

// ---- connections ----

TEST_F(FtpStorageFixture, AServerKilledInTheMiddleOfAnUploadIsReconnectedAndNothingIsLost) {
    task_.DestFTP_ReconnectRetries = 3;
    task_.DestFTP_PauseBeforeRetry = 1;
    NewRun();
    for (int i = 0; i < 6; ++i)
        Put(Src() + "f" + std::to_string(i) + ".bin", RandomBytes(64 * 1024, unsigned(i)));
    int uploads = 0;
    run_->OnProgress = [&](const std::string& text) {
        // Killed as the fourth upload begins; back at the first retry pause.
        if (text == "Upload" && ++uploads == 4) {
            server_->Stop();
            run_->OnFirstPause = [&] { ASSERT_TRUE(server_->Restart()); };
        }
    };
    Backup();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        EXPECT_TRUE(Get(OnServer("/backup/" + name)) == RandomBytes(64 * 1024, unsigned(i)))
            << name;
    }
    EXPECT_EQ(CountLines(llError, "Connection to 127.0.0.1 failed!"), 1u);
    EXPECT_EQ(CountLines(llError, "Can't copy file"), 0u);
    EXPECT_TRUE(Exists(OnServer("/backup/" + task_.IndexFileName())));
    EXPECT_FALSE(run_->IsStopRequested());
}

TEST_F(FtpStorageFixture, AWrongPasswordStopsTheRunAfterItsRetries) {
    struct Case {
        std::int32_t Retries;
        std::vector<std::string> Lines;
    };
    const std::vector<Case> cases = {
        {0, {"Can't connect to 127.0.0.1. Retry attempts remained: -1."}},
        {2,
         {"Can't connect to 127.0.0.1. Retry attempts remained: 1.",
          "Can't connect to 127.0.0.1. Retry attempts remained: 0."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Retries);
        task_.DestFTP_Password = std::string(kFtpPassword) + "-wrong";
        task_.DestFTP_ReconnectRetries = c.Retries;
        task_.DestFTP_PauseBeforeRetry = 1;
        NewRun();
        storage_->Open();
        EXPECT_FALSE(storage_->Connected());
        EXPECT_TRUE(run_->IsStopRequested());
        std::vector<std::string> lines;
        for (const auto& text : run_->LinesOf(llError))
            if (text.starts_with("Can't connect")) lines.push_back(text);
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(CountLines(llWarning, "Pause before next retry: 1 seconds."), c.Lines.size() - 1);
        for (const auto& line : run_->Lines)
            EXPECT_EQ(line.Text.find(task_.DestFTP_Password), std::string::npos) << line.Text;
    }
}

TEST_F(FtpStorageFixture, AnAddressWithoutAUsablePortStopsTheRunWithAClearLine) {
    task_.DestFTP_Address = "ftp://backup:" + std::string(kFtpPassword) + "@127.0.0.1:ftp/backup";
    task_.DestFTP_Port = 0;
    NewRun();
    storage_->Open();
    EXPECT_TRUE(run_->IsStopRequested());
    EXPECT_EQ(CountLines(llError, "names no usable port"), 1u);
    EXPECT_EQ(CountLines(llError, "ftp://backup:************@127.0.0.1:ftp/backup"), 1u);
}

TEST_F(FtpStorageFixture, AServerThatNeverAnswersFailsTheConnectInsteadOfHanging) {
    int port = 0;
    const int listener = fakes::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    task_.DestFTP_Port = port;
    task_.DestFTP_TimeOut = 1;
    task_.DestFTP_ReconnectRetries = 1;
    NewRun();
    storage_->Open();
    ::close(listener);
    EXPECT_FALSE(storage_->Connected());
    EXPECT_TRUE(run_->IsStopRequested());
    EXPECT_EQ(CountLines(llError, "Can't connect to 127.0.0.1. Retry attempts remained: 0."), 1u);
}

// ---- whole runs ----

class FtpRunTest : public harness::RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        server_ =
            std::make_unique<test::FtpTestServer>(test::FtpServerOptions{.password = kFtpPassword});
        QB_FTP_SERVER_OR_SKIP(*server_);
        const TaskRunParts real = DefaultTaskRunParts();
        Parts.MakeStorage = real.MakeStorage;
        Parts.MakeCompressor = real.MakeCompressor;
        MakeRunner();
    }
    void TearDown() override {
        for (const auto& task : Tasks)
            for (const auto& line : Log(*task))
                EXPECT_EQ(line.find(kFtpPassword), std::string::npos) << line;
        RunHarness::TearDown();
        server_.reset();
    }
    TTask& NewFtpTask(const std::string& name) {
        TTask& task = NewTask(name);
        task.DestType = dtFtp;
        task.DestFTP_Address = "127.0.0.1";
        task.DestFTP_Port = server_->Port();
        task.DestFTP_Login = server_->User();
        task.DestFTP_Password = kFtpPassword;
        task.DestFTP_Encryption = epWhenOffered;  // pyftpdlib without a certificate
        task.DestFTP_Folder = "/" + name;
        task.DestFTP_PassiveMode = true;
        task.DestFTP_ReconnectRetries = 1;
        task.DestFTP_PauseBeforeRetry = 0;
        task.DestFTP_TimeOut = 10;
        return task;
    }
    std::string OnServer(const std::string& remote) const { return server_->Root() + remote; }

    std::unique_ptr<test::FtpTestServer> server_;
};

TEST_F(FtpRunTest, ARunUploadsItsFilesAndItsSingleArchive) {
    TTask& task = NewFtpTask("Zip");
    harness::WriteFile(Source(task) + "a.txt", "alpha");
    harness::WriteFile(Source(task) + "sub/b.txt", "beta");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(harness::RunHarness::Log(task).size() > 0, true);
    EXPECT_EQ(fakes::FtpStorageFixture::Get(OnServer("/Zip/a.txt")), "alpha");
    EXPECT_EQ(fakes::FtpStorageFixture::Get(OnServer("/Zip/sub/b.txt")), "beta");

    task.CompressUse = true;
    task.CompressType = "BUILTIN";
    task.CompressFilename = "all.zip";
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    const std::string archive = OnServer("/Zip/all.zip");
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0);
}

// An encryptor that writes the bytes backwards: enough to see which file was stored.
class ReversingEncryptor : public TCustomEncryptor {
  public:
    bool EncryptFile(const std::string& input, const std::string& output) override {
        std::string bytes = fakes::FtpStorageFixture::Get(input);
        std::reverse(bytes.begin(), bytes.end());
        harness::WriteFile(output, bytes);
        return true;
    }
};

TEST_F(FtpRunTest, ARunUploadsPerFileArchivesAndEncryptedFilesFromItsTemporaryFolder) {
    Parts.MakeEncryptor = [](TTask&, TaskRunServices&) -> std::unique_ptr<TCustomEncryptor> {
        return std::make_unique<ReversingEncryptor>();
    };
    MakeRunner();
    TTask& task = NewFtpTask("Staged");
    harness::WriteFile(Source(task) + "a.txt", "alpha");
    harness::WriteFile(Source(task) + "sub/b.txt", "beta");
    task.CompressUse = true;
    task.CompressType = "BUILTIN";
    task.CompressSeparate = true;
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    for (const char* name : {"/Staged/a.txt", "/Staged/sub/b.txt"}) {
        const std::string archive = OnServer(task.AddProcessingExtension(name));
        ASSERT_TRUE(fs::exists(archive)) << archive;
        EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0) << archive;
    }
    // Unchanged files whose archives are on the server are not made or sent again.
    const std::string archiveOfA = OnServer(task.AddProcessingExtension("/Staged/a.txt"));
    const auto firstUpload = fs::last_write_time(archiveOfA);
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(fs::last_write_time(archiveOfA), firstUpload);
    EXPECT_TRUE(Logged(task, "Skipping unchanged \"" + Source(task) + "a.txt\"."));

    task.CompressUse = false;
    task.CryptUse = true;
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(
        fakes::FtpStorageFixture::Get(OnServer(task.AddProcessingExtension("/Staged/sub/b.txt"))),
        "ateb");
}

TEST_F(FtpRunTest, AWrongPasswordAbortsTheRun) {
    TTask& task = NewFtpTask("Denied");
    task.DestFTP_Password = "not the password";
    harness::WriteFile(Source(task) + "a.txt", "alpha");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_FALSE(fs::exists(OnServer("/Denied/a.txt")));
    for (const auto& line : Log(task))
        EXPECT_EQ(line.find("not the password"), std::string::npos) << line;
}

// A server with a self-signed certificate is refused until the user names it as
// trusted in the options; then the run goes over TLS.
TEST_F(FtpRunTest, ASelfSignedServerIsTrustedOnlyThroughTheOption) {
    const std::string certFolder = Root + "cert";
    const test::TestCertificate cert = test::MakeTestCertificate(certFolder);
    ASSERT_FALSE(cert.certFile.empty()) << "openssl could not make a certificate";
    server_ = std::make_unique<test::FtpTestServer>(test::FtpServerOptions{
        .password = kFtpPassword, .certFile = cert.certFile, .keyFile = cert.keyFile});
    QB_FTP_SERVER_OR_SKIP(*server_);
    TTask& task = NewFtpTask("Tls");
    task.DestFTP_ReconnectRetries = 0;
    harness::WriteFile(Source(task) + "a.txt", "alpha");

    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_FALSE(fs::exists(OnServer("/Tls/a.txt")));
    bool told = false;
    for (const auto& line : Log(task)) told = told || line.find("certificate") != std::string::npos;
    EXPECT_TRUE(told) << "the log must say that the certificate was not trusted";

    UpdateOptions([&](TOptions& o) { o.Performance.TrustedCertificatesFile = cert.certFile; });
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    UpdateOptions([](TOptions& o) { o.Performance.TrustedCertificatesFile.clear(); });
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(fakes::FtpStorageFixture::Get(OnServer("/Tls/a.txt")), "alpha");
}

}  // namespace
}  // namespace qb
