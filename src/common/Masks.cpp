#include "common/Masks.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/Text.h"

namespace qb {

namespace {

// File names are bytes; most are UTF-8. "?" and a set stand for one character, so a
// valid UTF-8 sequence is stepped as one code point; any other byte stands alone, mapped
// above the Unicode range so that it never equals a real character.
constexpr std::uint32_t kRawByteBase = 0x110000;

std::uint32_t NextChar(std::string_view s, std::size_t& pos) {
    char32_t cp = 0;
    if (DecodeUtf8(s, pos, cp)) return cp;
    return kRawByteBase + static_cast<unsigned char>(s[pos++]);
}

std::uint32_t Fold(std::uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The set that starts at mask[pos] == '[': whether `c` (folded) is in it. `end` is set to
// the position after the closing "]". False (and `end` untouched) when the set has no
// closing bracket or no member: the "[" is then an ordinary character.
bool ParseSet(std::string_view mask, std::size_t pos, std::uint32_t c, bool& member,
              std::size_t& end) {
    std::size_t p = pos + 1;
    bool negate = false;
    if (p < mask.size() && mask[p] == '!') {
        negate = true;
        ++p;
    }
    bool found = false;
    bool any = false;
    while (p < mask.size() && mask[p] != ']') {
        const std::uint32_t low = Fold(NextChar(mask, p));
        std::uint32_t high = low;
        if (p + 1 < mask.size() && mask[p] == '-' && mask[p + 1] != ']') {
            ++p;
            high = Fold(NextChar(mask, p));
        }
        any = true;
        if (c >= low && c <= high) found = true;
    }
    if (p >= mask.size() || !any) return false;
    member = found != negate;
    end = p + 1;
    return true;
}

// Whether the mask element at mask[m] takes the name character `c`; `next` is set to the
// position after the element.
bool ElementMatches(std::string_view mask, std::size_t m, std::uint32_t c, std::size_t& next) {
    if (mask[m] == '?') {
        next = m + 1;
        return true;
    }
    if (mask[m] == '[') {
        bool member = false;
        if (ParseSet(mask, m, c, member, next)) return member;
    }
    std::size_t p = m;
    const std::uint32_t want = Fold(NextChar(mask, p));
    next = p;
    return want == c;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
    // Every element but "*" takes exactly one character, so trying each "*" against ever
    // longer runs, and going back only to the last "*", finds a match when there is one,
    // in time proportional to name length times mask length at worst.
    const std::string_view n(name), k(mask);
    std::size_t ni = 0, mi = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (ni < n.size()) {
        if (mi < k.size() && k[mi] == '*') {
            starMask = ++mi;
            starName = ni;
            continue;
        }
        std::size_t after = ni;
        const std::uint32_t c = Fold(NextChar(n, after));
        std::size_t nextMask = mi;
        if (mi < k.size() && ElementMatches(k, mi, c, nextMask)) {
            mi = nextMask;
            ni = after;
            continue;
        }
        if (starMask == std::string_view::npos) return false;
        // Let the last "*" take one more character and try again from there.
        NextChar(n, starName);
        ni = starName;
        mi = starMask;
    }
    while (mi < k.size() && k[mi] == '*') ++mi;
    return mi == k.size();
}

std::vector<std::string> SplitMaskList(const std::string& masks) {
    // The delimited-text rule: outside quotes every character up to a blank (a code of 32
    // or less) ends an item as a ";" does; a quoted item runs to its closing quote with
    // "" standing for one quote.
    const auto isBlank = [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u >= 1 && u <= ' ';
    };
    std::vector<std::string> items;
    std::size_t p = 0;
    // A NUL ends the text, as it ends a C string.
    const std::size_t size = std::min(masks.size(), masks.find('\0'));
    while (p < size && isBlank(masks[p])) ++p;
    while (p < size) {
        std::string item;
        if (masks[p] == '"') {
            ++p;
            while (p < size) {
                if (masks[p] == '"') {
                    if (p + 1 < size && masks[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += masks[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < size && !isBlank(masks[p]) && masks[p] != ';') ++p;
            item.assign(masks, start, p - start);
        }
        items.push_back(std::move(item));
        while (p < size && isBlank(masks[p])) ++p;
        if (p < size && masks[p] == ';') {
            if (p + 1 == size) items.emplace_back();
            ++p;
            while (p < size && isBlank(masks[p])) ++p;
        }
    }
    return items;
}

bool MatchesAnyMask(const std::string& name, const std::vector<std::string>& masks) {
    for (const std::string& mask : masks)
        if (MatchesMask(name, mask)) return true;
    return false;
}

bool MatchesAnyMask(const std::string& name, const std::string& masks) {
    return MatchesAnyMask(name, SplitMaskList(masks));
}

bool MatchesMaskList(const std::string& name, const std::string& list) {
    return MatchesAnyMask(name, SplitMaskList(list));
}

}  // namespace qb
