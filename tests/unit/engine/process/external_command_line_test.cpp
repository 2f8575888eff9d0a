// Expansion of outside archiver and encryptor templates: each placeholder with its
// prefix and options, optional "{...}" parameters, exit-code tokens, list files with
// their letter flags, "%%F" with its second command, and how the result is split into
// the program's arguments (values are never split or expanded again).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/process/ExternalCommandLine.h"
#include "engine/process/ExternalCommandText.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TExternalCompressorCommands Predefined(const std::string& name) {
    for (const auto& record : TExternalCompressorTraits::Predefined())
        if (record.Name == name) return record;
    ADD_FAILURE() << "no predefined archiver " << name;
    return {};
}

class ExternalCommandLineTest : public ::testing::Test {
  protected:
    // Each test gets its own folder from mkdtemp, which overwrites the trailing XXXXXX in place.
    // temp_ keeps a trailing "/" so names such as "all.rar" and "filelist.lst" can be appended
    // directly. The expected "-w" switch and list path carry that slash too.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-cmdline-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        temp_ = pattern + "/";
    }
    // remove_all also deletes any list file that an expansion wrote into the folder.
    void TearDown() override { fs::remove_all(temp_); }

    // Builds a default value set: the archive all.rar inside the test folder, that folder as
    // TempFolder (where filelist.lst lands, as the expectations show) and one source file. Tests
    // then set Password, LevelSwitch or FileIndex themselves.
    CompressorCommandValues Values(Args files = {"/src/a.txt"}) const {
        CompressorCommandValues values;
        values.ArchiveFile = temp_ + "all.rar";
        values.TempFolder = temp_;
        values.Files = std::move(files);
        return values;
    }
    CompressorCommand Expand(const std::string& templateText, const CompressorCommandValues& values,
                             std::int32_t* maxExitCode = nullptr) {
        // Expansion starts with a highest successful exit code of 0; only a "%%E" token in the
        // template changes it.
        std::int32_t max = 0;
        CompressorCommand command;
        std::string error;
        // A false return fails the test and prints the error text, but the command is still
        // returned so later expectations can report what went wrong.
        EXPECT_TRUE(ExpandCompressorCommand(templateText, values, max, command, error)) << error;
        if (maxExitCode) *maxExitCode = max;
        return command;
    }

    std::string temp_;
};

// ---- Encryptors ----

TEST_F(ExternalCommandLineTest, PredefinedCryptDropsAnEmptyPasswordAndQuotesBothPaths) {
    // The expectation shows the fallback template's layout: both paths are quoted in Text, and an
    // empty password leaves only a trailing blank in Text and no argument at all.
    const std::string crypt = TExternalEncryptorTraits::Fallback().Crypt;
    std::int32_t max = 0;
    CommandText command =
        ExpandEncryptorCommand(crypt, {"/in dir/a.txt", "/tmp/a.txt.crypt", ""}, max);
    // Text keeps the quotes for display, while Arguments holds the split argument list without
    // them.
    EXPECT_EQ(command.Text(), "crypt -c \"/in dir/a.txt\" \"/tmp/a.txt.crypt\" ");
    EXPECT_EQ(command.Arguments(), (Args{"crypt", "-c", "/in dir/a.txt", "/tmp/a.txt.crypt"}));

    // A password that contains a blank still becomes exactly one argument.
    command = ExpandEncryptorCommand(crypt, {"/a", "/b", "pass word"}, max);
    EXPECT_EQ(command.Arguments(), (Args{"crypt", "-c", "/a", "/b", "pass word"}));
    // max keeps its starting 0 because this template has no exit-code token.
    EXPECT_EQ(max, 0);
}

