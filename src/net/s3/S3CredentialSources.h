#pragma once
// Where S3 credentials come from besides a task's own secrets: the environment
// variables every S3 tool reads, and a profile of the shared credentials file
// (~/.aws/credentials, or the file AWS_SHARED_CREDENTIALS_FILE names).

#include <string>

#include "net/s3/S3Signature.h"

namespace qb {

// AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN; false, with the reason,
// when the first two are not both set.
bool S3CredentialsFromEnvironment(S3Credentials& credentials, std::string& problem);
// The shared credentials file: AWS_SHARED_CREDENTIALS_FILE, else $HOME/.aws/credentials.
std::string S3SharedCredentialsFile();
// The profile `profile` ("default" when empty) of the INI file `file`: its
// aws_access_key_id, aws_secret_access_key and aws_session_token. False, with the reason,
// when the file cannot be read or the profile lacks a key.
bool S3CredentialsFromProfile(const std::string& file, const std::string& profile,
                              S3Credentials& credentials, std::string& problem);

}  // namespace qb
