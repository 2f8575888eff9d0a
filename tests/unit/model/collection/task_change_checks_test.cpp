// The checks every way of changing a task goes through (command line, properties dialog,
// import): what they refuse, what they complete, and what they only warn about.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "model/collection/TaskChangeChecks.h"
#include "model/collection/TaskCollection.h"
#include "settings_fixture.h"

namespace qb {
namespace {

// The collection holds group Daily and a task Mail, so the checks have a group to find and a name
// to collide with. The src and dst folders exist, so only the test that points elsewhere gets
// folder warnings.
class TaskChangeChecksTest : public SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        std::filesystem::create_directories(dir_ + "/src");
        std::filesystem::create_directories(dir_ + "/dst");
        data_.Groups = {"Daily"};
        TTask& other = data_.AddTask(TMainData::NewTask());
        other.Name = "Mail";
    }
    // A task as `add` would make it, with the folders of the fixture, then `change`.
    TTask& Candidate(const std::function<void(TTask&)>& change) {
        // The candidate is put into data_ before the change, so the checks see it as a member of
        // the collection. The returned reference stays valid when later candidates are added,
        // because the collection holds its tasks by pointer.
        TTask& task = data_.AddTask(TMainData::NewTask());
        task.Name = "Docs";
        TSourceFolder source;
        source.Folder = dir_ + "/src";
        task.SourceFolders.push_back(source);
        task.DestLocal = dir_ + "/dst";
        change(task);
        return task;
    }
    TMainData data_;
};

TEST_F(TaskChangeChecksTest, RefusalsNameTheirReason) {
    struct Case {
        const char* what;
        std::function<void(TTask&)> change;
        const char* reason;  // a fragment of the refusal
    };
    const Case cases[] = {
        {"blank name", [](TTask& t) { t.Name = "  "; }, "needs a name"},
        {"name of another task", [](TTask& t) { t.Name = "Mail"; }, "already named \"Mail\""},
        {"missing group", [](TTask& t) { t.BelongToGroup = "Nope"; }, "no task group \"Nope\""},
        {"sync of two sources",
         [](TTask& t) {
             t.TaskAction = taSynchronize;
             t.SourceFolders.push_back(t.SourceFolders.front());
         },
         "single source folder"},
        {"unusable ID", [](TTask& t) { t.ID = "a b"; }, "cannot be a task ID"},
    };
    for (const Case& c : cases) {
        TTask& task = Candidate(c.change);
        // Each case checks only that its fragment appears somewhere in Problem, so the wording
        // around it may change.
        const TaskChangeReview review = ReviewTaskChange(data_, task);
        EXPECT_NE(review.Problem.find(c.reason), std::string::npos)
            << c.what << ": " << review.Problem;
        // Removing the candidate keeps each case apart: otherwise the next candidate, also named
        // Docs, could be refused for the name instead of for its own reason.
        data_.Tasks.pop_back();
    }
}

// Relative paths are resolved against the working directory with .. folded ("src/../photos"
// becomes cwd + "/photos"), and a leading ~ takes HOME. A %...% placeholder is kept as written, a
// missing archive name becomes the task name plus .zip, and the all-tasks name as group is cleared
// to no group.
TEST_F(TaskChangeChecksTest, CompletesPathsArchiveNameAndGroup) {
    // An unset HOME falls back to an empty prefix, so the expectation becomes "/backup".
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string cwd = std::filesystem::current_path().string();
    TTask& task = Candidate([&](TTask& t) {
        t.SourceFolders.front().Folder = "src/../photos";
        TSourceFolder second;
        second.Folder = "%DOCUMENTS%/letters";
        t.SourceFolders.push_back(second);
        t.DestLocal = "~/backup";
        t.CompressUse = true;
        t.BelongToGroup = TMainData::AllTasksName();
    });
    const TaskChangeReview review = ReviewTaskChange(data_, task);
    EXPECT_EQ(review.Problem, "");
    EXPECT_EQ(task.SourceFolders[0].Folder, cwd + "/photos");
    EXPECT_EQ(task.SourceFolders[1].Folder, "%DOCUMENTS%/letters");
    EXPECT_EQ(task.DestLocal, home + "/backup");
    EXPECT_EQ(task.CompressFilename, "Docs.zip");
    EXPECT_EQ(task.BelongToGroup, "");
}

TEST_F(TaskChangeChecksTest, KeepsAFittingArchiveNameAndLeavesSyncUncompressed) {
    // An archive name already set is kept. A synchronize task gets no archive name even with
    // CompressUse on. The second candidate is renamed Mirror because the first, still named Docs,
    // stays in data_.
    TTask& named = Candidate([](TTask& t) {
        t.CompressUse = true;
        t.CompressFilename = "weekly.zip";
    });
    EXPECT_EQ(ReviewTaskChange(data_, named).Problem, "");
    EXPECT_EQ(named.CompressFilename, "weekly.zip");
    TTask& sync = Candidate([](TTask& t) {
        t.Name = "Mirror";
        t.TaskAction = taSynchronize;
        t.CompressUse = true;
    });
    EXPECT_EQ(ReviewTaskChange(data_, sync).Problem, "");
    EXPECT_EQ(sync.CompressFilename, "");
}

TEST_F(TaskChangeChecksTest, MissingFoldersAreWarnedAboutNotRefused) {
    // A missing source or destination gives one warning each, source first, and leaves Problem
    // empty, so a task for an unplugged drive can still be stored.
    TTask& task = Candidate([&](TTask& t) {
        t.SourceFolders.front().Folder = dir_ + "/unplugged/src";
        t.DestLocal = dir_ + "/unplugged/dst";
    });
    const TaskChangeReview review = ReviewTaskChange(data_, task);
    EXPECT_EQ(review.Problem, "");
    ASSERT_EQ(review.Warnings.size(), 2u);
    EXPECT_NE(review.Warnings[0].find(dir_ + "/unplugged/src"), std::string::npos);
    EXPECT_NE(review.Warnings[1].find(dir_ + "/unplugged/dst"), std::string::npos);

    TTask& present = Candidate([](TTask& t) { t.Name = "Present"; });
    EXPECT_TRUE(ReviewTaskChange(data_, present).Warnings.empty());
}

TEST_F(TaskChangeChecksTest, AGroupDeletedSinceTheTaskJoinedItIsKept) {
    // The third argument is the group the task belonged to before the change: the absent group
    // Office passes when it was the task's own group, but is refused when the task came from
    // Daily.
    TTask& task = Candidate([](TTask& t) { t.BelongToGroup = "Office"; });
    EXPECT_EQ(ReviewTaskChange(data_, task, "Office").Problem, "");
    EXPECT_NE(ReviewTaskChange(data_, task, "Daily").Problem, "");
}

TEST_F(TaskChangeChecksTest, TheSameTaskUnderItsOwnNameIsNoDuplicate) {
    // The copy passes because it carries the ID of the task that already owns the name Docs; only
    // a task with another ID counts as a duplicate.
    TTask& task = Candidate([](TTask&) {});
    ASSERT_EQ(ReviewTaskChange(data_, task).Problem, "");
    // The properties dialog checks a copy with the same ID.
    TTask copy;
    copy.ID = task.ID;
    copy.Name = task.Name;
    EXPECT_EQ(ReviewTaskChange(data_, copy).Problem, "");
}

}  // namespace
}  // namespace qb
