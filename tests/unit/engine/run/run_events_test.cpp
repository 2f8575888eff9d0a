// The events of a run and its dry run over real folders: every decision kind of a
// backup, a move and a synchronisation is reported once, counted into the summary, and
// the dry run reports exactly what the real run then does while changing nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "RunHarness.h"
#include "common/Utils.h"
#include "engine/run/RunPreview.h"
#include "engine/storage/local/LocalStorage.h"

namespace qb {
namespace {

using harness::RunHarness;
using harness::WriteFile;
namespace fs = std::filesystem;

// Every entry below a folder: kind, content and time, so that any change shows.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::ostringstream facts;
        facts << st.st_mode << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ':';
        if (S_ISREG(st.st_mode)) facts << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        entries[entry.path().string()] = facts.str();
    }
    return entries;
}

void SetAge(const std::string& path, int hoursAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
}

// An event as the comparison sees it: kept copies carry the time they were made in
// their names, which differs between the dry run and the run after it.
std::string Describe(const RunEvent& event) {
    static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}[^/]*");
    std::string destination = event.Destination;
    if (event.Kind == RunEventKind::VersionKept || event.Kind == RunEventKind::ObsoleteRenamed)
        destination = std::regex_replace(destination, stamp, "STAMP");
    return std::string(RunEventKindName(event.Kind)) + " " + event.Path + " -> " + destination +
           " " + std::to_string(event.Size) + " " + event.Text;
}

class RunEventsTest : public RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        Parts.MakeStorage = [](TTask& task,
                               TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<TLocalStorage>(task, run);
        };
        MakeRunner();
        Runner->OnRunEvent = [this](TTask&, const RunEvent& event) {
            RunEvents.push_back(Describe(event));
        };
    }

    std::vector<std::string> Run(TTask& task) {
        RunEvents.clear();
        Outcomes.clear();
        EXPECT_TRUE(RunToEnd(task, false));
        return RunEvents;
    }

    std::vector<std::string> DryRun(TTask& task, RunPreviewOutcome* outcome = nullptr) {
        std::vector<std::string> events;
        RunPreviewWatch watch;
        watch.Event = [&](const RunEvent& event) { events.push_back(Describe(event)); };
        const RunPreviewOutcome result = PreviewRun(task, Loop, Host, watch, Parts);
        EXPECT_TRUE(result.Started) << result.Refusal;
        if (outcome) *outcome = result;
        return events;
    }

    // Dry-runs `task` and checks that it changed nothing anywhere (both trees, the
    // program's temporary folders, the task's log and time of the last run), then runs
    // it and checks that the run did what the dry run listed.
    void ExpectDryRunMatchesRun(TTask& task) {
        const auto before = Snapshot(Root);
        const auto tempBefore = fs::exists(TempDir()) ? Snapshot(TempDir()) : decltype(before){};
        const int logLines = task.Logger ? task.Logger->ItemCount() : 0;
        const TDateTime lastRun = task.LastRun;
        const std::vector<std::string> preview = DryRun(task);
        EXPECT_EQ(Snapshot(Root), before);
        EXPECT_EQ(fs::exists(TempDir()) ? Snapshot(TempDir()) : decltype(before){}, tempBefore);
        EXPECT_EQ(task.Logger ? task.Logger->ItemCount() : 0, logLines);
        EXPECT_EQ(task.LastRun, lastRun);
        EXPECT_FALSE(preview.empty());
        EXPECT_EQ(Run(task), preview);
    }

    std::vector<std::string> RunEvents;
};

struct ObsoleteCase {
    TArchiveDeleteKind kind;
    const char* event;
    int warnings;  // a deletion is announced by a warning line, a kept copy is not
};

class BackupEventsTest : public RunEventsTest,
                         public ::testing::WithParamInterface<ObsoleteCase> {};

