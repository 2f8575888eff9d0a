// One set of cases every storage must pass, run against the local storage, the FTP
// storage on a real pyftpdlib server, the S3 storage on a real S3 test server and the
// test fake: putting and replacing files,
// a failed put that keeps the old copy, versions with their quota, each kind of
// obsolete handling, empty folders removed up to the root, awkward names, hostile
// index entries and links planted in the destination. Nothing outside the destination
// may change: a sentinel tree beside it is compared byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeStorage.h"
#include "FtpTestServers.h"
#include "S3TestServer.h"
#include "SshTestServer.h"
#include "TestFiles.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "engine/storage/local/LocalStorage.h"
#include "engine/storage/s3/S3Storage.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRunServices;

constexpr std::int64_t kBaseTime = 1700000000;
constexpr char kPassword[] = "C0nform-Pa55";
const TDateTime kClockStart = EncodeDateTime(2024, 5, 1, 12, 0, 0, 0);

// A storage whose stamps start at a fixed moment and move one second per reading, so
// that kept copies get distinct names without waiting.
template <class Base>
class Clocked : public Base {
  public:
    template <class... Args>
    explicit Clocked(Args&&... args) : Base(std::forward<Args>(args)...) {}
    TDateTime CurrentTime() override {
        const TDateTime now = clock_;
        clock_ += 1.0 / 86400;
        return now;
    }

  private:
    TDateTime clock_ = kClockStart;
};

// ---- the three storages ----
// Each says where the destination lies on disk, how the storage spells a path there
// (the index's keys), and where a sentinel tree outside the destination lies.

struct LocalBackend {
    static constexpr bool kServerSide = false;
    std::unique_ptr<test::FtpTestServer> server;  // none
    std::string root;
    std::string Prepare(TTask& task, const std::string& testRoot) {
        root = testRoot;
        fs::create_directory(root + "dst");
        task.DestType = dtLocal;
        task.DestLocal = root + "dst";
        return {};
    }
    std::string DestinationOnDisk() const { return root + "dst/"; }
    std::string DestinationKey() const { return root + "dst/"; }
    std::string OutsideOnDisk() const { return root + "outside/"; }
    std::string OutsideKey() const { return root + "outside/"; }
    std::string ArchiveSetting() const { return root + "deleted"; }
    std::string ArchiveOnDisk() const { return root + "deleted/"; }
    std::unique_ptr<TCustomStorage> Make(TTask& task, FakeRunServices& run) {
        return std::make_unique<Clocked<TLocalStorage>>(task, run);
    }
};

struct FakeBackend : LocalBackend {
    std::shared_ptr<fakes::FakeStorageState> state = std::make_shared<fakes::FakeStorageState>();
    std::unique_ptr<TCustomStorage> Make(TTask& task, FakeRunServices& run) {
        return std::make_unique<Clocked<fakes::FakeStorage>>(task, run, state);
    }
};

struct FtpBackend {
    static constexpr bool kServerSide = true;
    std::unique_ptr<test::FtpTestServer> server;
    std::string root;
    std::string Prepare(TTask& task, const std::string& testRoot) {
        root = testRoot;
        server = std::make_unique<test::FtpTestServer>(
            test::FtpServerOptions{.kind = test::FtpServerKind::PyFtpdLib, .password = kPassword});
        if (!server->IsInstalled() || server->Port() <= 0)
            return "the FTP test server cannot run here: " + server->StartError();
        fs::create_directories(server->Root() + "/backup");
        task.DestType = dtFtp;
        task.DestFTP_Address = "127.0.0.1";
        task.DestFTP_Port = server->Port();
        task.DestFTP_Login = server->User();
        task.DestFTP_Password = kPassword;
        task.DestFTP_Folder = "/backup";
        task.DestFTP_PassiveMode = true;
        task.DestFTP_ReconnectRetries = 2;
        task.DestFTP_PauseBeforeRetry = 0;
        task.DestFTP_TimeOut = 10;
        task.DestFTP_Encryption = epWhenOffered;  // pyftpdlib without a certificate
        return {};
    }
    std::string DestinationOnDisk() const { return server->Root() + "/backup/"; }
    std::string DestinationKey() const { return "/backup/"; }
    std::string OutsideOnDisk() const { return server->Root() + "/outside/"; }
    std::string OutsideKey() const { return "/outside/"; }
    std::string ArchiveSetting() const { return "/deleted"; }
    std::string ArchiveOnDisk() const { return server->Root() + "/deleted/"; }
    std::unique_ptr<TCustomStorage> Make(TTask& task, FakeRunServices& run) {
        return std::make_unique<Clocked<TFtpStorage>>(task, run);
    }
};

