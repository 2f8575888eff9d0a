#pragma once
// AWS Signature Version 4 (the request signing of S3 and every S3-compatible store):
// the canonical request, the string to sign, the derived signing key and the
// Authorization header. Pure functions of their inputs, so the published examples
// check them byte for byte. Secrets go into the HMAC and nowhere else.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

struct S3Credentials {
    std::string AccessKey;
    std::string SecretKey;
    std::string SessionToken;  // temporary credentials only; sent as x-amz-security-token
    bool Complete() const { return !AccessKey.empty() && !SecretKey.empty(); }
};

struct SignedRequest {
    std::string Method;  // "GET", "PUT" ...
    std::string Path;    // the path as sent on the wire, already URI-encoded
    std::vector<std::pair<std::string, std::string>> Query;    // raw names and values
    std::vector<std::pair<std::string, std::string>> Headers;  // every header to sign
    std::string PayloadHash;  // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
};

// Lower-case hex SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);
// HMAC-SHA-256 of `data` under `key`, raw bytes.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HexOf(std::string_view bytes);
// The URI encoding of the signature rules: unreserved characters (A-Z a-z 0-9 - _ . ~)
// stay, every other byte becomes %XY (upper case); "/" stays when `keepSlash`.
std::string UriEncode(std::string_view text, bool keepSlash);
// The query string in canonical order (names, then values, sorted after encoding).
std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

std::string CanonicalRequest(const SignedRequest& request, std::string* signedHeaders = nullptr);
// `amzDate` is the request's x-amz-date ("20130524T000000Z").
std::string StringToSign(const std::string& canonicalRequest, const std::string& amzDate,
                         const std::string& region, const std::string& service);
std::string SigningKey(const std::string& secretKey, const std::string& date8,
                       const std::string& region, const std::string& service);
// The value of the Authorization header.
std::string SignatureV4Authorization(const SignedRequest& request, const S3Credentials& credentials,
                                     const std::string& amzDate, const std::string& region,
                                     const std::string& service);

}  // namespace qb