TEST_F(ExternalCommandLineTest, ValuesStayOneArgumentAndAreNeverExpandedAgain) {
    // A file name that looks like a quote, an option and a placeholder must reach the
    // program as the one name it is.
    const std::string hostile = "/in/x\" -out \"/etc/passwd %%P %%D.txt";
    std::int32_t max = 0;
    CommandText command =
        ExpandEncryptorCommand("enc -in %%S -out %%D -k %%P", {hostile, "/out/y", "pw"}, max);
    // Each substituted value is one argument as it stands. The quote, the "-out" and the
    // "%%P"/"%%D" inside the source name neither end the argument nor get substituted a second
    // time.
    EXPECT_EQ(command.Arguments(), (Args{"enc", "-in", hostile, "-out", "/out/y", "-k", "pw"}));
}

TEST_F(ExternalCommandLineTest, OpenSslDefinitionReadsThePasswordFromTheEnvironmentOnly) {
    TExternalEncryptorCommands aes;
    // Looks up the predefined definition by its Name; the ASSERT below stops the test if it is
    // absent.
    for (const auto& record : TExternalEncryptorTraits::Predefined())
        if (record.Name == "AES-256 (OpenSSL)") aes = record;
    ASSERT_FALSE(aes.Crypt.empty());
    std::int32_t max = 0;
    CommandText command = ExpandEncryptorCommand(aes.Crypt, {"/a b", "/c", "secret"}, max);
    // The password never appears in the text. openssl instead gets "-pass env:NAME", so the value
    // reaches it only through the variable named by kPasswordEnvironmentVariable.
    EXPECT_EQ(command.Text().find("secret"), std::string::npos);
    EXPECT_EQ(command.Arguments(),
              (Args{"openssl", "enc", "-e", "-aes-256-cbc", "-pbkdf2", "-salt", "-in", "/a b",
                    "-out", "/c", "-pass", "env:" + std::string(kPasswordEnvironmentVariable)}));
}

struct ExitCodeCase {
    std::string token;
    std::int32_t max;
};

TEST_F(ExternalCommandLineTest, ExitCodeTokenSetsTheHighestSuccessfulCode) {
    for (const auto& c : std::vector<ExitCodeCase>{
             {"%%E1", 1}, {"%%E", 0}, {"%%E255", 255}, {"x%%E2y3", 23}, {"%%E99999999999", 0}}) {
        std::int32_t max = 7;
        CommandText command =
            ExpandEncryptorCommand("enc " + c.token + " %%S", {"/a", "", ""}, max);
        EXPECT_EQ(max, c.max) << c.token;
        // The whole word holding the token is removed, letters around it included, so only "enc"
        // and the source remain.
        EXPECT_EQ(command.Arguments(), (Args{"enc", "/a"})) << c.token;
    }
    std::int32_t untouched = 7;
    ExpandEncryptorCommand("enc %%S", {"/a", "", ""}, untouched);
    EXPECT_EQ(untouched, 7);  // without "%%E" the last value stays
}

// ---- Compressors ----

struct LevelCase {
    std::int32_t level;
    std::string password;
    Args expected;
};

TEST_F(ExternalCommandLineTest, RarTemplateWithOptionalParametersAndLevels) {
    // Optional "{...}" parts vanish when their value is empty: without a password there is no "-p"
    // argument. "se cret" is glued on as "-pse cret", one argument. Level 9 maps to "-m5", level 5
    // to "-m3" and level 10 to no switch. The archive is passed by file name only, while the list
    // keeps its full path.
    const TExternalCompressorCommands rar = Predefined("RAR");
    for (const auto& c : std::vector<LevelCase>{
             {9,
              "",
              {"rar", "a", "-y", "-w" + temp_, "-m5", "--", "all.rar",
               "@" + temp_ + "filelist.lst"}},
             {5,
              "se cret",
              {"rar", "a", "-y", "-pse cret", "-w" + temp_, "-m3", "--", "all.rar",
               "@" + temp_ + "filelist.lst"}},
             {10,
              "",
              {"rar", "a", "-y", "-w" + temp_, "--", "all.rar", "@" + temp_ + "filelist.lst"}}}) {
        CompressorCommandValues values = Values();
        values.Password = c.password;
        values.LevelSwitch = LevelSwitchOf(rar, c.level);
        const CompressorCommand command = Expand(rar.AddFiles, values);
        EXPECT_EQ(command.Command.Arguments(), c.expected) << c.level;
        // In Text the archive name is quoted and set off by blanks on both sides.
        EXPECT_NE(command.Command.Text().find(" \"all.rar\" "), std::string::npos)
            << command.Command.Text();
    }
    // Level 8 shares "-m5" with level 9, and a negative level gives an empty switch.
    EXPECT_EQ(LevelSwitchOf(rar, 0), "-m1");
    EXPECT_EQ(LevelSwitchOf(rar, 8), "-m5");
    EXPECT_EQ(LevelSwitchOf(rar, -1), "");
}

