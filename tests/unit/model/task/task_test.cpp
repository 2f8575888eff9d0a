// A task's identity, defaults, error-flag reset, the settings resolved through the
// UseDefault groups, the alert settings of a run and the folders the monitor watches.

#include "model/task/Task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/settings/Settings.h"
#include "settings_fixture.h"

namespace qb {
namespace {

// Builds 200 tasks and requires each ID to be 21 characters long, drawn only from the fifteen
// symbols in the find_first_not_of set, and all 200 to differ, so a repeat from the generator
// shows up as a set smaller than 200.
TEST(TaskIdentity, ANewTaskHasARandomIdOfTheFifteenCharactersAndItsDefaults) {
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        TTask task;
        ASSERT_EQ(task.ID.size(), 21u);
        EXPECT_EQ(task.ID.find_first_not_of("1234567890ABCDE"), std::string::npos) << task.ID;
        ids.insert(task.ID);
    }
    EXPECT_EQ(ids.size(), 200u);

    // Created must fall between the clock reading just before construction and the one just after,
    // with a kOneMs margin on either side so that clock resolution cannot fail the check.
    const TDateTime before = Now();
    TTask task;
    EXPECT_GE(task.Created, before - kOneMs);
    EXPECT_LE(task.Created, Now() + kOneMs);
    EXPECT_EQ(task.Name, "Untitled");
    EXPECT_EQ(task.DestFTP_Port, 21);
    EXPECT_EQ(task.CompressLevel, 7);
    EXPECT_EQ(task.FlagAutoResetUnit, ertuHours);
    // The index file name is the ID with the .idx suffix, so it follows the ID whenever
    // GenerateTaskId replaces it.
    EXPECT_EQ(task.IndexFileName(), task.ID + ".idx");
    // The alert settings of a new task, and the defaults that differ from a stored one.
    EXPECT_TRUE(task.EventAlerts.Alerts.Of(TRunKind::Scheduled, TAlertEvent::Start).Balloon);
    // A new task shows a balloon when a scheduled run starts but not when a manual one does, and
    // silent runs show one for the File event.
    EXPECT_FALSE(task.EventAlerts.Alerts.Of(TRunKind::Manual, TAlertEvent::Start).Balloon);
    EXPECT_TRUE(task.EventAlerts.Alerts.Of(TRunKind::Silent, TAlertEvent::File).Balloon);
    EXPECT_TRUE(task.DeleteEmptyFolders);
    EXPECT_TRUE(task.RunPrograms.BeforeWaitProgram);
    EXPECT_EQ(task.EmailSettings.Subject, "Automatic Backup Notification");

