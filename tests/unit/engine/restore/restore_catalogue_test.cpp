// The restore catalogue's rules: kept-copy names read back (with and without an
// extension, stamped twice, damaged stamps) and the state of a file as of a moment at
// the edges: created after it, deleted before it, a stamp in the same second.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/restore/KeptCopyNames.h"
#include "engine/restore/RestoreCatalogue.h"

namespace qb {
namespace {

TDateTime At(int hour, int minute, int second) {
    return EncodeDateTime(2024, 3, 10, hour, minute, second, 0);
}

TEST(RestoreKeptCopyNames, ReadBack) {
    struct Case {
        std::string name;
        bool kept;
        std::string original;
        TDateTime stamp;
    };
    const std::vector<Case> cases = {
        {"report (Version 2024-03-10 10-05-07).doc", true, "report.doc", At(10, 5, 7)},
        {"README (Version 2024-03-10 10-05-07)", true, "README", At(10, 5, 7)},
        {"a (Version 2024-03-10 10-00-00) (Version 2024-03-10 11-00-00).txt", true,
         "a (Version 2024-03-10 10-00-00).txt", At(11, 0, 0)},
        {"x (Version 2024-13-10 10-05-07).txt", false, "", 0},  // no month 13
        {"x (Version 2024-03-10 10-05).txt", false, "", 0},
        {"x (Obsolete 2024-03-10 10-05-07).txt", false, "", 0},  // another word
        {"x (Version 2024-03-10 10-05-07).tar.gz", false, "", 0},
    };
    for (const Case& c : cases) {
        KeptCopyParts parts;
        EXPECT_EQ(ParseKeptCopyName(c.name, "Version", parts), c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(parts.Original, c.original) << c.name;
        EXPECT_TRUE(SameDateTime(parts.Stamp, c.stamp)) << c.name;
    }
}

FileState Kept(StateKind kind, TDateTime replaced, TDateTime modified, const char* where) {
    FileState state;
    state.Kind = kind;
    state.Replaced = replaced;
    state.Modified = modified;
    state.StoredAt = where;
    return state;
}

FileState Current(TDateTime modified, const char* where) {
    return Kept(StateKind::Current, 0, modified, where);
}

TEST(RestoreCatalogue, StateAsOfAMoment) {
    const TDateTime second = 1.0 / 86400;
    // v1 written 09:00, replaced at 10:00 by v2, which was deleted at 11:00; re-created
    // at 12:00 as v3.
    const std::vector<FileState> history = {
        Kept(StateKind::Version, At(10, 0, 0), At(9, 0, 0), "v1"),
        Kept(StateKind::Obsolete, At(11, 0, 0), At(9, 30, 0), "v2"),
        Current(At(12, 0, 0), "v3"),
    };
    struct Case {
        TDateTime moment;
        const char* expected;  // nullptr: the file did not exist then
    };
    const std::vector<Case> cases = {
        {At(8, 0, 0), nullptr},                  // before the first content was written
        {At(9, 0, 0), "v1"},                     // the moment it was written
        {At(10, 0, 0) - second, "v1"},           // the last second before the replacement
        {At(10, 0, 0), "v2"},                    // replaced within the moment's second
        {At(10, 59, 59), "v2"},                  //
        {At(11, 0, 0) + 0.5 * second, nullptr},  // deleted before the moment
        {At(11, 30, 0), nullptr},                // gone, and v3 not yet made
        {At(12, 0, 0), "v3"},
        {At(23, 0, 0), "v3"},
    };
    for (const Case& c : cases) {
        const FileState* state = RestoreCatalogue::StateAsOf(history, c.moment);
        if (!c.expected) {
            EXPECT_EQ(state, nullptr) << FormatIso8601(c.moment);
        } else {
            ASSERT_NE(state, nullptr) << FormatIso8601(c.moment);
            EXPECT_EQ(state->StoredAt, c.expected) << FormatIso8601(c.moment);
        }
    }
    // A file gone from the mirror: its newest kept copy is its latest state.
    const std::vector<FileState> deleted(history.begin(), history.end() - 1);
    EXPECT_EQ(RestoreCatalogue::Latest(deleted)->StoredAt, "v2");
}

}  // namespace
}  // namespace qb
