// Task shortcuts: the file name rule as a table, launchers the desktop's own validator
// accepts for every location, an existing launcher replaced, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"
#include "common/Utils.h"
#include "platform/ToolProgram.h"
#include "schedule/TaskShortcut.h"
#include "schedule/TaskStartCommand.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

TEST(TaskShortcutTest, FileNameRule) {
    struct Case {
        const char* name;
        const char* file;
    };
    // The table shows the rule: surrounding spaces are trimmed, only the last path component is
    // used, and that component is cut at its last full stop; blank names and ".hidden" give an
    // empty file name.
    for (const Case& c : {
             Case{"Start Nightly", "Start Nightly.desktop"},
             Case{"Start Daily.Backup", "Start Daily.desktop"},  // cut at the last full stop
             Case{"  Start Photos  ", "Start Photos.desktop"},
             Case{"Start a.b.c", "Start a.b.desktop"},
             Case{"Start v1.2 final", "Start v1.desktop"},
             Case{"backups/Start Docs", "Start Docs.desktop"},  // only the last component
             Case{"../../etc/passwd", "passwd.desktop"},
             Case{"dir.d/name", "name.desktop"},  // a folder's "." starts no extension
             Case{"Start.", "Start.desktop"},
             Case{"", ""},
             Case{"   ", ""},
             Case{".hidden", ""},
         })
        EXPECT_EQ(ShortcutFileName(c.name), c.file) << '"' << c.name << '"';
    // The default name adds "Start " and keeps every full stop, and the file name then drops
    // ".Backup".
    EXPECT_EQ(DefaultShortcutName("Daily.Backup"), "Start Daily.Backup");
    EXPECT_EQ(ShortcutFileName(DefaultShortcutName("Daily.Backup")), "Start Daily.desktop");
}

class TaskShortcutFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // Both variables must be set by the test environment, since the Desktop, menu and
        // autostart locations all come from them.
        ASSERT_TRUE(data && config);
        // The Desktop from the user's user-dirs.dirs.
        desktop_ = std::string(data) + "/../My Desktop";
        // user-dirs.dirs points the Desktop at a folder with a space in its name, so the desktop
        // location has to be read from this file.
        std::ofstream(std::string(config) + "/user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"" << desktop_ << "\"\n";
        // A folder whose name contains single quotes, used for the Other location.
        other_ = std::string(data) + "/../other 'folder'";
        fs::create_directories(other_);
    }
    std::string desktop_, other_;
};

TEST_F(TaskShortcutFilesTest, EveryLocationGetsAValidLauncherThatStartsTheTask) {
    const bool validator = ToolOnPath("desktop-file-validate");
    struct Case {
        ShortcutLocation location;
        std::string expectedFolder;
        bool exitWhenIdle;
    };
    const std::string data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
    for (const Case& c : {Case{ShortcutLocation::Desktop, desktop_, false},
                          Case{ShortcutLocation::Menu, data + "/applications", true},
                          Case{ShortcutLocation::Autostart, config + "/autostart", false},
                          Case{ShortcutLocation::Other, other_, true}}) {
        // The name holds quotes, "%", "$", a backslash and a trailing ".Backup", to test both the
        // escaping and the extension cut.
        ShortcutRequest request{"1234567890ABCDE123456", "Start \"Docs\" 100% $HOME\\x.Backup",
                                c.location, other_, c.exitWhenIdle};
        std::string path, error;
        ASSERT_TRUE(CreateTaskShortcut(request, &path, &error)) << error;
        // The file name keeps every odd character and loses only ".Backup".
        EXPECT_EQ(path, c.expectedFolder + "/Start \"Docs\" 100% $HOME\\x.desktop");
        struct stat facts {};
        ASSERT_EQ(::stat(path.c_str(), &facts), 0);
        // The launcher must be executable by its owner.
        EXPECT_TRUE(facts.st_mode & S_IXUSR);
        const std::string text = ReadWholeFile(path);
        // In the Name value the backslash is doubled, as desktop entry string values escape
        // backslashes.
        EXPECT_NE(text.find("\nName=Start \"Docs\" 100% $HOME\\\\x.Backup\n"), std::string::npos)
            << text;
        // The Exec line: env with this QUILLBARROW_HOME, the program, the task.
        const TaskStartCommand command = MakeTaskStartCommand(request.TaskId, c.exitWhenIdle);
        // The expected Exec line quotes every word: env, the home variable set to the config
        // folder without its trailing slash, then each argument of the task's start command.
        std::string exec =
            "Exec=\"env\" \"QUILLBARROW_HOME=" + ExcludeTrailingSlash(ConfigDir()) + "\"";
        for (const std::string& argument : command.Arguments) exec += " \"" + argument + "\"";
        EXPECT_NE(text.find(exec + "\n"), std::string::npos) << text;
        // "/ExitWhenIdle" appears only in rows that ask for it.
        EXPECT_EQ(text.find("/ExitWhenIdle") != std::string::npos, c.exitWhenIdle);
        if (validator) {
            const ToolResult result = RunTool({"desktop-file-validate", path});
            EXPECT_TRUE(result.Succeeded() && result.Output.empty() && result.Errors.empty())
                << path << "\n"
                << result.Output << result.Errors;
        }
    }
    // The skip comes after the loop, so every location's file checks still ran.
    if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed";
}

TEST_F(TaskShortcutFilesTest, ExistingLauncherIsReplacedAndBadRequestsAreRefused) {
    const std::string path = other_ + "/Start Docs.desktop";
    std::ofstream(path) << "old";
    ShortcutRequest request{"ABC", "Start Docs", ShortcutLocation::Other, other_, false};
    std::string written, error;
    ASSERT_TRUE(CreateTaskShortcut(request, &written, &error)) << error;
    EXPECT_EQ(written, path);
    // The old content is overwritten with a full desktop entry.
    EXPECT_EQ(ReadWholeFile(path).rfind("[Desktop Entry]\n", 0), 0u);

    struct Bad {
        ShortcutRequest request;
        const char* reasonPart;
    };
    // Refused: a blank name, Other with no folder, a folder that does not exist, and a task ID
    // containing a newline.
    for (const Bad& bad :
         {Bad{{"ABC", "  ", ShortcutLocation::Other, other_, false}, "name"},
          Bad{{"ABC", "Start", ShortcutLocation::Other, "", false}, "Choose the folder"},
          Bad{{"ABC", "Start", ShortcutLocation::Other, other_ + "/missing", false}, "not exist"},
          Bad{{"A\nB", "Start", ShortcutLocation::Other, other_, false}, "task ID"}}) {
        // nullptr is passed for the path, which the refusal must accept.
        EXPECT_FALSE(CreateTaskShortcut(bad.request, nullptr, &error));
        EXPECT_NE(error.find(bad.reasonPart), std::string::npos) << error;
    }
    // A folder that cannot be written is reported, not passed over.
    if (::geteuid() != 0) {
        ::chmod(other_.c_str(), 0555);
        // The folder is made read-only, and the failure must be reported with its reason; this is
        // skipped for root, whom permissions do not stop, and the mode is restored afterwards.
        EXPECT_FALSE(CreateTaskShortcut(request, nullptr, &error));
        EXPECT_NE(error.find("Can't"), std::string::npos) << error;
        ::chmod(other_.c_str(), 0755);
    }
}

}  // namespace
}  // namespace qb
