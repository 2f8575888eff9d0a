#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/RunTempFolders.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// A pid that belongs to no process: a child that has been reaped.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(TemporaryNames, ShapeIsRecognisedExactly) {
    struct Case {
        std::string name;
        bool ours;
    };
    const std::vector<Case> cases = {
        {".report.pdf.qbpart-4242-0-0badc0de", true},
        {".a.qbpart-1-4294967295-ffffffff", true},
        // The stem may carry the marker itself: the last one decides.
        {".x.qbpart-1-2-3.qbpart-77-3-12345678", true},
        // A user's files that merely look similar.
        {"x.qbpart", false},
        {".x.qbpart", false},
        {"report.pdf.qbpart-4242-0-0badc0de", false},  // not hidden
        {".qbpart-4242-0-0badc0de", false},            // no stem
        {"..qbpart-4242-0-0badc0de", false},           // empty stem
        {".x.qbpart-4242-0-0BADC0DE", false},          // upper-case random part
        {".x.qbpart-4242-0-0badc0d", false},           // seven digits
        {".x.qbpart-4242-0-0badc0dee", false},         // nine digits
        {".x.qbpart-4242-0-0badc0de~", false},
        {".x.qbpart-0-0-0badc0de", false},    // pid 0
        {".x.qbpart-042-0-0badc0de", false},  // leading zero
        {".x.qbpart--0-0badc0de", false},
        {".x.qbpart-4242-0badc0de", false},  // counter missing
        {".x.qbpart-4242-01-0badc0de", false},
        {".x.qbpart-99999999999-0-0badc0de", false},  // pid too long
        {".x.qbpart-4242-0-0badc0de.txt", false},
        {".x.qbpart-4242-0-0badc0de/", false},
        {"", false},
        {".", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.ours) << c.name;
}

TEST(TemporaryNames, MadeNamesAreOursAndCarryThisProcess) {
    const std::vector<std::string> stems = {"a", "report.pdf", ".hidden", "x.qbpart",
                                            std::string(255, 'n')};
    for (const std::string& stem : stems) {
        const std::string name = TemporaryNameFor(stem);
        EXPECT_TRUE(IsTemporaryName(name)) << name;
        EXPECT_EQ(TemporaryNameOwner(name), ::getpid()) << name;
        EXPECT_LE(name.size(), 255u) << "a name the file system takes";
        EXPECT_NE(TemporaryNameFor(stem), name) << "each call gives another name";
        // The writer is alive: its copy is not a leftover.
        EXPECT_FALSE(IsLeftoverTemporaryName(name));
    }
}

TEST(TemporaryNames, LeftoverOnlyWhenTheWriterIsGone) {
    const pid_t dead = DeadPid();
    const std::string tail = "-3-0badc0de";
    EXPECT_TRUE(IsLeftoverTemporaryName(".f.qbpart-" + std::to_string(dead) + tail));
    // pid 1 is alive (and not ours to signal: EPERM still means alive).
    EXPECT_FALSE(IsLeftoverTemporaryName(".f.qbpart-1" + tail));
    EXPECT_FALSE(IsLeftoverTemporaryName(".f.qbpart-" + std::to_string(::getppid()) + tail));
    EXPECT_FALSE(IsLeftoverTemporaryName("f.qbpart"));
}

TEST(TemporaryNames, RunFolderNames) {
    struct Case {
        std::string name;
        bool ours;
    };
    const std::vector<Case> cases = {
        {"~Quillbarrow-a1B2c3", true},  {"~Quillbarrow-XXXXXX", true},
        {"~Quillbarrow-a1B2c", false},  {"~Quillbarrow-a1B2c3d", false},
        {"~Quillbarrow-a1B2.3", false}, {"~quillbarrow-a1B2c3", false},
        {"Quillbarrow-a1B2c3", false},  {"~Quillbarrow-", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRunTempFolderName(c.name), c.ours) << c.name;
    EXPECT_EQ(RunTempFolderTemplate("/tmp/"), "/tmp/~Quillbarrow-XXXXXX");
}

class RunTempFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qb-runtemp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl + "/";
    }
    void TearDown() override { fs::remove_all(base_); }
    bool Exists(const std::string& name) const {
        struct stat st {};
        return ::lstat((base_ + name).c_str(), &st) == 0;
    }
    std::string base_;
};

