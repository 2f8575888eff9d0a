/*
 * Checks Format, which fills a printf-like template from a braced list that mixes text and
 * integers of any width. The cases cover %s, %d, %u and %x with width, precision, left alignment,
 * zero padding and an "n:" index. A placeholder that cannot be filled is left in the output as
 * written, so a damaged or mismatched translation still gives readable text.
 */
#include "common/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qb {
namespace {

TEST(Format, FillsCatalogueTexts) {
    struct Case {
        const char* what;
        std::string result, expected;
    };
    // 5 << 32 is 21474836480, which does not fit in 32 bits.
    const std::int64_t big = std::int64_t(5) << 32;
    // After "%1:s" and "%0:s" the plain "%s" takes argument 1 again, giving "b", so an index moves
    // the counter used by later placeholders. %x prints upper-case digits, as %X does.
    const Case cases[] = {
        {"text and number", Format("Copying \"%s\" (%d of %d).", {"a b.txt", 3, 10}),
         "Copying \"a b.txt\" (3 of 10)."},
        {"four digits", Format("%.4d", {7}), "0007"},
        {"four digits, negative", Format("%.4d", {-7}), "-0007"},
        {"four digits, longer", Format("%.4d", {12345}), "12345"},
        {"two digits", Format("%.2d", {3}), "03"},
        {"percent", Format("100%% done, %s", {"ok"}), "100% done, ok"},
        {"percent right after a placeholder", Format("%d%%", {50}), "50%"},
        {"temporary folder form", Format("%s~Quillbarrow-%d/", {"/tmp/", 42}),
         "/tmp/~Quillbarrow-42/"},
        {"64-bit", Format("%d", {big}), "21474836480"},
        {"most negative", Format("%d", {std::numeric_limits<std::int64_t>::min()}),
         "-9223372036854775808"},
        {"width", Format("[%5d|%-5d|%05d|%3s]", {42, 42, -42, "a"}), "[   42|42   |-0042|  a]"},
        {"text precision", Format("%.3s", {"abcdef"}), "abc"},
        {"unsigned and hex", Format("%u %x %X", {7, 255, 255}), "7 FF FF"},
        {"upper-case type", Format("%S=%D", {"n", 1}), "n=1"},
        {"reordered by index", Format("%1:s before %0:s, then %s", {"a", "b", "c"}),
         "b before a, then b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// A surplus argument is dropped, and an argument of the wrong kind is printed as it is rather than
// refused.
TEST(Format, DamagedOrMismatchedTextsNeverBreakTheMessage) {
    struct Case {
        const char* what;
        std::string result, expected;
    };
    const Case cases[] = {
        {"missing argument stays", Format("%s and %s", {"a"}), "a and %s"},
        {"missing argument keeps its form", Format("%d %-5.2d", {1}), "1 %-5.2d"},
        {"surplus ignored", Format("%s", {"a", "b"}), "a"},
        {"no arguments", Format("%s %d", {}), "%s %d"},
        {"text to %d", Format("%d files", {"some"}), "some files"},
        {"number to %s", Format("%s files", {12}), "12 files"},
        {"unknown type", Format("%y %s", {"x"}), "%y x"},
        {"lone percent", Format("50% off %s", {"x"}), "50% off x"},
        {"percent at the end", Format("%s %", {"x"}), "x %"},
        {"index beyond the arguments", Format("%5:s", {"x"}), "%5:s"},
        {"null text", Format("[%s]", {static_cast<const char*>(nullptr)}), "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // A width from a damaged language file is capped instead of filling memory.
    EXPECT_EQ(Format("%999999999999d", {1}).size(), 1024u);
}

// size_t, int64_t, unsigned, long and unsigned long long all fit into one argument list.
TEST(Format, AcceptsEveryIntegerType) {
    EXPECT_EQ(Format("%d %d %d %d %d", {std::size_t(1), std::int64_t(-2), 3u, 4L, 5ULL}),
              "1 -2 3 4 5");
}

}  // namespace
}  // namespace qb
