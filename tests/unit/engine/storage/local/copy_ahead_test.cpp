// Whole runs over many new files, where the local storage copies the next files ahead
// of the run's decisions: the lines, the index and the copies must be exactly those of
// a run that copies one file after the other, also when a source changes or vanishes
// after it was copied ahead, and a stop leaves no partial copy behind.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RunHarness.h"
#include "common/Utils.h"
#include "engine/log/TaskLogger.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/local/CopyAhead.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// What the test learns of the storage of a run, and a step it takes before a file.
struct Probe {
    std::atomic<std::size_t> takenAhead{0};
    int putFiles = 0;
    // Called on the run's thread before the n-th file (from 1) is handed over.
    std::function<void(int n, const std::string& source, TaskRunServices& run)> beforeFile;
};

class ProbedLocalStorage : public TLocalStorage {
  public:
    ProbedLocalStorage(TTask& task, TaskRunServices& run, std::shared_ptr<Probe> probe)
        : TLocalStorage(task, run), probe_(std::move(probe)) {}
    ~ProbedLocalStorage() override { probe_->takenAhead += CopiesTakenAhead(); }
    bool PutFile(const std::string& sourceFile) override {
        ++probe_->putFiles;
        if (probe_->beforeFile) probe_->beforeFile(probe_->putFiles, sourceFile, Run());
        return TLocalStorage::PutFile(sourceFile);
    }

  protected:
    // Copies are made ahead whatever the number of cores of the machine running the test.
    int CopyAheadWorkers() const override { return CopyAhead::kMaxWorkers; }

  private:
    std::shared_ptr<Probe> probe_;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Contents of mixed sizes, from empty to above the largest file copied ahead.
std::string ContentOf(int i) {
    static const std::size_t sizes[] = {0, 1, 700, 4096, 16 * 1024, 200 * 1024, 3 << 20};
    std::string bytes(sizes[std::size_t(i) % std::size(sizes)], '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = char('a' + (k * 7 + std::size_t(i)) % 26);
    return bytes;
}

// The files below `folder` in the order the run's scan meets them: the files of a
// folder in listing order, then its subfolders one after the other.
void ScanOrder(const std::string& folder, std::vector<std::string>& files) {
    std::vector<std::string> subfolders;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (fs::is_directory(fs::symlink_status(folder + name)))
            subfolders.push_back(folder + name + "/");
        else
            files.push_back(folder + name);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) ScanOrder(sub, files);
}

// Every name below `folder` that is a copy in progress.
std::vector<std::string> TemporaryFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (IsTemporaryName(entry.path().filename().string())) found.push_back(entry.path());
    return found;
}

// The partial-copy notes in the runs' folders that name a file below `folder`.
std::vector<std::string> NotesOfCopiesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& run : fs::directory_iterator(TempDir(), ec)) {
        if (!IsRunTempFolderName(run.path().filename().string())) continue;
        for (const auto& entry : fs::directory_iterator(run.path(), ec)) {
            if (!entry.is_symlink()) continue;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (target.rfind(folder, 0) == 0) found.push_back(target);
        }
    }
    return found;
}