// An SSH server on 127.0.0.1 whose files are this machine's: the destination lies in the
// test's own folder, reached by absolute paths.
struct SftpBackend {
    static constexpr bool kServerSide = true;
    std::unique_ptr<test::SshTestServer> server;
    std::string root;
    std::string Prepare(TTask& task, const std::string& testRoot) {
        root = testRoot;
        server = std::make_unique<test::SshTestServer>();
        if (!server->Ready()) return "the SSH test server cannot run here: " + server->SkipReason();
        fs::create_directory(root + "dst");
        fs::create_directories(fs::path(KnownHostsFile()).parent_path());
        std::ofstream(KnownHostsFile(), std::ios::app) << server->KnownHostsLine();
        task.DestType = dtSftp;
        task.DestSFTP_Host = "127.0.0.1";
        task.DestSFTP_Port = server->Port();
        task.DestSFTP_User = "root";
        task.DestSFTP_AuthMethod = 1;
        task.DestSFTP_KeyFile = server->UserKey();
        task.DestSFTP_Folder = root + "dst";
        task.DestFTP_ReconnectRetries = 2;
        task.DestFTP_PauseBeforeRetry = 0;
        task.DestFTP_TimeOut = 10;
        return {};
    }
    std::string DestinationOnDisk() const { return root + "dst/"; }
    std::string DestinationKey() const { return root + "dst/"; }
    std::string OutsideOnDisk() const { return root + "outside/"; }
    std::string OutsideKey() const { return root + "outside/"; }
    std::string ArchiveSetting() const { return root + "deleted"; }
    std::string ArchiveOnDisk() const { return root + "deleted/"; }
    std::unique_ptr<TCustomStorage> Make(TTask& task, FakeRunServices& run) {
        return std::make_unique<Clocked<TSftpStorage>>(task, run);
    }
};

// The S3 storage on a test server that keeps each object as a plain file, so the cases
// read the bucket as a folder. The "outside" tree lies in the same bucket, beside the
// destination's prefix.
struct S3Backend {
    static constexpr bool kServerSide = true;
    std::unique_ptr<test::FtpTestServer> server;  // none
    std::unique_ptr<test::S3TestServer> s3;
    std::string Prepare(TTask& task, const std::string&) {
        s3 = std::make_unique<test::S3TestServer>();
        if (!s3->Running()) return "the S3 test server cannot run here: " + s3->StartError();
        fs::create_directories(s3->BucketFolder() + "backup");
        task.DestType = dtS3;
        task.DestS3_Endpoint = s3->Endpoint();
        task.DestS3_Bucket = s3->Bucket();
        task.DestS3_Prefix = "backup";
        task.DestS3_PathStyle = true;
        task.DestS3_AccessKey = test::kS3AccessKey;
        task.DestS3_SecretKey = test::kS3SecretKey;
        return {};
    }
    std::string DestinationOnDisk() const { return s3->BucketFolder() + "backup/"; }
    std::string DestinationKey() const { return "/backup/"; }
    std::string OutsideOnDisk() const { return s3->BucketFolder() + "outside/"; }
    std::string OutsideKey() const { return "/outside/"; }
    std::string ArchiveSetting() const { return "/deleted"; }
    std::string ArchiveOnDisk() const { return s3->BucketFolder() + "deleted/"; }
    std::unique_ptr<TCustomStorage> Make(TTask& task, FakeRunServices& run) {
        return std::make_unique<Clocked<TS3Storage>>(task, run);
    }
};

