// The S3 client against a real S3-compatible server on 127.0.0.1: objects with awkward
// names and their metadata, multipart uploads, listings of more than one page, a server
// that answers 503 SlowDown, wrong credentials, size limits and refused endpoints.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "S3TestServer.h"
#include "TestFiles.h"
#include "net/s3/S3Client.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// SetUp makes a private temporary folder for local files, and TearDown removes it with whatever
// the test left inside.
class S3ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // When no server is available the test is skipped before the folder is made, so local_
        // stays empty and TearDown removes nothing.
        QB_S3_SERVER_OR_SKIP(server_);
        std::string tmpl = (fs::temp_directory_path() / "qb-s3client-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's path.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        local_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        if (!local_.empty()) fs::remove_all(local_, ec);
    }
    std::string WriteLocal(const std::string& name, const std::string& bytes) {
        // Every local file gets the same modification time, 1700000000.
        test::WriteDatedFile(local_ + name, bytes, 1700000000);
        return local_ + name;
    }
    static std::string RandomBytes(std::size_t size) {
        // The fixed seed 42 gives the same bytes on every run; each byte is the low 8 bits of one
        // 64-bit draw.
        std::mt19937_64 random(42);
        std::string bytes(size, '\0');
        for (auto& c : bytes) c = char(random());
        return bytes;
    }

    test::S3TestServer server_;
    std::string local_;
};

TEST_F(S3ClientTest, ObjectsRoundTripWithAwkwardNamesAndMetadata) {
    S3Client client(server_.ClientSettings());
    // The keys exercise spaces, "+", "&" and "=", non-ASCII bytes, deep paths, a tilde, and an
    // object with no content.
    for (const std::string key : {"plain.txt", "a b/c+d&e=f.txt", "caf\xc3\xa9/\xe2\x82\xac.bin",
                                  "deep/er/still/x~y_z-.dat", "empty"}) {
        SCOPED_TRACE(key);
        const std::string content = key == "empty" ? "" : "content of " + key;
        // Each object is stored with one metadata pair, and the bucket folder on disk must hold
        // exactly the uploaded bytes.
        ASSERT_TRUE(client.PutFile(key, WriteLocal("up", content), {{"mtime", "1700000000.5"}}))
            << client.Error();
        EXPECT_EQ(test::ReadWholeFile(server_.BucketFolder() + key), content);

        S3Object object;
        std::vector<std::pair<std::string, std::string>> metadata;
        ASSERT_TRUE(client.Head(key, object, &metadata)) << client.Error();
        EXPECT_EQ(object.Size, std::int64_t(content.size()));
        EXPECT_EQ(metadata,
                  (std::vector<std::pair<std::string, std::string>>{{"mtime", "1700000000.5"}}));

        ASSERT_TRUE(client.Copy(key, key + ".copy")) << client.Error();
        ASSERT_TRUE(client.GetToFile(key + ".copy", local_ + "down")) << client.Error();
        EXPECT_EQ(test::ReadWholeFile(local_ + "down"), content);
        ASSERT_TRUE(client.Delete(key + ".copy")) << client.Error();
        // Head on a missing object returns false but leaves Error empty, unlike GetToFile below.
        EXPECT_FALSE(client.Head(key + ".copy", object));
        EXPECT_EQ(client.Error(), "") << "a missing object is no failure";
    }
    // A missing object cannot be fetched, and leaves no file behind.
    EXPECT_FALSE(client.GetToFile("missing", local_ + "missing"));
    EXPECT_NE(client.Error().find("404"), std::string::npos) << client.Error();
    EXPECT_FALSE(fs::exists(local_ + "missing"));
    EXPECT_FALSE(fs::exists(local_ + "missing.part"));
}

TEST_F(S3ClientTest, LargeFilesGoUpInPartsAndArriveWhole) {
    S3Settings settings = server_.ClientSettings();
    // With 5 MiB parts and a 5 MiB threshold, a 12 MiB + 12345 byte file goes up as 5 MiB, 5 MiB
    // and 2 MiB + 12345 bytes.
    settings.PartSize = 5 << 20;
    settings.MultipartThreshold = 5 << 20;
    S3Client client(settings);
    const std::string bytes = RandomBytes((12 << 20) + 12345);
    ASSERT_TRUE(client.PutFile("big/file.bin", WriteLocal("big", bytes))) << client.Error();
    EXPECT_TRUE(test::ReadWholeFile(server_.BucketFolder() + "big/file.bin") == bytes);
    // Three parts: no upload is left open on the server.
    EXPECT_TRUE(fs::is_empty(server_.BucketFolder() + "../../state/uploads"));

    // A download above its limit is refused and leaves nothing.
    EXPECT_FALSE(client.GetToFile("big/file.bin", local_ + "limited", 1 << 20));
    EXPECT_FALSE(fs::exists(local_ + "limited"));
    ASSERT_TRUE(client.GetToFile("big/file.bin", local_ + "whole")) << client.Error();
    EXPECT_TRUE(test::ReadWholeFile(local_ + "whole") == bytes);
}

