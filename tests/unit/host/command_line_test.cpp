// The program's command line over a collection whose run control only records what it
// is asked to do, so each case shows exactly which tasks a line starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ProgramCommandLine.h"
#include "model/collection/TaskCollection.h"
#include "model/collection/TaskRunControl.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {
namespace {

using Events = std::vector<std::string>;

// Records each task start, marked manual or not, and each start at system start-up, in the same
// event list as the host's actions, so their interleaving is visible.
class RecordingRunControl final : public TaskRunControl {
  public:
    explicit RecordingRunControl(Events& events) : events_(events) {}
    bool Start(TTask& task, bool manual) override {
        events_.push_back(std::string(manual ? "manual " : "start ") + task.Name);
        // Reporting every start as accepted lets a line start the same task twice.
        return true;
    }
    void Stop(TTask&) override {}
    void SetSuspended(TTask&, bool) override {}
    void FollowGlobalSuspend(TTask&) override {}
    void StartAtSystemStartup(TTask& task) override { events_.push_back("logon " + task.Name); }
    // Program start-up rules are counted rather than recorded, so event lists show only what the
    // line itself asked for.
    void StartAtProgramStartup(TTask&) override { ++programStartups; }
    void StartAtSystemShutdown(TTask&) override {}
    void OnMediaArrival(TTask&, const std::string&, const std::string&,
                        const std::string&) override {}
    void CheckScheduleItem(const TTaskScheduleItem&, TTask&) override {}
    int programStartups = 0;

  private:
    Events& events_;
};

// Each host action becomes one event, written to the same list as the task starts.
class RecordingHost final : public CommandLineHost {
  public:
    explicit RecordingHost(Events& events) : events_(events) {}
    void ShowMainWindow() override { events_.push_back("show"); }
    void CloseMainWindow() override { events_.push_back("close"); }
    void ExitNow() override { events_.push_back("exitnow"); }
    void ShowAboutBox() override { events_.push_back("about"); }
    void ShowHelp() override { events_.push_back("help"); }
    void ShowTrayIcon(bool visible) override {
        events_.push_back(visible ? "tray on" : "tray off");
    }
    void SetExitWhenIdle() override { events_.push_back("exitwhenidle"); }
    void SetStartedAtSystemStartup() override { events_.push_back("systemstartup"); }
    void SetGlobalSuspend(bool on) override {
        events_.push_back(on ? "suspend on" : "suspend off");
    }
    void ReapplyGlobalSuspend() override { events_.push_back("suspend again"); }
    void ShowMessage(const std::string& text) override { events_.push_back("message " + text); }

  private:
    Events& events_;
};

class CommandLineTest : public ::testing::Test {
  protected:
    // Two tasks share the group Nightly, two have none, and the names "My Task" and "My" check
    // that names are matched whole.
    void SetUp() override {
        Add("My Task", "T1", "");
        Add("My", "T2", "Nightly");
        Add("Other", "T3", "Nightly");
        Add("Loose", "T4", "");
        // The run control is installed globally, and silent mode is a global too, so both are
        // reset here and again in TearDown; otherwise a later test would keep a pointer to this
        // fixture's control_.
        InstallTaskRunControl(&control_);
        SetSilentMode(false);
    }
    void TearDown() override {
        InstallTaskRunControl(nullptr);
        SetSilentMode(false);
    }
    void Add(const std::string& name, const std::string& id, const std::string& group) {
        auto task = std::make_unique<TTask>();
        task->Name = name;
        task->ID = id;
        task->BelongToGroup = group;
        data_.Tasks.push_back(std::move(task));
    }
    // Returns only the events of this one line.
    Events Process(const std::vector<std::string>& args) {
        events_.clear();
        ProcessCommandLine(&data_, host_, args);
        return events_;
    }

