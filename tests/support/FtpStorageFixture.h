#pragma once
// An FTP storage against a real FTP server on 127.0.0.1: a task backing up a fresh
// src/ folder to the server's /backup folder, a run without a thread whose retry pauses
// and progress reports a test can hook into (to kill or restart the server at a chosen
// moment), a storage with a clock the test may fix, and a walk that hands a source tree
// to the storage in the order a run does. Every test ends by checking that no line and
// no question of any run carried the password.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeStorage.h"
#include "FtpTestServers.h"
#include "TestFiles.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"

namespace qb::fakes {

// An even second: a whole step of the two-second file dates.
inline constexpr std::int64_t kFtpBaseTime = 1700000000;
inline constexpr char kFtpPassword[] = "S3cret-Pa55";
inline constexpr char kProxyPassword[] = "Pr0xy-Secret";

// A run whose pauses and progress reports call the test's hooks.
class HookedFtpRun : public FakeRunServices {
  public:
    using FakeRunServices::FakeRunServices;
    std::function<void()> OnFirstPause;                  // once, at the first pause
    std::function<void(const std::string&)> OnProgress;  // each SetProgress text
    int Pauses = 0;

    bool PauseFor(std::int64_t milliseconds) override {
        ++Pauses;
        if (OnFirstPause) {
            auto hook = std::move(OnFirstPause);
            OnFirstPause = nullptr;
            hook();
        }
        return FakeRunServices::PauseFor(milliseconds);
    }
    void SetProgress(const std::string& text, std::uint64_t total) override {
        if (OnProgress) OnProgress(text);
        FakeRunServices::SetProgress(text, total);
    }
};

class TestFtpStorage : public TFtpStorage {
  public:
    using TFtpStorage::TFtpStorage;
    TDateTime FixedTime = 0;  // 0: the real clock

  protected:
    TDateTime CurrentTime() override {
        return FixedTime != 0 ? FixedTime : TFtpStorage::CurrentTime();
    }
};

class FtpStorageFixture : public ::testing::Test {
  protected:
    virtual test::FtpServerKind Kind() const { return test::FtpServerKind::PyFtpdLib; }

    void SetUp() override {
        server_ = std::make_unique<test::FtpTestServer>(
            test::FtpServerOptions{.kind = Kind(), .password = kFtpPassword});
        QB_FTP_SERVER_OR_SKIP(*server_);
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "qb-ftpstorage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        for (const char* folder : {"src", "tmp"}) std::filesystem::create_directory(root_ + folder);
        TSourceFolder source;
        source.Folder = root_ + "src";
        task_.SourceFolders.push_back(source);
        task_.Filters.push_back(TTaskFilterItem());
        task_.DestType = dtFtp;
        task_.TaskAction = taBackup;
        task_.DestFTP_Address = "127.0.0.1";
        task_.DestFTP_Port = server_->Port();
        task_.DestFTP_Login = server_->User();
        task_.DestFTP_Password = kFtpPassword;
        task_.DestFTP_ProxyAuthPassword = kProxyPassword;
        task_.DestFTP_Folder = "/backup";
        task_.DestFTP_PassiveMode = true;
        task_.DestFTP_ReconnectRetries = 2;
        task_.DestFTP_PauseBeforeRetry = 0;
        task_.DestFTP_TimeOut = 10;
        task_.DestFTP_Encryption = epNever;  // the test servers run without certificates
        NewRun();
    }

    void TearDown() override {
        // No run of the test may have shown a secret.
        for (const auto& run : finishedRuns_) ExpectNoSecret(*run);
        if (run_) ExpectNoSecret(*run_);
        storage_.reset();
        run_.reset();
        finishedRuns_.clear();
        server_.reset();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

    static void ExpectNoSecret(const FakeRunServices& run) {
        for (const auto& line : run.Lines) {
            EXPECT_EQ(line.Text.find(kFtpPassword), std::string::npos) << line.Text;
            EXPECT_EQ(line.Text.find(kProxyPassword), std::string::npos) << line.Text;
        }
        for (const auto& question : run.Questions)
            EXPECT_EQ(question.Text.find(kFtpPassword), std::string::npos) << question.Text;
    }

    // A new run (and storage) of the same task, as the program's next run would be.
    void NewRun() {
        storage_.reset();
        if (run_) finishedRuns_.push_back(std::move(run_));
        task_.ClearExpansionCache();
        run_ = std::make_unique<HookedFtpRun>(task_, Tmp());
        storage_ = std::make_unique<TestFtpStorage>(task_, *run_);
    }

    // What a one-way run does: connect, load the index, hand over the sources (each
    // folder before what it holds), handle obsolete files and store the index.
    void Backup() {
        storage_->Open();
        ASSERT_TRUE(storage_->Connected()) << RunLog();
        storage_->LoadIndex(Tmp(), toDestination);
        storage_->PutFolder(Src());
        WalkFolder(Src());
        storage_->ProcessObsolete(toDestination);
        storage_->SaveIndex(Tmp(), toDestination);
    }
    void WalkFolder(const std::string& folder) {
        std::vector<std::filesystem::directory_entry> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            entries.push_back(entry);
        std::sort(entries.begin(), entries.end());
        // The index files are never sources (the run's filters leave them out).
        for (const auto& entry : entries)
            if (!entry.is_directory() && entry.path().filename() != task_.IndexFileName())
                storage_->PutFile(entry.path().string());
        for (const auto& entry : entries)
            if (entry.is_directory()) {
                const std::string sub = entry.path().string() + "/";
                storage_->PutFolder(sub);
                WalkFolder(sub);
            }
    }

    // The run's lines, for a failure's message.
    std::string RunLog() const {
        std::string text;
        for (const auto& line : run_->Lines)
            text += std::to_string(int(line.Level)) + " " + line.Text + "\n";
        return text;
    }

    std::string Src() const { return root_ + "src/"; }
    std::string Tmp() const { return root_ + "tmp/"; }
    // The server's file of the remote path `remote` ("/backup/a.txt").
    std::string OnServer(const std::string& remote) const { return server_->Root() + remote; }

  public:
    // ---- real files ----
    static void Put(const std::string& path, const std::string& bytes,
                    std::int64_t time = kFtpBaseTime) {
        test::WriteDatedFile(path, bytes, time);
    }
    static void SetTime(const std::string& path, std::int64_t time) {
        test::SetFileTimes(path, time);
    }
    static std::string Get(const std::string& path) { return test::ReadWholeFile(path); }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    // The names in `folder`, sorted.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  protected:
    std::size_t CountLines(TLogLevel level, const std::string& part) const {
        std::size_t n = 0;
        for (const auto& text : run_->LinesOf(level)) n += text.find(part) != std::string::npos;
        return n;
    }

    TTask task_;
    std::string root_;
    std::unique_ptr<test::FtpTestServer> server_;
    std::unique_ptr<HookedFtpRun> run_;
    std::unique_ptr<TestFtpStorage> storage_;
    std::vector<std::unique_ptr<HookedFtpRun>> finishedRuns_;
};

}  // namespace qb::fakes
