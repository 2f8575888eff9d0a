// AWS Signature Version 4 on OpenSSL's HMAC and SHA-256.

#include "net/s3/S3Signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace qb {
namespace {

// Worked example: "  a \t b  " becomes "a b". Leading blanks leave `blank` false because `out` is
// still empty. Inner blanks set it, and the next character writes a single ' '. Trailing blanks
// set it, but no character follows, so they vanish.
std::string TrimmedValue(std::string_view value) {
    // Leading and trailing blanks go, runs of inner blanks become one.
    std::string out;
    bool blank = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Each byte becomes two lower-case digits, high nibble first. For example, 0xAB gives "ab" and
// 0x05 gives "05".
std::string HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return HexOf({reinterpret_cast<const char*>(digest), sizeof digest});
}

std::string HmacSha256(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The key length is passed as an int, as the HMAC call takes it.
    HMAC(EVP_sha256(), key.data(), int(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    return {reinterpret_cast<const char*>(digest), length};
}

// Worked example: "a b/c" with keepSlash false gives "a%20b%2Fc". With keepSlash true it gives
// "a%20b/c". Object keys in paths keep their slashes, and query values do not.
std::string UriEncode(std::string_view text, bool keepSlash) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            (keepSlash && c == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : query)
        encoded.emplace_back(UriEncode(name, false), UriEncode(value, false));
    // Pairs sort by encoded name, then by encoded value. Sorting after encoding is what the
    // canonical form requires, because "%2B" and "+" order differently. A repeated name such as
    // ("a","2"),("a","1") comes out as "a=1&a=2".
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty()) out += '&';
        out += name + "=" + value;
    }
    return out;
}

std::string CanonicalRequest(const SignedRequest& request, std::string* signedHeaders) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.Headers) {
        const std::string lower = Lower(name);
        const std::string trimmed = TrimmedValue(value);
        // Names are compared case-insensitively. A repeated header joins its trimmed values with
        // commas, in the order given: "X-A: 1" and "x-a: 2" become "x-a:1,2".
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return h.first == lower; });
        if (same != headers.end())
            same->second += "," + trimmed;
        else
            headers.emplace_back(lower, trimmed);
    }
    // The sort order is shared by the canonical header block and the SignedHeaders list, so both
    // name the same headers in the same sequence.
    std::sort(headers.begin(), headers.end());
    std::string canonicalHeaders, names;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + ":" + value + "\n";
        if (!names.empty()) names += ';';
        names += name;
    }
    if (signedHeaders) *signedHeaders = names;
    // An empty path is signed as "/".
    return request.Method + "\n" + (request.Path.empty() ? "/" : request.Path) + "\n" +
           CanonicalQuery(request.Query) + "\n" + canonicalHeaders + "\n" + names + "\n" +
           request.PayloadHash;
}

std::string StringToSign(const std::string& canonicalRequest, const std::string& amzDate,
                         const std::string& region, const std::string& service) {
    // The credential scope takes its date from the first eight characters of amzDate. For
    // "20130524T000000Z" that is "20130524".
    return "AWS4-HMAC-SHA256\n" + amzDate + "\n" + amzDate.substr(0, 8) + "/" + region + "/" +
           service + "/aws4_request\n" + Sha256Hex(canonicalRequest);
}

std::string SigningKey(const std::string& secretKey, const std::string& date8,
                       const std::string& region, const std::string& service) {
    // Each HMAC keys the next one: secret, then date, then region, then service, then
    // "aws4_request". The secret is used only at the first step.
    const std::string dateKey = HmacSha256("AWS4" + secretKey, date8);
    const std::string regionKey = HmacSha256(dateKey, region);
    const std::string serviceKey = HmacSha256(regionKey, service);
    return HmacSha256(serviceKey, "aws4_request");
}

std::string SignatureV4Authorization(const SignedRequest& request, const S3Credentials& credentials,
                                     const std::string& amzDate, const std::string& region,
                                     const std::string& service) {
    std::string signedHeaders;
    const std::string canonical = CanonicalRequest(request, &signedHeaders);
    const std::string date8 = amzDate.substr(0, 8);
    const std::string signature =
        HexOf(HmacSha256(SigningKey(credentials.SecretKey, date8, region, service),
                         StringToSign(canonical, amzDate, region, service)));
    // SignedHeaders must list exactly the headers that went into the canonical request. For that
    // reason it is taken from the CanonicalRequest call rather than rebuilt here.
    return "AWS4-HMAC-SHA256 Credential=" + credentials.AccessKey + "/" + date8 + "/" + region +
           "/" + service + "/aws4_request,SignedHeaders=" + signedHeaders +
           ",Signature=" + signature;
}

}  // namespace qb
