#pragma once
// The S3 destination as the command line and the dialogs name it: "s3://bucket/prefix".

#include <string>

namespace qb {

// Splits "s3://bucket/prefix/..." into the bucket and the key prefix (possibly empty).
// False, with the reason, when the text is not such an address or the bucket name is not
// one S3 accepts (3 to 63 lower-case letters, digits, dots and hyphens, beginning and
// ending with a letter or digit).
bool ParseS3Address(const std::string& address, std::string& bucket, std::string& prefix,
                    std::string& problem);
bool IsS3Address(const std::string& text);
// The endpoint of AWS S3 in `region` ("us-east-1" when empty).
std::string DefaultS3Endpoint(const std::string& region);

}  // namespace qb
