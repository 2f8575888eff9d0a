// Reading S3 credentials from the environment and the shared credentials file.

#include "net/s3/S3CredentialSources.h"

#include <cstdlib>
#include <fstream>

namespace qb {
namespace {

// An unset variable reads as empty, so a variable that is set to an empty value is treated the
// same as one that is not set.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Strips blanks, tabs and carriage returns at both ends. The '\r' matters for files with CR LF
// line ends, since getline leaves it on each line. A line made only of these characters gives an
// empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

// Complete() checks only the two keys. A session token alone therefore fails, and a missing token
// still succeeds.
bool S3CredentialsFromEnvironment(S3Credentials& credentials, std::string& problem) {
    credentials = {Env("AWS_ACCESS_KEY_ID"), Env("AWS_SECRET_ACCESS_KEY"),
                   Env("AWS_SESSION_TOKEN")};
    if (credentials.Complete()) return true;
    problem = "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not both set.";
    return false;
}

std::string S3SharedCredentialsFile() {
    const std::string named = Env("AWS_SHARED_CREDENTIALS_FILE");
    if (!named.empty()) return named;
    const std::string home = Env("HOME");
    return home.empty() ? std::string() : home + "/.aws/credentials";
}

bool S3CredentialsFromProfile(const std::string& file, const std::string& profile,
                              S3Credentials& credentials, std::string& problem) {
    const std::string wanted = profile.empty() ? "default" : profile;
    // Cleared first, so that a failure never leaves values from an earlier call or an earlier
    // source in `credentials`.
    credentials = S3Credentials{};
    std::ifstream in(file);
    if (file.empty() || !in) {
        problem = "The credentials file \"" + file + "\" cannot be read.";
        return false;
    }
    std::string line, section;
    bool found = false;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A bracketed line opens a section. Key lines before any header belong to the empty
        // section, which never equals `wanted`, so they are skipped.
        if (line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            // The config file's spelling ("profile name") is taken here too.
            if (section.rfind("profile ", 0) == 0) section = Trimmed(section.substr(8));
            // `found` stays true once any header names the profile. When the profile appears in
            // several sections, keys from later sections overwrite earlier ones.
            found = found || section == wanted;
            continue;
        }
        if (section != wanted) continue;
        const std::size_t equals = line.find('=');
        // Only the first '=' splits the line, so a value may itself contain '='. Lines without '='
        // are ignored.
        if (equals == std::string::npos) continue;
        const std::string name = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (name == "aws_access_key_id")
            credentials.AccessKey = value;
        else if (name == "aws_secret_access_key")
            credentials.SecretKey = value;
        else if (name == "aws_session_token")
            credentials.SessionToken = value;
    }
    if (!found) {
        problem = "The credentials file \"" + file + "\" has no profile \"" + wanted + "\".";
        return false;
    }
    if (!credentials.Complete()) {
        problem = "The profile \"" + wanted + "\" of \"" + file +
                  "\" lacks aws_access_key_id or aws_secret_access_key.";
        return false;
    }
    return true;
}

}  // namespace qb
