// The predefined Linux archiver and encryptor definitions driven for real: 7-Zip
// archives and AES files (openssl) that the tools themselves test or decrypt with the
// task's password, which never shows in the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeStorage.h"
#include "common/Utils.h"
#include "engine/process/ExternalCompressor.h"
#include "engine/process/ExternalEncryptor.h"
#include "engine/restore/OutsideDecryptor.h"
#include "engine/storage/Storage.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status and merged output.
int Shell(const std::string& command, std::string* output = nullptr) {
    // Appending 2>&1 sends the tool's stderr into the same pipe, so callers get its error text
    // together with its normal output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    if (output) *output = text;
    // pclose returns the child's wait status, so 0 means a clean exit; the tests only ever compare
    // the result against zero.
    return ::pclose(pipe);
}

// The shell builtin command -v exits 0 only when the tool is on PATH; each test checks this and
// skips instead of failing on machines without the tool.
bool Have(const std::string& tool) {
    return Shell("command -v " + tool + " >/dev/null") == 0;
}

// Single quotes make the shell take a path with spaces and double quotes, such as sub dir/b
// "q".bin, as one word.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExternalToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the writable buffer of pattern ends up
        // holding the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qb-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        fs::create_directories(root_ + "tmp");
        fs::create_directories(root_ + "src/sub dir");
        std::ofstream(root_ + "src/a.txt") << "first file\n";
        // A folder name with a space and a file name with double quotes test how the tools'
        // command lines are quoted; 30000 bytes give the archiver real data to compress.
        std::ofstream(root_ + "src/sub dir/b \"q\".bin") << std::string(30000, 'b');
        run_ = std::make_unique<fakes::FakeRunServices>(task_, root_ + "tmp/");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Every line the fake run services logged is searched, so a password leaked in any message
    // fails the test.
    void ExpectNoSecretInLog(const std::string& secret) {
        for (const auto& line : run_->Lines)
            EXPECT_EQ(line.Text.find(secret), std::string::npos) << line.Text;
    }

    std::string root_;
    TTask task_;
    std::unique_ptr<fakes::FakeRunServices> run_;
};

TEST_F(ExternalToolsTest, SevenZipArchiveOfTheRunTestsWithThePassword) {
    if (!Have("7z")) GTEST_SKIP() << "7z is not installed (p7zip-full)";
    task_.CompressType = "7-Zip";
    task_.CompressLevel = 9;
    task_.CompressPassword = "arch pw";
    TExternalCompressor compressor(task_, *run_);
    TFilesList files;
    files.FileAdd(root_ + "src/a.txt");
    files.FileAdd(root_ + "src/sub dir/b \"q\".bin");
    const std::string archive = root_ + "tmp/backup.7z";
    // On failure, the last log line usually carries the tool's reason.
    ASSERT_TRUE(compressor.CompressFiles(files, archive))
        << (run_->Lines.empty() ? "" : run_->Lines.back().Text);

    std::string listing;
    EXPECT_EQ(Shell("7z t -p" + Quoted(task_.CompressPassword) + " " + Quoted(archive), &listing),
              0)
        << listing;
    // A wrong password must make the test fail, which shows the archive really is encrypted and
    // not just stored.
    EXPECT_NE(Shell("7z t -pwrong " + Quoted(archive)), 0);
    Shell("7z l -slt -p" + Quoted(task_.CompressPassword) + " " + Quoted(archive), &listing);
    // The entry is expected under its full path minus the root, so the archive keeps the folder
    // structure of the source.
    EXPECT_NE(listing.find("Path = " + PathWithoutRoot(root_) + "src/sub dir/b \"q\".bin"),
              std::string::npos)
        << listing;
    ExpectNoSecretInLog(task_.CompressPassword);
    // The list file handed to 7z in the temporary folder must be removed once compression ends.
    EXPECT_FALSE(fs::exists(root_ + "tmp/filelist.lst"));
}

TEST_F(ExternalToolsTest, SevenZipArchiveOfOneFileHoldsItUnderItsName) {
    if (!Have("7z")) GTEST_SKIP() << "7z is not installed (p7zip-full)";
    task_.CompressType = "7-Zip";
    TExternalCompressor compressor(task_, *run_);
    const std::string archive = root_ + "tmp/a.txt.7z";
    ASSERT_TRUE(compressor.CompressFile(root_ + "src/a.txt", archive));
    std::string content;
    // 7z e -so writes the named entry to stdout, so this succeeds only if the single file was
    // stored as plain a.txt with no folders.
    EXPECT_EQ(Shell("7z e -so " + Quoted(archive) + " a.txt", &content), 0);
    EXPECT_EQ(content, "first file\n");
}

