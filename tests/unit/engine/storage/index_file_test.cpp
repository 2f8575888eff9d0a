// Index files: the exact bytes written, the reader's defence against damaged files, the
// in-memory index list, and the placement of a written index at its home.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/IndexFileList.h"
#include "engine/storage/IndexFilePlacement.h"
#include "engine/storage/Storage.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder made by mkdtemp in SetUp and removed whole in TearDown, so files,
// links and pipes a test leaves behind never reach the next test.
class IndexFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer
        // rather than a copy.
        std::string tmpl = (fs::temp_directory_path() / "qb-index-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The trailing slash lets Path join a name by plain concatenation, e.g. Path("x.idx")
        // gives the folder followed by x.idx.
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing if a test left something remove_all
        // cannot delete.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }
    // directory_iterator gives no fixed order, so the names are sorted before tests compare them
    // with a literal vector.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk before the next call reads them; an existing file is truncated first.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string dir_;
};

// The format spelled out independently of the code under test.
std::string Int32(std::int32_t v) {
    // Byte i holds bits 8i to 8i+7, so the result is little-endian: Int32(10) is 0A 00 00 00, and
    // Int32(-1) is four 0xFF bytes because the cast to unsigned keeps the two's-complement bits.
    std::string out;
    // The cast to unsigned comes before the shift, so a negative value is not sign-extended, and
    // the shift binds tighter than the mask.
    for (int i = 0; i < 4; ++i) out.push_back(char(std::uint32_t(v) >> (8 * i) & 0xFF));
    return out;
}
std::string Double(double v) {
    std::uint64_t bits;
    // memcpy takes the double's exact bit pattern without breaking aliasing rules, so NaN,
    // infinity and 1e-300 are written as they are, low byte first.
    std::memcpy(&bits, &v, 8);
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(char(bits >> (8 * i) & 0xFF));
    return out;
}
// The start marker is 15 bytes: fourteen letters and the escape byte. With the four-byte count and
// the 12-byte end marker, an empty index is 31 bytes.
const std::string kStart = std::string("IndexFileStart") + '\x1B';
const std::string kEnd = "IndexFileEnd";
// One entry is a four-byte name length, the name's bytes with no terminator, an eight-byte date
// and one separator byte. "/d/a" gives 4+4+8+1 = 17 bytes, and a separator other than 'c' builds a
// damaged entry.
std::string Entry(const std::string& name, double date, char separator = 'c') {
    return Int32(std::int32_t(name.size())) + name + Double(date) + separator;
}
std::string IndexBytes(const std::vector<std::pair<std::string, double>>& entries) {
    std::string out = kStart + Int32(std::int32_t(entries.size()));
    for (const auto& [name, date] : entries) out += Entry(name, date);
    return out + kEnd;
}

// Flattens a list into pairs in iteration order, so one EXPECT_EQ checks both order and values.
std::vector<std::pair<std::string, double>> Contents(const TIndexList& list) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& item : list) out.emplace_back(item.FileName, item.Date);
    return out;
}

TEST_F(IndexFileTest, WritesTheDocumentedBytes) {
    TIndexList empty;
    ASSERT_TRUE(WriteIndexFile(Path("empty.idx"), empty));
    // A count of zero is four NUL bytes between the two markers.
    EXPECT_EQ(Get(Path("empty.idx")), kStart + std::string(4, '\0') + kEnd);
    EXPECT_EQ(Get(Path("empty.idx")).size(), 31u);

    // Noon of 1 January 2008 for the ten-character path D:\B\a.txt.
    TIndexList one;
    one.Append("D:\\B\\a.txt", 39448.5);
    ASSERT_TRUE(WriteIndexFile(Path("one.idx"), one));
    // Literals holding NUL bytes need the (pointer, length) constructor, because the plain literal
    // form stops at the first NUL.
    const std::string expected = kStart + std::string("\x01\0\0\0", 4) +
                                 std::string("\x0A\0\0\0", 4) + "D:\\B\\a.txt" +
                                 std::string("\0\0\0\0\x10\x43\xE3\x40", 8) + "c" + kEnd;
    EXPECT_EQ(Get(Path("one.idx")), expected);
}