template <class Backend>
class StorageConformance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qb-conformance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        for (const char* folder : {"src", "tmp"}) fs::create_directory(root_ + folder);
        TSourceFolder source;
        source.Folder = root_ + "src";
        task_.SourceFolders.push_back(source);
        task_.Filters.push_back(TTaskFilterItem());
        task_.TaskAction = taBackup;
        const std::string skip = backend_.Prepare(task_, root_);
        if (!skip.empty()) GTEST_SKIP() << skip;
        PlantSentinels();
        NewRun();
    }
    void TearDown() override {
        storage_.reset();
        runs_.clear();
        backend_.server.reset();
        if constexpr (std::is_same_v<Backend, S3Backend>) backend_.s3.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A new run of the same task with a new storage, connected.
    void NewRun() {
        storage_.reset();
        task_.ClearExpansionCache();
        runs_.push_back(std::make_unique<FakeRunServices>(task_, Tmp()));
        storage_ = backend_.Make(task_, Run());
        storage_->Open();
        ASSERT_FALSE(Run().IsStopRequested()) << Log();
    }
    FakeRunServices& Run() { return *runs_.back(); }

    // One run as the engine makes it: the index read, the given source files put, the
    // obsolete ones handled and the index stored.
    void RunOver(const std::vector<std::string>& relatives) {
        NewRun();
        storage_->LoadIndex(Tmp(), toDestination);
        for (const auto& relative : relatives) storage_->PutFile(Src() + relative);
        storage_->ProcessObsolete(toDestination);
        storage_->SaveIndex(Tmp(), toDestination);
    }

    // A sentinel tree outside the destination that no case may change.
    void PlantSentinels() {
        const std::string outside = backend_.OutsideOnDisk();
        test::WriteDatedFile(outside + "victim.txt", "must stay", kBaseTime);
        test::WriteDatedFile(outside + "a/b/f.txt", "outside f", kBaseTime);
        test::WriteDatedFile(outside + "a/b/old.txt", "outside old", kBaseTime);
        test::WriteDatedFile(outside + "b/f.txt", "outside b/f", kBaseTime);
        test::WriteDatedFile(outside + "b/old.txt", "outside b/old", kBaseTime);
        test::WriteDatedFile(outside + "f.txt", "outside bare f", kBaseTime);
        test::WriteDatedFile(outside + "old.txt", "outside bare old", kBaseTime);
        fs::create_directories(outside + "empty");
        sentinels_ = Snapshot(outside);
    }
    // Every entry below `folder` with its bytes (a folder's as "<folder>").
    static std::map<std::string, std::string> Snapshot(const std::string& folder) {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string().substr(folder.size());
            tree[path] = entry.is_symlink()     ? "<link>"
                         : entry.is_directory() ? "<folder>"
                                                : test::ReadWholeFile(entry.path().string());
        }
        return tree;
    }
    void ExpectSentinelsUntouched() { EXPECT_EQ(Snapshot(backend_.OutsideOnDisk()), sentinels_); }

    void PutSource(const std::string& relative, const std::string& bytes, std::int64_t time) {
        test::WriteDatedFile(Src() + relative, bytes, time);
    }
    std::string Dst() const { return backend_.DestinationOnDisk(); }
    std::string Key(const std::string& relative) const {
        return backend_.DestinationKey() + relative;
    }
    std::string Src() const { return root_ + "src/"; }
    std::string Tmp() const { return root_ + "tmp/"; }
    bool Exists(const std::string& path) const {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != task_.IndexFileName())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The contents of the kept copies of `name` in `folder`, oldest first.
    std::vector<std::string> KeptContents(const std::string& folder, const std::string& name,
                                          const char* word) {
        std::vector<std::string> kept;
        for (const auto& other : Names(folder))
            if (other != name && IsKeptCopyName(other, word) && StripStamp(other, word) == name)
                kept.push_back(other);
        std::sort(kept.begin(), kept.end());
        for (auto& other : kept) other = test::ReadWholeFile(folder + other);
        return kept;
    }
    std::size_t Count(TLogLevel level, const std::string& part) {
        std::size_t n = 0;
        for (const auto& run : runs_)
            for (const auto& text : run->LinesOf(level)) n += text.find(part) != std::string::npos;
        return n;
    }
    std::string Log() {
        std::string text;
        for (const auto& line : Run().Lines)
            text += std::to_string(int(line.Level)) + " " + line.Text + "\n";
        return text;
    }

    Backend backend_;
    TTask task_;
    std::string root_;
    std::vector<std::unique_ptr<FakeRunServices>> runs_;
    std::unique_ptr<TCustomStorage> storage_;
    std::map<std::string, std::string> sentinels_;
};

