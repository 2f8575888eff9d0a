// Trim, UTF-8 decoding and secret masking: the one copy every layer uses.

#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb {
namespace {

// One table row: the input text, the secrets to hide, the expected output, and a name that is
// streamed with a failure to identify the row.
struct MaskCase {
    const char* name;
    std::string text;
    std::vector<std::string> secrets;
    std::string masked;
};

// Each hit becomes the same twelve asterisks whatever the secret's length. "Hunter2Extra" is
// masked whole even though "Hunter2" comes first in the list. "aaaa" with "aa" gives two masks, so
// matches are taken left to right without overlap. Secrets that are empty or all blank leave the
// text unchanged.
TEST(MaskSecretsTest, MasksEverySecretWholeLongestFirst) {
    const std::string m = "************";
    const MaskCase cases[] = {
        {"a secret that contains another, shorter first in the list",
         "7z a -pHunter2Extra x.7z",
         {"Hunter2", "Hunter2Extra"},
         "7z a -p" + m + " x.7z"},
        {"both secrets on one line",
         "-pHunter2 -kHunter2Extra",
         {"Hunter2", "Hunter2Extra"},
         "-p" + m + " -k" + m},
        {"every occurrence", "a pw b pw", {"pw"}, "a " + m + " b " + m},
        {"blank secrets are ignored", "a b\tc", {"", " ", "\t"}, "a b\tc"},
        {"a secret that overlaps itself", "aaaa", {"aa"}, m + m},
        {"no secret", "PASS x", {}, "PASS x"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(MaskSecrets(c.text, c.secrets), c.masked) << c.name;
}

TEST(Utf8Test, SequenceLengthsAndDecoding) {
    struct Case {
        std::string bytes;
        // Also the number of bytes DecodeUtf8 must advance pos. On a bad sequence, pos must stay
        // at 0 and the decoder must return false.
        std::size_t length;  // 0: not well-formed
        char32_t codePoint;
    } const cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9", 2, U'\u00E9'},
        {"\xE2\x82\xAC", 3, U'\u20AC'},
        {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"\xC0\xAF", 0, 0},          // overlong "/"
        {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
        {"\x80", 0, 0},              // a stray continuation byte
        {"\xE2\x82", 0, 0},          // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << c.bytes;
        std::size_t pos = 0;
        char32_t cp = 0;
        EXPECT_EQ(DecodeUtf8(c.bytes, pos, cp), c.length != 0) << c.bytes;
        EXPECT_EQ(pos, c.length);
        if (c.length) {
            EXPECT_EQ(cp, c.codePoint);
        }
    }
    // FirstInvalidUtf8 returns npos when every sequence is well-formed. Otherwise it returns the
    // byte offset of the first bad one: the lead byte "\xC3" at offset 2, cut short by the end.
    EXPECT_EQ(FirstInvalidUtf8("ab\xC3\xA9z"), std::string::npos);
    EXPECT_EQ(FirstInvalidUtf8("ab\xC3"), 2u);
}

// Control bytes such as "\x01" count as trimmable. TrimBackslashes strips every leading and
// trailing backslash, so two backslashes alone leave an empty string.
TEST(TrimTest, BlanksAndControlsAtBothEnds) {
    EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(TrimLeftView("  x "), "x ");
    EXPECT_EQ(TrimBackslashes("\\\\Tasks\\A\\"), "Tasks\\A");
    EXPECT_EQ(TrimBackslashes("\\\\"), "");
}

}  // namespace
}  // namespace qb
