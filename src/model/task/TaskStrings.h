#pragma once
// Text helpers shared by the task files.

#include <string>

namespace qb {

// `text` without leading and trailing blanks and control characters (bytes up to " ").
std::string TrimBlanks(const std::string& text);

}  // namespace qb