struct BackendNames {
    template <class T>
    static std::string GetName(int) {
        if (std::is_same_v<T, LocalBackend>) return "Local";
        if (std::is_same_v<T, FtpBackend>) return "Ftp";
        if (std::is_same_v<T, SftpBackend>) return "Sftp";
        if (std::is_same_v<T, S3Backend>) return "S3";
        return "Fake";
    }
};
using Backends = ::testing::Types<LocalBackend, FtpBackend, SftpBackend, S3Backend, FakeBackend>;
TYPED_TEST_SUITE(StorageConformance, Backends, BackendNames);

// ---- putting files ----

TYPED_TEST(StorageConformance, PutCopiesNewFilesAndReplacesOlderCopiesWithoutLeftovers) {
    this->PutSource("sub/a.txt", "one", kBaseTime);
    EXPECT_TRUE(this->storage_->PutFile(this->Src() + "sub/a.txt")) << this->Log();
    EXPECT_EQ(test::ReadWholeFile(this->Dst() + "sub/a.txt"), "one");

    this->PutSource("sub/a.txt", "two, longer", kBaseTime + 10);
    EXPECT_TRUE(this->storage_->PutFile(this->Src() + "sub/a.txt")) << this->Log();
    EXPECT_EQ(test::ReadWholeFile(this->Dst() + "sub/a.txt"), "two, longer");
    EXPECT_EQ(this->Names(this->Dst() + "sub/"), std::vector<std::string>{"a.txt"});
    this->ExpectSentinelsUntouched();
}

TYPED_TEST(StorageConformance, AFailedPutKeepsTheOldCopy) {
    this->PutSource("a.txt", "old copy", kBaseTime);
    ASSERT_TRUE(this->storage_->PutFile(this->Src() + "a.txt")) << this->Log();
    // The source vanished after the scan: the put fails and says so.
    fs::remove(this->Src() + "a.txt");
    const std::int32_t errorsBefore = this->Run().ErrorCount;
    EXPECT_FALSE(this->storage_->PutFile(this->Src() + "a.txt"));
    EXPECT_GT(this->Run().ErrorCount, errorsBefore) << this->Log();
    EXPECT_EQ(test::ReadWholeFile(this->Dst() + "a.txt"), "old copy");
    EXPECT_EQ(this->Names(this->Dst()), std::vector<std::string>{"a.txt"});
}

TYPED_TEST(StorageConformance, NamesWithBlanksAndNonUtf8BytesArriveByteForByte) {
    const std::string name = "a b/caf\xe9 \xff.txt";  // Latin-1 bytes, not UTF-8
    this->PutSource(name, "bytes", kBaseTime);
    EXPECT_TRUE(this->storage_->PutFile(this->Src() + name)) << this->Log();
    EXPECT_EQ(test::ReadWholeFile(this->Dst() + name), "bytes");
}

// ---- versions ----

TYPED_TEST(StorageConformance, VersionsKeepTheQuotaForEveryKindOfName) {
    this->task_.VersionsKeepType = vkSameFolder;
    this->task_.VersionsKeepFilesNum = 2;
    this->NewRun();
    for (const std::string name : {"a.txt", "Makefile", ".bashrc"}) {
        SCOPED_TRACE(name);
        std::int64_t time = kBaseTime;
        for (const char* content : {"1", "2", "3", "4"}) {
            this->PutSource(name, content, time += 10);
            ASSERT_TRUE(this->storage_->PutFile(this->Src() + name)) << this->Log();
        }
        EXPECT_EQ(test::ReadWholeFile(this->Dst() + name), "4");
        EXPECT_EQ(this->KeptContents(this->Dst(), name, kVersionWord),
                  (std::vector<std::string>{"2", "3"}));
    }
    EXPECT_EQ(this->Count(llWarning, "Deleting old file version stored over quota"), 3u);
}

