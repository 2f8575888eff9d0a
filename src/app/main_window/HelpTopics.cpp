#include "app/main_window/HelpTopics.h"

#include <sys/stat.h>

#include <cctype>

#include "common/Utils.h"
#include "platform/ShellOpen.h"

namespace qb {

namespace {

// Keeps letters, digits and / - _ . ~ and writes every other byte as % plus two upper-case hex
// digits, so "a b.html" becomes "a%20b.html"; each byte of a multi-byte UTF-8 character is encoded
// separately.
std::string PercentEncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

}  // namespace

std::string HelpTopicFile(const std::string& topic) {
    std::string page = topic;
    const std::string prefix = "/files/";
    if (page.compare(0, prefix.size(), prefix) == 0) page.erase(0, prefix.size());
    while (!page.empty() && page[0] == '/') page.erase(0, 1);
    if (page.empty() || page.find("..") != std::string::npos) page = "index.html";
    return ProgramFolder() + "help/" + page;
}

std::string HelpTopicAddress(const std::string& topic, const std::string& fragment) {
    std::string address = "file://" + PercentEncodePath(HelpTopicFile(topic));
    if (!fragment.empty()) address += "#" + fragment;
    return address;
}

bool OpenHelpTopic(const std::string& topic, std::string& error, const std::string& fragment) {
    const std::string file = HelpTopicFile(topic);
    struct stat facts {};
    // Checking first gives an error that names the missing file, instead of whatever the opener
    // would report for a page that does not exist.
    if (::stat(file.c_str(), &facts) != 0) {
        error = "The user guide is not installed: " + file + " is missing.";
        return false;
    }
    return ShellOpen(HelpTopicAddress(topic, fragment), "", error);
}

}  // namespace qb
