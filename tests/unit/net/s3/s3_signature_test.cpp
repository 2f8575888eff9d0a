// Request signing checked against the published Signature Version 4 examples: the S3
// examples (a ranged GET, a PUT with a signed body, a sub-resource and a listing query)
// and cases of the generic test suite (query order, header trimming, the signing key).

#include <gtest/gtest.h>

#include "net/s3/S3Signature.h"

namespace qb {
namespace {

constexpr char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct SignatureCase {
    const char* Name;
    SignedRequest Request;
    S3Credentials Credentials;
    const char* AmzDate;
    const char* Region;
    const char* Service;
    const char* Expected;  // the whole Authorization header
};

TEST(S3Signature, PublishedExamplesSignByteForByte) {
    const S3Credentials s3Example{"AKIAIOSFODNN7EXAMPLE",
                                  "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
    const S3Credentials suite{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
    const std::string bucketHost = "examplebucket.s3.amazonaws.com";
    const std::vector<SignatureCase> cases = {
        {"ranged GET of an object",
         {"GET",
          "/test.txt",
          {},
          {{"Host", bucketHost},
           {"Range", "bytes=0-9"},
           {"x-amz-content-sha256", kEmptyHash},
           {"x-amz-date", "20130524T000000Z"}},
          kEmptyHash},
         s3Example,
         "20130524T000000Z",
         "us-east-1",
         "s3",
         "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
         "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
         "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT with a signed body and an encoded name",
         {"PUT",
          "/test%24file.text",
          {},
          {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
           {"Host", bucketHost},
           {"x-amz-date", "20130524T000000Z"},
           {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
           {"x-amz-content-sha256", Sha256Hex("Welcome to Amazon S3.")}},
          Sha256Hex("Welcome to Amazon S3.")},
         s3Example,
         "20130524T000000Z",
         "us-east-1",
         "s3",
         "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
         "SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class,"
         "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"a sub-resource without a value",
         {"GET",
          "/",
          {{"lifecycle", ""}},
          {{"Host", bucketHost},
           {"x-amz-date", "20130524T000000Z"},
           {"x-amz-content-sha256", kEmptyHash}},
          kEmptyHash},
         s3Example,
         "20130524T000000Z",
         "us-east-1",
         "s3",
         "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
         "SignedHeaders=host;x-amz-content-sha256;x-amz-date,"
         "Signature=fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"a listing with its parameters out of order",
         {"GET",
          "/",
          {{"prefix", "J"}, {"max-keys", "2"}},
          {{"Host", bucketHost},
           {"x-amz-date", "20130524T000000Z"},
           {"x-amz-content-sha256", kEmptyHash}},
          kEmptyHash},
         s3Example,
         "20130524T000000Z",
         "us-east-1",
         "s3",
         "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
         "SignedHeaders=host;x-amz-content-sha256;x-amz-date,"
         "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
        {"the plain GET of the generic suite",
         {"GET",
          "/",
          {},
          {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}},
          kEmptyHash},
         suite,
         "20150830T123600Z",
         "us-east-1",
         "service",
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
         "SignedHeaders=host;x-amz-date, "
         "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"query parameters sorted by name",
         {"GET",
          "/",
          {{"Param2", "value2"}, {"Param1", "value1"}},
          {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}},
          kEmptyHash},
         suite,
         "20150830T123600Z",
         "us-east-1",
         "service",
         "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
         "SignedHeaders=host;x-amz-date, "
         "Signature=b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string expected = c.Expected;
        // The generic suite writes the header with a blank after each comma; S3 takes both.
        for (std::size_t at; (at = expected.find(", ")) != std::string::npos;)
            expected.erase(at + 1, 1);
        EXPECT_EQ(
            SignatureV4Authorization(c.Request, c.Credentials, c.AmzDate, c.Region, c.Service),
            expected);
    }
}

TEST(S3Signature, SigningKeyOfTheGenericSuite) {
    EXPECT_EQ(HexOf(SigningKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20150830", "us-east-1",
                               "iam")),
              "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
}

TEST(S3Signature, CanonicalRequestTrimsValuesAndJoinsRepeatedHeaders) {
    const SignedRequest request{"GET",
                                "/",
                                {},
                                {{"Host", "example.amazonaws.com"},
                                 {"My-Header1", "value4"},
                                 {"My-Header1", "value1"},
                                 {"My-Header2", "  \"a   b   c\"  "},
                                 {"X-Amz-Date", "20150830T123600Z"}},
                                kEmptyHash};
    EXPECT_EQ(CanonicalRequest(request),
              "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value4,value1\n"
              "my-header2:\"a b c\"\nx-amz-date:20150830T123600Z\n\n"
              "host;my-header1;my-header2;x-amz-date\n" +
                  std::string(kEmptyHash));
}

TEST(S3Signature, UriEncodingKeepsOnlyUnreservedBytes) {
    struct Case {
        const char* In;
        bool KeepSlash;
        const char* Out;
    };
    for (const Case& c :
         {Case{"a b/c~d_e-f.g", true, "a%20b/c~d_e-f.g"}, Case{"a b/c", false, "a%20b%2Fc"},
          Case{"caf\xc3\xa9 \xff+=&", true, "caf%C3%A9%20%FF%2B%3D%26"}}) {
        EXPECT_EQ(UriEncode(c.In, c.KeepSlash), c.Out) << c.In;
    }
}

}  // namespace
}  // namespace qb