// A synchronisation brings nothing back from a server: its put replaces the copy there
// without keeping a version, and records the source's date for the pass back.
TYPED_TEST(StorageConformance, ASynchronisingPutToAServerKeepsNoVersionAndRecordsTheSource) {
    if (!TypeParam::kServerSide) GTEST_SKIP() << "a folder destination synchronises both ways";
    this->task_.TaskAction = taSynchronize;
    this->task_.VersionsKeepType = vkSameFolder;
    this->NewRun();
    ASSERT_TRUE(this->storage_->IndexEnabled());
    this->PutSource("a.txt", "one", kBaseTime);
    ASSERT_TRUE(this->storage_->PutFile(this->Src() + "a.txt")) << this->Log();
    this->PutSource("a.txt", "two", kBaseTime + 10);
    ASSERT_TRUE(this->storage_->PutFile(this->Src() + "a.txt")) << this->Log();
    EXPECT_EQ(test::ReadWholeFile(this->Dst() + "a.txt"), "two");
    EXPECT_EQ(this->Names(this->Dst()), std::vector<std::string>{"a.txt"});
    EXPECT_NE(this->storage_->FindIndexEntry(this->Src() + "a.txt", toSource), nullptr);
}

// ---- obsolete files ----

TYPED_TEST(StorageConformance, ObsoleteFilesByEveryKind) {
    struct Case {
        TArchiveDeleteKind Kind;
        bool Gone;           // d.txt no longer at its place
        bool KeptBeside;     // a stamped copy beside it
        bool KeptInArchive;  // a stamped copy in the archive folder, with the structure
    };
    for (const Case& c :
         {Case{adkLeave, false, false, false}, Case{adkDelete, true, false, false},
          Case{adkDeleteRecycle, true, false, false}, Case{adkMoveSameFolder, true, true, false},
          Case{adkMoveArcFolder, true, false, true}}) {
        SCOPED_TRACE(int(c.Kind));
        fs::remove_all(this->Dst());
        fs::create_directories(this->Dst());
        fs::remove_all(this->backend_.ArchiveOnDisk());
        this->task_.DeleteKind = c.Kind;
        this->task_.ArchiveFolder = this->backend_.ArchiveSetting();
        this->task_.ArchiveFolderKeepStruct = true;
        this->PutSource("sub/d.txt", "deleted at the source", kBaseTime);
        this->PutSource("sub/kept.txt", "still there", kBaseTime);
        this->RunOver({"sub/d.txt", "sub/kept.txt"});
        fs::remove(this->Src() + "sub/d.txt");
        this->RunOver({"sub/kept.txt"});

        EXPECT_EQ(this->Exists(this->Dst() + "sub/d.txt"), !c.Gone) << this->Log();
        EXPECT_EQ(test::ReadWholeFile(this->Dst() + "sub/kept.txt"), "still there");
        EXPECT_EQ(this->KeptContents(this->Dst() + "sub/", "d.txt", kObsoleteWord).size(),
                  c.KeptBeside ? 1u : 0u);
        const std::string archive = this->backend_.ArchiveOnDisk() + "sub/";
        EXPECT_EQ(fs::exists(archive) ? this->KeptContents(archive, "d.txt", kObsoleteWord)
                                      : std::vector<std::string>{},
                  c.KeptInArchive ? std::vector<std::string>{"deleted at the source"}
                                  : std::vector<std::string>{});
        this->ExpectSentinelsUntouched();
    }
}

TYPED_TEST(StorageConformance, EmptiedFoldersGoUpToButNotIncludingTheRoot) {
    this->task_.DeleteKind = adkDelete;
    this->task_.DeleteEmptyFolders = true;
    this->PutSource("a/b/c/d.txt", "x", kBaseTime);
    this->PutSource("keep/e.txt", "x", kBaseTime);
    this->RunOver({"a/b/c/d.txt", "keep/e.txt"});
    this->RunOver({"keep/e.txt"});
    EXPECT_EQ(this->Names(this->Dst()), std::vector<std::string>{"keep"}) << this->Log();
    EXPECT_EQ(this->Count(llFileOperation, "Deleting empty obsolete folder: "), 3u);

    // The last file of the destination goes; the root stays.
    this->RunOver({});
    EXPECT_TRUE(fs::is_directory(this->Dst()));
    EXPECT_EQ(this->Names(this->Dst()), std::vector<std::string>{});
    this->ExpectSentinelsUntouched();
}

