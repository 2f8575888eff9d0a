#include "common/Masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb {
namespace {

// The name form of a kept version: "* (" "*" " ????-??-?? ??-??-??).*" (escaped, as "??-"
// would otherwise read as a trigraph).
constexpr const char* kVersionMask = "* (* ?\?\?\?-?\?-?\? ?\?-?\?-?\?).*";

TEST(Masks, SingleMaskRule) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    const Case cases[] = {
        {"README.", "*.*", true},  // the filters append "." to a name without one
        {"a.txt", "*.TXT", true},
        {"A.XLS", "*.xls", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abcd", "a?c", false},
        {"report.doc", "re*rt.doc", true},
        {"abcabd", "*abd", true},  // the "*" must give back what it took
        {"abcab", "*abd", false},
        {"b.txt", "[a-c].txt", true},
        {"d.txt", "[a-c].txt", false},
        {"D.txt", "[a-f].txt", true},
        {"x.txt", "[!a-c].txt", true},
        {"A.txt", "[!a-c].txt", false},
        {"-.txt", "[a-].txt", true},  // a "-" before "]" is a member
        {"1.jpg", "[1].jpg", true},
        {"[1].jpg", "[1].jpg", false},
        {"a[b", "a[b", true},             // no closing bracket: an ordinary "["
        {"a[]", "a[]", true},             // no member: an ordinary "["
        {"\xC3\xA9.txt", "?.txt", true},  // "é" is one character
        {"\xC3\xA9.txt", "??.txt", false},
        {"\xC3\xA4", "[\xC3\xA4\xC3\xB6]", true},
        {"\xE9.txt", "?.txt", true},  // a byte that is not UTF-8 is one character too
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"", "?", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
        {"report (Version 2008-01-15 13-45-02).doc", kVersionMask, true},
        {"report (Version 2008-01-15).doc", kVersionMask, false},
        {"report.doc", kVersionMask, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST(Masks, ListsSplitAtSemicolonsAndBlanksUnlessQuoted) {
    using List = std::vector<std::string>;
    struct Case {
        std::string text;
        List items;
    };
    const Case cases[] = {
        {"*.doc; *.xls", {"*.doc", "*.xls"}},
        {"My File.txt", {"My", "File.txt"}},
        {"\"My File.txt\"", {"My File.txt"}},
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"*.txt;", {"*.txt", ""}},  // a ";" at the very end adds an empty mask
        {"*.txt; ", {"*.txt"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"  a \t b\n", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitMaskList(c.text), c.items) << c.text;
}

TEST(Masks, AnyMaskOfAList) {
    struct Case {
        const char* name;
        const char* list;
        bool matches;
    };
    const Case cases[] = {
        {"A.XLS", "*.doc; *.xls", true},          {"b.txt", "*.doc; *.txt", true},
        {"b.pdf", "*.doc; *.txt", false},         {"My File.txt", "My File.txt", false},
        {"My File.txt", "\"My File.txt\"", true}, {"x", "", false},
        {"x.tmp", "*.bak;*.tmp;", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesAnyMask(c.name, c.list), c.matches) << c.name << " in " << c.list;
        EXPECT_EQ(MatchesMaskList(c.name, c.list), c.matches) << c.name << " in " << c.list;
        EXPECT_EQ(MatchesAnyMask(c.name, SplitMaskList(c.list)), c.matches);
    }
}

}  // namespace
}  // namespace qb
