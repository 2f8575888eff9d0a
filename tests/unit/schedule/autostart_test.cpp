// The log-on entry: the autostart launcher written, recognised and removed, and its
// command read back the way a desktop reads a launcher's Exec value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/Utils.h"
#include "platform/AutostartEntry.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// A desktop's reading of an Exec value: the string escapes first, then "%%" to "%",
// then the split into arguments at blanks outside double quotes, where a backslash
// takes the next character literally.
std::vector<std::string> ParseExecValue(const std::string& value) {
    // First pass: undoes the escapes \s, \n, \t, \r and \\. A backslash before any other
    // character, or at the very end, is kept as written.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (value[i] != '\\' || std::string("sntr\\").find(next) == std::string::npos ||
            next == '\0') {
            unescaped += value[i];
            continue;
        }
        // Example: a\sb becomes "a b". The index then also skips the escaped letter.
        unescaped += next == 's'   ? ' '
                     : next == 'n' ? '\n'
                     : next == 't' ? '\t'
                     : next == 'r' ? '\r'
                                   : '\\';
        ++i;
    }
    std::string expanded;
    // Second pass: each %% becomes a single %, so 100%% gives 100%. A lone % is copied unchanged.
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        expanded += unescaped[i];
        if (unescaped[i] == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
    }
    // Third pass: splits at spaces outside quotes. A quote may open mid-argument, and inside
    // quotes a backslash copies the next character literally. Example: "a b" c gives the two
    // arguments a b and c.
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const char c = expanded[i];
        if (quoted) {
            if (c == '\\' && i + 1 < expanded.size())
                current += expanded[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == ' ') {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            // inArgument is set even by an opening quote, so a bare pair of quotes yields one
            // empty argument.
            inArgument = true;
            if (c == '"')
                quoted = true;
            else
                current += c;
        }
    }
    // Adds the last argument, which no trailing space ended.
    if (inArgument) args.push_back(current);
    return args;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the text after the first line that starts with Exec=, or empty when there is none. rfind
// at position 0 tests a prefix.
std::string ExecValueInEntry() {
    std::istringstream lines(ReadFile(SystemStartupEntryPath()));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return {};
}

class AutostartTest : public ::testing::Test {
  protected:
    // Each test starts and ends with no entry, so a leftover from an earlier run cannot make the
    // entry look enabled.
    void SetUp() override { ASSERT_TRUE(DisableSystemStartupEntry()); }
    void TearDown() override { DisableSystemStartupEntry(); }
};