class CopyAheadRunTest : public harness::RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        Parts.MakeStorage = [this](TTask& task,
                                   TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<ProbedLocalStorage>(task, run, probe_);
        };
        MakeRunner();
        struct statvfs volume {};
        if (::statvfs(Root.c_str(), &volume) != 0 ||
            std::int64_t(volume.f_bavail) * std::int64_t(volume.f_frsize) <
                CopyAhead::kFreeFloor + (64 << 20))
            GTEST_SKIP() << "the temporary folder's volume has too little room for copies "
                            "made ahead";
    }

    // `count` files of mixed sizes in three folders (one of them nested) below the
    // task's source; their paths in scan order.
    std::vector<std::string> MakeTree(TTask& task, int count) {
        for (int i = 0; i < count; ++i) {
            const char* folder = i % 3 == 0 ? "" : i % 3 == 1 ? "one/" : "one/two/";
            harness::WriteFile(Source(task) + folder + "f" + std::to_string(i), ContentOf(i));
        }
        std::vector<std::string> files;
        ScanOrder(Source(task), files);
        return files;
    }

    // The log lines of the run that name a file, in their order.
    static std::vector<std::string> FileLines(const TTask& task) {
        std::vector<std::string> lines;
        for (const std::string& line : Log(task))
            if (line.find('"') != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::string CopyLine(TTask& task, const std::string& source) const {
        return "Copying \"" + source + "\" to \"" + task.DestinationPathOf(source) + "\".";
    }

    // The index entries at the destination, in their stored order.
    std::vector<std::string> IndexNames(TTask& task) const {
        TIndexList index;
        EXPECT_EQ(ReadIndexFile(Destination(task) + task.IndexFileName(), index),
                  IndexFileStatus::Loaded);
        std::vector<std::string> names;
        for (const auto& item : index) names.push_back(item.FileName);
        return names;
    }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
};

TEST_F(CopyAheadRunTest, ManyNewFilesKeepTheOrderOfLinesIndexAndEvents) {
    TTask& task = NewTask("order");
    const std::vector<std::string> files = MakeTree(task, 150);

    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_GT(probe_->takenAhead.load(), 0u) << "no file was copied ahead";

    // One "Copying" line per file, in scan order, each after the folder it needs.
    std::vector<std::string> expected;
    for (const std::string& source : files) expected.push_back(CopyLine(task, source));
    std::vector<std::string> lines;
    for (const std::string& line : FileLines(task))
        if (line.rfind("Copying ", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    const auto log = Log(task);
    EXPECT_LT(IndexOf(log, "Creating folder \"" + Destination(task) + "one/two/\"."),
              IndexOf(log, CopyLine(task, Source(task) + "one/two/f2")));

    // The index lists the copies in the order they were made.
    std::vector<std::string> targets;
    for (const std::string& source : files) targets.push_back(task.DestinationPathOf(source));
    EXPECT_EQ(IndexNames(task), targets);

    // Whole copies with the source's times and mode, and nothing half made.
    for (const std::string& source : files) {
        const std::string target = task.DestinationPathOf(source);
        ASSERT_EQ(Read(target), Read(source)) << target;
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat(source.c_str(), &a), 0);
        ASSERT_EQ(::stat(target.c_str(), &b), 0);
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << target;
        EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << target;
        EXPECT_EQ(a.st_mode, b.st_mode) << target;
    }
    EXPECT_EQ(TemporaryFilesBelow(Destination(task)), std::vector<std::string>{});

    // The next run finds everything unchanged and copies nothing ahead.
    probe_->takenAhead = 0;
    const std::size_t linesBefore = Log(task).size();
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(probe_->takenAhead.load(), 0u);
    const auto again = Log(task);
    for (std::size_t i = linesBefore; i < again.size(); ++i)
        EXPECT_EQ(again[i].rfind("Copying ", 0), std::string::npos) << again[i];
}

// A source that changes or goes after the workers may have copied it: the run's own
// decision counts, as if nothing had been copied ahead.
struct ChangeCase {
    const char* name;
    bool remove;  // the source goes; otherwise it is rewritten with other bytes
};

class SourceChangedAheadTest : public CopyAheadRunTest,
                               public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChangedAheadTest, TheRunCopiesWhatIsThereWhenItsTurnComes) {
    TTask& task = NewTask("changed");
    const std::vector<std::string> files = MakeTree(task, 90);
    // A small file well into the first folder, long since copied ahead by then.
    std::string victim;
    int victimTurn = 0;
    for (std::size_t i = 10; i < files.size(); ++i)
        if (fs::file_size(files[i]) > 0 && fs::file_size(files[i]) < (1 << 20)) {
            victim = files[i];
            victimTurn = int(i) + 1;
            break;
        }
    ASSERT_FALSE(victim.empty());
    const std::string changed(fs::file_size(victim), 'Z');
    probe_->beforeFile = [&](int n, const std::string& source, TaskRunServices&) {
        if (n != victimTurn) return;
        EXPECT_EQ(source, victim);
        if (GetParam().remove) {
            fs::remove(victim);
        } else {
            std::ofstream(victim, std::ios::binary | std::ios::trunc) << changed;
            const timespec later[2] = {{1'900'000'000, 0}, {1'900'000'000, 0}};
            ::utimensat(AT_FDCWD, victim.c_str(), later, 0);
        }
    };

    ASSERT_TRUE(RunToEnd(task));
    EXPECT_GT(probe_->takenAhead.load(), 0u) << "no file was copied ahead";
    const std::string target = task.DestinationPathOf(victim);
    const auto lines = FileLines(task);
    const std::vector<std::string> names = IndexNames(task);
    if (GetParam().remove) {
        // Reported for that file, right after its "Copying" line; the others go on.
        EXPECT_EQ(Outcomes[&task].Errors, 1);
        const int copying = IndexOf(lines, CopyLine(task, victim));
        ASSERT_GE(copying, 0);
        ASSERT_LT(std::size_t(copying) + 1, lines.size());
        EXPECT_EQ(lines[std::size_t(copying) + 1].rfind("ERROR: Can't copy file \"" + victim, 0),
                  0u)
            << lines[std::size_t(copying) + 1];
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(std::count(names.begin(), names.end(), target), 0);
    } else {
        EXPECT_EQ(Outcomes[&task].Errors, 0);
        EXPECT_EQ(Read(target), changed);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'900'000'000);
        EXPECT_EQ(std::count(names.begin(), names.end(), target), 1);
    }
    for (const std::string& source : files)
        if (source != victim) {
            EXPECT_EQ(Read(task.DestinationPathOf(source)), Read(source)) << source;
        }
    EXPECT_EQ(names.size(), files.size() - (GetParam().remove ? 1 : 0));
    EXPECT_EQ(TemporaryFilesBelow(Destination(task)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceChangedAheadTest,
                         ::testing::Values(ChangeCase{"Removed", true},
                                           ChangeCase{"Rewritten", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyAheadRunTest, StopInTheMiddleLeavesNoPartialCopyAndTheNextRunCompletes) {
    TTask& task = NewTask("stopped");
    const std::vector<std::string> files = MakeTree(task, 120);
    probe_->beforeFile = [&](int n, const std::string&, TaskRunServices& run) {
        if (n == 40) run.Terminate();
    };

    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_GT(probe_->takenAhead.load(), 0u) << "no file was copied ahead";
    // No copy in progress anywhere, no note of one in the run's folder, and every file
    // that is there is whole.
    EXPECT_EQ(TemporaryFilesBelow(Destination(task)), std::vector<std::string>{});
    std::size_t present = 0;
    for (const std::string& source : files) {
        const std::string target = task.DestinationPathOf(source);
        if (!fs::exists(target)) continue;
        ++present;
        EXPECT_EQ(Read(target), Read(source)) << target;
    }
    EXPECT_GE(present, 39u);
    EXPECT_LT(present, files.size());
    EXPECT_EQ(NotesOfCopiesBelow(Destination(task)), std::vector<std::string>{});

    // The next run takes the rest, and its index lists every file once.
    probe_->beforeFile = nullptr;
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    for (const std::string& source : files)
        EXPECT_EQ(Read(task.DestinationPathOf(source)), Read(source)) << source;
    std::vector<std::string> names = IndexNames(task);
    std::sort(names.begin(), names.end());
    std::vector<std::string> targets;
    for (const std::string& source : files) targets.push_back(task.DestinationPathOf(source));
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(names, targets);
    EXPECT_EQ(TemporaryFilesBelow(Destination(task)), std::vector<std::string>{});
}

}  // namespace
}  // namespace qb
