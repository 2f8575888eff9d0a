/*
 * Trims blanks, strips backslashes, checks and decodes UTF-8, and masks secrets in text.
 * DecodeUtf8 and FirstInvalidUtf8 both rely on Utf8SequenceLength, so decoding and validation
 * accept exactly the same byte sequences.
 */
#include "common/Text.h"

#include <algorithm>

namespace qb {

namespace {

bool IsBlank(char c) {
    // Every byte up to and including the space counts as blank, so NUL and all control bytes are
    // trimmed. The unsigned cast keeps bytes of 0x80 and above (UTF-8 lead and continuation bytes)
    // from being read as negative and trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

constexpr std::string_view kMask = "************";

}  // namespace

std::string_view TrimLeftView(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimView(std::string_view s) {
    s = TrimLeftView(s);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

std::string TrimBackslashes(std::string_view key) {
    const std::size_t begin = key.find_first_not_of('\\');
    if (begin == std::string_view::npos) return {};
    // Once `begin` exists, find_last_not_of finds a position at or after it. For "\\a\\b\\", begin
    // is 1 and the last non-backslash is 3, so substr(1, 3) gives "a\\b".
    return std::string(key.substr(begin, key.find_last_not_of('\\') + 1 - begin));
}

std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
    if (at >= s.size()) return 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range the second byte must lie in excludes overlong forms, surrogates and
    // values beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // Leads 0xC0 and 0xC1 fall through to the else branch because they could only start overlong
    // two-byte forms; 0xF5 and above would encode values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence that its lead byte says runs past the end of `s` is cut short and gives 0.
    if (s.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(at + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& codePoint) {
    const std::size_t length = Utf8SequenceLength(s, pos);
    if (length == 0) return false;
    const auto lead = static_cast<unsigned char>(s[pos]);
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // For 0xC3 0xA9 the length is 2, so 0xC3 & 0x1F = 3, and (3 << 6) | (0xA9 & 0x3F) = 0xE9.
    char32_t cp = lead & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3Fu);
    pos += length;
    codePoint = cp;
    return true;
}

std::size_t FirstInvalidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = Utf8SequenceLength(s, i);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string MaskSecrets(std::string_view text, std::vector<std::string> secrets) {
    // A secret that is empty or made only of blanks or control bytes is dropped before any search.
    std::erase_if(secrets, [](const std::string& secret) { return TrimView(secret).empty(); });
    // The stable sort keeps secrets of equal length in the order the caller gave them.
    std::stable_sort(
        secrets.begin(), secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out(text);
    for (const std::string& secret : secrets) {
        for (auto at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + kMask.size()))
            out.replace(at, secret.size(), kMask);
    }
    return out;
}

}  // namespace qb
