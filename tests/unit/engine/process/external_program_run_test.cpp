// Programs before and after a task, started for real by a run on the manual main loop:
// their log lines, failures, a program that is not waited for, a stop and a suspension
// while the run waits for one, and passwords kept out of the log.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeStorage.h"
#include "RunHarness.h"
#include "TestFiles.h"
#include "engine/process/ExternalProgramRun.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// The state letter of /proc/PID/stat ('T' while stopped); 0 when the process is gone.
char ProcessState(pid_t pid) {
    // The state letter follows the last ')', because the command name in parentheses may itself
    // contain ')' or blanks.
    const std::string stat = test::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // Returns 0 when the file could not be read or holds nothing after the ')'.
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

class ExternalProgramRunTest : public RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        // Uses the real RunExternalProgram in place of the harness default, so it must be set
        // before MakeRunner builds the runner.
        Parts.RunProgram = RunExternalProgram;
        MakeRunner();
    }
    // Kills leftover scripts before the harness tears down its folders.
    void TearDown() override {
        for (pid_t pid : leftovers_) ::kill(pid, SIGKILL);
        RunHarness::TearDown();
    }

    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = Root + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    TTask& ProgramTask(const std::string& before, bool waitBefore, const std::string& after = "",
                       bool waitAfter = true) {
        TTask& task = NewTask("Programs");
        // One source file, so the task's work shows up as exactly one PutFile call.
        WriteFile(Source(task) + "a.txt", "aa");
        // The task's own program settings apply, not the defaults.
        task.RunPrograms.UseDefault = false;
        // The program before is on when a name is given or when no program after is given, so
        // ProgramTask("", false) enables an empty program before.
        task.RunPrograms.Before = !before.empty() || after.empty();
        task.RunPrograms.BeforeProgramName = before;
        task.RunPrograms.BeforeWaitProgram = waitBefore;
        task.RunPrograms.After = !after.empty();
        task.RunPrograms.AfterProgramName = after;
        task.RunPrograms.AfterWaitProgram = waitAfter;
        return task;
    }
    pid_t PidFrom(const std::string& file) {
        EXPECT_TRUE(test::Eventually([&] {
            return test::ReadWholeFile(file).find('\n') != std::string::npos;
        })) << file;
        const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadWholeFile(file).c_str()));
        leftovers_.push_back(pid);
        return pid;
    }
    // The task's lines from the first one about `line` on.
    static std::vector<std::string> LinesFrom(const TTask& task, const std::string& line) {
        auto log = Log(task);
        // Starts at the "Command executed" line. If that line is missing, the expectation fails
        // and the whole log is returned for the message.
        const int at = IndexOf(log, "Command executed (" + line + ")!");
        EXPECT_GE(at, 0) << line;
        return at < 0 ? log : std::vector<std::string>(log.begin() + at, log.end());
    }

    std::vector<pid_t> leftovers_;
};

struct WaitedCase {
    const char* name;
    int exitCode;
    std::vector<std::string> warnings;
};

class WaitedProgramTest : public ExternalProgramRunTest,
                          public ::testing::WithParamInterface<WaitedCase> {};

TEST_P(WaitedProgramTest, ConsoleLinesThenTheEndAndTheExitCode) {
    const WaitedCase& c = GetParam();
    const std::string prog =
        Script("prep.sh", "echo first\necho second\nexit " + std::to_string(c.exitCode) + "\n");
    const std::string line = prog + " --quiet";
    TTask& task = ProgramTask(line, true);
    ASSERT_TRUE(RunToEnd(task));

    // Expected order: the command, the wait, each console line with "Console: ", the done line,
    // and for a nonzero exit the warning.
    std::vector<std::string> expected{
        "Command executed (" + line + ")!", "Waiting for execution finish...",
        "Console: " + prog + ": first", "Console: " + prog + ": second",
        "...external program execution done!"};
    for (const auto& warning : c.warnings) expected.push_back("WARNING: " + warning);
    const auto lines = LinesFrom(task, line);
    // Only the first expected.size() lines are compared, since the task's own lines follow.
    EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                       lines.begin() + std::min(lines.size(), expected.size())),
              expected);
    // A failing program before does not abort the task.
    EXPECT_EQ(Storage->CallsStartingWith("PutFile").size(), 1u);  // the work ran either way
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, WaitedProgramTest,
    ::testing::Values(
        WaitedCase{"Success", 0, {}},
        WaitedCase{"AbnormalExit", 1, {"Command executed, but abnormal exit code returned: 1."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExternalProgramRunTest, EmptyCommandLineFailsToStartAndTheWorkStillRuns) {
    // An empty program before fails to start, an error naming "" with errno 2 is logged, and the
    // task runs to its end anyway.
    TTask& task = ProgramTask("", false);
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_GE(
        IndexOf(Log(task),
                "ERROR: Unable to execute external program \"\". (Description: No such file or "
                "directory; System error code: 2)."),
        0);
    EXPECT_EQ(Storage->CallsStartingWith("PutFile").size(), 1u);
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

TEST_F(ExternalProgramRunTest, ProgramAfterNotWaitedForOutlivesTheRun) {
    const std::string prog =
        Script("after.sh", "echo $$ > \"$1\"\necho ignored\nexec sleep 3600\n");
    const std::string line = prog + " " + Root + "pid";
    TTask& task = ProgramTask("", false, line, false);
    // Only the program after runs here; without this line ProgramTask would leave an empty program
    // before enabled.
    task.RunPrograms.Before = false;
    ASSERT_TRUE(RunToEnd(task));
    // Not waiting means no "Waiting" line and no console lines after the command.
    EXPECT_EQ(LinesFrom(task, line).size(), 3u);  // the command, the totals, "Task finished."
    EXPECT_EQ(Log(task).back(), "Task finished.");
    const pid_t pid = PidFrom(Root + "pid");
    Runner.reset();  // the run and its control are gone; the program is not
    // After the runner is gone, the process still exists and is neither gone (0) nor a zombie
    // ('Z').
    EXPECT_TRUE(ProcessState(pid) != 0 && ProcessState(pid) != 'Z');
}

TEST_F(ExternalProgramRunTest, StopWhileWaitingLeavesTheProgramAndSkipsTheProgramAfter) {
    const std::string prog = Script("wait.sh", "echo $$ > \"$1\"\necho started\nexec sleep 3600\n");
    const std::string after = Script("after.sh", "touch \"$0.ran\"\n");
    TTask& task = ProgramTask(prog + " " + Root + "pid", true, after, true);
    ASSERT_TRUE(Runner->Start(task, true));
    // Stops while the runner is still waiting for the program before.
    Loop.processUntil([&] { return Logged(task, "Console: " + prog + ": started"); });
    Runner->Stop(task);
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });

    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Log(task).back(), "Task ABORTED!");
    // No Open call shows the task's work never began, and the program after never ran.
    EXPECT_TRUE(Storage->CallsStartingWith("Open").empty());
    EXPECT_FALSE(fs::exists(after + ".ran"));
    for (const auto& line : Log(task))
        EXPECT_EQ(line.rfind("ERROR: ", 0), std::string::npos) << line;
    const pid_t pid = PidFrom(Root + "pid");
    EXPECT_NE(ProcessState(pid), 0);
    // The program is left running, neither ended nor stopped ('T').
    EXPECT_NE(ProcessState(pid), 'T');
}

