#pragma once
// A task backing up a fresh src/ folder to a fresh dst/ folder below a private temporary
// folder, with a storage of type `Storage` over the run-services fake, and small helpers
// to write, read and list real files there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeStorage.h"
#include "TestFiles.h"
#include "model/task/Task.h"

namespace qb::fakes {

// An even second: a whole step of the two-second file dates.
constexpr std::int64_t kFixtureBaseTime = 1700000000;

template <class Storage>
class LocalFolderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qb-local-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        for (const char* folder : {"src", "dst", "tmp"})
            std::filesystem::create_directory(root_ + folder);
        TSourceFolder source;
        source.Folder = root_ + "src";
        task_.SourceFolders.push_back(source);
        task_.DestLocal = root_ + "dst";
        task_.DestType = dtLocal;
        task_.TaskAction = taBackup;
        NewRun();
    }
    void TearDown() override {
        storage_.reset();
        run_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A new run (and storage) of the same task, as the next run of the program would be.
    void NewRun() {
        storage_.reset();
        task_.ClearExpansionCache();
        run_ = std::make_unique<FakeRunServices>(task_, Tmp());
        storage_ = std::make_unique<Storage>(task_, *run_);
    }

    std::string Src() const { return root_ + "src/"; }
    std::string Dst() const { return root_ + "dst/"; }
    std::string Tmp() const { return root_ + "tmp/"; }

    static void Put(const std::string& path, const std::string& bytes,
                    std::int64_t time = kFixtureBaseTime) {
        test::WriteDatedFile(path, bytes, time);
    }
    static void SetTime(const std::string& path, std::int64_t time) {
        test::SetFileTimes(path, time);
    }
    static std::string Get(const std::string& path) { return test::ReadWholeFile(path); }
    // The names in `folder`, sorted.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t CountLines(TLogLevel level, const std::string& part) const {
        std::size_t n = 0;
        for (const auto& text : run_->LinesOf(level)) n += text.find(part) != std::string::npos;
        return n;
    }
    bool HasLine(TLogLevel level, const std::string& part) const {
        return CountLines(level, part) > 0;
    }

    TTask task_;
    std::string root_;
    std::unique_ptr<FakeRunServices> run_;
    std::unique_ptr<Storage> storage_;
};

}  // namespace qb::fakes
