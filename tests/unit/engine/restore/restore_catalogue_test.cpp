// The restore catalogue's rules: kept-copy names read back (with and without an
// extension, stamped twice, damaged stamps) and the state of a file as of a moment at
// the edges: created after it, deleted before it, a stamp in the same second; and the
// dates a destination without times takes from its index file, which may be damaged,
// oversized or larger than its listing says.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/restore/DestinationReader.h"
#include "engine/restore/KeptCopyNames.h"
#include "engine/restore/RestoreCatalogue.h"
#include "engine/storage/IndexFileFormat.h"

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

// A folder read as an FTP destination is: listings without times. `listedIndexSize`
// (when >= 0) is what the listing says of every file's size, true or not.
class TimelessReader final : public DestinationReader {
  public:
    std::int64_t listedIndexSize = -1;
    std::string indexName;

    bool FolderExists(const std::string& folder) override { return local_->FolderExists(folder); }
    bool List(const std::string& folder, std::vector<StoredEntry>& entries,
              std::string& error) override {
        if (!local_->List(folder, entries, error)) return false;
        for (StoredEntry& entry : entries) {
            entry.Modified = 0;
            if (entry.Name == indexName && listedIndexSize >= 0) entry.Size = listedIndexSize;
        }
        return true;
    }
    bool LocalCopyOf(const std::string& path, std::string& local, std::string& error) override {
        return local_->LocalCopyOf(path, local, error);
    }
    bool BoundedLocalCopyOf(const std::string& path, std::int64_t maxBytes, std::string& local,
                            std::string& error) override {
        return local_->BoundedLocalCopyOf(path, maxBytes, local, error);
    }

  private:
    std::unique_ptr<DestinationReader> local_ = MakeLocalDestinationReader();
};

TEST(RestoreCatalogue, DatesFromTheIndexFileWithinItsBounds) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "qbindex-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string root = tmpl + "/";
    std::ofstream(root + "a.txt") << "a";
    std::ofstream(root + "b.txt") << "b";
    const std::string index = root + "T.idx";
    // A good index of both files, well above 64 bytes.
    const auto writeGood = [&] {
        TIndexList list;
        list.Append(root + "a.txt", At(9, 0, 0));
        list.Append(root + "b.txt", At(9, 30, 0));
        ASSERT_TRUE(WriteIndexFile(index, list));
    };
    const auto cutLastBytes = [&](int n) { fs::resize_file(index, fs::file_size(index) - n); };
    const auto announceMany = [&] {
        std::ofstream out(index, std::ios::binary | std::ios::trunc);
        out.write(kIndexFileStartMarker, 15);
        out.write("\x80\xF0\xFA\x02", 4);  // 50,000,000 entries, none there
    };

    struct Case {
        const char* name;
        std::function<void()> prepare;  // leaves the index file as the case wants it
        std::int64_t limit;
        std::int64_t listed;  // the size the listing gives; -1: the true one
        bool dated;
        const char* warning;  // a part of the one warning; nullptr: none
    };
    const std::vector<Case> cases = {
        {"good", writeGood, 1 << 20, -1, true, nullptr},
        {"none", [&] { fs::remove(index); }, 1 << 20, -1, false, nullptr},
        {"listed above the limit", writeGood, 64, -1, false, "is larger than the"},
        {"larger than listed", writeGood, 64, 10, false, "more than the 64 read here"},
        {"damaged at its end",
         [&] {
             writeGood();
             cutLastBytes(3);
         },
         1 << 20, -1, false, "is damaged"},
        {"announces more than it holds", announceMany, 1 << 20, -1, false, "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        TimelessReader reader;
        reader.indexName = "T.idx";
        reader.listedIndexSize = c.listed;
        RestoreLayout layout;
        layout.DestinationRoot = root;
        layout.IndexFileName = "T.idx";
        layout.IndexSizeLimit = c.limit;
        RestoreCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(catalogue.Build(reader, layout, error)) << error;
        EXPECT_EQ(catalogue.Files().count("T.idx"), 0u);  // the index is never restored
        const std::vector<FileState>* a = catalogue.StatesOf("a.txt");
        const std::vector<FileState>* b = catalogue.StatesOf("b.txt");
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(SameDateTime(a->front().Modified, c.dated ? At(9, 0, 0) : 0));
        EXPECT_TRUE(SameDateTime(b->front().Modified, c.dated ? At(9, 30, 0) : 0));
        if (!c.warning) {
            EXPECT_TRUE(catalogue.Warnings().empty()) << catalogue.Warnings().front();
        } else {
            ASSERT_EQ(catalogue.Warnings().size(), 1u);
            EXPECT_NE(catalogue.Warnings().front().find(c.warning), std::string::npos)
                << catalogue.Warnings().front();
        }
    }
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace qb
