/*
 * Trims bytes at or below space from both ends; blank text gives "".
 */
#include "model/task/TaskStrings.h"

#include <algorithm>

namespace qb {

std::string TrimBlanks(const std::string& text) {
    // Taken as unsigned, so bytes above 127 count as visible.
    auto visible = [](unsigned char c) { return c > ' '; };
    auto first = std::find_if(text.begin(), text.end(), visible);
    if (first == text.end()) return {};
    auto last = std::find_if(text.rbegin(), text.rend(), visible);
    return std::string(first, last.base());
}

}  // namespace qb
