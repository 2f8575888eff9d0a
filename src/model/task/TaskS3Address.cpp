// Reading "s3://bucket/prefix" addresses.

#include "model/task/TaskS3Address.h"

#include <cctype>

namespace qb {

bool IsS3Address(const std::string& text) {
    return text.rfind("s3://", 0) == 0;
}

bool ParseS3Address(const std::string& address, std::string& bucket, std::string& prefix,
                    std::string& problem) {
    if (!IsS3Address(address)) {
        problem = "\"" + address + "\" is not an S3 address (s3://bucket/prefix).";
        return false;
    }
    const std::string rest = address.substr(5);
    const std::size_t slash = rest.find('/');
    bucket = rest.substr(0, slash);
    prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const bool edgesOk = bucket.size() >= 3 && bucket.size() <= 63 &&
                         std::isalnum(static_cast<unsigned char>(bucket.front())) &&
                         std::isalnum(static_cast<unsigned char>(bucket.back()));
    bool charsOk = true;
    for (char c : bucket)
        charsOk =
            charsOk && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
    if (!edgesOk || !charsOk || bucket.find("..") != std::string::npos) {
        problem = "\"" + bucket +
                  "\" is not a valid bucket name (3 to 63 lower-case letters, digits, dots and "
                  "hyphens).";
        return false;
    }
    return true;
}

std::string DefaultS3Endpoint(const std::string& region) {
    return "https://s3." + (region.empty() ? std::string("us-east-1") : region) + ".amazonaws.com";
}

}  // namespace qb