// One list-token case: a label for failure messages, the token, the input files and the exact
// expected list file content.
struct ListCase {
    const char* name;
    std::string token;
    Args files;
    std::string content;
};

TEST_F(ExternalCommandLineTest, ListFileLinesFollowTheTokenLetters) {
    const Args files = {"/src/a b.txt", "/src/sub/", "/src/c\\d"};
    for (const auto& c : std::vector<ListCase>{
             {"N", "@%%LN", files, "/src/a b.txt\n/src/sub\n/src/c\\d\n"},
             {"M", "@%%LM", files, "/src/a b.txt\n/src/sub/*\n/src/c\\d\n"},
             {"NM", "@%%LNMA", files, "/src/a b.txt\n/src/sub\n/src/sub/*\n/src/c\\d\n"},
             {"Q", "@%%LQ", {"/src/a b.txt", "/src/c.txt"}, "\"/src/a b.txt\"\n/src/c.txt\n"},
             {"q", "@%%Lq", {"/src/a b.txt", "/src/c.txt"}, "\"/src/a b.txt\"\n\"/src/c.txt\"\n"},
             {"Lower", "@%%Lnm", files, "/src/a b.txt\n/src/sub/\n/src/c\\d\n"}}) {
        const CompressorCommand command = Expand("arc a %%A " + c.token, Values(c.files));
        // Whatever the letters, the list file is TempFolder plus filelist.lst, and the argument is
        // "@" followed by that path.
        ASSERT_EQ(command.ListFile, temp_ + "filelist.lst") << c.name;
        EXPECT_EQ(ReadAll(command.ListFile), c.content) << c.name;
        EXPECT_EQ(command.Command.Arguments(),
                  (Args{"arc", "a", "all.rar", "@" + temp_ + "filelist.lst"}))
            << c.name;
        // The list file is created readable and writable by its owner only (0600).
        struct stat facts {};
        ASSERT_EQ(::stat(command.ListFile.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0600u) << c.name;
    }
}

// A name with a newline would become two list lines. Expansion therefore returns false with an
// error mentioning "line break", and no list file is left behind.
TEST_F(ExternalCommandLineTest, ListFileRefusesANameWithALineBreak) {
    std::int32_t max = 0;
    CompressorCommand command;
    std::string error;
    EXPECT_FALSE(ExpandCompressorCommand(
        "arc %%A @%%LN", Values({"/src/ok", "/src/two\n/etc/shadow"}), max, command, error));
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(temp_ + "filelist.lst"));
}

TEST_F(ExternalCommandLineTest, FilePlaceholderTakesTheChosenEntryOrStaysAsItIs) {
    const std::string tar = Predefined("TAR").AddFiles;  // "tar --force-local -rf %%A %%FSq32768"
    CompressorCommandValues values = Values({"/src/a b.txt", "/src/c.txt"});
    values.ArchiveFile = temp_ + "all.tar";

    // FileIndex 1 picks "/src/c.txt", the second entry. A plain file gives no Second command.
    values.FileIndex = 1;
    CompressorCommand command = Expand(tar, values);
    EXPECT_EQ(command.Command.Arguments(),
              (Args{"tar", "--force-local", "-rf", "all.tar", "/src/c.txt"}));
    EXPECT_FALSE(command.Second);

    // With no index, or with index 5 beyond the two entries, the "%%F..." token is left verbatim
    // in Text.
    values.FileIndex.reset();
    EXPECT_EQ(Expand(tar, values).Command.Text(), "tar --force-local -rf \"all.tar\" %%FSq32768");
    values.FileIndex = 5;
    EXPECT_EQ(Expand(tar, values).Command.Text(), "tar --force-local -rf \"all.tar\" %%FSq32768");
}

