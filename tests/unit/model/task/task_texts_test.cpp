// The texts a task shows in the main window's task list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/task/Task.h"

namespace qb {
namespace {

// Builds a schedule rule of the given kind anchored at midnight on 1 January 2024, enabled unless
// told otherwise.
TTaskScheduleItem Rule(TScheduleKind kind, bool enabled = true) {
    TTaskScheduleItem rule(EncodeDateTime(2024, 1, 1, 0, 0, 0));
    rule.Kind = kind;
    rule.Enabled = enabled;
    return rule;
}

// A worker whose state the test sets.
class FakeRun : public TaskRunView {
  public:
    // Returns whatever the test last stored in state, so changes to state show up on the next
    // read.
    Snapshot RunSnapshot() const override { return state; }
    Snapshot state;
};

// The action name comes first and the processing follows in brackets, compression before
// encryption; a synchronisation shows no brackets even with encryption on.
TEST(TaskTexts, TypeDescriptionNamesTheActionAndTheProcessing) {
    TTask task;
    EXPECT_EQ(task.TypeDescription(), "Backup");
    task.CompressUse = true;
    EXPECT_EQ(task.TypeDescription(), "Backup (Compress)");
    task.CryptUse = true;
    task.TaskAction = taMove;
    EXPECT_EQ(task.TypeDescription(), "Move (Compress + Encrypt)");
    task.CompressUse = false;
    EXPECT_EQ(task.TypeDescription(), "Move (Encrypt)");
    task.TaskAction = taSynchronize;
    EXPECT_EQ(task.TypeDescription(), "Synchronize");
}

// A new task's LastRun reads as Never; a value at exactly midnight is shown as a date without a
// time.
TEST(TaskTexts, LastRunIsNeverOrTheDateWithoutAMidnightTime) {
    TTask task;
    EXPECT_EQ(task.LastRunText(), "Never");
    task.LastRun = EncodeDateTime(2024, 3, 7, 10, 5, 0);
    EXPECT_EQ(task.LastRunText(), "2024-03-07 10:05:00");
    task.LastRun = EncodeDate(2024, 3, 7);
    EXPECT_EQ(task.LastRunText(), "2024-03-07");
}

TEST(TaskTexts, NextRunCombinesTheScheduleWithTheOtherTriggers) {
    struct Case {
        const char* name;
        std::vector<TTaskScheduleItem> rules;
        bool monitor, media;
        std::uint16_t hotKey;
        std::string expected;
    };
    // No rules and no other trigger give Manually, while rules that are all disabled give
    // undefined. Event texts are joined by commas and lower-cased after the first; a time rule
    // shows only the earliest next time, placed before the events; the monitor, media and hot key
    // texts follow in that order.
    const std::vector<Case> cases = {
        {"nothing", {}, false, false, 0, "Manually"},
        {"disabled rule", {Rule(skHourly, false)}, false, false, 0, "undefined"},
        {"program start-up", {Rule(skAtProgramStartup)}, false, false, 0, "At program startup"},
        {"two events",
         {Rule(skAtSystemStartup), Rule(skAtSystemShutdown)},
         false,
         false,
         0,
         "At system startup, at system shutdown"},
        {"time and event",
         {Rule(skHourly), Rule(skAtProgramStartup)},
         false,
         false,
         0,
         "2024-03-07 12:00:00, at program startup"},
        {"earliest time",
         {Rule(skHourly), Rule(skMinutelly)},
         false,
         false,
         0,
         "2024-03-07 10:30:00"},
        {"monitor only", {}, true, false, 0, "On folder contents change"},
        {"all triggers",
         {},
         true,
         true,
         0x4041,
         "On folder contents change, On media detection, On Hot Key"},
        {"event and hot key",
         {Rule(skAtProgramStartup)},
         false,
         false,
         0x4041,
         "At program startup, On Hot Key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTask task;
        // Next times are worked out from this LastRun, which fixes the times expected in the
        // cases.
        task.LastRun = EncodeDateTime(2024, 3, 7, 10, 0, 0);
        for (const auto& rule : c.rules) task.Schedule.push_back(rule);
        task.FoldersMonitor.Use = c.monitor;
        task.SmartDetectUse = c.media;
        task.HotKey = c.hotKey;
        EXPECT_EQ(task.NextRunText(), c.expected);
    }
}

TEST(TaskTexts, SourceAndDestinationTexts) {
    TTask task;
    EXPECT_EQ(task.SourceText(), "");
    // With several sources only the first is shown, followed by /...
    for (const char* folder : {"/home/ann", "/srv", "/opt"}) {
        task.SourceFolders.push_back({});
        task.SourceFolders.back().Folder = folder;
    }
    EXPECT_EQ(task.SourceText(), "/home/ann/...");

    task.DestLocal = "/media/%Date%";  // shown as entered
    EXPECT_EQ(task.DestinationText(), "/media/%Date%/");

    task.DestType = dtFtp;
    task.DestFTP_Address = "ftp://ann:pw@files.example.org:2121/backup";
    task.DestFTP_Port = 0;
    EXPECT_EQ(task.DestinationText(), "ftp://files.example.org/backup/:2121");
    task.DestFTP_Address = "files.example.org";
    task.DestFTP_Port = 21;
    EXPECT_EQ(task.DestinationText(), "ftp://files.example.org/:21");

    task.DestType = dtCdDvd;
    EXPECT_EQ(task.DestinationText(), "CD/DVD");
    task.DestType = dtEmail;
    EXPECT_EQ(task.DestinationText(), "Email: ");
}

TEST(TaskTexts, RunStateTextsAndIcon) {
    TTask task;
    FakeRun run;
    run.state = {"Copying /home/ann/a.txt", 1, 3, false};
    // An idle task gives -1 and a set error flag gives 7; a running task gives 3, or 4 once its
    // worker reports Suspended.
    EXPECT_EQ(task.StateImageIndex(), -1);
    task.ErrorFlag = true;
    EXPECT_EQ(task.StateImageIndex(), 7);

    task.Thread = &run;
    EXPECT_EQ(task.StatusText(), "");  // not running
    task.Running = true;
    EXPECT_EQ(task.StateImageIndex(), 3);
    EXPECT_EQ(task.StatusText(), "Copying /home/ann/a.txt");
    // Progress is ProgressDone over ProgressTotal as a rounded percentage: 1 of 3 is 33.3 and
    // shows 33, 2 of 3 is 66.7 and shows 67, and a total of 0 shows nothing.
    EXPECT_EQ(task.ProgressText(), "33");
    run.state.ProgressDone = 2;
    EXPECT_EQ(task.ProgressText(), "67");
    run.state.ProgressTotal = 0;
    EXPECT_EQ(task.ProgressText(), "");
    run.state.Suspended = true;
    EXPECT_EQ(task.StateImageIndex(), 4);

    // Without a worker the status is empty, but Running alone still selects icon 3.
    task.Thread = nullptr;
    EXPECT_EQ(task.StatusText(), "");
    EXPECT_EQ(task.StateImageIndex(), 3);
}

}  // namespace
}  // namespace qb
