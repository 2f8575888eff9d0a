// Starting outside programs for a run with real shell scripts: console lines, exit
// codes, failed starts, the working folder and environment, what the child inherits,
// a stop while waiting, and programs that are not waited for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeStorage.h"
#include "TestFiles.h"
#include "common/Text.h"
#include "engine/process/ExternalCompressor.h"
#include "engine/process/ExternalEncryptor.h"
#include "engine/process/ExternalLauncher.h"
#include "engine/storage/Storage.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// The run as the launcher sees it, with a hook on every line.
class HookedRun : public fakes::FakeRunServices {
  public:
    using FakeRunServices::FakeRunServices;
    // Called after each logged line with the run itself, so a hook can act on it, for example by
    // calling Terminate when a console line arrives.
    std::function<void(HookedRun&, TLogLevel, const std::string&)> OnLine;
    void LogEvent(TLogLevel level, const std::string& text) override {
        // The line is recorded in the fake's list first, so LinesOf already sees it when the hook
        // runs.
        FakeRunServices::LogEvent(level, text);
        if (OnLine) OnLine(*this, level, text);
    }
};

// Makes the protected RunCommandLine public and inherits the constructors, so tests can call it
// directly.
class Launcher : public TCustomExternalLauncher {
  public:
    using TCustomExternalLauncher::RunCommandLine;
    using TCustomExternalLauncher::TCustomExternalLauncher;
};

bool Alive(pid_t pid) {
    // Signal 0 only checks that the process exists. A zombie still answers, so this turns false
    // only once the child has been reaped.
    return pid > 0 && ::kill(pid, 0) == 0;
}

class ExternalLauncherTest : public ::testing::Test {
  protected:
    // Each test gets a folder with a "tmp/" subfolder. That subfolder is the run's temp folder,
    // where the compressor writes filelist.lst.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-launch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        fs::create_directory(root_ + "tmp");
        run_ = std::make_unique<HookedRun>(task_, root_ + "tmp/");
    }
    void TearDown() override {
        // Kills every script pid recorded by PidFrom. It then restores the predefined compressor
        // and encryptor lists, which tests change globally through the Update functions.
        for (pid_t pid : leftovers_) ::kill(pid, SIGKILL);
        SetExternalCompressors(TExternalCompressors::Predefined());
        SetExternalEncryptors(TExternalEncryptors::Predefined());
        fs::remove_all(root_);
    }

    // An executable shell script below the test folder.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = root_ + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\n" << body;
        // Owner read, write and execute, so the script can be started directly through its
        // "#!/bin/sh" line.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // The pid a script wrote into `file` (waiting for it), remembered for clean-up.
    pid_t PidFrom(const std::string& file) {
        // Waits for the newline that echo writes after the pid, so atoi never reads a half-written
        // number. The pid is kept for the SIGKILL in TearDown.
        EXPECT_TRUE(test::Eventually([&] {
            return test::ReadWholeFile(file).find('\n') != std::string::npos;
        })) << file;
        const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadWholeFile(file).c_str()));
        leftovers_.push_back(pid);
        return pid;
    }

    std::string root_;
    TTask task_;
    std::unique_ptr<HookedRun> run_;
    std::vector<pid_t> leftovers_;
};

TEST_F(ExternalLauncherTest, ConsoleLinesAreLoggedWithTheProgram) {
    const std::string prog =
        Script("talk.sh", "printf 'one\\r\\ntwo\\n\\n'\necho hidden >&2\nprintf 'three'\n");
    Launcher launcher(*run_);
    const LaunchResult result = launcher.LaunchProgram(root_, CommandText(prog), true);
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(result.ExitCode, 0u);
    // Traced: the "\r" is stripped, the empty line is dropped and the unterminated last line is
    // still logged. The stderr line is not among the console lines. Each line is prefixed with the
    // program path and ": ".
    EXPECT_EQ(run_->LinesOf(llConsole),
              (std::vector<std::string>{prog + ": one", prog + ": two", prog + ": three"}));
}

