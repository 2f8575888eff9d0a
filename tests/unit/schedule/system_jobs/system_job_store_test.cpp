// The task's job in the system scheduler, against both stores: the user's crontab
// through a `crontab` that keeps it in a file, and systemd user units written into a
// temporary XDG_CONFIG_HOME with a `systemctl` that logs what it is asked. Lines and
// units that are not the job's survive everything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSchedulerTools.h"
#include "TestFiles.h"
#include "platform/AutostartEntry.h"
#include "platform/ToolProgram.h"
#include "schedule/system_jobs/SystemJobStore.h"
#include "schedule/system_jobs/TaskSchedulerControl.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::FakeSchedulerTools;
using test::ReadWholeFile;

// The one task ID used throughout; it appears in job names, the crontab command and the unit file
// names.
constexpr char kId[] = "1234567890ABCDE123456";

// A parse failure is recorded as a test failure, and a default trigger is returned so the test
// still goes on.
JobTrigger TriggerOf(const std::string& text) {
    std::string error;
    const auto trigger = ParseTriggerText(text, error);
    EXPECT_TRUE(trigger) << error;
    return trigger.value_or(JobTrigger{});
}

// getline stops at the final newline, so text ending in "\n" gives no empty last line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- crontab ----

const char kOtherLines[] =
    "# m h dom mon dow command\n"
    "MAILTO=anna@example.org\n"
    "15 3 * * * /usr/local/bin/rotate-photos --all\n"
    "@reboot /usr/bin/syncthing -no-browser\n"
    "0 4 * * * /usr/bin/other-backup # nightly of another tool\n";

class CrontabJobsTest : public ::testing::Test {
  protected:
    // Declared before store, so the fake tools are constructed first, as members are initialized
    // in declaration order.
    FakeSchedulerTools tools;
    std::unique_ptr<SystemJobStore> store = MakeCrontabJobs();
};

TEST_F(CrontabJobsTest, JobIsAddedFoundRenamedAndRemovedAndOtherLinesSurvive) {
    tools.SetCrontab(kOtherLines);
    TTaskSchedulerControl control("Nightly", kId, store.get());
    // Before any job exists the control shows no name and "Not scheduled.".
    EXPECT_EQ(control.JobName(), "");
    EXPECT_EQ(control.TriggersText(), "Not scheduled.");

    ASSERT_TRUE(control.AddOrEditJob({TriggerOf("daily 02:00"), TriggerOf("weekly mon,thu 18:30")}))
        << control.LastError();
    EXPECT_EQ(control.JobName(), "Quillbarrow (Nightly, ID 1234567890ABCDE123456)");
    EXPECT_EQ(control.TriggersText(), "Every day at 02:00\nMondays and Thursdays at 18:30\n");
    std::string text = tools.Crontab();
    // rfind at position 0 checks that the foreign lines are kept unchanged at the start, and the
    // count shows one appended line per trigger.
    EXPECT_EQ(text.rfind(kOtherLines, 0), 0u) << text;
    const auto lines = LinesOf(text);
    ASSERT_EQ(lines.size(), LinesOf(kOtherLines).size() + 2);
    // Second from the end is the first of the job's two lines, the daily 02:00 one.
    const std::string& ours = lines[lines.size() - 2];
    EXPECT_EQ(ours.rfind("0 2 * * * ", 0), 0u) << ours;
    EXPECT_NE(ours.find("'/RunTaskById=1234567890ABCDE123456' '/ExitWhenIdle'"), std::string::npos)
        << ours;
    EXPECT_NE(ours.find(" # Quillbarrow (Nightly, ID 1234567890ABCDE123456)"), std::string::npos);

    // The user renames the job in the crontab; the ID still finds it, and editing it here
    // keeps the new name and the lines' place.
    std::string renamed = text;
    // 21 is the length of the searched prefix, name up to and including the comma; the search
    // starts over each time, and the loop ends because the replacement does not contain the
    // searched text.
    for (std::size_t at = renamed.find("Quillbarrow (Nightly,"); at != std::string::npos;
         at = renamed.find("Quillbarrow (Nightly,"))
        renamed.replace(at, 21, "Photos at night (");
    // A note after the job's lines lets the test see later whether editing keeps those lines in
    // their place.
    tools.SetCrontab(renamed + "# my own note\n");
    // The control gets a different task name, yet it shows the renamed job, found by its ID alone.
    TTaskSchedulerControl again("Nightly (renamed in the program)", kId, store.get());
    EXPECT_EQ(again.JobName(), "Photos at night ( ID 1234567890ABCDE123456)");
    ASSERT_TRUE(again.AddTrigger(TriggerOf("monthly 1 05:00"))) << again.LastError();
    EXPECT_EQ(again.TriggersText(),
              "Every day at 02:00\nMondays and Thursdays at 18:30\nOn day 1 of every month at "
              "05:00\n");
    text = tools.Crontab();
    EXPECT_EQ(text.rfind(kOtherLines, 0), 0u) << text;
    // 14 is the length of "# my own note\n", so the note is still the last line after the edit.
    EXPECT_EQ(text.substr(text.size() - 14), "# my own note\n");

    // Deleting removes only the job's lines, leaving the foreign lines and the note.
    ASSERT_TRUE(again.DeleteJob()) << again.LastError();
    EXPECT_EQ(again.JobName(), "");
    EXPECT_EQ(tools.Crontab(), std::string(kOtherLines) + "# my own note\n");
    TTaskSchedulerControl gone("Nightly", kId, store.get());
    EXPECT_EQ(gone.TriggersText(), "Not scheduled.");
}

