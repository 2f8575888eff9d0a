// The one set of spellings every Boolean a user types takes.

#include <gtest/gtest.h>

#include <utility>

#include "common/BoolText.h"

namespace qb {
namespace {

TEST(BoolTextTest, OneSetOfSpellings) {
    const std::pair<const char*, int> cases[] = {
        {"1", 1},  {"true", 1}, {"Yes", 1}, {" ON ", 1}, {"0", 0},     {"FALSE", 0},
        {"no", 0}, {"off", 0},  {"", -1},   {"2", -1},   {"yess", -1}, {"enabled", -1},
    };
    for (const auto& [text, expected] : cases) {
        bool value = false;
        const bool parsed = ParseBoolText(text, value);
        EXPECT_EQ(parsed ? int(value) : -1, expected) << text;
    }
}

}  // namespace
}  // namespace qb