struct ExitCase {
    int exitCode;
    std::int32_t maxSuccess;
    bool success;
};

TEST_F(ExternalLauncherTest, ExitCodesUpToTheHighestSuccessfulOneSucceed) {
    const std::string prog = Script("exit.sh", "exit $1\n");
    // Success requires an exit code from 0 up to MaxSuccessExitCode, so a maximum of -1 fails even
    // exit 0. ExitCode always reports the raw code.
    for (const auto& c : std::vector<ExitCase>{{0, 0, true},
                                               {1, 0, false},
                                               {1, 1, true},
                                               {2, 1, false},
                                               {0, -1, false},
                                               {255, 255, true}}) {
        Launcher launcher(*run_);
        launcher.MaxSuccessExitCode = c.maxSuccess;
        const LaunchResult result = launcher.LaunchProgram(
            root_, CommandText(prog + " " + std::to_string(c.exitCode)), true);
        EXPECT_EQ(result.Success, c.success) << c.exitCode << " max " << c.maxSuccess;
        EXPECT_EQ(result.ExitCode, std::uint32_t(c.exitCode));
    }
    Launcher launcher(*run_);
    // The script kills itself, so its end comes from a signal rather than an exit call.
    const LaunchResult killed =
        launcher.LaunchProgram(root_, CommandText(Script("die.sh", "kill -9 $$\n")), true);
    EXPECT_FALSE(killed.Success);
    // A signal end is reported as 128 plus the signal number (137 for SIGKILL) and counts as
    // failure.
    EXPECT_EQ(killed.ExitCode, 128u + SIGKILL);
}

TEST_F(ExternalLauncherTest, FailedStartsGiveTheSystemErrorCode) {
    std::ofstream(root_ + "plain.txt") << "not a program";
    struct Case {
        std::string line;
        int error;
    };
    // A missing path, an unknown name searched for and an empty line all give ENOENT, while an
    // existing file without execute permission gives EACCES.
    for (const auto& c : std::vector<Case>{{root_ + "missing.sh", ENOENT},
                                           {"qb-no-such-program-anywhere --x", ENOENT},
                                           {root_ + "plain.txt", EACCES},
                                           {"", ENOENT}}) {
        Launcher launcher(*run_);
        for (bool capture : {true, false}) {
            // Both the capturing and the non-capturing start report a failed start the same way:
            // no success, exit code 0 and the errno value.
            const LaunchResult result = launcher.LaunchProgram(root_, CommandText(c.line), capture);
            EXPECT_FALSE(result.Success) << c.line;
            EXPECT_EQ(result.ExitCode, 0u) << c.line;
            EXPECT_EQ(result.SystemErrorCode, c.error) << c.line;
        }
    }
    Launcher launcher(*run_);
    // A working folder that does not exist also fails with ENOENT.
    EXPECT_EQ(
        launcher.LaunchProgram(root_ + "no-folder/", CommandText("true"), true).SystemErrorCode,
        ENOENT);
}

TEST_F(ExternalLauncherTest, ChildGetsItsFolderAnEmptyInputAndNoneOfOurDescriptors) {
    const int ours = ::open(root_.c_str(), O_RDONLY);  // deliberately without close-on-exec
    // 3 or higher means a descriptor beyond stdin, stdout and stderr, which the child must not
    // inherit.
    ASSERT_GE(ours, 3);
    ::setenv(kPasswordEnvironmentVariable, "inherited", 1);
    // The script reports its working folder, whether stdin yields a line, whether our descriptor
    // is open in it, and the password variable that was set in our own environment.
    const std::string prog = Script("env.sh",
                                    "pwd\n"
                                    "if read line; then echo input; else echo no-input; fi\n"
                                    "test -e /proc/$$/fd/" +
                                        std::to_string(ours) +
                                        " && echo leaked\n"
                                        "echo \"password:${" +
                                        kPasswordEnvironmentVariable + "-unset}\"\n");
    Launcher launcher(*run_);
    EXPECT_TRUE(launcher.LaunchProgram(root_ + "tmp/", CommandText(prog), true).Success);
    ::unsetenv(kPasswordEnvironmentVariable);
    ::close(ours);
    // pwd prints the canonical folder, since the temp path may pass through a symlink. read fails
    // on the empty input. The variable shows as unset in the child although the parent had it set.
    EXPECT_EQ(run_->LinesOf(llConsole),
              (std::vector<std::string>{prog + ": " + fs::canonical(root_ + "tmp").string(),
                                        prog + ": no-input", prog + ": password:unset"}));
}