TEST_F(CrontabJobsTest, UserWithoutCrontabGetsOneAndForeignTimesAreKept) {
    // No crontab was set for this user, and the control is still made without an error.
    TTaskSchedulerControl control("Docs", kId, store.get());
    EXPECT_TRUE(control.LastError().empty()) << control.LastError();
    ASSERT_TRUE(control.AddTrigger(TriggerOf("every 30"))) << control.LastError();
    // The user changes the times by hand to something the editor does not offer.
    const std::string text = tools.Crontab();
    ASSERT_EQ(text.rfind("*/30 * * * * ", 0), 0u) << text;
    const std::string handEdited = "0 9-17" + text.substr(text.find(" * * * "));
    tools.SetCrontab(handEdited);
    TTaskSchedulerControl shown("Docs", kId, store.get());
    // Times that match no trigger form are flagged as foreign and shown as their raw fields.
    EXPECT_TRUE(shown.HasForeignTriggers());
    EXPECT_EQ(shown.TriggersText(), "0 9-17 * * *\n");
    // Adding a trigger here writes the hand-made times back as they were.
    EXPECT_FALSE(shown.AddTrigger(TriggerOf("logon")));
    EXPECT_NE(shown.LastError().find("log-on"), std::string::npos);
    EXPECT_EQ(tools.Crontab(), handEdited);
    // A trigger crontab can express is added after the hand-made times, which are kept.
    ASSERT_TRUE(shown.AddTrigger(TriggerOf("daily 12:00")));
    EXPECT_EQ(shown.TriggersText(), "0 9-17 * * *\nEvery day at 12:00\n");
}

TEST_F(CrontabJobsTest, CommandSurvivesCronAndTheShell) {
    // A program path and an ID with everything cron and the shell would interpret.
    const std::string folder = tools.Folder() + "/odd 'dir' 100%";
    fs::create_directories(folder);
    const std::string program = folder + "/record $HOME";
    // The script writes each argument it receives on its own line, then the home variable, so the
    // file shows exactly what reached the program.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << tools.Folder() << "/args'\necho \"$QUILLBARROW_HOME\" >> '"
                           << tools.Folder() << "/args'\n";
    ::chmod(program.c_str(), 0755);
    // The "%" in the job name is used again at the end, when the job is looked up.
    SystemJob job{"Quillbarrow (50% done, ID X)", {TriggerOf("daily 01:00")}, {}};
    TaskStartCommand command{{program, "/RunTaskById=a'b%c\"d", "/ExitWhenIdle"},
                             {{"QUILLBARROW_HOME", "/home/a/portable 'q'"}}};
    std::string error;
    ASSERT_TRUE(store->Save(job, command, error)) << error;
    const std::string line = LinesOf(tools.Crontab()).back();
    // What cron hands to /bin/sh: the line after the five fields, "\%" made "%".
    std::string shellText = line.substr(std::string("0 1 * * * ").size());
    // After an erase the search goes on from the same position, which now holds the "%" itself, so
    // each escape is undone once.
    for (std::size_t at = shellText.find("\\%"); at != std::string::npos;
         at = shellText.find("\\%", at))
        shellText.erase(at, 1);
    ASSERT_TRUE(RunTool({"/bin/sh", "-c", shellText}).Succeeded()) << shellText;
    // The quote, "%" and double quote in the ID, and the single quotes in the variable's value,
    // must all arrive unchanged.
    EXPECT_EQ(ReadWholeFile(tools.Folder() + "/args"),
              "/RunTaskById=a'b%c\"d\n/ExitWhenIdle\n/home/a/portable 'q'\n");
    // Found again under its name with "%" in it.
    const auto found = store->Find("ID X", error);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Name, "Quillbarrow (50% done, ID X)");
}