TEST_F(ExternalProgramRunTest, SuspendingTheRunStopsTheWaitedProgramAndItsChildren) {
    // The script loops on shell built-ins only; what it started in the background
    // belongs to its process group and must be stopped with it.
    const std::string pidFile = Root + "pid";
    const std::string prog =
        Script("slow.sh",
               "sleep 3600 &\necho $! > \"$1.child\"\necho $$ > \"$1\"\necho started\n"
               "while [ ! -e \"$1.go\" ]; do :; done\necho finished\n");
    // The script writes its own pid and that of its background sleep, then loops until the ".go"
    // file appears.
    TTask& task = ProgramTask(prog + " " + pidFile, true);
    ASSERT_TRUE(Runner->Start(task, true));
    Loop.processUntil([&] { return Logged(task, "Console: " + prog + ": started"); });
    const pid_t pid = PidFrom(pidFile);
    const pid_t child = PidFrom(pidFile + ".child");

    // Suspending must stop both the script and its background child ('T'), and resuming must
    // continue both.
    Runner->SetSuspended(task, true);
    EXPECT_TRUE(
        test::Eventually([&] { return ProcessState(pid) == 'T' && ProcessState(child) == 'T'; }));
    Runner->SetSuspended(task, false);
    EXPECT_TRUE(
        test::Eventually([&] { return ProcessState(pid) != 'T' && ProcessState(child) != 'T'; }));
    // Creating the ".go" file lets the loop end, so the run can finish normally.
    std::ofstream(pidFile + ".go") << "";
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
    EXPECT_TRUE(Logged(task, "Console: " + prog + ": finished"));
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

TEST_F(ExternalProgramRunTest, TaskPasswordsInACommandLineAreMasked) {
    const std::string prog = Script("pw.sh", "exit 0\n");
    // The same password appears in the command before and in the command after, which does not
    // exist.
    TTask& task =
        ProgramTask(prog + " --password s3cret", true, Root + "missing --key s3cret", true);
    // CryptPassword is set after ProgramTask, but before the run logs anything.
    task.CryptPassword = "s3cret";
    ASSERT_TRUE(RunToEnd(task));
    // It is masked both in the "Command executed" line and in the failed-start error for the
    // program after.
    EXPECT_TRUE(Logged(task, "Command executed (" + prog + " --password ************)!"));
    EXPECT_GE(IndexOf(Log(task),
                      "ERROR: Unable to execute external program \"" + Root +
                          "missing --key ************\". (Description: No such file or directory; "
                          "System error code: 2)."),
              0);
    for (const auto& line : Log(task)) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ExternalProgramRunTest, WithoutARunFolderTheProgramStartsInTheHomeFolder) {
    const std::string prog = Script("where.sh", "pwd\n");
    TTask task;
    // An empty run folder means the program has no working folder of its own.
    fakes::FakeRunServices run(task, "");
    const std::string home = Root + "home";
    fs::create_directory(home);
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    ::setenv("HOME", home.c_str(), 1);
    // The program starts in HOME, which is set to a test folder for this call and restored right
    // after if it was set before.
    const ProgramRunResult result = RunExternalProgram(run, prog, true);
    if (saved) ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(run.LinesOf(llConsole),
              std::vector<std::string>{prog + ": " + fs::canonical(home).string()});
}

}  // namespace
}  // namespace qb