    // GenerateTaskId replaces the ID in place; comparing with the saved value shows that a fresh
    // ID is drawn.
    const std::string old = task.ID;
    task.GenerateTaskId();
    EXPECT_NE(task.ID, old);
}

// The reset time is ErrorFlagTime plus FlagAutoResetValue units of FlagAutoResetUnit; for example
// 10:00:00 plus 90 minutes gives 11:30:00, so 11:29:00 keeps the flag and 11:30:00 clears it.
TEST(TaskErrorFlag, ClearsWhenTheResetTimeIsReachedWithinAMillisecond) {
    const TDateTime setAt = EncodeDateTime(2024, 3, 7, 10, 0, 0);
    struct Case {
        TErrorResetTimeUnit unit;
        std::int32_t value;
        TDateTime now;
        bool cleared;
    };
    // Each pair of cases straddles the exact reset time, except the third, which lands 0.4 of
    // kOneMs before 11:00:00 and still clears, so a moment less than a millisecond short of the
    // reset time counts as reached.
    const std::vector<Case> cases = {
        {ertuHours, 1, EncodeDateTime(2024, 3, 7, 10, 59, 59), false},
        {ertuHours, 1, EncodeDateTime(2024, 3, 7, 11, 0, 0), true},
        {ertuHours, 1, EncodeDateTime(2024, 3, 7, 10, 59, 59, 999) + 0.6 * kOneMs, true},
        {ertuSeconds, 30, EncodeDateTime(2024, 3, 7, 10, 0, 29), false},
        {ertuSeconds, 30, EncodeDateTime(2024, 3, 7, 10, 0, 30), true},
        {ertuMinutes, 90, EncodeDateTime(2024, 3, 7, 11, 29, 0), false},
        {ertuMinutes, 90, EncodeDateTime(2024, 3, 7, 11, 30, 0), true},
        {ertuDays, 2, EncodeDateTime(2024, 3, 9, 9, 59, 0), false},
        {ertuDays, 2, EncodeDateTime(2024, 3, 9, 10, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatIso8601(c.now));
        TTask task;
        task.ErrorFlag = true;
        task.ErrorFlagTime = setAt;
        task.FlagAutoResetUnit = c.unit;
        task.FlagAutoResetValue = c.value;
        // The return value tells whether the flag was cleared; when it was, ErrorFlagTime goes
        // back to 0.0, otherwise both fields keep the values set above.
        EXPECT_EQ(task.ResetErrorFlagIfExpired(c.now), c.cleared);
        EXPECT_EQ(task.ErrorFlag, !c.cleared);
        EXPECT_EQ(task.ErrorFlagTime, c.cleared ? 0.0 : setAt);
    }

    // With FlagAutoReset off, nothing clears the flag, even at a moment long after setAt.
    TTask manual;
    manual.ErrorFlag = true;
    manual.ErrorFlagTime = setAt;
    manual.FlagAutoReset = false;
    EXPECT_FALSE(manual.ResetErrorFlagIfExpired(setAt + 100));
    EXPECT_TRUE(manual.ErrorFlag);
}

// SettingsFixture supplies UpdateOptions, which edits the options whose TaskDefaults the task's
// getters read in these tests.
class TaskDefaultsTest : public SettingsFixture {};

TEST_F(TaskDefaultsTest, EachGroupReadsTheTaskDefaultsOnlyWhileItsUseDefaultIsSet) {
    UpdateOptions([](TOptions& o) {
        TTaskDefaults& d = o.TaskDefaults;
        d.RunBefore = true;
        d.RunBeforeProgramName = "default-before";
        d.RunAfterWaitProgram = false;
        d.DialEntry = "default-dial";
        d.HardwareSkipList = "Docked";
        d.BandwidthUse = true;
        d.BandwidthValue = 77;
        d.BandwidthMeasure = "KBits";
        d.Password = "default-secret";
        d.PasswordReminder = "default-hint";
        d.LogEnabled = false;
        d.LogFileName = "default.log";
        d.LogMaxSize = 512;
        d.LogIncludeFtp = false;
        d.EmailSmtpServer = "mail.default";
        d.EmailSmtpServerPort = 587;
        d.EmailFrom = "default@example.org";
        d.EmailSubject = "Backup Notification";
    });
    // The task's own values differ from every default set above, so each getter's result shows
    // which source it read.
    TTask task;
    task.RunPrograms.BeforeProgramName = "own-before";
    task.Dial.DialEntry = "own-dial";
    task.HardwareProfile.SkipList = "Undocked";
    task.Bandwidth.Value = 5;
    task.Protection.Password = "own-secret";
    task.Log.FileName = "own.log";
    task.EmailSettings.SmtpServer = "mail.own";
    task.EmailSettings.SmtpServerPort = 2525;
    task.EmailSettings.From = "own@example.org";

    // Each case pairs a group's UseDefault flag with a getter and the value expected from either
    // source; flags and numbers are turned into text so that one comparison serves all cases.
    struct Case {
        const char* name;
        bool* useDefault;
        std::function<std::string()> effective;
        std::string own, fromDefaults;
    };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    // Cases with no own value set above expect the task's constructor values, such as Before 0,
    // AfterWaitProgram 1, LogMaxSize 0 and the new-task Subject; MeasureKind expects 0 for the
    // default text KBits and 1 from the task's own setting. The lambdas and flag pointers refer to
    // task, which stays in place for the whole loop.
    const std::vector<Case> cases = {
        {"Before", &task.RunPrograms.UseDefault, [&] { return flag(task.Before()); }, "0", "1"},
        {"BeforeProgramName", &task.RunPrograms.UseDefault,
         [&] { return task.BeforeProgramName(); }, "own-before", "default-before"},
        {"AfterWaitProgram", &task.RunPrograms.UseDefault,
         [&] { return flag(task.AfterWaitProgram()); }, "1", "0"},
        {"DialEntry", &task.Dial.UseDefault, [&] { return task.DialEntry(); }, "own-dial",
         "default-dial"},
        {"SkipList", &task.HardwareProfile.UseDefault, [&] { return task.SkipList(); }, "Undocked",
         "Docked"},
        {"Bandwidth Use", &task.Bandwidth.UseDefault, [&] { return flag(task.BandwidthUse()); },
         "0", "1"},
        {"Bandwidth Value", &task.Bandwidth.UseDefault,
         [&] { return std::to_string(task.BandwidthValue()); }, "5", "77"},
        {"MeasureKind", &task.Bandwidth.UseDefault,
         [&] { return std::to_string(task.BandwidthMeasureKind()); }, "1", "0"},
        {"Password", &task.Protection.UseDefault, [&] { return task.Password(); }, "own-secret",
         "default-secret"},
        {"Reminder", &task.Protection.UseDefault, [&] { return task.Reminder(); }, "",
         "default-hint"},
        {"Log Enabled", &task.Log.UseDefault, [&] { return flag(task.LogEnabled()); }, "1", "0"},
        {"Log FileName", &task.Log.UseDefault, [&] { return task.LogFileName(); }, "own.log",
         "default.log"},
        {"Log MaxSize", &task.Log.UseDefault, [&] { return std::to_string(task.LogMaxSize()); },
         "0", "512"},
        {"IncludeFtp", &task.Log.UseDefault, [&] { return flag(task.LogIncludeFtp()); }, "1", "0"},
        {"SmtpServer", &task.EmailSettings.UseDefault, [&] { return task.SmtpServer(); },
         "mail.own", "mail.default"},
        {"SmtpServerPort", &task.EmailSettings.UseDefault,
         [&] { return std::to_string(task.SmtpServerPort()); }, "2525", "587"},
        {"From", &task.EmailSettings.UseDefault, [&] { return task.From(); }, "own@example.org",
         "default@example.org"},
        {"Subject", &task.EmailSettings.UseDefault, [&] { return task.Subject(); },
         "Automatic Backup Notification", "Backup Notification"},
    };
    // Several cases share one group's flag; each case sets the flag itself before every read, so
    // the order of cases does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *c.useDefault = true;
        EXPECT_EQ(c.effective(), c.fromDefaults);
        *c.useDefault = false;
        EXPECT_EQ(c.effective(), c.own);
        *c.useDefault = true;  // the own value waits unchanged
        EXPECT_EQ(c.effective(), c.fromDefaults);
    }

    // Only the exact text "KBits" selects kilobits.
    UpdateOptions([](TOptions& o) { o.TaskDefaults.BandwidthMeasure = "kbits"; });
    // Bandwidth.UseDefault is still true from the loop, so the measure is read from the defaults,
    // and the lowercase text resolves to megabits.
    EXPECT_EQ(task.BandwidthMeasureKind(), bmkMBits);
}

TEST_F(TaskDefaultsTest, TheAlertSettingsOfARunFollowTheRunKindAndTheDefaults) {
    // Only the scheduled Start record and the manual Error record of the defaults change; every
    // other default record keeps its initial values.
    UpdateOptions([](TOptions& o) {
        TEventAlert& start = o.TaskDefaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Start);
        start.Balloon = false;
        start.Dialog = true;
        o.TaskDefaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).Sound = true;
        o.TaskDefaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).SoundFile = "x.wav";
    });
    TTask task;
    // The task's own manual File record is filled with mail settings that resolution must drop,
    // while its Dialog must survive.
    TEventAlert& ownFile = task.EventAlerts.Alerts.Of(TRunKind::Manual, TAlertEvent::File);
    ownFile.EmailUse = true;  // no File mail, whatever the record holds
    ownFile.Email = "nobody@example.org";
    ownFile.Dialog = true;
    task.EventAlerts.Alerts.Of(TRunKind::Manual, TAlertEvent::Finish).Email = "ann@example.org";

    // Scheduled run, defaults in use: the defaults' own Balloon, not their Dialog.
    EXPECT_FALSE(task.ResolveAlertSettings(TAlertEvent::Start).Balloon);
    EXPECT_TRUE(task.ResolveAlertSettings(TAlertEvent::Start).Dialog);

    // ManualRun makes the current kind Manual, so the Error record comes from the manual row of
    // the defaults and carries its sound file.
    task.ManualRun = true;
    EXPECT_EQ(task.CurrentRunKind(), TRunKind::Manual);
    EXPECT_EQ(task.ResolveAlertSettings(TAlertEvent::Error).SoundFile, "x.wav");

    // From here the task's own records are read instead of the defaults: File keeps its Dialog but
    // loses EmailUse and Email, and Finish keeps its own recipient.
    task.EventAlerts.UseDefault = false;
    const TEventAlert file = task.ResolveAlertSettings(TAlertEvent::File);
    EXPECT_TRUE(file.Dialog);
    EXPECT_FALSE(file.EmailUse);
    EXPECT_EQ(file.Email, "");
    EXPECT_EQ(task.ResolveAlertSettings(TAlertEvent::Finish).Email, "ann@example.org");
    // The test never sets EmailSendLog, yet the resolved record has it true for Finish and false
    // for Error.
    EXPECT_TRUE(task.ResolveAlertSettings(TAlertEvent::Finish).EmailSendLog);
    EXPECT_FALSE(task.ResolveAlertSettings(TAlertEvent::Error).EmailSendLog);

    // Silent mode takes precedence over ManualRun in CurrentRunKind; silent mode is switched off
    // again so that later tests do not run in it.
    SetSilentMode(true);
    EXPECT_EQ(task.CurrentRunKind(), TRunKind::Silent);
    EXPECT_TRUE(task.ResolveAlertSettings(TAlertEvent::File).Balloon);
    SetSilentMode(false);
}