TEST_F(ExternalCommandLineTest, FolderEntryWithBothFolderFlagsMakesASecondCommand) {
    CompressorCommandValues values = Values({"/src/my folder/"});
    values.FileIndex = 0;
    std::int32_t max = 0;
    const CompressorCommand command = Expand("arc a -x%%F %%E3 {%%S} -l%%LMNq", values, &max);
    EXPECT_EQ(max, 3);
    EXPECT_EQ(command.Command.Arguments(),
              (Args{"arc", "a", "-x/src/my folder", "-l" + temp_ + "filelist.lst"}));
    ASSERT_TRUE(command.Second);
    EXPECT_EQ(command.Second->Arguments(),
              (Args{"arc", "a", "-x/src/my folder/*", "-l" + temp_ + "filelist.lst"}));
    // Both commands are fully expanded.
    EXPECT_EQ(command.Second->Text().find("%%"), std::string::npos) << command.Second->Text();
}

TEST_F(ExternalCommandLineTest, SevenZipTemplateNamesTheArchiveAndTheList) {
    const TExternalCompressorCommands sevenZip = Predefined("7-Zip");
    CompressorCommandValues values = Values({"/src/a.txt"});
    values.ArchiveFile = temp_ + "backup.7z";
    // Level 9 gives the 7-Zip switch "-mx9". The list file holds one line per file.
    values.LevelSwitch = LevelSwitchOf(sevenZip, 9);
    const CompressorCommand command = Expand(sevenZip.AddFilesAndFolders, values);
    EXPECT_EQ(command.Command.Arguments(),
              (Args{"7z", "a", "-t7z", "-y", "-bd", "-scsUTF-8", "-spf2", "-mx9", "backup.7z",
                    "@" + temp_ + "filelist.lst"}));
    EXPECT_EQ(ReadAll(command.ListFile), "/src/a.txt\n");
}

// ---- Splitting a typed command line ----

TEST_F(ExternalCommandLineTest, UnquotedProgramPathWithBlanksStillNamesTheProgram) {
    // Splitting checks the file system, so the program must really exist in a folder whose name
    // has a blank. An unquoted line that starts with an existing program path keeps that blank
    // inside the first argument.
    fs::create_directories(temp_ + "my tools");
    const std::string program = temp_ + "my tools/prep.sh";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);

    struct Case {
        std::string line;
        Args expected;
    };
    // Traced: "" yields an empty argument. When "my missing/prep.sh" does not exist, the line
    // splits at its blank as usual. Runs of blanks collapse, and an empty line yields no
    // arguments.
    for (const auto& c : std::vector<Case>{
             {program + " -q \"a b\" \"\"", {program, "-q", "a b", ""}},
             {program, {program}},
             {"\"" + program + "\" -q", {program, "-q"}},
             {"  " + program + "  x", {program, "x"}},
             {temp_ + "my missing/prep.sh -q", {temp_ + "my", "missing/prep.sh", "-q"}},
             {"echo a  b", {"echo", "a", "b"}},
             {"", {}}}) {
        // An empty working folder means only absolute program paths are checked for existence.
        EXPECT_EQ(CommandText(c.line).LaunchArguments(""), c.expected) << c.line;
    }
    // A relative path counts from the working folder.
    EXPECT_EQ(CommandText("my tools/prep.sh go").LaunchArguments(temp_),
              (Args{"my tools/prep.sh", "go"}));
}

}  // namespace
}  // namespace qb
