// Opening through the desktop: xdg-open (a recording stand-in on PATH) gets the file,
// a program gets its parameters, and a missing file or opener is a clear failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ShellOpen.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through its stream buffer. A missing file gives an empty string, which
// AwaitRecording treats as not yet complete.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recording is complete once its last line ("end") is there.
std::string AwaitRecording(const std::string& path) {
    // Polls every 10 ms for at most 1000 rounds, about ten seconds, because the opener may finish
    // after ShellOpen returns. After a timeout, the partial text is returned and the comparison
    // fails.
    for (int i = 0; i < 1000 && ReadAll(path).find("end\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadAll(path);
}

class ShellOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-shellopen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        fs::create_directory(root_ + "bin");
        Script("bin/xdg-open", "for a in \"$@\"; do echo \"arg:$a\"; done > \"" + root_ +
                                   "opened\"\necho end >> \"" + root_ + "opened\"\n");
        // PATH is saved, or an empty string if it is unset, and restored in TearDown.
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (root_ + "bin:" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        fs::remove_all(root_);
    }
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = root_ + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        // owner_all gives the owner read, write and execute rights, so the shebang script can be
        // run.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::string root_;
    std::string savedPath_;
};

// A folder name with a space and an address with a space must each arrive as one unsplit argument.
TEST_F(ShellOpenTest, FoldersDocumentsAndAddressesGoToXdgOpen) {
    fs::create_directory(root_ + "my folder");
    for (const std::string& target :
         {root_ + "my folder", std::string("https://example.org/a b")}) {
        fs::remove(root_ + "opened");
        std::string error;
        EXPECT_TRUE(ShellOpen(target, "", error)) << error;
        EXPECT_EQ(AwaitRecording(root_ + "opened"), "arg:" + target + "\nend\n");
    }
}

TEST_F(ShellOpenTest, ProgramWithParametersGetsThemSplitLikeACommandLine) {
    const std::string program =
        Script("restore.sh", "for a in \"$@\"; do echo \"arg:$a\"; done > \"" + root_ +
                                 "opened\"\necho end >> \"" + root_ + "opened\"\n");
    std::string error;
    // The parameter string is split at spaces except inside double quotes, which are removed: -s
    // "my settings.reg" gives two arguments.
    EXPECT_TRUE(ShellOpen(program, "-s \"my settings.reg\"", error)) << error;
    EXPECT_EQ(AwaitRecording(root_ + "opened"), "arg:-s\narg:my settings.reg\nend\n");
}

TEST_F(ShellOpenTest, MissingFileOrOpenerFailsWithTheFileNamed) {
    std::string error;
    EXPECT_FALSE(ShellOpen(root_ + "missing.txt", "", error));
    // The exact message holds the path, the system's description of the error and error code 2
    // (ENOENT).
    EXPECT_EQ(error,
              "Unable to execute external program \"" + root_ +
                  "missing.txt\". (Description: No such file or directory; System error code: 2).");
    // Nothing was started, so nothing was recorded.
    EXPECT_FALSE(fs::exists(root_ + "opened"));

    ::setenv("PATH", (root_ + "empty").c_str(), 1);
    error.clear();
    // With PATH set to a folder that does not exist, no opener can be found. Opening the existing
    // root folder must then fail with a message naming it and the same error code.
    EXPECT_FALSE(ShellOpen(root_, "", error));
    EXPECT_NE(error.find("\"" + root_ + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("System error code: 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace qb