// ---- systemd user timers ----

class SystemdTimerJobsTest : public ::testing::Test {
  protected:
    // XDG_CONFIG_HOME is pointed into the fake tools' folder, so unit files land under
    // config/systemd/user/ there.
    void SetUp() override {
        saved_ = std::getenv("XDG_CONFIG_HOME");
        config_ = tools.Folder() + "/config";
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        units_ = config_ + "/systemd/user/";
    }
    // The saved value is put back so that later tests see the environment as it was.
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }

    FakeSchedulerTools tools;
    std::unique_ptr<SystemJobStore> store = MakeSystemdTimerJobs();
    std::string saved_, config_, units_;
};

TEST_F(SystemdTimerJobsTest, UnitsAreWrittenEnabledFoundAndRemoved) {
    fs::create_directories(units_);
    // A foreign timer in the same folder, which must still be byte-for-byte the same after the
    // delete.
    const std::string otherTimer = "[Unit]\nDescription=Photos\n[Timer]\nOnCalendar=daily\n";
    std::ofstream(units_ + "photos.timer") << otherTimer;

    TTaskSchedulerControl control("Nightly", kId, store.get());
    EXPECT_EQ(control.TriggersText(), "Not scheduled.");
    ASSERT_TRUE(control.AddOrEditJob({TriggerOf("daily 02:00"), TriggerOf("logon")}))
        << control.LastError();
    EXPECT_EQ(control.JobName(), "Quillbarrow (Nightly, ID 1234567890ABCDE123456)");
    EXPECT_EQ(control.TriggersText(), "Every day at 02:00\nAt log-on\n");

    const std::string stem = units_ + "quillbarrow-1234567890ABCDE123456";
    const std::string timer = ReadWholeFile(stem + ".timer");
    // Each trigger gives one line in order, the daily time as OnCalendar and log-on as
    // OnStartupSec, and Unit names the matching service.
    EXPECT_EQ(timer,
              "[Unit]\nDescription=Quillbarrow (Nightly, ID 1234567890ABCDE123456)\n\n[Timer]\n"
              "OnCalendar=*-*-* 02:00:00\nOnStartupSec=1min\n"
              "Unit=quillbarrow-1234567890ABCDE123456.service\n\n"
              "[Install]\nWantedBy=timers.target\n");
    const std::string service = ReadWholeFile(stem + ".service");
    EXPECT_NE(service.find("\nType=exec\n"), std::string::npos) << service;
    // The test program's own QUILLBARROW_HOME travels with the job.
    EXPECT_NE(service.find("\nEnvironment=\"QUILLBARROW_HOME=" + CurrentQuillbarrowHome() + "\"\n"),
              std::string::npos)
        << service;
    EXPECT_NE(service.find("\"/RunTaskById=1234567890ABCDE123456\" \"/ExitWhenIdle\"\n"),
              std::string::npos)
        << service;
    // The fake logs each systemctl call's arguments: after writing, the user manager is reloaded
    // and the timer is enabled and started.
    EXPECT_NE(tools.SystemctlCalls().find(
                  "--user --no-pager daemon-reload\n"
                  "--user --no-pager enable --now quillbarrow-1234567890ABCDE123456.timer\n"),
              std::string::npos)
        << tools.SystemctlCalls();
    // Where the real tool exists, it must accept the written calendar line.
    if (ToolOnPath("systemd-analyze")) {
        const ToolResult verify = RunTool({"systemd-analyze", "calendar", "*-*-* 02:00:00"});
        EXPECT_TRUE(verify.Succeeded()) << verify.Errors;
    }

    // Deleting removes both unit files and disables the timer, while the foreign timer stays.
    ASSERT_TRUE(control.DeleteJob()) << control.LastError();
    EXPECT_FALSE(fs::exists(stem + ".timer"));
    EXPECT_FALSE(fs::exists(stem + ".service"));
    EXPECT_NE(tools.SystemctlCalls().find("disable --now quillbarrow-1234567890ABCDE123456.timer"),
              std::string::npos);
    EXPECT_EQ(ReadWholeFile(units_ + "photos.timer"), otherTimer);
}