TEST_F(RunTempFoldersTest, DeadRunsGoLiveRunsAndLookalikesStay) {
    // A run killed with SIGKILL: its folder, with a file inside, is left unlocked.
    ASSERT_EQ(::mkdir((base_ + "dst").c_str(), 0700), 0);
    ASSERT_EQ(::close(::open((base_ + "dst/x.qbpart").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // A folder a note names as a whole: what is not a dead writer's partial copy stays
    // (a user's file, one of a live writer, a folder of the very shape).
    const std::string many = base_ + "many/";
    ASSERT_EQ(::mkdir(many.c_str(), 0700), 0);
    const std::string livePartial = TemporaryNameFor("live.bin");
    const std::string shapedFolder = TemporaryNameFor("folder");
    for (const std::string& name : {std::string("keep.txt"), livePartial})
        ASSERT_EQ(::close(::open((many + name).c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t killed = ::fork();
    if (killed == 0) {
        std::string folder;
        UniqueFd lock;
        int error = 0;
        if (!MakeRunTempFolder(base_, folder, lock, error)) ::_exit(1);
        const int fd = ::open((folder + "archive.zip").c_str(), O_CREAT | O_WRONLY, 0600);
        (void)!::write(fd, "partial", 7);
        // A partial copy in the destination, and a note that points at a user's file; the
        // notes are never destroyed, as in a run that dies while copying.
        const std::string partial = base_ + "dst/" + TemporaryNameFor("big.bin");
        ::close(::open(partial.c_str(), O_CREAT | O_WRONLY, 0600));
        new PartialCopyNote(folder, partial);
        new PartialCopyNote(folder, base_ + "dst/x.qbpart");
        new PartialCopyNote(folder, many);
        for (const char* name : {"a.bin", "b.bin"})
            ::close(::open((many + TemporaryNameFor(name)).c_str(), O_CREAT | O_WRONLY, 0600));
        (void)!::write(pipeFds[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<std::string> deadFolders;
    for (const auto& entry : fs::directory_iterator(base_))
        if (entry.path().filename() != "dst" && entry.path().filename() != "many")
            deadFolders.push_back(entry.path().filename().string());
    ASSERT_EQ(deadFolders.size(), 1u);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    // Made with the dead run's number, after its death, by another process: a folder.
    std::string deadFolderName = shapedFolder;
    deadFolderName.replace(deadFolderName.rfind(".qbpart-") + 8, std::string::npos,
                           std::to_string(killed) + "-0-00000000");
    ASSERT_EQ(::mkdir((many + deadFolderName).c_str(), 0700), 0);

    // A run alive in this process.
    std::string live;
    UniqueFd liveLock;
    int error = 0;
    ASSERT_TRUE(MakeRunTempFolder(base_, live, liveLock, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Things that look similar but are no run folder.
    ASSERT_EQ(::mkdir((base_ + "~Quillbarrow-short").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base_ + "Quillbarrow-abcdef").c_str(), 0700), 0);
    ASSERT_EQ(::close(::open((base_ + "~Quillbarrow-file01").c_str(), O_CREAT | O_WRONLY, 0600)),
              0);
    ASSERT_EQ(::mkdir((base_ + "target").c_str(), 0700), 0);
    ASSERT_EQ(::close(::open((base_ + "target/keep").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::symlink((base_ + "target").c_str(), (base_ + "~Quillbarrow-link01").c_str()), 0);

    std::vector<std::string> partials;
    const std::vector<std::string> removed = RemoveDeadRunTempFolders(base_, &partials);
    EXPECT_EQ(removed, std::vector<std::string>{base_ + deadFolders[0] + "/"});
    ASSERT_EQ(partials.size(), 3u);
    std::sort(partials.begin(), partials.end());
    const std::string tail = ".qbpart-" + std::to_string(killed) + "-";
    EXPECT_EQ(partials[0].rfind(base_ + "dst/.big.bin" + tail, 0), 0u) << partials[0];
    EXPECT_EQ(partials[1].rfind(many + ".a.bin" + tail, 0), 0u) << partials[1];
    EXPECT_EQ(partials[2].rfind(many + ".b.bin" + tail, 0), 0u) << partials[2];
    auto namesIn = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(namesIn(base_ + "dst"), std::vector<std::string>{"x.qbpart"});
    std::vector<std::string> keptInMany = {"keep.txt", livePartial, deadFolderName};
    std::sort(keptInMany.begin(), keptInMany.end());
    EXPECT_EQ(namesIn(many), keptInMany);
    EXPECT_FALSE(Exists(deadFolders[0]));
    EXPECT_TRUE(Exists(live.substr(base_.size(), live.size() - base_.size() - 1)));
    for (const char* kept : {"~Quillbarrow-short", "Quillbarrow-abcdef", "~Quillbarrow-file01",
                             "~Quillbarrow-link01", "target/keep"})
        EXPECT_TRUE(Exists(kept)) << kept;

    // Once its run ends, the folder is free for the next sweep.
    liveLock.Reset();
    EXPECT_EQ(RemoveDeadRunTempFolders(base_).size(), 1u);
}

}  // namespace
}  // namespace qb
