// The FTP destination of a task: the address's parts, the task's own fields winning
// over them, and the remote path rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {
namespace {

TEST(FtpAddress, SplitsIntoHostFolderUserPasswordAndPort) {
    struct Case {
        const char* address;
        FtpAddressParts parts;  // Host, Folder, User, Password, Port
    };
    const std::vector<Case> cases = {
        {"ftp://ann:secret@files.example.org:2121/backup",
         {"files.example.org", "backup", "ann", "secret", "2121"}},
        {"FTP://files.example.org/a/b", {"files.example.org", "a/b", "", "", ""}},
        {"files.example.org", {"files.example.org", "", "", "", ""}},
        {"files.example.org:2121", {"files.example.org", "", "", "", "2121"}},
        {"ann@files.example.org", {"files.example.org", "", "ann", "", ""}},
        {"ann:p@ss@files.example.org/x", {"files.example.org", "x", "ann", "p@ss", ""}},
        {"  ftp://[::1]:2121/up ", {"::1", "up", "", "", "2121"}},
        {"", {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const FtpAddressParts parts = ParseFtpAddress(c.address);
        EXPECT_EQ(parts.Host, c.parts.Host);
        EXPECT_EQ(parts.Folder, c.parts.Folder);
        EXPECT_EQ(parts.User, c.parts.User);
        EXPECT_EQ(parts.Password, c.parts.Password);
        EXPECT_EQ(parts.Port, c.parts.Port);
    }
}

TEST(FtpAddress, RemotePathsUseSlashesAndBeginWithOne) {
    EXPECT_EQ(NormalizeFtpPath("dir\\sub"), "/dir/sub");
    EXPECT_EQ(FtpFolderPath("dir\\sub"), "/dir/sub/");
    EXPECT_EQ(NormalizeFtpPath("  /a/b/ "), "/a/b/");
    EXPECT_EQ(NormalizeFtpPath(""), "");
    EXPECT_EQ(FtpFolderPath("   "), "");
}

TEST(FtpAddress, RemotePathParts) {
    struct Case {
        const char* path;
        const char *withSlash, *withoutSlash, *parent, *name, *ext, *base;
    };
    const std::vector<Case> cases = {
        {"/b/a.txt", "/b/a.txt/", "/b/a.txt", "/b/", "a.txt", ".txt", "a"},
        {"/b/c/", "/b/c/", "/b/c", "/b/c/", "", "", ""},
        {"/a.tar.gz", "/a.tar.gz/", "/a.tar.gz", "/", "a.tar.gz", ".gz", "a.tar"},
        {"/x/README", "/x/README/", "/x/README", "/x/", "README", "", "README"},
        {"/x/.profile", "/x/.profile/", "/x/.profile", "/x/", ".profile", "", ".profile"},
        // A colon is part of a Linux file name, not the end of a drive.
        {"/x/10:30 notes.txt", "/x/10:30 notes.txt/", "/x/10:30 notes.txt", "/x/",
         "10:30 notes.txt", ".txt", "10:30 notes"},
        {"name", "name/", "name", "", "name", "", "name"},
        {"  ", "", "  ", "", "  ", "", "  "},
        {"", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WithFtpSlash(c.path), c.withSlash);
        EXPECT_EQ(WithoutFtpSlash(c.path), c.withoutSlash);
        EXPECT_EQ(FtpParentOf(c.path), c.parent);
        EXPECT_EQ(FtpNameOf(c.path), c.name);
        EXPECT_EQ(FtpExtOf(c.path), c.ext);
        EXPECT_EQ(FtpBaseNameOf(c.path), c.base);
        EXPECT_EQ(FtpBaseNameOf(c.path) + FtpExtOf(c.path), FtpNameOf(c.path));
    }
}

TEST(FtpAddress, FieldsOfAPath) {
    const std::string path = "/a/b/c/";
    const std::vector<std::string> fields = {"", "a", "b", "c", "", ""};
    for (int i = 0; i < int(fields.size()); ++i) EXPECT_EQ(FtpFieldOf(path, i), fields[i]) << i;
    EXPECT_EQ(FtpFieldOf("x/y", 0), "x");
    EXPECT_EQ(FtpFieldOf("x/y", 1), "y");
    EXPECT_EQ(FtpFieldOf("x/y", -1), "");
}

TEST(FtpAddress, TheTasksOwnFieldsWinOverTheAddress) {
    TTask task;
    task.DestFTP_Address = "ftp://ann:secret@files.example.org:2121/backup";
    task.DestFTP_Port = 0;
    EXPECT_EQ(task.FtpHost(), "files.example.org");
    EXPECT_EQ(task.FtpFolder(), "backup");
    EXPECT_EQ(task.FtpLogin(), "ann");
    EXPECT_EQ(task.FtpPassword(), "secret");
    EXPECT_EQ(task.FtpPort(), 2121);

    task.DestFTP_Login = " bob ";
    task.DestFTP_Password = " pass word ";  // blanks belong to a password
    task.DestFTP_Folder = " sets ";
    task.DestFTP_Port = 990;
    EXPECT_EQ(task.FtpLogin(), "bob");
    EXPECT_EQ(task.FtpPassword(), " pass word ");
    EXPECT_EQ(task.FtpFolder(), "sets");
    EXPECT_EQ(task.FtpPort(), 990);

    // Without a port anywhere the FTP port applies; a port that is no port gives 0.
    task.DestFTP_Port = 0;
    task.DestFTP_Address = "files.example.org";
    EXPECT_EQ(task.FtpPort(), 21);
    task.DestFTP_Address = "files.example.org:ftp";
    EXPECT_EQ(task.FtpPort(), 0);
    task.DestFTP_Address = "files.example.org:70000";
    EXPECT_EQ(task.FtpPort(), 0);
}

}  // namespace
}  // namespace qb