TEST_F(ExternalLauncherTest, StopWhileWaitingReturnsAndLeavesTheProgramRunning) {
    // exec keeps the shell's pid, so the pid written by "$$" is the pid of the sleeping process.
    const std::string prog = Script("long.sh", "echo $$ > \"$1\"\necho started\nexec sleep 3600\n");
    // Stops the run as soon as the "started" console line is logged, while LaunchProgram is still
    // waiting.
    run_->OnLine = [](HookedRun& run, TLogLevel level, const std::string& text) {
        if (level == llConsole && text.find("started") != std::string::npos) run.Terminate();
    };
    Launcher launcher(*run_);
    const LaunchResult result =
        launcher.LaunchProgram(root_, CommandText(prog + " " + root_ + "pid"), true);
    // A stop returns Stopped with exit code 0 and no success, and the program is not killed: its
    // pid is still alive.
    EXPECT_FALSE(result.Success);
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_TRUE(Alive(PidFrom(root_ + "pid")));
}

TEST_F(ExternalLauncherTest, ProgramNotWaitedForRunsOnByItself) {
    const std::string prog = Script("bg.sh", "echo $$ > \"$1\"\necho ignored\nexec sleep 3600\n");
    Launcher launcher(*run_);
    // Without capture the call returns success at once, and none of the script's output is logged
    // as console lines.
    const LaunchResult result =
        launcher.LaunchProgram(root_, CommandText(prog + " " + root_ + "pid"), false);
    EXPECT_TRUE(result.Success);
    const pid_t pid = PidFrom(root_ + "pid");
    EXPECT_TRUE(Alive(pid));
    EXPECT_TRUE(run_->LinesOf(llConsole).empty());
    // Its end is reaped in the background: no zombie stays behind.
    ::kill(pid, SIGTERM);
    // The pid counts as gone only after its end is reaped, since a zombie still answers kill with
    // signal 0.
    EXPECT_TRUE(test::Eventually([&] { return !Alive(pid); }));
}

TEST_F(ExternalLauncherTest, PasswordReachesTheEnvironmentButNeverTheLog) {
    const std::string prog =
        Script("pw.sh", "echo \"env:$" + std::string(kPasswordEnvironmentVariable) + "\"\n");
    Launcher launcher(*run_);
    CommandText command(prog + " ");
    // Append with true marks the value as secret for masking. The same value is handed to
    // RunCommandLine, which passes it to the child through the environment.
    command.Append("top secret", true);
    EXPECT_TRUE(launcher.RunCommandLine(command, "top secret").Success);
    // The logged command shows the secret as twelve asterisks, while the child prints the real
    // value.
    EXPECT_EQ(run_->LinesOf(llInformation),
              std::vector<std::string>{"Command executed (" + prog + " ************)!"});
    EXPECT_EQ(run_->LinesOf(llConsole), std::vector<std::string>{prog + ": env:top secret"});

    run_->Lines.clear();
    // With an empty password the variable expands to nothing in the child.
    EXPECT_TRUE(launcher.RunCommandLine(CommandText(prog), "").Success);
    EXPECT_EQ(run_->LinesOf(llConsole), std::vector<std::string>{prog + ": env:"});
    // Every occurrence of each secret is masked, and an empty entry in the list masks nothing.
    EXPECT_EQ(MaskSecrets("a pw b pw", {"pw", ""}), "a ************ b ************");
}