// ---- hostile index files ----

TYPED_TEST(StorageConformance,
           IndexEntriesThatLeaveTheDestinationAreDroppedAndNothingOutsideChanges) {
    const std::string root = this->backend_.DestinationKey();
    const std::string outside = this->backend_.OutsideKey();
    std::string longPath = root;
    while (longPath.size() < 4200) longPath += "deep-folder/";
    const std::vector<std::string> hostile = {
        outside + "victim.txt",                              // absolute, elsewhere
        root + "../outside/victim.txt",                      // ".." in the middle
        root + "inner/../../outside/b/f.txt",                // ".." further down
        root + "inner/..",                                   // ".." at the end
        root + "inner.txt" + std::string(1, '\0') + ".bak",  // a NUL that would cut the name
        root,                                                // the root itself
        root.substr(0, root.size() - 1),                     // the root without its slash
        root + std::string(300, 'n') + "/f.txt",             // a name longer than any file name
        longPath + "f.txt",                                  // a path longer than any path
        root + "inner//inner.txt",                           // an empty component
    };
    for (TArchiveDeleteKind kind : {adkDelete, adkMoveArcFolder, adkMoveSameFolder}) {
        SCOPED_TRACE(int(kind));
        this->task_.DeleteKind = kind;
        this->task_.DeleteEmptyFolders = true;
        this->task_.ArchiveFolder = this->backend_.ArchiveSetting();
        this->task_.ArchiveFolderKeepStruct = true;
        test::WriteDatedFile(this->Dst() + "inner.txt", "inside, not indexed", kBaseTime);
        fs::create_directories(this->Dst() + "inner");
        this->NewRun();
        for (const auto& entry : hostile)
            this->storage_->RecordIndexEntry(entry, toDestination, EncodeDate(2020, 1, 1));
        ASSERT_TRUE(this->storage_->SaveIndex(this->Tmp(), toDestination)) << this->Log();

        this->RunOver({});

        EXPECT_EQ(this->Count(llWarning, this->task_.IndexFileName()), 1u) << this->Log();
        EXPECT_EQ(this->Run().ErrorCount, 0) << this->Log();
        EXPECT_EQ(test::ReadWholeFile(this->Dst() + "inner.txt"), "inside, not indexed");
        EXPECT_TRUE(fs::is_directory(this->Dst()));
        this->ExpectSentinelsUntouched();
        this->runs_.clear();
    }
}

// ---- links in the destination ----

TYPED_TEST(StorageConformance, LinksPlantedInTheDestinationAreNeverFollowed) {
    if (TypeParam::kServerSide)
        GTEST_SKIP() << "links on a server are the server's to resolve: an FTP client sees none";
    this->task_.DeleteKind = adkDelete;
    this->task_.DeleteEmptyFolders = true;
    // Each level of the destination in turn becomes a link into the sentinel tree.
    struct Level {
        const char* Replaced;  // below the destination
        const char* Target;    // below the sentinel tree
    };
    for (const Level& level : {Level{"a", "a"}, Level{"a/b", "b"}, Level{"a/b/old.txt", "old.txt"},
                               Level{"a/b/f.txt", "f.txt"}}) {
        SCOPED_TRACE(level.Replaced);
        fs::remove_all(this->Dst());
        fs::create_directories(this->Dst());
        this->PutSource("a/b/f.txt", "f, first", kBaseTime);
        this->PutSource("a/b/old.txt", "old", kBaseTime);
        this->RunOver({"a/b/f.txt", "a/b/old.txt"});
        ASSERT_EQ(test::ReadWholeFile(this->Dst() + "a/b/f.txt"), "f, first");

        const std::string replaced = this->Dst() + level.Replaced;
        fs::remove_all(replaced);
        fs::create_symlink(this->backend_.OutsideOnDisk() + level.Target, replaced);
        fs::remove(this->Src() + "a/b/old.txt");
        this->PutSource("a/b/f.txt", "f, second", kBaseTime + 10);
        this->RunOver({"a/b/f.txt"});

        this->ExpectSentinelsUntouched();
        // The link itself may be replaced by the new copy or deleted as obsolete; what
        // it pointed to never changes.
    }
}

}  // namespace
}  // namespace qb
