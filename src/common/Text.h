#pragma once
// Text as this program holds it: byte strings that are mostly UTF-8. One trim, one UTF-8
// decoder and one secret masker serve every layer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// `s` without leading and trailing blanks and control characters (bytes up to " ").
std::string_view TrimView(std::string_view s);
std::string_view TrimLeftView(std::string_view s);
std::string Trim(std::string_view s);

// `key` without leading and trailing backslashes (settings key paths).
std::string TrimBackslashes(std::string_view key);

// The length of the well-formed UTF-8 sequence that starts at `s[at]`: 1-4, or 0 when
// none does (a stray continuation byte, an overlong form, a surrogate, a value beyond
// U+10FFFF or a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at);
// The code point of the sequence at `s[pos]`, advancing `pos` past it; false (and `pos`
// untouched) when no well-formed sequence starts there.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& codePoint);
// Index of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t FirstInvalidUtf8(std::string_view s);

// `text` with every occurrence of each secret replaced by "************". The longest
// secret is masked first, so a secret that contains another is hidden whole; blank
// secrets are ignored (they would mask every blank of the text).
std::string MaskSecrets(std::string_view text, std::vector<std::string> secrets);

}  // namespace qb