TEST_F(SystemdTimerJobsTest, JobEditedOutsideIsFoundShownAndKeptUntilEditedHere) {
    fs::create_directories(units_);
    // Renamed and given times and options by hand.
    std::ofstream(units_ + "quillbarrow-1234567890ABCDE123456.timer")
        << "[Unit]\nDescription=My photos, ID 1234567890ABCDE123456\n\n[Timer]\n"
           "OnCalendar=Mon..Fri 09:00\nPersistent=true\n"
           "Unit=quillbarrow-1234567890ABCDE123456.service\n";
    TTaskSchedulerControl control("Nightly", kId, store.get());
    // The name comes from the Description line of the unit file named after the ID, not from the
    // task name passed in.
    EXPECT_EQ(control.JobName(), "My photos, ID 1234567890ABCDE123456");
    EXPECT_TRUE(control.HasForeignTriggers());
    EXPECT_EQ(control.TriggersText(), "OnCalendar=Mon..Fri 09:00\n");

    ASSERT_TRUE(control.AddTrigger(TriggerOf("weekly sat 10:00"))) << control.LastError();
    const std::string timer = ReadWholeFile(units_ + "quillbarrow-1234567890ABCDE123456.timer");
    EXPECT_NE(timer.find("Description=My photos, ID 1234567890ABCDE123456\n"), std::string::npos);
    // The new calendar line goes straight after the existing trigger line, and the hand-written
    // Persistent option is kept.
    EXPECT_NE(timer.find("OnCalendar=Mon..Fri 09:00\nOnCalendar=Sat *-*-* 10:00:00\n"
                         "Persistent=true\n"),
              std::string::npos)
        << timer;

    // No triggers: the job stays, says so, and its timer is no longer armed.
    ASSERT_TRUE(control.AddOrEditJob({})) << control.LastError();
    EXPECT_EQ(control.TriggersText(), "No triggers set.");
    // rfind finds the last "disable --now" call, the one made when the trigger list became empty.
    EXPECT_NE(tools.SystemctlCalls().rfind("disable --now"), std::string::npos);
}

TEST_F(SystemdTimerJobsTest, NameWithSpecifiersAndUnusableIdAreHandled) {
    TTaskSchedulerControl control("100% of $HOME\nnow", kId, store.get());
    ASSERT_TRUE(control.AddTrigger(TriggerOf("daily 03:00"))) << control.LastError();
    const std::string timer = ReadWholeFile(units_ + "quillbarrow-1234567890ABCDE123456.timer");
    // systemd reads "%" in unit files as the start of a specifier, so it is doubled, and the
    // newline in the name becomes a space.
    EXPECT_NE(timer.find("Description=Quillbarrow (100%% of $HOME now, ID "), std::string::npos)
        << timer;
    // Read back and written again, the name stays as it was.
    TTaskSchedulerControl again("other", kId, store.get());
    EXPECT_EQ(again.JobName(), "Quillbarrow (100% of $HOME now, ID 1234567890ABCDE123456)");
    ASSERT_TRUE(again.AddTrigger(TriggerOf("daily 04:00"))) << again.LastError();
    // Reading the name back undoes the doubling, so a second save leaves no "%%%", which double
    // escaping would have made.
    EXPECT_EQ(ReadWholeFile(units_ + "quillbarrow-1234567890ABCDE123456.timer").find("%%%"),
              std::string::npos);

    // An ID containing path separators is refused before any file is written, so nothing appears
    // outside the units folder.
    TTaskSchedulerControl bad("Odd", "../escape", store.get());
    EXPECT_FALSE(bad.AddTrigger(TriggerOf("daily 03:00")));
    EXPECT_NE(bad.LastError().find("cannot name a systemd unit"), std::string::npos);
    EXPECT_FALSE(fs::exists(config_ + "/systemd/escape.timer"));
}

TEST(SystemSchedulerDetectionTest, UserManagerFirstThenCrontabThenNone) {
    {
        // When the fake user manager answers, detection picks systemd user timers.
        FakeSchedulerTools tools(/*userManagerAnswers=*/true);
        auto store = DetectSystemScheduler(nullptr);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Description(), "systemd user timer");
    }
    {
        // When it does not answer, detection falls back to crontab.
        FakeSchedulerTools tools(/*userManagerAnswers=*/false);
        auto store = DetectSystemScheduler(nullptr);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Description(), "crontab");
    }
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    std::string reason;
    EXPECT_FALSE(DetectSystemScheduler(&reason));
    EXPECT_NE(reason.find("crontab"), std::string::npos);
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace qb