// A server that copies at most 6 MiB in one CopyObject stands for AWS's 5 GiB limit.
TEST_F(S3ClientTest, ObjectsAboveTheCopyLimitAreCopiedInRanges) {
    // A 6 MiB copy limit and 13 MiB + 7 bytes of data: with 5 MiB copy parts the full object goes
    // over as 5 MiB, 5 MiB and 3 MiB + 7 bytes.
    constexpr std::int64_t kLimit = 6 << 20;
    const std::string bytes = RandomBytes((13 << 20) + 7);
    struct Case {
        const char* Name;
        std::int64_t Size;
        std::int64_t KnownSize;  // what the caller tells Copy
        std::int64_t Threshold;
        int FailPart;  // the server refuses the copy of this part
        bool Copied;
    };
    // KnownSize 1 understates the object and the copy must still succeed; a 1 TiB threshold forces
    // one CopyObject above the server's limit, which must fail; refusing part 2 must fail the
    // whole copy.
    for (const Case& c : {
             Case{"in three ranges", std::int64_t(bytes.size()), -1, kLimit, 0, true},
             Case{"a size told too small is checked", std::int64_t(bytes.size()), 1, kLimit, 0,
                  true},
             Case{"at the limit in one piece", kLimit, kLimit, kLimit, 0, true},
             Case{"in one piece above the limit", std::int64_t(bytes.size()), -1,
                  std::int64_t(1) << 40, 0, false},
             Case{"a refused range aborts the copy", std::int64_t(bytes.size()), -1, kLimit, 2,
                  false},
         }) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> options{"--max-copy-size", std::to_string(kLimit)};
        if (c.FailPart) {
            options.push_back("--fail-part-copy");
            options.push_back(std::to_string(c.FailPart));
        }
        // Each case starts its own server with the copy limit and the optional refused part,
        // separate from the fixture's server.
        test::S3TestServer server("backups", options);
        QB_S3_SERVER_OR_SKIP(server);
        S3Settings settings = server.ClientSettings();
        settings.CopyThreshold = c.Threshold;
        settings.CopyPartSize = 5 << 20;
        S3Client client(settings);
        // Each case uploads the first Size bytes of the same random data.
        const std::string content = bytes.substr(0, std::size_t(c.Size));
        ASSERT_TRUE(client.PutFile("v/big.bin", WriteLocal("big", content), {{"mtime", "17.5"}}))
            << client.Error();

        EXPECT_EQ(client.Copy("v/big.bin", "v/big.bin.kept", c.KnownSize), c.Copied)
            << client.Error();
        const std::string target = server.BucketFolder() + "v/big.bin.kept";
        if (c.Copied) {
            EXPECT_TRUE(test::ReadWholeFile(target) == content);
            S3Object object;
            std::vector<std::pair<std::string, std::string>> metadata;
            ASSERT_TRUE(client.Head("v/big.bin.kept", object, &metadata)) << client.Error();
            // The metadata set at upload must survive a copy made in ranges as well as a single
            // CopyObject.
            EXPECT_EQ(metadata,
                      (std::vector<std::pair<std::string, std::string>>{{"mtime", "17.5"}}));
        } else {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_FALSE(client.Error().empty());
        }
        // The original stays, and no upload is left open on the server.
        EXPECT_TRUE(test::ReadWholeFile(server.BucketFolder() + "v/big.bin") == content);
        // Whether the copy succeeds or not, the source must stay intact and no multipart upload
        // may be left open.
        EXPECT_TRUE(fs::is_empty(server.BucketFolder() + "../../state/uploads"));
    }
}

TEST_F(S3ClientTest, ListingsFollowContinuationTokensAndFoldFolders) {
    const std::string bucket = server_.BucketFolder();
    // 1203 objects are more than one listing page, so List must follow continuation tokens to see
    // them all.
    for (int i = 0; i < 1203; ++i)
        test::WriteDatedFile(bucket + "many/f" + std::to_string(i), "x", 1700000000);
    test::WriteDatedFile(bucket + "many/sub/inner", "y", 1700000000);
    test::WriteDatedFile(bucket + "other/z", "z", 1700000000);
    S3Client client(server_.ClientSettings());

    S3Listing all;
    ASSERT_TRUE(client.List("many/", "", all)) << client.Error();
    // 1203 files plus many/sub/inner make 1204; other/z lies outside the prefix.
    EXPECT_EQ(all.Objects.size(), 1204u);
    EXPECT_TRUE(all.Prefixes.empty());

    S3Listing folded;
    // With "/" as delimiter, many/sub/inner folds into the single prefix many/sub/ and is not
    // counted as an object.
    ASSERT_TRUE(client.List("many/", "/", folded)) << client.Error();
    EXPECT_EQ(folded.Objects.size(), 1203u);
    EXPECT_EQ(folded.Prefixes, std::vector<std::string>{"many/sub/"});
    // Every file holds the one byte "x".
    EXPECT_EQ(folded.Objects.front().Size, 1);
}