TEST_F(ExternalToolsTest, OpenSslEncryptionDecryptsWithThePasswordAndRefusesNone) {
    if (!Have("openssl")) GTEST_SKIP() << "openssl is not installed";
    task_.CryptType = "AES-256 (OpenSSL)";
    task_.CryptPassword = "crypt pw";
    const std::string input = root_ + "src/sub dir/b \"q\".bin";
    const std::string output = root_ + "tmp/b.bin.aes";
    {
        TExternalEncryptor encryptor(task_, *run_);
        ASSERT_TRUE(encryptor.EncryptFile(input, output));
    }
    const std::string decrypted = root_ + "tmp/b.bin";
    // These options (AES-256-CBC with PBKDF2 key derivation) must match the preset's, or
    // decryption fails.
    EXPECT_EQ(Shell("openssl enc -d -aes-256-cbc -pbkdf2 -in " + Quoted(output) + " -out " +
                    Quoted(decrypted) + " -pass pass:" + Quoted(task_.CryptPassword)),
              0);
    EXPECT_EQ(ReadAll(decrypted), ReadAll(input));
    ExpectNoSecretInLog(task_.CryptPassword);

    // Without a password openssl finds no variable and fails; nothing is encrypted
    // with an empty key.
    task_.CryptPassword.clear();
    // Clearing the log means the warning check below sees only the second, password-less attempt.
    run_->Lines.clear();
    TExternalEncryptor encryptor(task_, *run_);
    EXPECT_FALSE(encryptor.EncryptFile(input, root_ + "tmp/none.aes"));
    // Exactly one warning is expected: the generic abnormal-exit message for openssl's status 1.
    EXPECT_EQ(run_->LinesOf(llWarning),
              std::vector<std::string>{"Command executed, but abnormal exit code returned: 1."});
}

// The GnuPG preset, first choice of new tasks: the password travels on a descriptor,
// and a backup changed after it was written fails to decrypt with an error.
TEST_F(ExternalToolsTest, GnuPgEncryptionIsAuthenticated) {
    if (!Have("gpg")) GTEST_SKIP() << "gpg is not installed (gnupg)";
    // A private GnuPG home, never the user's; its agent goes when the test ends.
    const std::string home = root_ + "gnupg";
    fs::create_directories(home);
    // owner_all is mode 0700; gpg warns about a home folder that others can read.
    fs::permissions(home, fs::perms::owner_all);
    ::setenv("GNUPGHOME", home.c_str(), 1);
    struct AgentStop {
        std::string home;
        // The destructor also runs when an ASSERT returns early, so the agent is stopped and the
        // variable reset in every case.
        ~AgentStop() {
            Shell("gpgconf --homedir " + Quoted(home) + " --kill gpg-agent");
            ::unsetenv("GNUPGHOME");
        }
    } agentStop{home};

    EXPECT_EQ(TTask().CryptType, "AES-256 (GnuPG)");
    task_.CryptType = "AES-256 (GnuPG)";
    task_.CryptPassword = "gpg pw";
    const std::string input = root_ + "src/sub dir/b \"q\".bin";
    const std::string output = root_ + "tmp/b.bin.gpg";
    {
        TExternalEncryptor encryptor(task_, *run_);
        ASSERT_TRUE(encryptor.EncryptFile(input, output))
            << ::testing::PrintToString(run_->Lines.size());
    }
    ExpectNoSecretInLog(task_.CryptPassword);
    // Decryption uses the preset's own decrypt command through DecryptWithCommand, not a command
    // written by hand.
    const std::string decrypt = ExternalEncryptors()->GetCommands(task_.CryptType).Decrypt;
    std::string error;
    const std::string decrypted = root_ + "tmp/b.bin";
    ASSERT_TRUE(DecryptWithCommand(decrypt, output, decrypted, "gpg pw", nullptr, error)) << error;
    EXPECT_EQ(ReadAll(decrypted), ReadAll(input));
    fs::remove(decrypted);
    EXPECT_FALSE(DecryptWithCommand(decrypt, output, decrypted, "wrong", nullptr, error));

    std::string bytes = ReadAll(output);
    // A byte of the encrypted data near its end (the content is compressed first, so the
    // file is small): the modification check, not the key, must catch it.
    ASSERT_GT(bytes.size(), 60u);
    // Flipping the low bit of the byte 25 from the end changes ciphertext but not the header; the
    // check above makes sure that offset exists.
    bytes[bytes.size() - 25] = char(bytes[bytes.size() - 25] ^ 0x01);
    std::ofstream(output, std::ios::binary | std::ios::trunc) << bytes;
    error.clear();
    EXPECT_FALSE(DecryptWithCommand(decrypt, output, decrypted, "gpg pw", nullptr, error));
    // The reported error must name the failure, not just return false.
    EXPECT_NE(error.find("failed"), std::string::npos) << error;
}

}  // namespace
}  // namespace qb