// ---- The compressor and the encryptor around the launcher ----

TEST_F(ExternalLauncherTest, EncryptorReportsAbnormalExitAsWarningAndFailedStartAsError) {
    // The script writes to one of its path arguments and exits with the code given as its first
    // argument.
    const std::string prog = Script("enc.sh", "echo \"$3\" > \"$2\"\nexit $1\n");
    UpdateExternalEncryptors([&](TExternalEncryptors& list) {
        // Four definitions: exit 0, exit 1 with no accepted code, exit 1 accepted through "%%E1",
        // and a program that does not exist.
        list.AddDefinition("Exit0")->Set(&TExternalEncryptorCommands::Crypt,
                                         prog + " 0 %%S %%D %%P");
        list.AddDefinition("Exit1")->Set(&TExternalEncryptorCommands::Crypt,
                                         prog + " 1 %%S %%D %%P");
        list.AddDefinition("Exit1Ok")->Set(&TExternalEncryptorCommands::Crypt,
                                           prog + " 1 %%E1 %%S %%D %%P");
        list.AddDefinition("Missing")->Set(&TExternalEncryptorCommands::Crypt,
                                           root_ + "none %%S %%D");
    });
    // This value fills "%%P", and the check at the end of the loop makes sure it appears in no
    // logged line.
    task_.CryptPassword = "pw1";
    struct Case {
        std::string type;
        bool success;
        std::string warning, error;
    };
    // Exit 1 without "%%E" is a warning, not an error. A failed start is an error with the system
    // message and errno 2.
    for (const auto& c : std::vector<Case>{
             {"Exit0", true, "", ""},
             {"Exit1", false, "Command executed, but abnormal exit code returned: 1.", ""},
             {"Exit1Ok", true, "", ""},
             {"Missing", false, "",
              "Encryption error! (Description: No such file or directory; System error code: "
              "2)."}}) {
        run_->Lines.clear();
        task_.CryptType = c.type;
        TExternalEncryptor encryptor(task_, *run_);
        EXPECT_EQ(encryptor.EncryptFile(root_ + "in", root_ + "tmp/out"), c.success) << c.type;
        EXPECT_EQ(run_->LinesOf(llWarning), c.warning.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.warning})
            << c.type;
        EXPECT_EQ(run_->LinesOf(llError),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.type;
        for (const auto& line : run_->Lines)
            EXPECT_EQ(line.Text.find("pw1"), std::string::npos) << line.Text;
    }
}

TEST_F(ExternalLauncherTest, CompressorRunsOnceWithTheListAndDeletesIt) {
    // The "archiver" copies its list into the archive, so the test sees what it got.
    const std::string prog = Script("arc.sh", "cp \"$2\" \"$1\"\necho \"level $3\"\n");
    UpdateExternalCompressors([&](TExternalCompressors& list) {
        auto* d = list.AddDefinition("Lister");
        d->Set(&TExternalCompressorCommands::AddFilesAndFolders, prog + " %%A %%LN {%%S}");
        // At level 9 the LevelMax text " -9 " fills "{%%S}" and reaches the script as "-9", which
        // is its third argument.
        d->Set(&TExternalCompressorCommands::LevelMax, " -9 ");
    });
    task_.CompressType = "Lister";
    task_.CompressLevel = 9;
    TExternalCompressor compressor(task_, *run_);
    TFilesList files;
    files.FileAdd("/src/a.txt");
    files.FileAdd("/src/sub/");
    const std::string archive = root_ + "tmp/all.arc";
    ASSERT_TRUE(compressor.CompressFiles(files, archive));
    // With N the folder "/src/sub/" is written without its trailing slash.
    EXPECT_EQ(test::ReadWholeFile(archive), "/src/a.txt\n/src/sub\n");
    EXPECT_EQ(run_->LinesOf(llConsole), std::vector<std::string>{prog + ": level -9"});
    // The list file is deleted once the command has run.
    EXPECT_FALSE(fs::exists(root_ + "tmp/filelist.lst"));
}

