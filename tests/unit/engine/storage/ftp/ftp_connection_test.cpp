// "Test connection" of the FTP settings against a real server on 127.0.0.1: how far it
// got, in plain words, and never the password.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FtpTestServers.h"
#include "engine/storage/ftp/FtpConnectionTest.h"

namespace qb {
namespace {

constexpr const char* kPassword = "Se cret-42";

TEST(FtpConnectionTest, ReportsHowFarItGot) {
    test::FtpTestServer server(test::FtpServerOptions{.password = kPassword});
    QB_FTP_SERVER_OR_SKIP(server);
    std::filesystem::create_directories(server.Root() + "/backups");
    struct Case {
        const char* name;
        std::string password, folder;
        TEncryptionPolicy encryption;
        bool ok;
        const char* says;
    } cases[] = {
        {"logs in and enters the folder", kPassword, "/backups", epWhenOffered, true,
         "The folder \"/backups\" exists and was entered."},
        {"says the password went in plain text", kPassword, "/backups", epWhenOffered, true,
         "is sent to the FTP server in plain text"},
        {"a missing folder", kPassword, "/nowhere", epWhenOffered, false,
         "The folder \"/nowhere\" cannot be entered"},
        {"a wrong password", "wrong", "/backups", epWhenOffered, false,
         "Could not connect to 127.0.0.1:"},
        // The test server has no TLS: by default the password is not sent at all.
        {"no TLS, no password sent", kPassword, "/backups", epRequiredForPassword, false,
         "\"when offered\""},
    };
    for (const Case& c : cases) {
        auto task = std::make_unique<TTask>();
        task->DestType = dtFtp;
        task->DestFTP_Address = "127.0.0.1";
        task->DestFTP_Port = server.Port();
        task->DestFTP_Login = "backup";
        task->DestFTP_Password = c.password;
        task->DestFTP_Folder = c.folder;
        task->DestFTP_PassiveMode = true;
        task->DestFTP_TimeOut = 10;
        task->DestFTP_Encryption = c.encryption;
        const FtpConnectionTestResult result = TestFtpConnection(*task);
        EXPECT_EQ(result.Ok, c.ok) << c.name << ": " << result.Report;
        EXPECT_NE(result.Report.find(c.says), std::string::npos) << c.name << ": " << result.Report;
        EXPECT_EQ(result.Report.find(c.password), std::string::npos) << c.name;
    }
}

TEST(FtpConnectionTest, NoAddressConnectsNowhere) {
    auto task = std::make_unique<TTask>();
    task->DestType = dtFtp;
    const FtpConnectionTestResult result = TestFtpConnection(*task);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Report, "No FTP server address is given.");
}

}  // namespace
}  // namespace qb