TEST_F(AutostartTest, EntryIsWrittenRecognisedAndRemoved) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    // The entry lives in the autostart folder below XDG_CONFIG_HOME, which the test environment
    // must set.
    EXPECT_EQ(SystemStartupEntryPath(),
              IncludeTrailingSlash(config) + "autostart/quillbarrow.desktop");
    EXPECT_FALSE(IsSystemStartupEntryEnabled());

    std::string error;
    ASSERT_TRUE(WriteSystemStartupEntry("/opt/quill barrow/quillbarrow", &error)) << error;
    EXPECT_TRUE(IsSystemStartupEntryEnabled());
    const std::string text = ReadFile(SystemStartupEntryPath());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    const std::string home = ExcludeTrailingSlash(ConfigDir());
    // The command runs through env, so the started copy gets the home folder variable. The program
    // path with its space stays one argument.
    EXPECT_EQ(ParseExecValue(ExecValueInEntry()),
              (std::vector<std::string>{"env", "QUILLBARROW_HOME=" + home,
                                        "/opt/quill barrow/quillbarrow", "/SYSTEMSTARTUP"}));

    // Written again after the program moved: the entry names the new place, and the
    // copy started at log-on reads the settings below this QUILLBARROW_HOME.
    ASSERT_TRUE(EnableSystemStartupEntry(&error)) << error;
    // EnableSystemStartupEntry writes the running program's own path, ProgramFile(), not the path
    // given earlier.
    EXPECT_EQ(CurrentQuillbarrowHome(), home);
    EXPECT_EQ(ParseExecValue(ExecValueInEntry()),
              (std::vector<std::string>{"env", "QUILLBARROW_HOME=" + home, ProgramFile(),
                                        "/SYSTEMSTARTUP"}));
    // The entry gets mode 0644: its owner can write it and everyone can read it.
    EXPECT_EQ(fs::status(SystemStartupEntryPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    EXPECT_TRUE(DisableSystemStartupEntry(&error));
    EXPECT_FALSE(fs::exists(SystemStartupEntryPath()));
    EXPECT_FALSE(IsSystemStartupEntryEnabled());
    EXPECT_TRUE(DisableSystemStartupEntry(&error));  // nothing to remove is no failure
    // No temporary files are left beside the entry.
    EXPECT_TRUE(fs::is_empty(fs::path(SystemStartupEntryPath()).parent_path()));
}

TEST_F(AutostartTest, ProgramPathSurvivesTheExecQuoting) {
    // The path is quoted and followed by the switch after one plain space.
    EXPECT_EQ(SystemStartupExecValue("/usr/bin/quillbarrow"),
              "\"/usr/bin/quillbarrow\" /SYSTEMSTARTUP");
    // The paths hold quotes, backslashes, shell characters, percent signs including a %f
    // lookalike, a tab and a newline. Each must come back through ParseExecValue as the single
    // original argument.
    for (const std::string path :
         {"/usr/bin/quillbarrow", "/home/anna/My Programs/quillbarrow", "/opt/a\"b/quillbarrow",
          "/opt/back\\slash/quillbarrow", "/opt/$HOME/`id`/quillbarrow", "/opt/100%/%f/quillbarrow",
          "/opt/tab\there/new\nline/quillbarrow", "/opt/semi;colon&amp|pipe*?#~/quillbarrow"}) {
        EXPECT_EQ(ParseExecValue(SystemStartupExecValue(path)),
                  (std::vector<std::string>{path, "/SYSTEMSTARTUP"}))
            << path;
        // One line in the file, whatever the path holds.
        EXPECT_EQ(SystemStartupExecValue(path).find('\n'), std::string::npos) << path;
    }
}

TEST_F(AutostartTest, LauncherSwitchedOffInTheDesktopDoesNotCount) {
    struct Case {
        const char* extra;
        bool enabled;
    };
    for (const Case& c :
         {Case{"Hidden=true\n", false}, Case{"X-GNOME-Autostart-enabled=false\n", false},
          Case{"Hidden=false\n", true}, Case{"[Desktop Action Other]\nHidden=true\n", true}}) {
        ASSERT_TRUE(WriteSystemStartupEntry("/usr/bin/quillbarrow"));
        // Appending after the written text puts the key in whatever group the file ends with.
        std::ofstream(SystemStartupEntryPath(), std::ios::app) << c.extra;
        EXPECT_EQ(IsSystemStartupEntryEnabled(), c.enabled) << c.extra;
    }
    // Writing the entry again switches it back on.
    ASSERT_TRUE(WriteSystemStartupEntry("/usr/bin/quillbarrow"));
    EXPECT_TRUE(IsSystemStartupEntryEnabled());
}

TEST_F(AutostartTest, UnwritableFolderIsReportedAndNothingIsClaimed) {
    // Relies on XDG_CONFIG_HOME being set, which the first test asserts.
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    const std::string blocked = saved + "/blocked";
    fs::create_directories(blocked);
    // A plain file named autostart blocks making the folder, so writing fails and the error must
    // name that path.
    std::ofstream(blocked + "/autostart") << "a file where the folder belongs";
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);

    std::string error;
    EXPECT_FALSE(WriteSystemStartupEntry("/usr/bin/quillbarrow", &error));
    EXPECT_NE(error.find(blocked + "/autostart"), std::string::npos) << error;
    EXPECT_FALSE(IsSystemStartupEntryEnabled());
    // An empty program path is refused, with a message too.
    EXPECT_FALSE(WriteSystemStartupEntry("", &error));
    EXPECT_FALSE(error.empty());

    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    fs::remove_all(blocked);
}

}  // namespace
}  // namespace qb