    Events events_;
    TMainData data_;
    // Both recorders bind to events_, which is declared above them and so is constructed first.
    RecordingRunControl control_{events_};
    RecordingHost host_{events_};
};

TEST_F(CommandLineTest, SwitchesActInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Events expected;
    };
    const std::vector<Case> cases = {
        {"no argument shows the window", {}, {"show"}},
        {"task by name, exact", {"/RUNTASK=My Task"}, {"start My Task"}},
        {"task name in letter case of its own", {"/RUNTASK=my task"}, {}},
        {"quoted value loses one level", {"/runtask=\"My Task\""}, {"start My Task"}},
        {"task by ID", {"/RunTaskById=T3"}, {"start Other"}},
        {"unknown ID", {"/RUNTASKBYID=T9"}, {}},
        {"group", {"/RUNGROUP=Nightly"}, {"start My", "start Other"}},
        {"all tasks pseudo-group",
         {"/RUNGROUP=" + TMainData::AllTasksName()},
         {"start My Task", "start My", "start Other", "start Loose"}},
        {"run all: tasks of no group", {"/RUNALL"}, {"start My Task", "start Loose"}},
        {"flags keep their order",
         {"/ExitWhenIdle", "/RUNTASKBYID=T1", "/EXIT", "/EXITNOW", "/SHOWABOUTBOX", "/?", "/help"},
         {"exitwhenidle", "start My Task", "close", "exitnow", "about", "help", "help"}},
        {"system start-up sets the flag then runs the log-on rules",
         {"/SYSTEMSTARTUP"},
         {"systemstartup", "logon My Task", "logon My", "logon Other", "logon Loose"}},
        {"suspend in any case",
         {"/suspend=On", "/SUSPEND=off", "/Suspend=maybe"},
         {"suspend on", "suspend off", "suspend again"}},
        {"a switch that needs a value is ignored without one",
         {"/SUSPEND", "/RUNTASK", "/ICON"},
         {}},
        {"unknown switches are ignored", {"/FOO", "/FOO=1", "bare", "/EXIT=1", ""}, {}},
        {"value split at the first =", {"/RUNTASK=a=b"}, {}},
    };
    // Each case runs on the same collection; the name shows in the message of a case that fails.
    for (const Case& c : cases) EXPECT_EQ(Process(c.args), c.expected) << c.name;
}

TEST_F(CommandLineTest, EveryLineRunsTheProgramStartupRulesFirst) {
    Process({});
    Process({"/FOO"});
    // Each line applies the program start-up rules to all four tasks, so two lines give 8.
    EXPECT_EQ(control_.programStartups, 8);  // four idle tasks, twice

    events_.clear();
    // Without a collection, nothing is started and no start-up rule runs.
    ProcessCommandLine(nullptr, host_, std::vector<std::string>{"/RUNALL"});
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(control_.programStartups, 8);
}

TEST_F(CommandLineTest, TextIsSplitByTheTokenizer) {
    events_.clear();
    // The first word is the program's path and is skipped; the quoted task name stays one
    // argument, and /RUNALL then starts My Task a second time.
    ProcessCommandLine(&data_, host_,
                       std::string("/usr/bin/quillbarrow /RUNTASK=\"My Task\" /RUNALL"));
    EXPECT_EQ(events_, (Events{"start My Task", "start My Task", "start Loose"}));
    events_.clear();
    // The path alone counts as a line with no arguments, which shows the window.
    ProcessCommandLine(&data_, host_, std::string("/usr/bin/quillbarrow"));
    EXPECT_EQ(events_, Events{"show"});
}

TEST_F(CommandLineTest, SilentModeFollowsOnAndOff) {
    Process({"/SILENT=on"});
    EXPECT_TRUE(SilentMode());
    Process({"/SILENT=whatever"});
    // An unrecognised value leaves silent mode on here; OFF in any letter case turns it off.
    EXPECT_TRUE(SilentMode());
    Process({"/Silent=OFF"});
    EXPECT_FALSE(SilentMode());
}

TEST_F(CommandLineTest, TrayIconChoiceIsStored) {
    // OFF hides the icon and stores the choice, both in the options in memory and in the saved
    // settings.
    EXPECT_EQ(Process({"/ICON=OFF"}), Events{"tray off"});
    EXPECT_TRUE(Options()->Startup.StartupHideTrayIcon);
    EXPECT_TRUE(ReadOptionBool(kStartupKey, "StartupHideTrayIcon", false));
    EXPECT_EQ(Process({"/ICON=sideways"}), Events{"tray off"});  // re-applies the stored one
    // ON shows the icon and clears the stored choice.
    EXPECT_EQ(Process({"/icon=on"}), Events{"tray on"});
    EXPECT_FALSE(ReadOptionBool(kStartupKey, "StartupHideTrayIcon", true));
}

TEST(CommandLineUsageTest, NamesEverySwitch) {
    const std::string usage = CommandLineUsage();
    // "/EXIT " carries its space so that /EXITNOW or /EXITWHENIDLE cannot match for it.
    for (const char* name : {"/RUNTASKBYID=", "/RUNTASK=", "/RUNGROUP=", "/RUNALL", "/EXITWHENIDLE",
                             "/EXIT ", "/EXITNOW", "/SILENT=", "/SUSPEND=", "/SYSTEMSTARTUP",
                             "/ICON=", "/SHOWABOUTBOX", "/HELP", "/?"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace qb
