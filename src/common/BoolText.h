#pragma once
// The one set of spellings a Boolean takes wherever a user types one: task values,
// schedule and filter rules, application options.

#include <string_view>

namespace qb {

// "1", "true", "yes", "on" and "0", "false", "no", "off", in any letter case, blanks
// around ignored. False (and `value` untouched) when `text` is none of them.
bool ParseBoolText(std::string_view text, bool& value);
// How a refusal names those spellings.
constexpr const char* kBoolSpellings = "1/0, true/false, yes/no or on/off";

}  // namespace qb
