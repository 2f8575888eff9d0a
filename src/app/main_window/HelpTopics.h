#pragma once
// The user guide: HTML pages in the resources' help/ folder, opened in the desktop's
// browser. Topics are named as the program has always named them ("/files/quickstart.html");
// the guide keeps those page names.

#include <string>

namespace qb {

// The guide's contents page, with its search box.
inline constexpr const char* kHelpContents = "/files/index.html";
inline constexpr const char* kHelpQuickStart = "/files/quickstart.html";
inline constexpr const char* kHelpCommandLine = "/files/commandlineoptions.html";

// The file of `topic` in the guide; the contents page for an empty topic. A topic that
// tries to leave the guide's folder ("..") also gives the contents page.
std::string HelpTopicFile(const std::string& topic);
// A file:// address of the topic's page, with `fragment` ("search") when not empty.
std::string HelpTopicAddress(const std::string& topic, const std::string& fragment = "");
// Hands the page to the desktop. False with the reason in `error` (the guide is not
// installed, no opener).
bool OpenHelpTopic(const std::string& topic, std::string& error, const std::string& fragment = "");

}  // namespace qb
