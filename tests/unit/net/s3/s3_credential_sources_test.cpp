// S3 keys read from a shared credentials file: the named profile only, the config
// file's "profile NAME" spelling, comments and blanks, and clear refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/s3/S3CredentialSources.h"

namespace qb {
namespace {

TEST(S3CredentialSources, ProfilesOfTheSharedFile) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qb-s3cred-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string file = tmpl + "/credentials";
    std::ofstream(file) << "# keys\n"
                           "[default]\n"
                           "aws_access_key_id = DEFAULTKEY\n"
                           "aws_secret_access_key=default/secret\n"
                           "\n"
                           "[profile work]\n"
                           "  aws_access_key_id = WORKKEY  \n"
                           "; a comment\n"
                           "aws_secret_access_key = work=secret\n"
                           "aws_session_token = TOKEN\n"
                           "[half]\n"
                           "aws_access_key_id = ONLYKEY\n";
    struct Case {
        const char* Profile;
        bool Found;
        S3Credentials Expected;
        const char* Problem;  // a part of the reason when not found
    };
    for (const Case& c :
         {Case{"", true, {"DEFAULTKEY", "default/secret", ""}, ""},
          Case{"default", true, {"DEFAULTKEY", "default/secret", ""}, ""},
          Case{"work", true, {"WORKKEY", "work=secret", "TOKEN"}, ""},
          Case{"half", false, {}, "lacks"}, Case{"missing", false, {}, "no profile \"missing\""}}) {
        SCOPED_TRACE(c.Profile);
        S3Credentials got;
        std::string problem;
        EXPECT_EQ(S3CredentialsFromProfile(file, c.Profile, got, problem), c.Found) << problem;
        if (c.Found) {
            EXPECT_EQ(got.AccessKey, c.Expected.AccessKey);
            EXPECT_EQ(got.SecretKey, c.Expected.SecretKey);
            EXPECT_EQ(got.SessionToken, c.Expected.SessionToken);
        } else {
            EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
            EXPECT_EQ(problem.find("ONLYKEY"), std::string::npos) << "no key in a message";
        }
    }
    S3Credentials got;
    std::string problem;
    EXPECT_FALSE(S3CredentialsFromProfile(tmpl + "/absent", "", got, problem));
    EXPECT_NE(problem.find("cannot be read"), std::string::npos);
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace qb
