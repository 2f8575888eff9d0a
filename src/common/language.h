#pragma once
// The message catalogue: every user-visible or logged text is looked up by id with its
// English default; placeholders are filled afterwards with Format.

#include <string>

namespace qb {

// The text of `id` in the loaded language, or `defaultText` when the catalogue has none.
// Safe to call from any thread while the user interface replaces the catalogue.
std::string GetLangString(const std::string& defaultText, const std::string& id);

}  // namespace qb