TEST_F(IndexFileTest, RoundTripKeepsOrderNamesAndDates) {
    // The names include multi-byte UTF-8, raw 0xFF and 0x01 bytes and an empty name, and the dates
    // include a negative value and one near the smallest double, so names must pass as bytes and
    // dates bit for bit.
    const std::vector<std::pair<std::string, double>> entries = {
        {"/dst/z-last-name-first.txt", 39448.5},
        {"/dst/Ünïcode naïve/€.txt", 45123.123456789012},
        {std::string("/dst/odd\xff\x01name", 15), 0.0416666666666667},
        {"", -0.75},
        {"/dst/a.txt", 1e-300},
    };
    TIndexList written;
    for (const auto& [name, date] : entries) written.Append(name, date);
    ASSERT_TRUE(WriteIndexFile(Path("x.idx"), written));
    EXPECT_EQ(Get(Path("x.idx")), IndexBytes(entries));

    TIndexList read;
    ASSERT_EQ(ReadIndexFile(Path("x.idx"), read), IndexFileStatus::Loaded);
    // Dates are compared with ==, which holds only if reading restores the exact bits written.
    EXPECT_EQ(Contents(read), entries);
    // A freshly read list has no entry marked seen.
    for (const auto& item : read) EXPECT_FALSE(item.Seen);
}

struct DamagedCase {
    const char* what;
    std::string bytes;
    IndexFileStatus status;
    // The count left in the list after the read fails: entries read before the fault are kept.
    std::size_t entriesKept;
};

