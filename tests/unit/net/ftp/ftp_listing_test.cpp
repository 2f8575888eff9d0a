/*
 * Each listing case is fed to ParseMlsdListing when its mlsd flag is set and to ParseListListing
 * otherwise, and the result must match the expected entries exactly, in order, by name, size and
 * folder flag. The cases cover LIST output in several Unix layouts and the DOS style, MLSD output,
 * and lines the parsers must pass over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ftp/FtpListing.h"

namespace qb {
namespace {

// One entry the parser must return; size is -1 where the expected entry has no size: folders, an
// overflowing number, and MLSD lines without a size fact.
struct Expected {
    std::string name;
    std::int64_t size;
    bool folder;
};

// label names the instantiated test, mlsd chooses the parser, and entries are listed in the order
// the parser must return them.
struct ListingCase {
    const char* label;
    bool mlsd;
    std::string text;
    std::vector<Expected> entries;
};

class FtpListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FtpListingTest, ReadsNamesSizesAndFolders) {
    const ListingCase& c = GetParam();
    std::vector<FtpListEntry> got = c.mlsd ? ParseMlsdListing(c.text) : ParseListListing(c.text);
    // The count is checked with ASSERT first so the loop below indexes both vectors only within
    // range; the whole listing is printed on failure.
    ASSERT_EQ(got.size(), c.entries.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Tags every mismatch in this iteration with the expected entry's name.
        SCOPED_TRACE(c.entries[i].name);
        EXPECT_EQ(got[i].Name, c.entries[i].name);
        EXPECT_EQ(got[i].Size, c.entries[i].size);
        EXPECT_EQ(got[i].IsFolder, c.entries[i].folder);
    }
}

// Among the rules these cases pin down: "." and ".." are dropped; names keep inner, leading and
// trailing blanks; a "total" line is skipped; a symlink name stops before " -> "; text after the
// date that itself looks like a date stays in the name; an owner or group named like a month does
// not confuse the columns; DOS sizes may carry thousands commas; names with "/" or ".." components
// are dropped; an overflowing size keeps the entry with size -1.
const ListingCase kListings[] = {
    {"VsftpdTimesAndYears",
     false,
     "drwxr-xr-x    2 1000     1000         4096 Jan 12 10:15 backup\r\n"
     "-rw-r--r--    1 1000     1000      1234567 Dec 31  2024 report.doc\r\n"
     "-rw-------    1 1000     1000            0 Feb  3 09:05 empty\r\n",
     {{"backup", -1, true}, {"report.doc", 1234567, false}, {"empty", 0, false}}},
    {"PureFtpdWithDotsAndBlanksInNames",
     false,
     "drwxr-xr-x    3 65534      nogroup          4096 Dec 13 00:12 .\r\n"
     "drwxr-xr-x    3 65534      nogroup          4096 Dec 13 00:12 ..\r\n"
     "-rw-r--r--    1 65534      nogroup             2 Dec 13 00:12 two  blanks and end \r\n"
     "-rw-r--r--    1 65534      nogroup            12 Dec 13 00:12  leading blank\r\n",
     {{"two  blanks and end ", 2, false}, {" leading blank", 12, false}}},
    {"ProftpdWithTotalAndSymlink",
     false,
     "total 12\n"
     "lrwxrwxrwx   1 ftp      ftp            10 Mar  1  2023 latest -> report 2023.doc\n"
     "-rw-r--r--   1 ftp      ftp      5000000000 Mar  1  2023 huge.iso\n"
     "drwxr-xr-x   2 ftp      ftp          4096 Nov 30 23:59 Jan 12 10:15 name\n",
     {{"latest", 10, false}, {"huge.iso", 5000000000, false}, {"Jan 12 10:15 name", -1, true}}},
    {"NoGroupColumnAndIsoDates",
     false,
     "-rw-r--r--   1 owner         77 Jun  5 12:00 a.txt\n"
     "-rw-r--r--   1 owner group    5 2026-01-12 10:15 iso date.txt\n",
     {{"a.txt", 77, false}, {"iso date.txt", 5, false}}},
    {"OwnerNamedLikeAMonth",
     false,
     "-rw-r--r--   1 may      jun          321 Apr  9 08:00 spring.txt\n",
     {{"spring.txt", 321, false}}},
    {"DosStyleIis",
     false,
     "12-01-26  10:15AM       <DIR>          backup folder\r\n"
     "12-01-26  03:40PM                 1234 report.doc\r\n"
     "01-31-2026  23:59            1,234,567 big file.zip\r\n",
     {{"backup folder", -1, true}, {"report.doc", 1234, false}, {"big file.zip", 1234567, false}}},
    {"GarbageAndHostileLinesArePassedOver",
     false,
     "this is not a listing\n"
     "\n"
     "-rw-r--r--   1 a b 99999999999999999999999 Jan 1 10:00 too big\n"
     "-rw-r--r--   1 a b 10 Jan 1 10:00 ../escape\n"
     "-rw-r--r--   1 a b 10 Jan 1 10:00 sub/dir\n"
     "12-01-26  10:15AM  notasize name\n"
     "-rw-r--r--   1 a b 10 Jan 1 10:00 fine\n",
     {{"too big", -1, false}, {"fine", 10, false}}},
    {"MlsdOfPureFtpd",
     true,
     "type=cdir;sizd=4096;modify=20261213001233;UNIX.mode=0755; .\r\n"
     "type=pdir;sizd=4096;modify=20261213001233;UNIX.mode=0755; ..\r\n"
     "type=dir;sizd=4096;modify=20261213001233;UNIX.mode=0755; x y\r\n"
     "type=file;size=2;modify=20261213001233;UNIX.mode=0644; a.txt\r\n",
     {{"x y", -1, true}, {"a.txt", 2, false}}},
    {"MlsdFactsInAnyCaseAndOrder",
     true,
     "Size=17;Type=File;Perm=r; notes  .txt\n"
     "modify=20260101000000;type=OS.unix=slink:/etc; link\n"
     "no facts here\n"
     "size=5;type=file; ../up\n",
     {{"notes  .txt", 17, false}, {"link", -1, false}}},
};

// Each label becomes the test's name suffix, so labels must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, FtpListingTest, ::testing::ValuesIn(kListings),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qb