TEST_P(BackupEventsTest, EveryDecisionIsReportedAndTheDryRunListsExactlyWhatTheRunDoes) {
    TTask& task = NewTask("backup");
    task.VersionsKeepType = vkSameFolder;
    task.DeleteKind = GetParam().kind;
    const std::string src = Source(task), dst = Destination(task);
    for (const char* name : {"same.txt", "changed.txt", "gone.txt", "sub/deep.txt"}) {
        WriteFile(src + name, std::string("old ") + name);
        SetAge(src + name, 48);
    }
    Run(task);

    WriteFile(src + "changed.txt", "new content");
    WriteFile(src + "new.txt", "brand new");
    fs::remove(src + "gone.txt");
    ExpectDryRunMatchesRun(task);

    const std::vector<std::string> expected = {
        "unchanged " + src + "same.txt -> " + dst + "same.txt 0 ",
        "versioned " + dst + "changed.txt -> " + dst + "changed (Version STAMP 0 ",
        "replaced " + src + "changed.txt -> " + dst + "changed.txt 11 ",
        "copied " + src + "new.txt -> " + dst + "new.txt 9 ",
        "unchanged " + src + "sub/deep.txt -> " + dst + "sub/deep.txt 0 ",
    };
    std::vector<std::string> files(RunEvents.begin(), RunEvents.end());
    // Obsolete files come last, after the pass.
    ASSERT_EQ(files.size(), expected.size() + 1 + GetParam().warnings)
        << ::testing::PrintToString(RunEvents);
    EXPECT_EQ(files.back().rfind(std::string(GetParam().event) + " " + dst + "gone.txt", 0), 0u)
        << files.back();
    files.pop_back();
    if (GetParam().warnings) {
        EXPECT_EQ(files.back().rfind("warning ", 0), 0u) << files.back();
        files.pop_back();
    }
    // The scan lists a folder's files in the file system's order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files, sorted);

    const RunSummary& summary = Outcomes.begin()->second.Summary;
    EXPECT_EQ(summary.Copied, 1);
    EXPECT_EQ(summary.Replaced, 1);
    EXPECT_EQ(summary.Versioned, 1);
    EXPECT_EQ(summary.Unchanged, 2);
    EXPECT_EQ(summary.Deleted, 1);
    EXPECT_EQ(summary.Errors, 0);
    EXPECT_EQ(summary.Warnings, GetParam().warnings);
    EXPECT_EQ(summary.BytesCopied, 20u);
    EXPECT_GE(summary.DurationSeconds, 0.0);
}

INSTANTIATE_TEST_SUITE_P(ObsoleteKinds, BackupEventsTest,
                         ::testing::Values(ObsoleteCase{adkDelete, "deleted", 1},
                                           ObsoleteCase{adkDeleteRecycle, "recycled", 1},
                                           ObsoleteCase{adkMoveSameFolder, "renamed", 0}));

TEST_F(RunEventsTest, AMoveIsListedAndTheSourcesStayUntilTheRun) {
    TTask& task = NewTask("move", taMove);
    WriteFile(Source(task) + "a.txt", "aaa");
    WriteFile(Source(task) + "sub/b.txt", "bb");
    ExpectDryRunMatchesRun(task);
    EXPECT_EQ(RunEvents.size(), 2u);
    for (const auto& line : RunEvents) EXPECT_EQ(line.rfind("moved ", 0), 0u) << line;
    EXPECT_FALSE(fs::exists(Source(task) + "a.txt"));
}

TEST_F(RunEventsTest, ASynchronisationListsBothWaysAndDeletionsOnce) {
    TTask& task = NewTask("sync", taSynchronize);
    task.DeleteKind = adkDelete;
    const std::string src = Source(task), dst = Destination(task);
    for (const char* name : {"both.txt", "also.txt", "doomed.txt"}) {
        WriteFile(src + name, name);
        SetAge(src + name, 48);
    }
    Run(task);

    WriteFile(src + "from-source.txt", "s");
    WriteFile(dst + "from-destination.txt", "d");
    fs::remove(src + "doomed.txt");
    ExpectDryRunMatchesRun(task);
    // Each file once: an unchanged file is not counted again on the way back.
    std::vector<std::string> kinds;
    for (const auto& line : RunEvents) kinds.push_back(line.substr(0, line.find(' ')));
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"copied", "deleted", "synced-back", "unchanged",
                                               "unchanged", "warning"}))
        << ::testing::PrintToString(RunEvents);
    EXPECT_TRUE(fs::exists(src + "from-destination.txt"));
    EXPECT_FALSE(fs::exists(dst + "doomed.txt"));
}

TEST_F(RunEventsTest, ErrorsAndWarningsAreEventsWithTheirText) {
    TTask& task = NewTask("errors");
    WriteFile(Source(task) + "a.txt", "a");
    WriteFile(Destination(task) + "a.txt", "newer");
    SetAge(Source(task) + "a.txt", 48);  // older than its copy: skipped with a warning
    Run(task);
    ASSERT_EQ(RunEvents.size(), 1u);
    EXPECT_EQ(RunEvents[0].rfind("warning  ->  0 Skipping older file", 0), 0u) << RunEvents[0];
    EXPECT_EQ(Outcomes.begin()->second.Summary.Warnings, 1);
}

TEST_F(RunEventsTest, ADryRunIsRefusedWhereItCouldNotBeFaithful) {
    TTask& running = NewTask("running");
    running.Running = true;
    TTask& mailed = NewTask("mailed");
    mailed.DestType = dtEmail;
    TTask& invalid = NewTask("invalid");
    invalid.DestLocal = Source(invalid) + "inside/";
    for (TTask* task : {&running, &mailed, &invalid}) {
        const RunPreviewOutcome outcome = PreviewRun(*task, Loop, Host, {}, Parts);
        EXPECT_FALSE(outcome.Started) << task->Name;
        EXPECT_FALSE(outcome.Refusal.empty()) << task->Name;
    }
    running.Running = false;
}

}  // namespace
}  // namespace qb