TEST_F(S3ClientTest, SlowDownRepliesAreRetriedUntilTheBudgetEnds) {
    struct Case {
        int Failures;
        bool Succeeds;
    };
    // The proxy stands in front of the server and fails the first Failures requests; with Retries
    // 3, two failures are outlasted and five are not, which leaves "503 SlowDown" in Error.
    for (const Case& c : {Case{2, true}, Case{5, false}}) {
        SCOPED_TRACE(c.Failures);
        S3Settings settings = server_.ClientSettings();
        settings.Endpoint = server_.StartFailingProxy(c.Failures);
        ASSERT_FALSE(settings.Endpoint.empty());
        settings.Retries = 3;
        S3Client client(settings);
        EXPECT_EQ(client.PutFile("retried.txt", WriteLocal("r", "after the storm")), c.Succeeds)
            << client.Error();
        if (c.Succeeds) {
            EXPECT_EQ(test::ReadWholeFile(server_.BucketFolder() + "retried.txt"),
                      "after the storm");
        } else {
            EXPECT_NE(client.Error().find("503 SlowDown"), std::string::npos) << client.Error();
        }
    }
}

TEST_F(S3ClientTest, WrongCredentialsAreRefusedWithoutRevealingTheSecret) {
    struct Case {
        const char* AccessKey;
        const char* SecretKey;
        const char* Code;
    };
    for (const Case& c : {Case{test::kS3AccessKey, "wrong-secret-value", "SignatureDoesNotMatch"},
                          Case{"UNKNOWNKEY", test::kS3SecretKey, "InvalidAccessKeyId"}}) {
        SCOPED_TRACE(c.Code);
        S3Settings settings = server_.ClientSettings();
        // Only the credentials differ from the working settings, the third field left empty.
        settings.Credentials = {c.AccessKey, c.SecretKey, ""};
        S3Client client(settings);
        EXPECT_FALSE(client.CheckBucket());
        EXPECT_FALSE(client.PutBytes("refused.txt", "x"));
        // LastCode holds the server's error code, and the error text includes the 403 status but
        // never the secret key.
        EXPECT_EQ(client.LastCode(), c.Code);
        EXPECT_NE(client.Error().find("403"), std::string::npos) << client.Error();
        EXPECT_EQ(client.Error().find(c.SecretKey), std::string::npos);
        EXPECT_FALSE(fs::exists(server_.BucketFolder() + "refused.txt"));
    }
    // The unaltered settings still pass, so both refusals come from the credentials alone.
    EXPECT_TRUE(S3Client(server_.ClientSettings()).CheckBucket());
}

TEST_F(S3ClientTest, AFileThatChangesWhileItIsSentIsNeverStored) {
    struct Case {
        const char* Name;
        bool Shrink;  // else the same size with other bytes
    };
    for (const Case& c : {Case{"shrinks", true}, Case{"is rewritten", false}}) {
        SCOPED_TRACE(c.Name);
        const std::string path = WriteLocal("changing", std::string(1 << 20, 'a'));
        // Changer alters the file once, at the first progress report, with Done guarding later
        // calls; it returns true so the transfer goes on and the client itself must notice the
        // change.
        struct Changer : S3ClientEvents {
            std::string Path;
            bool Shrink = false, Done = false;
            bool TransferProgress(std::int64_t) override {
                if (Done) return true;
                Done = true;
                if (Shrink) {
                    // Truncating to 10 bytes makes the file shorter than the size already being
                    // sent.
                    EXPECT_EQ(::truncate(Path.c_str(), 10), 0);
                } else {
                    // Same size, other bytes and the same fixed modification time, so neither size
                    // nor time shows the change.
                    test::WriteDatedFile(Path, std::string(1 << 20, 'b'), 1700000000);
                }
                return true;
            }
        } changer;
        changer.Path = path;
        changer.Shrink = c.Shrink;
        S3Client watched(server_.ClientSettings(), &changer);
        EXPECT_FALSE(watched.PutFile("changed.txt", path));
        EXPECT_FALSE(fs::exists(server_.BucketFolder() + "changed.txt"));
    }
}

TEST(S3Endpoint, PlainHttpOnlyOnLoopback) {
    struct Case {
        const char* Endpoint;
        bool Usable;
    };
    for (const Case& c :
         {Case{"https://s3.example.com", true}, Case{"https://minio.example.net:9000/", true},
          Case{"http://127.0.0.1:9000", true}, Case{"http://[::1]:9000", true},
          Case{"http://s3.example.com", false}, Case{"http://10.0.0.5:9000", false},
          Case{"http://localhost.example.com", false}, Case{"ftp://127.0.0.1", false},
          Case{"s3.example.com", false}, Case{"https://user:pw@s3.example.com", false},
          Case{"https://s3.example.com/bucket", false}, Case{"https://s3.example.com:99999", false},
          Case{"", false}}) {
        EXPECT_EQ(S3EndpointProblem(c.Endpoint).empty(), c.Usable)
            << c.Endpoint << ": " << S3EndpointProblem(c.Endpoint);
    }
    // The refusal of plain http to another host must mention loopback.
    EXPECT_NE(S3EndpointProblem("http://s3.example.com").find("loopback"), std::string::npos);
}

}  // namespace
}  // namespace qb