// Records what the task asks of its folder monitor.
class RecordingWatcher : public TaskFolderWatcher {
  public:
    // Keeps a reference to the caller's log, which must outlive the task that owns this watcher.
    explicit RecordingWatcher(std::vector<std::string>& log) : log_(log) {}
    void StopWatches() override { log_.push_back("stop"); }
    // Each watch is logged as the folder path, with " +sub" appended when subfolders are watched
    // too.
    void AddWatch(const std::string& folder, bool subfolders) override {
        log_.push_back(folder + (subfolders ? " +sub" : ""));
    }

  private:
    std::vector<std::string>& log_;
};

TEST(TaskFoldersMonitor, WatchesTheExistingSourcesAndTheDestinationOfASynchronisation) {
    namespace fs = std::filesystem;
    // The folders lie under the directory named by QUILLBARROW_HOME, which the test run must set;
    // only a and dest are created, so the missing source does not exist on disk.
    const fs::path dir = fs::path(std::getenv("QUILLBARROW_HOME")) / "monitor";
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "dest");

    std::vector<std::string> log;
    TTask task;
    task.SetFolderWatcher(std::make_unique<RecordingWatcher>(log));
    task.SourceFolders.resize(2);
    task.SourceFolders[0].Folder = (dir / "a").string();
    task.SourceFolders[0].IncludeSubfolders = false;
    task.SourceFolders[1].Folder = (dir / "missing").string();
    task.DestLocal = (dir / "dest").string();

    // Each restart first stops all watches, even when the monitor is not in use.
    task.RestartFoldersMonitor();
    EXPECT_EQ(log, std::vector<std::string>{"stop"});  // not in use

    log.clear();
    task.FoldersMonitor.Use = true;
    // Only the existing source is watched, its path given a trailing separator and no subfolder
    // flag; the missing source and the destination of a backup are left out.
    task.RestartFoldersMonitor();
    EXPECT_EQ(log, (std::vector<std::string>{"stop", (dir / "a/").string()}));

    log.clear();
    // A synchronisation also watches the local destination after the sources, here with
    // subfolders.
    task.TaskAction = taSynchronize;
    task.SourceFolders[0].IncludeSubfolders = true;
    task.RestartFoldersMonitor();
    EXPECT_EQ(log, (std::vector<std::string>{"stop", (dir / "a/").string() + " +sub",
                                             (dir / "dest/").string() + " +sub"}));
}

}  // namespace
}  // namespace qb