TEST_F(ExternalLauncherTest, CompressorWithAFilePlaceholderAddsEveryFile) {
    // Each start appends its "%%F" value as one line, so the file shows how often and in which
    // order the program ran.
    const std::string prog = Script("add.sh", "echo \"$2\" >> \"$1\"\n");
    UpdateExternalCompressors([&](TExternalCompressors& list) {
        auto* d = list.AddDefinition("Adder");
        d->Set(&TExternalCompressorCommands::AddFiles, prog + " %%A %%F");
        d->Set(&TExternalCompressorCommands::AddFilesAndFolders, prog + " %%A %%F");
    });
    task_.CompressType = "Adder";
    TExternalCompressor compressor(task_, *run_);
    TFilesList files;
    for (const char* name : {"/src/a", "/src/b c", "/src/d"}) files.FileAdd(name);
    ASSERT_TRUE(compressor.CompressFiles(files, root_ + "tmp/all"));
    // With "%%F" and no "@%%L" list, the program runs once per entry, in list order.
    EXPECT_EQ(test::ReadWholeFile(root_ + "tmp/all"), "/src/a\n/src/b c\n/src/d\n");
    // CompressFile uses the same template for a single file.
    ASSERT_TRUE(compressor.CompressFile("/src/one", root_ + "tmp/one"));
    EXPECT_EQ(test::ReadWholeFile(root_ + "tmp/one"), "/src/one\n");
}

TEST_F(ExternalLauncherTest, CompressorFailureLines) {
    const std::string prog = Script("fail.sh", "exit 3\n");
    UpdateExternalCompressors([&](TExternalCompressors& list) {
        auto* d = list.AddDefinition("Fails");
        // CompressFile uses AddFiles, while CompressFiles uses AddFilesAndFolders, here a program
        // that does not exist.
        d->Set(&TExternalCompressorCommands::AddFiles, prog + " {-p%%P} %%A @%%LN");
        d->Set(&TExternalCompressorCommands::AddFilesAndFolders, root_ + "none %%A");
    });
    task_.CompressType = "Fails";
    task_.CompressPassword = "zip-pw";
    TExternalCompressor compressor(task_, *run_);
    EXPECT_FALSE(compressor.CompressFile("/src/a.txt", root_ + "tmp/a.txt.x"));
    EXPECT_EQ(run_->LinesOf(llWarning),
              std::vector<std::string>{"Command executed, but abnormal exit code returned: 3."});
    // Traced: the password is masked inside "-p", the archive is quoted by name only and the list
    // path is written out in full.
    EXPECT_EQ(
        run_->LinesOf(llInformation),
        std::vector<std::string>{"Command executed (" + prog + " -p************ \"a.txt.x\" @" +
                                 root_ + "tmp/filelist.lst)!"});
    // The list file is removed even when the program fails.
    EXPECT_FALSE(fs::exists(root_ + "tmp/filelist.lst"));

    run_->Lines.clear();
    TFilesList files;
    files.FileAdd("/src/a.txt");
    EXPECT_FALSE(compressor.CompressFiles(files, root_ + "tmp/all.x"));
    EXPECT_EQ(run_->LinesOf(llError),
              std::vector<std::string>{"Error compressing files! (Description: No such file "
                                       "or directory; System error code: 2)."});

    run_->Lines.clear();
    // A source name with a line break fails before any start, with a single error mentioning "line
    // break".
    EXPECT_FALSE(compressor.CompressFile("/src/bad\nname", root_ + "tmp/b.x"));
    ASSERT_EQ(run_->LinesOf(llError).size(), 1u);
    EXPECT_NE(run_->LinesOf(llError)[0].find("line break"), std::string::npos);
}

}  // namespace
}  // namespace qb
