#include "common/BoolText.h"

#include <algorithm>
#include <cctype>

#include "common/Text.h"

namespace qb {

namespace {

bool SameWord(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

bool ParseBoolText(std::string_view text, bool& value) {
    const std::string_view t = TrimView(text);
    for (std::string_view word : {"1", "true", "yes", "on"}) {
        if (SameWord(t, word)) {
            value = true;
            return true;
        }
    }
    for (std::string_view word : {"0", "false", "no", "off"}) {
        if (SameWord(t, word)) {
            value = false;
            return true;
        }
    }
    return false;
}

}  // namespace qb