TEST_F(IndexFileTest, DamagedFilesAreRejectedWithoutTrustingTheirLengths) {
    // Two good 17-byte entries shared by the cases below.
    const std::string two = Entry("/d/a", 40000) + Entry("/d/b", 40001);
    // A count above kMaxIndexEntries is refused before any entry is read, so none are kept. A
    // count of 1000000 passes that check and fails only when the bytes run out. A name length of
    // 0x7FFFFFFF is refused as a bad length, while 1000 is judged against what is left and gives
    // Truncated. With a count of 3 and two entries, the end marker's first four bytes are taken as
    // a length.
    const std::vector<DamagedCase> cases = {
        {"empty file", "", IndexFileStatus::Truncated, 0},
        {"wrong start marker", "IndexFileStarT\x1B" + Int32(0) + kEnd,
         IndexFileStatus::BadStartMarker, 0},
        {"start marker without escape", "IndexFileStart " + Int32(0) + kEnd,
         IndexFileStatus::BadStartMarker, 0},
        {"bad separator after the second entry",
         kStart + Int32(3) + Entry("/d/a", 40000) + Entry("/d/b", 40001, 'x') + Entry("/d/c", 1) +
             kEnd,
         IndexFileStatus::BadSeparator, 2},
        {"wrong end marker", kStart + Int32(2) + two + "IndexFileEnD",
         IndexFileStatus::BadEndMarker, 2},
        {"end marker missing", kStart + Int32(2) + two, IndexFileStatus::Truncated, 2},
        {"negative count", kStart + Int32(-1) + kEnd, IndexFileStatus::BadEntryCount, 0},
        {"more entries than any real destination", kStart + Int32(kMaxIndexEntries + 1) + two,
         IndexFileStatus::BadEntryCount, 0},
        {"count larger than the entries", kStart + Int32(1000000) + two, IndexFileStatus::Truncated,
         2},
        {"end marker read as a length", kStart + Int32(3) + two + kEnd,
         IndexFileStatus::BadNameLength, 2},
        {"negative name length", kStart + Int32(1) + Int32(-5) + "abc",
         IndexFileStatus::BadNameLength, 0},
        {"absurd name length", kStart + Int32(1) + Int32(0x7FFFFFFF) + std::string(100, 'x'),
         IndexFileStatus::BadNameLength, 0},
        {"name longer than the file", kStart + Int32(1) + Int32(1000) + "short" + kEnd,
         IndexFileStatus::Truncated, 0},
        {"date not a number",
         kStart + Int32(1) + Entry("/d/a", std::numeric_limits<double>::quiet_NaN()) + kEnd,
         IndexFileStatus::BadDate, 0},
        {"infinite date", kStart + Int32(1) + Entry("/d/a", INFINITY) + kEnd,
         IndexFileStatus::BadDate, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One file name serves every case; Put truncates it, so no bytes from an earlier case
        // remain.
        Put(Path("bad.idx"), c.bytes);
        TIndexList list;
        EXPECT_EQ(ReadIndexFile(Path("bad.idx"), list), c.status);
        EXPECT_EQ(list.Count(), c.entriesKept);
    }
}

// The size alone calls a file damaged: its entries are never read into memory. The file
// is sparse, so it costs no disk.
TEST_F(IndexFileTest, AFileAboveTheSizeCapIsDamagedBeforeItsEntriesAreRead) {
    const std::string good = IndexBytes({{"/d/a", 40000}});
    Put(Path("huge.idx"), good);
    // truncate extends the file with zero bytes to exactly the cap; that still loads, so zeros
    // after the end marker do not make the reader fail.
    ASSERT_EQ(::truncate(Path("huge.idx").c_str(), off_t(kMaxIndexFileSize)), 0);
    TIndexList list;
    EXPECT_EQ(ReadIndexFile(Path("huge.idx"), list), IndexFileStatus::Loaded);
    ASSERT_EQ(::truncate(Path("huge.idx").c_str(), off_t(kMaxIndexFileSize + 1)), 0);
    // The list still holds the entry from the first read; clearing it lets the next check show
    // that the oversized file added nothing.
    list.Clear();
    EXPECT_EQ(ReadIndexFile(Path("huge.idx"), list), IndexFileStatus::TooLarge);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(IndexFileTest, EveryTruncationOfAGoodFileIsRejected) {
    const std::string good = IndexBytes({{"/d/a.txt", 40000.25}, {"/d/sub/b", 40001}, {"/d/c", 3}});
    // Every proper prefix, from empty up to one byte short, must give Truncated. That includes
    // cuts inside the count or the end marker, which must not be reported as a bad marker or a bad
    // count.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        Put(Path("cut.idx"), good.substr(0, length));
        TIndexList list;
        EXPECT_EQ(ReadIndexFile(Path("cut.idx"), list), IndexFileStatus::Truncated);
    }
    TIndexList list;
    Put(Path("cut.idx"), good);
    EXPECT_EQ(ReadIndexFile(Path("cut.idx"), list), IndexFileStatus::Loaded);
}

// A name listed twice would leave an entry no lookup ever marks seen, and its file would
// then be treated as deleted at the source.
TEST_F(IndexFileTest, RepeatedNameIsLoadedOnceWithItsFirstDate) {
    Put(Path("dup.idx"), IndexBytes({{"/d/a", 40000}, {"/d/b", 40001}, {"/d/a", 40002}}));
    TIndexList list;
    ASSERT_EQ(ReadIndexFile(Path("dup.idx"), list), IndexFileStatus::Loaded);
    // The later duplicate is dropped, so /d/a keeps 40000 and its first position.
    EXPECT_EQ(Contents(list),
              (std::vector<std::pair<std::string, double>>{{"/d/a", 40000}, {"/d/b", 40001}}));
}

TEST_F(IndexFileTest, OnlyPlainFilesAreRead) {
    const std::string good = IndexBytes({{"/d/a", 40000}});
    Put(Path("real.idx"), good);
    // The link points at a good index, so only its being a link can make the read fail.
    ASSERT_EQ(::symlink(Path("real.idx").c_str(), Path("link.idx").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the reader must refuse it
    // without opening it that way, or this test would hang.
    ASSERT_EQ(::mkfifo(Path("pipe.idx").c_str(), 0600), 0);
    fs::create_directory(Path("folder.idx"));

    for (const char* name : {"link.idx", "pipe.idx", "folder.idx", "missing.idx"}) {
        SCOPED_TRACE(name);
        TIndexList list;
        int error = 0;
        EXPECT_EQ(ReadIndexFile(Path(name), list, &error), IndexFileStatus::CannotOpen);
        // The error out-parameter receives a nonzero code for each refused kind of path.
        EXPECT_NE(error, 0);
        EXPECT_EQ(list.Count(), 0u);
    }
}

TEST_F(IndexFileTest, FailedWriteLeavesNothingBehind) {
    TIndexList list;
    list.Append("/d/a", 1);
    int error = 0;
    EXPECT_FALSE(WriteIndexFile(Path("no/such/folder/x.idx"), list, &error));
    EXPECT_EQ(error, ENOENT);

    // A file size limit lets the open succeed and refuses the bytes, like a full disk:
    // the write must notice and remove what it began.
    struct rlimit saved {};
    // The limit is saved so it can be restored, because it applies to the whole test process.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default, exceeding RLIMIT_FSIZE raises SIGXFSZ and ends the process; ignoring the signal
    // makes the write fail with EFBIG instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Eight bytes is less than the 15-byte start marker, so the very first write goes past the
    // limit.
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The limit and handler are restored before any expectation runs, so a failed check cannot
    // leave them in force for later tests.
    bool written = WriteIndexFile(Path("full.idx"), list, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    // access fails only when the path does not exist, showing the partial file was removed.
    EXPECT_NE(::access(Path("full.idx").c_str(), F_OK), 0);
}

TEST_F(IndexFileTest, AFileHoldsAListOnlyWhenWritingItAgainWouldChangeNothing) {
    TIndexList list;
    list.Append("/dst/a.txt", 45000.25);
    list.Append("/dst/sub/b.txt", 45000.5);
    ASSERT_TRUE(WriteIndexFile(Path("ID.idx"), list));
    const std::string good = Get(Path("ID.idx"));
    EXPECT_TRUE(IndexFileHolds(Path("ID.idx"), list));

    // What the file holds is compared, byte by byte and to its end.
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string otherDate = good;
    // Counting back from the end, the separator comes after the 12-byte end marker, so the byte
    // before it is the last date byte; flipping its low bit changes only that date.
    otherDate[otherDate.size() - kEnd.size() - 2] ^= 1;
    std::string otherName = good;
    // Past the marker, the count and the first length, index 5 is the 'a' in "/dst/a.txt", so only
    // the letter's case changes.
    otherName[kStart.size() + 4 + 4 + 5] = 'A';
    const std::vector<Case> cases = {
        {"a date differs", otherDate},
        {"a name differs", otherName},
        {"a byte follows", good + "x"},
        {"the end is missing", good.substr(0, good.size() - 1)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put keeps the mode of an existing file; chmod sets the mode a written index has, so only
        // the bytes differ between cases.
        Put(Path("ID.idx"), c.bytes);
        ::chmod(Path("ID.idx").c_str(), 0600);
        EXPECT_FALSE(IndexFileHolds(Path("ID.idx"), list));
    }

    // The list changed: an entry more, an entry less, an entry's date.
    Put(Path("ID.idx"), good);
    ::chmod(Path("ID.idx").c_str(), 0600);
    ASSERT_TRUE(IndexFileHolds(Path("ID.idx"), list));
    // Find returns a pointer into the list, so changing Date through it changes what
    // IndexFileHolds compares.
    TIndexFileItem* b = list.Find("/dst/sub/b.txt");
    b->Date = 45000.75;
    EXPECT_FALSE(IndexFileHolds(Path("ID.idx"), list));
    b->Date = 45000.5;
    list.Append("/dst/c.txt", 45001.0);
    EXPECT_FALSE(IndexFileHolds(Path("ID.idx"), list));
    list.Remove(list.Find("/dst/c.txt"));
    list.Remove(list.Find("/dst/a.txt"));
    // After both removals only b.txt is left, one entry fewer than the file holds.
    EXPECT_FALSE(IndexFileHolds(Path("ID.idx"), list));

    // Only a plain file of the mode a written index has: a rewrite would change the
    // mode, replace a link, or find nothing.
    TIndexList same;
    same.Append("/dst/a.txt", 45000.25);
    same.Append("/dst/sub/b.txt", 45000.5);
    // A separately built list with the same entries matches, so the check compares content and not
    // the list object.
    ASSERT_TRUE(IndexFileHolds(Path("ID.idx"), same));
    ::chmod(Path("ID.idx").c_str(), 0644);
    EXPECT_FALSE(IndexFileHolds(Path("ID.idx"), same));
    ::chmod(Path("ID.idx").c_str(), 0600);
    fs::create_symlink(Path("ID.idx"), Path("link.idx"));
    EXPECT_FALSE(IndexFileHolds(Path("link.idx"), same));
    EXPECT_FALSE(IndexFileHolds(Path("missing.idx"), same));
}

// Append returns null for a name already present and leaves that entry as it was.
TEST(IndexListTest, RemovalDuringAWalkKeepsOrderAndLookups) {
    TIndexList list;
    for (const char* name : {"a", "b", "c", "d"}) ASSERT_NE(list.Append(name, 1), nullptr);
    EXPECT_EQ(list.Append("c", 2), nullptr);  // one entry per name
    EXPECT_EQ(list.Find("c")->Date, 1);

    for (auto it = list.begin(); it != list.end();)
        it = (it->FileName == "b" || it->FileName == "d") ? list.Erase(it) : std::next(it);
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.FileName);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(list.Find("b"), nullptr);
    ASSERT_NE(list.Find("c"), nullptr);

    TIndexFileItem stranger("a", 1);
    // Remove accepts only a pointer to one of this list's own entries, not just a matching name.
    EXPECT_FALSE(list.Remove(&stranger));  // same name, not this list's entry
    EXPECT_TRUE(list.Remove(list.Find("a")));
    EXPECT_EQ(list.Count(), 1u);
    ASSERT_NE(list.Append("b", 5), nullptr);  // a removed name may come back, at the end
    // The removed "a" leaves "c" first, and "b" is added again at the end.
    EXPECT_EQ(list.begin()->FileName, "c");
}

TEST(IndexListTest, ManyEntriesRemovedAndAddedAgainAreFoundByExactName) {
    TIndexList list;
    constexpr int kEntries = 20000;
    auto name = [](int i) {
        return "/dst/dir" + std::to_string(i % 97) + "/f" + std::to_string(i);
    };
    for (int i = 0; i < kEntries; ++i) ASSERT_NE(list.Append(name(i), i), nullptr) << i;
    // Removal leaves marks in the table that later searches must pass over.
    for (int round = 0; round < 3; ++round) {
        // Each round removes every name with i % 3 == round.
        for (int i = round; i < kEntries; i += 3) ASSERT_TRUE(list.Remove(list.Find(name(i))));
        for (int i = 0; i < kEntries; ++i) {
            const TIndexFileItem* found = list.Find(name(i));
            const bool removed = i % 3 == round;
            ASSERT_EQ(found == nullptr, removed) << i;
            if (found) {
                // Names removed in an earlier round were added back with date -i. For example, in
                // round 2, i = 4 has 4 % 3 = 1 < 2 and so reads -4, while i = 5 still reads 5.
                EXPECT_EQ(found->Date, i % 3 < round ? -i : i);
            }
        }
        for (int i = round; i < kEntries; i += 3) ASSERT_NE(list.Append(name(i), -i), nullptr);
        EXPECT_EQ(list.Count(), std::size_t(kEntries));
        // name(round) was just added again, so a second Append of it is refused.
        EXPECT_EQ(list.Append(name(round), 0), nullptr);
    }
    // A prefix of stored names is not a match; lookups need the exact name.
    EXPECT_EQ(list.Find("/dst/dir0/f"), nullptr);
    // name(2) was removed in round 2 and added back with -2.
    EXPECT_EQ(list.Find(name(2))->Date, -2);
    list.Clear();
    // Clear empties the lookups as well as the entries, and names can then be added fresh.
    EXPECT_EQ(list.Find(name(1)), nullptr);
    ASSERT_NE(list.Append(name(1), 1), nullptr);
    EXPECT_EQ(list.Find(name(1))->Date, 1);
}

TEST(FilesListTest, AddsEachPathOnceInOrderAndCaseSensitively) {
    TFilesList list;
    // FileAdd returns the path's position. A path added again returns its first position without
    // growing the list, and "a.txt" and "A.txt" are different paths.
    EXPECT_EQ(list.FileAdd("/s/a.txt"), 0u);
    EXPECT_EQ(list.FileAdd("/s/A.txt"), 1u);
    EXPECT_EQ(list.FileAdd("/s/sub/"), 2u);
    EXPECT_EQ(list.FileAdd("/s/a.txt"), 0u);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.IndexOf("/s/A.txt"), 1);
    EXPECT_EQ(list.IndexOf("/s/a.TXT"), -1);
    // Growing far beyond the first block must keep every earlier position findable.
    for (int i = 0; i < 20000; ++i) list.FileAdd("/s/f" + std::to_string(i));
    EXPECT_EQ(list.IndexOf("/s/sub/"), 2);
    // Three paths came first, so f19999 is at 3 + 19999 = 20002.
    EXPECT_EQ(list.IndexOf("/s/f19999"), 20002);
    EXPECT_EQ(list[3], "/s/f0");
}

TEST_F(IndexFileTest, InstallReplacesTheOldIndexWhole) {
    fs::create_directory(Path("home"));
    Put(Path("home/ID.idx"), "old index");
    Put(Path("ID.idx"), "new index");
    int error = 0;
    ASSERT_TRUE(InstallIndexFile(Path("ID.idx"), Path("home"), &error)) << error;
    EXPECT_EQ(Get(Path("home/ID.idx")), "new index");
    // Only the installed name is left in home; no temporary copy remains.
    EXPECT_EQ(Names("home"), std::vector<std::string>{"ID.idx"});
}

TEST_F(IndexFileTest, FailedInstallKeepsTheOldIndexAndNoTemporaryCopy) {
    fs::create_directory(Path("home"));
    Put(Path("home/ID.idx"), "old index");
    int error = 0;
    // A missing source fails with ENOENT, and the old index stays in place.
    EXPECT_FALSE(InstallIndexFile(Path("missing.idx"), Path("home"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(InstallIndexFile(Path("home/ID.idx"), Path("no-such-home"), &error));

    // The rename is the last step: a folder in the way makes it fail after the copy.
    Put(Path("X.idx"), "new index");
    // A non-empty folder with the index's name cannot be replaced by the rename, so the install
    // fails after copying.
    fs::create_directories(Path("home/X.idx/inside"));
    EXPECT_FALSE(InstallIndexFile(Path("X.idx"), Path("home"), &error));
    EXPECT_NE(error, 0);
    // Only the blocking folder and the old index remain: the copy made before the failed rename
    // was removed.
    EXPECT_EQ(Names("home"), (std::vector<std::string>{"ID.idx", "X.idx"}));
    EXPECT_EQ(Get(Path("home/ID.idx")), "old index");
}

}  // namespace
}  // namespace qb
