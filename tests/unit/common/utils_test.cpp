/*
 * Tests the helpers in common/Utils: command-line tokenizing, size and number formatting,
 * substring positions, file-name and path splitting, the build's version record, host and user
 * names, and folders derived from environment variables. Most tests loop over a table of rows and
 * name the failing row through SCOPED_TRACE or a streamed message. The Environment fixture saves
 * each variable the first time a test sets it and restores or unsets it in TearDown. That lets the
 * folder tests change HOME and the XDG variables without the change leaking into later tests.
 */
#include "common/Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "Version.h"
#include "common/Text.h"

namespace qb {
namespace {

// The first token is taken as the program and never counted. Unquoted blanks split, so
// "/opt/Program Files/app" yields "Files/app" as argument 1. Quotes are dropped and their content
// joins adjacent text. An empty pair contributes no argument.
TEST(CommandLineTokenizer, CountsAndSplitsArguments) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"plain", " /usr/prog/app /A", {"/A"}},
        {"unquoted program path with a blank", " /opt/Program Files/app /A", {"Files/app", "/A"}},
        {"quoted part inside a token", "app /RUNTASK=\"My Task\"", {"/RUNTASK=My Task"}},
        {"quoted program path", "\"/opt/my app/run\" -x", {"-x"}},
        {"empty pair between tokens is skipped", "app \"\" /A", {"/A"}},
        {"quoted part glued to more text", "app \"a b\"c d", {"a bc", "d"}},
        {"unterminated quote runs to the end", "app \"last arg", {"last arg"}},
        {"tabs and line feeds separate", "app\t/A\n/B", {"/A", "/B"}},
        {"a lone quote at the end is an empty token", "app /A \"", {"/A"}},
        {"UTF-8 stays whole", "app \"/home/\xC3\xA9t\xC3\xA9 x\"", {"/home/\xC3\xA9t\xC3\xA9 x"}},
        {"no arguments", "app", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT rather than EXPECT, so a wrong count ends the test before the index loop reads
        // arguments that do not exist.
        ASSERT_EQ(ParamCountOf(c.text), static_cast<int>(c.args.size()));
        for (std::size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(ParamStrOf(c.text, static_cast<int>(i) + 1), c.args[i]);
        // An index one past the last argument yields an empty string, not an error.
        EXPECT_EQ(ParamStrOf(c.text, static_cast<int>(c.args.size()) + 1), "");
    }
    // Argument 0 is the running program, not the text's first token.
    EXPECT_EQ(ParamStrOf("other /A", 0), ProgramFile());
    EXPECT_NE(ProgramFile().find("test_common"), std::string::npos);
    // A negative index also yields an empty string.
    EXPECT_EQ(ParamStrOf("app /A", -1), "");
}

TEST(Utils, SizesAndPadding) {
    struct Case {
        std::int64_t n;
        const char* text;
    };
    // The tests run in the C locale, which has no separator of its own.
    const Case sizes[] = {
        {0, "0"},        {999, "999"},
        {1000, "1,000"}, {1234567, "1,234,567"},
        {-5, "-1"},      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"}};
    // Groups of three digits are separated by commas. The largest int64 keeps all 19 digits.
    for (const auto& c : sizes) EXPECT_EQ(FormatSize(c.n), c.text) << c.n;
    EXPECT_EQ(ZeroPad4(7), "0007");
    EXPECT_EQ(ZeroPad4(0), "0000");
    // ZeroPad4 pads to at least four digits and never truncates. A minus sign goes before the
    // zeros.
    EXPECT_EQ(ZeroPad4(12345), "12345");
    EXPECT_EQ(ZeroPad4(-7), "-0007");
}

TEST(Utils, SubstringPositions) {
    struct Case {
        const char *sub, *s;
        int last;
    };
    const Case last[] = {{"aa", "aaa", 1}, {".", "1.3.0.440", 6}, {"ab", "abab", 3},
                         {"x", "abc", 0},  {"", "abc", 0},        {"abc", "ab", 0}};
    // LastPos is 1-based, with 0 for no match or an empty needle. It scans without overlap: "aa"
    // in "aaa" matches at 1, the search resumes past it and finds nothing, so the result is 1, not
    // 2.
    for (const auto& c : last) EXPECT_EQ(LastPos(c.sub, c.s), c.last) << c.sub << " in " << c.s;

    struct NthCase {
        const char *s, *sub;
        int n, pos;
    };
    const NthCase nth[] = {{"1.3.0.440", ".", 3, 6},
                           {"aaa", "aa", 2, 2},
                           {"a.b", ".", 2, 0},
                           {"a.b", ".", 0, 0},
                           {"a.b", "", 1, 0}};
    // NthPos is also 1-based but counts overlapping matches: the second "aa" in "aaa" is at 2. An
    // n of 0, a missing nth match or an empty needle gives 0.
    for (const auto& c : nth) EXPECT_EQ(NthPos(c.s, c.sub, c.n), c.pos) << c.s << " " << c.n;
}

TEST(Utils, FileNamesAndPaths) {
    struct Case {
        const char *path, *name, *ext;
    };
    const Case names[] = {
        {"a.tar.gz", "a.tar", ".gz"},
        {"README", "README", ""},
        {"/srv/dir.d/README", "README", ""},
        {"/home/ann/report.doc", "report", ".doc"},
        {".bashrc", ".bashrc", ""},
        {"/x/.notes.txt", ".notes", ".txt"},
        {"a.", "a", "."},
        {"..", "..", ""},
        {"dir/", "", ""},
    };
    // Only a dot after the last slash starts an extension, and a leading dot names a hidden file
    // rather than an extension: ".bashrc" has none, while "/x/.notes.txt" splits into ".notes" and
    // ".txt". "a." keeps "." as its extension.
    for (const auto& c : names) {
        EXPECT_EQ(NameWithoutExtension(c.path), c.name) << c.path;
        EXPECT_EQ(FileExtension(c.path), c.ext) << c.path;
    }

    const std::map<std::string, std::string> withoutRoot = {
        {"/home/a/", "home/a/"}, {"/", ""}, {"//srv/x", "srv/x"}, {"relative/x", ""}, {"", ""}};
    // Every leading slash of an absolute path is dropped. A relative or empty path yields an empty
    // string.
    for (const auto& [path, expected] : withoutRoot)
        EXPECT_EQ(PathWithoutRoot(path), expected) << path;

    const std::map<std::string, std::pair<std::string, std::string>> slashes = {
        {"", {"", ""}},         {"/", {"/", "/"}},        {"/a", {"/a/", "/a"}},
        {"/a/", {"/a/", "/a"}}, {"/a//", {"/a//", "/a"}}, {"a", {"a/", "a"}}};
    // IncludeTrailingSlash adds a slash only when one is missing and leaves an empty path empty.
    // ExcludeTrailingSlash strips all trailing slashes but keeps a lone root "/".
    for (const auto& [path, expected] : slashes) {
        EXPECT_EQ(IncludeTrailingSlash(path), expected.first) << path;
        EXPECT_EQ(ExcludeTrailingSlash(path), expected.second) << path;
    }

    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    // Multi-byte UTF-8 at the edge is kept; only the trailing blank goes.
    EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");
    EXPECT_EQ(Trim("   "), "");
}

TEST(Utils, VersionRecordComesFromTheBuild) {
    const VersionRecord& v = Version();
    EXPECT_EQ(v.ProductName, QB_PRODUCT_NAME);
    EXPECT_EQ(v.CompanyName, QB_COMPANY_NAME);
    EXPECT_EQ(v.FileVersion, QB_VERSION);
    EXPECT_EQ(v.ProductVersion, QB_PRODUCT_VERSION);
    // The build is what follows the third "." of the file version.
    const std::string fileVersion = QB_VERSION;
    const int third = NthPos(fileVersion, ".", 3);
    EXPECT_EQ(v.Build, third > 0 ? fileVersion.substr(third) : "");
    EXPECT_FALSE(v.FileDescription.empty());
    EXPECT_FALSE(v.LegalCopyright.empty());
}

TEST(Utils, ComputerAndUserNames) {
    const std::string computer = ComputerName();
    const std::string user = UserName();
    EXPECT_FALSE(computer.empty());
    EXPECT_FALSE(user.empty());
    // The names must arrive already trimmed, with no stray blanks or line ends.
    EXPECT_EQ(Trim(computer), computer);
    EXPECT_EQ(Trim(user), user);
}

// Sets environment variables for one test and puts the old values back.
class Environment : public ::testing::Test {
  protected:
    // The value from before the test is saved only on the first Set of a name. Later Sets in the
    // same test therefore still restore the original, not an intermediate value. A null value
    // unsets the variable.
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // std::nullopt records that the variable was absent, so TearDown unsets it instead of
            // setting it to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    // Variable name mapped to its value before the test, or nullopt when it was not set.
    std::map<std::string, std::optional<std::string>> saved_;
};

// QUILLBARROW_HOME, when set, gives config at its root and state/ and tmp/ below it. Otherwise
// XDG_CONFIG_HOME and XDG_STATE_HOME get a quillbarrow subfolder, and TMPDIR is used as given.
// Relative XDG or TMPDIR values fall back to HOME/.config, HOME/.local/state and /tmp. Every
// result ends in exactly one slash.
TEST_F(Environment, FoldersHonourQuillbarrowHomeThenXdg) {
    struct Case {
        const char* what;
        const char *home, *xdgConfig, *xdgState, *tmpdir;
        const char *config, *state, *temp;
    };
    const Case cases[] = {
        {"QUILLBARROW_HOME wins", "/q/home", "/x/cfg", "/x/state", "/x/tmp", "/q/home/",
         "/q/home/state/", "/q/home/tmp/"},
        {"QUILLBARROW_HOME with a slash", "/q/home/", nullptr, nullptr, nullptr, "/q/home/",
         "/q/home/state/", "/q/home/tmp/"},
        {"XDG folders", nullptr, "/x/cfg", "/x/state/", "/x/tmp", "/x/cfg/quillbarrow/",
         "/x/state/quillbarrow/", "/x/tmp/"},
        {"defaults below HOME", nullptr, nullptr, nullptr, nullptr, "/h/ann/.config/quillbarrow/",
         "/h/ann/.local/state/quillbarrow/", "/tmp/"},
        {"relative XDG values are ignored", nullptr, "cfg", "state", "tmp",
         "/h/ann/.config/quillbarrow/", "/h/ann/.local/state/quillbarrow/", "/tmp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every variable is set on each row, with nullptr unsetting it, so a value from an earlier
        // row cannot carry over.
        Set("HOME", "/h/ann");
        Set("QUILLBARROW_HOME", c.home);
        Set("XDG_CONFIG_HOME", c.xdgConfig);
        Set("XDG_STATE_HOME", c.xdgState);
        Set("TMPDIR", c.tmpdir);
        EXPECT_EQ(ConfigDir(), c.config);
        EXPECT_EQ(StateDir(), c.state);
        EXPECT_EQ(TempDir(), c.temp);
    }
}

TEST_F(Environment, ProgramFolderPrefersTheVariableThenTheSourceTree) {
    Set("QUILLBARROW_RESOURCES", "/opt/qb/res");
    EXPECT_EQ(ProgramFolder(), "/opt/qb/res/");
    Set("QUILLBARROW_RESOURCES", nullptr);
    // A build tree runs with the resources of its source tree.
    EXPECT_EQ(ProgramFolder(), qb::test::SourceDir() + "resources/");
}

}  // namespace
}  // namespace qb
