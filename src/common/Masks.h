#pragma once
// File masks: "*" any run of characters, "?" one character, "[a-f]" and "[!x]" sets;
// compared without regard to (ASCII) letter case. A character is a UTF-8 code point where
// the bytes form one, else a single byte. A "[" without a closing "]" or without a member
// is an ordinary character.

#include <string>
#include <vector>

namespace qb {

// True when `name` matches the single mask `mask`.
bool MatchesMask(const std::string& name, const std::string& mask);
// Splits at ";" and runs of blanks; a quoted mask keeps blanks and ";" ("" is one quote);
// a ";" at the very end adds an empty mask.
std::vector<std::string> SplitMaskList(const std::string& masks);
// True when `name` matches at least one mask of the list (the filters' mask test).
bool MatchesAnyMask(const std::string& name, const std::string& masks);
// The same over a list split once with SplitMaskList (no allocation per name).
bool MatchesAnyMask(const std::string& name, const std::vector<std::string>& masks);
// The system-utility form: ";"-delimited text with quotes by the delimited-text rule.
bool MatchesMaskList(const std::string& name, const std::string& list);

}  // namespace qb
