/*
 * Tests the task filter rules at three levels: one rule against one entry (FilterMatches), a whole
 * rule list deciding inclusion (IsIncluded and the list helpers), and the text and registry forms
 * of a rule. The fixture makes a fresh temporary folder for each test and creates real files,
 * folders and links in it. Entries are then built through ReadFileFacts, so size, attribute and
 * time checks see what the file system reports. The small builder functions set only the fields a
 * case needs and leave the rest at the rule constructor's defaults. Storage tests write under the
 * settings root and read back through TRegistry and SettingsStore.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Masks.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"
#include "model/task/TaskFilters.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Rules built the way the properties dialog builds them.
TTaskFilterItem Wildcard(TFilterType type, const std::string& masks) {
    // FilterKind stays at the constructor default, the file-name kind (checked in
    // NewRuleIncludesEverythingAndItsRangesEndNow), so only the include/exclude choice and the
    // mask text vary.
    TTaskFilterItem r;
    r.FilterType = type;
    r.fnWildcard = masks;
    return r;
}
TTaskFilterItem FolderContains(TFilterType type, const std::string& text) {
    TTaskFilterItem r;
    r.FilterType = type;
    r.FilterKind = fikFolderName;
    r.frContains = text;
    return r;
}
TTaskFilterItem EmptyFolders(TFilterType type) {
    TTaskFilterItem r;
    r.FilterType = type;
    r.FilterKind = fikFolderName;
    r.frKind = frkEmpty;
    return r;
}
// FilterType is left at its default, include; the size cases call FilterMatches directly, so the
// rule's type plays no part in them.
TTaskFilterItem Size(TFileSizeKind kind, std::int32_t value, TFileSizeMeasure measure) {
    TTaskFilterItem r;
    r.FilterKind = fikSize;
    r.szKind = kind;
    r.szValue = value;
    r.szMeasure = measure;
    return r;
}
// All four counts get the same n, so one helper serves every selector: the selector decides which
// count is read. Range selectors pass 0 and set their bounds afterwards.
TTaskFilterItem Recent(TFileDateSelector selector, std::int32_t n, TFilterType type = fitInclude) {
    TTaskFilterItem r;
    r.FilterType = type;
    r.FilterKind = fikDateTime;
    r.dtSelector = selector;
    r.dtMonths = r.dtDays = r.dtHours = r.dtMinutes = n;
    return r;
}

class FiltersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's own
        // mutable buffer rather than a copy.
        std::string tmpl = (fs::temp_directory_path() / "qbfilt-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The trailing slash lets dir_ + name form a path directly. It also means every use of
        // dir_ as a folder argument passes a folder that ends in a slash.
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string File(const std::string& name, const std::string& content = "x") {
        // The temporary stream is closed at the end of this statement, so the file exists with its
        // content before the path is returned. The default content gives a one-byte file.
        std::ofstream(dir_ + name) << content;
        return dir_ + name;
    }
    std::string Folder(const std::string& name) {
        fs::create_directories(dir_ + name);
        return dir_ + name;
    }
    // The entry as the scanner reads it from the folder.
    DirEntry Entry(const std::string& name) {
        DirEntry e;
        e.name = name;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. On failure the name is logged and the entry is still returned.
        EXPECT_TRUE(ReadFileFacts(dir_ + name, e.facts)) << name;
        return e;
    }
    void SetModified(const std::string& path, std::int64_t unixSeconds) {
        // The first timespec is the access time, left unchanged by UTIME_OMIT; the second sets the
        // modification time to whole seconds. AT_SYMLINK_NOFOLLOW would stamp a link itself rather
        // than its target.
        timespec t[2] = {{0, UTIME_OMIT}, {unixSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
    }
    bool Included(const TTaskFiltersList& list, const std::string& name) {
        // The index file name given here is the one the own-index test expects to be left out. The
        // final false keeps stamped copies, as OwnIndexFileAndStampedCopiesAreLeftOut shows.
        return IsIncluded(list, dir_, Entry(name), "4A17C9E2B05D3A18C6E21.idx", false);
    }

    std::string dir_;
};

TEST_F(FiltersTest, RulePriorityAndDefaultsDecideInclusion) {
    File("a.txt");
    File("README");
    File("a.tmp");
    File("A.XLS");
    File("My File.txt");
    Folder("sub");
    // "*.*" also has to take names with no dot and folders, as the first three cases check.
    const TTaskFiltersList includeAll = {Wildcard(fitInclude, "*.*")};
    TTaskFilterItem disabledExclude = Wildcard(fitExclude, "*.txt");
    // This rule sits above an include in one case, so that case shows that a disabled rule is
    // skipped rather than deciding.
    disabledExclude.Enabled = false;

    struct Case {
        const char* what;
        TTaskFiltersList list;
        const char* name;
        bool included;
    };
    const Case cases[] = {
        {"*.* takes files with an extension", includeAll, "a.txt", true},
        {"*.* takes files without one", includeAll, "README", true},
        {"*.* takes folders", includeAll, "sub", true},
        {"no rules: files are left out", {}, "a.txt", false},
        {"no rules: folders are taken", {}, "sub", true},
        {"top exclude wins",
         {Wildcard(fitExclude, "*.tmp"), Wildcard(fitInclude, "*.*")},
         "a.tmp",
         false},
        {"top include wins",
         {Wildcard(fitInclude, "*.*"), Wildcard(fitExclude, "*.tmp")},
         "a.tmp",
         true},
        {"a lower exclude leaves others",
         {Wildcard(fitInclude, "*.*"), Wildcard(fitExclude, "*.tmp")},
         "a.txt",
         true},
        {"masks split at ';' and ignore case",
         {Wildcard(fitInclude, "*.doc; *.xls")},
         "A.XLS",
         true},
        {"unquoted blank splits a mask",
         {Wildcard(fitInclude, "My File.txt")},
         "My File.txt",
         false},
        {"quoted mask keeps its blank",
         {Wildcard(fitInclude, "\"My File.txt\"")},
         "My File.txt",
         true},
        {"a blank mask list matches nothing", {Wildcard(fitInclude, "   ")}, "a.txt", false},
        {"name rules never exclude folders", {Wildcard(fitExclude, "*")}, "sub", true},
        {"disabled rules are skipped",
         {disabledExclude, Wildcard(fitInclude, "*.*")},
         "a.txt",
         true},
    };
    // The case text is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(Included(c.list, c.name), c.included) << c.what;
}

// Name rules take shortcuts for common masks; they must decide as the mask matcher does.
TEST(FilterNameMasksTest, ShortcutsAgreeWithTheMaskMatcher) {
    // These lists mix masks a shortcut could handle ("*", "*.*", "*.ext") with ones that need the
    // general matcher (wildcards, brackets, non-ASCII, quotes, multi-part extensions). Each pair
    // is checked both ways.
    const char* maskLists[] = {"*",     "*.*",      "*.txt",   "*.TXT; *.doc", "*txt",
                               "*.t?t", "*[.]txt",  "*.ä",     "~*",           "a*.txt",
                               "*.",    "\"*. x\"", "*.tar.gz"};
    const char* names[] = {"a.txt",     "A.TXT",    "txt",      "README",  ".txt",
                           "a.txt.bak", "Ä.txt",    "photo.ä",  "photo.Ä", "~lock",
                           "x. x",      "b.tar.gz", "b.TAR.GZ", "t"};
    for (const char* masks : maskLists) {
        for (const char* name : names) {
            // The matcher is given names with a dot appended when they have none, so "README" is
            // tested as "README." and "*.*" matches it. FilterMatches must give the same answer
            // for the bare name.
            std::string dotted = name;
            if (dotted.find('.') == std::string::npos) dotted += '.';
            DirEntry entry;
            entry.name = name;
            // Octal 0100644 is a regular-file type with 0644 permissions. Without it the entry
            // would count as a folder, which name rules never exclude.
            entry.facts.mode = 0100644;  // a regular file
            EXPECT_EQ(FilterMatches(Wildcard(fitInclude, masks), "/d", entry),
                      MatchesAnyMask(dotted, masks))
                << "masks " << masks << ", name " << name;
        }
    }
}

TEST_F(FiltersTest, OwnIndexFileAndStampedCopiesAreLeftOut) {
    const TTaskFiltersList list = {Wildcard(fitInclude, "*.*")};
    File("4A17C9E2B05D3A18C6E21.idx");
    // This name differs from the index name only in case. It must still be included, because the
    // index name is compared exactly.
    File("4a17c9e2b05d3a18c6e21.idx");
    File("report (Version 2024-01-31 10-00-00).txt");
    File("report (Obsolete 2023-12-01 09-30-00).doc");
    File("report (draft).txt");

    EXPECT_FALSE(Included(list, "4A17C9E2B05D3A18C6E21.idx"));
    EXPECT_TRUE(Included(list, "4a17c9e2b05d3a18c6e21.idx")) << "the index name compares exactly";
    for (const char* stamped : {"report (Version 2024-01-31 10-00-00).txt",
                                "report (Obsolete 2023-12-01 09-30-00).doc"}) {
        // The last argument decides whether version-stamped copies are dropped: false keeps them
        // and true leaves them out. "(draft)" carries no stamp, so it is kept either way.
        EXPECT_TRUE(IsIncluded(list, dir_, Entry(stamped), "x.idx", false)) << stamped;
        EXPECT_FALSE(IsIncluded(list, dir_, Entry(stamped), "x.idx", true)) << stamped;
    }
    EXPECT_TRUE(IsIncluded(list, dir_, Entry("report (draft).txt"), "x.idx", true));
    // The copies of a name without an extension end in the stamp.
    File("Makefile (Version 2024-01-31 10-00-00)");
    File("Makefile (draft)");
    EXPECT_FALSE(
        IsIncluded(list, dir_, Entry("Makefile (Version 2024-01-31 10-00-00)"), "x.idx", true));
    EXPECT_TRUE(IsIncluded(list, dir_, Entry("Makefile (draft)"), "x.idx", true));
}

TEST_F(FiltersTest, SingleFileAndFolderTextLookAtTheWholePath) {
    Folder("Data");
    File("Data/Template.doc");
    File("Data/notes.txt");
    Folder("Data/cache");
    // No trailing slash here; one case passes the folder with a slash to show that both forms find
    // the same file.
    const std::string data = dir_ + "Data";

    TTaskFilterItem single;
    // A single-file rule compares folder plus name with its stored full path. The same name read
    // from the cache subfolder therefore does not match.
    single.fnKind = fnkSingleFile;
    single.fnSingleFile = data + "/notes.txt";
    // An empty contains-text matches nothing, so a blank rule does not take every path.
    TTaskFilterItem blankText = FolderContains(fitInclude, "");

    struct Case {
        const char* what;
        TTaskFilterItem rule;
        std::string folder;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"the one file", single, data, "notes.txt", true},
        {"the one file, folder given with a slash", single, data + "/", "notes.txt", true},
        {"another file", single, data, "Template.doc", false},
        {"the one file's name in another folder", single, dir_ + "Data/cache", "notes.txt", false},
        {"text inside the file name", FolderContains(fitInclude, "/Temp"), data, "Template.doc",
         true},
        {"paths compare byte for byte", FolderContains(fitInclude, "TEMP"), data, "Template.doc",
         false},
        {"folder names end with a slash", FolderContains(fitInclude, "/cache/"), data, "cache",
         true},
        {"the text may span the folder", FolderContains(fitInclude, "Data/notes"), data,
         "notes.txt", true},
        {"an empty text matches nothing", blankText, data, "notes.txt", false},
        {"the empty-folders rule matches no entry", EmptyFolders(fitInclude), data, "cache", false},
    };
    for (const auto& c : cases) {
        DirEntry e;
        e.name = c.name;
        // Facts come from the real entry, so "cache" is seen as a folder; that is what makes the
        // "/cache/" case depend on the slash added to folder names.
        ASSERT_TRUE(ReadFileFacts(data + "/" + c.name, e.facts)) << c.name;
        EXPECT_EQ(FilterMatches(c.rule, c.folder, e), c.matches) << c.what;
    }
}

TEST_F(FiltersTest, SizeRulesCompareFullSizes) {
    std::string big = File("big.iso", "");
    // truncate gives a 5,000,000,000-byte sparse file without writing data. That size is past 2^32
    // bytes, so ranking it above 4096 megabytes needs the full 64-bit size; kept to 32 bits it
    // would read as 705,032,704.
    ASSERT_EQ(::truncate(big.c_str(), 5LL * 1000 * 1000 * 1000), 0);  // 5 GB, sparse
    // Exactly 1024 bytes: equal to 1 kilobyte and to 1024 bytes, not below 1024, and above 1023,
    // which pins the kilobyte at 1024 bytes.
    File("k.bin", std::string(1024, 'k'));
    Folder("folder");
    struct Case {
        TTaskFilterItem rule;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {Size(fiskGreaterThan, 4096, szmMegabytes), "big.iso", true},
        {Size(fiskLessThan, 4096, szmMegabytes), "big.iso", false},
        {Size(fiskEqual, 1, szmKilobytes), "k.bin", true},
        {Size(fiskEqual, 1024, szmBytes), "k.bin", true},
        {Size(fiskLessThan, 1024, szmBytes), "k.bin", false},
        {Size(fiskGreaterThan, 1023, szmBytes), "k.bin", true},
        {Size(fiskLessThan, 1, szmMegabytes), "folder", false},
    };
    // The rule description is appended to the failure message, so a failing row shows the rule in
    // words.
    for (const auto& c : cases)
        EXPECT_EQ(FilterMatches(c.rule, dir_, Entry(c.name)), c.matches)
            << c.name << " " << FilterDescription(c.rule);
}

TEST_F(FiltersTest, AttributeRulesMatchAnySelectedOrNone) {
    std::string plain = File("plain.txt");
    // A leading dot makes the name count as hidden.
    File(".hidden");
    std::string ro = File("ro.txt");
    // Mode 0444 removes every write bit, so the file reads as read-only.
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    // The symlink is what matches the system rule below; plain.txt does not.
    ASSERT_EQ(::symlink("plain.txt", (dir_ + "link").c_str()), 0);
    Folder("folder");
    // A fresh file has its archive bit; copying it with the bit cleared takes it away.
    std::string copied = File("copied.txt");
    int error = 0;
    // A fresh file carries the archive bit. Clearing it on this copy gives a file that lacks the
    // bit, for the archive and no-attribute rules.
    ASSERT_TRUE(ClearArchiveAttribute(copied, &error)) << error;
    // Some file systems cannot keep the cleared bit. The two checks on copied.txt run only when
    // the clear actually took effect.
    bool archiveWorks = (Entry("copied.txt").facts.attributes & faArchive) == 0;

    // With no attribute ticked, the rule matches files that have none of the attributes set;
    // plain.txt fails it because it has the archive bit.
    TTaskFilterItem none;
    none.FilterKind = fikAttributes;
    TTaskFilterItem readOnlyOrHidden = none;
    readOnlyOrHidden.atReadOnly = readOnlyOrHidden.atHidden = true;
    TTaskFilterItem system = none;
    system.atSystem = true;
    TTaskFilterItem archive = none;
    archive.atArchive = true;

    EXPECT_TRUE(FilterMatches(readOnlyOrHidden, dir_, Entry("ro.txt")));
    EXPECT_TRUE(FilterMatches(readOnlyOrHidden, dir_, Entry(".hidden")));
    EXPECT_FALSE(FilterMatches(readOnlyOrHidden, dir_, Entry("plain.txt")));
    EXPECT_TRUE(FilterMatches(system, dir_, Entry("link")));
    EXPECT_FALSE(FilterMatches(system, dir_, Entry("plain.txt")));
    EXPECT_FALSE(FilterMatches(none, dir_, Entry("folder"))) << "never a folder";
    EXPECT_FALSE(FilterMatches(readOnlyOrHidden, dir_, Entry("folder")));
    EXPECT_TRUE(FilterMatches(archive, dir_, Entry("plain.txt")));
    EXPECT_FALSE(FilterMatches(none, dir_, Entry("plain.txt"))) << "it has the archive bit";
    if (archiveWorks) {
        EXPECT_FALSE(FilterMatches(archive, dir_, Entry("copied.txt")));
        EXPECT_TRUE(FilterMatches(none, dir_, Entry("copied.txt")));
    }

    // Whether a scan may skip the archive stamp.
    EXPECT_TRUE(CompiledFilters({archive}).NeedsArchiveAttribute());
    EXPECT_TRUE(CompiledFilters({none}).NeedsArchiveAttribute());
    EXPECT_FALSE(
        CompiledFilters({readOnlyOrHidden, Wildcard(fitInclude, "*.*")}).NeedsArchiveAttribute());
}

TEST_F(FiltersTest, RecentRulesCountWholeUnitsEitherWay) {
    // now is read once. Each case rewrites f.txt and sets its time to now minus the case's age, so
    // every age is measured from the same instant.
    const std::int64_t now = ::time(nullptr);
    const std::int64_t day = 86400;
    struct Case {
        const char* what;
        std::int64_t age;  // seconds before now; negative = in the future
        TTaskFilterItem rule;
        bool matches;
    };
    // Ages are floored to whole units before comparing: 150 minutes is 2 hours, above a limit of
    // 1. A future time counts by its distance: 3 days and 1 hour ahead is 3 whole days, outside 2
    // and inside 3.
    const Case cases[] = {
        {"90 minutes is 1 whole hour", 90 * 60, Recent(fidtsHours, 1), true},
        {"150 minutes is 2 whole hours", 150 * 60, Recent(fidtsHours, 1), false},
        {"90 minutes is not within 60 minutes", 90 * 60, Recent(fidtsMinutes, 60), false},
        {"30 minutes is within 31 minutes", 30 * 60, Recent(fidtsMinutes, 31), true},
        {"36 hours is 1 whole day", 36 * 3600, Recent(fidtsDays, 1), true},
        {"3.5 days is 3 whole days", 84 * 3600, Recent(fidtsDays, 2), false},
        {"40 days is 1 whole month", 40 * day, Recent(fidtsMonths, 1), true},
        {"70 days is 2 whole months", 70 * day, Recent(fidtsMonths, 1), false},
        {"the future counts by its distance", -3 * day - 3600, Recent(fidtsDays, 2), false},
        {"the near future is recent", -3 * day - 3600, Recent(fidtsDays, 3), true},
        {"a time before 1980 is far away", now - 315000000, Recent(fidtsMonths, 1000), false},
    };
    for (const auto& c : cases) {
        // Rewriting the file each pass keeps one case's time from carrying into the next.
        std::string path = File("f.txt");
        SetModified(path, now - c.age);
        EXPECT_EQ(FilterMatches(c.rule, dir_, Entry("f.txt")), c.matches) << c.what;
    }
}

TEST_F(FiltersTest, ExcludingARecentFolderLeavesItOut) {
    Folder("today");
    // Unlike name rules, a date rule does apply to folders. A folder made just now falls in the
    // last day and is excluded before the "*.*" include is reached.
    const TTaskFiltersList list = {Recent(fidtsDays, 1, fitExclude), Wildcard(fitInclude, "*.*")};
    EXPECT_FALSE(Included(list, "today"));
    std::string old = Folder("old");
    // Ten days old is outside the one-day rule, so the folder falls through to the "*.*" include.
    SetModified(old, ::time(nullptr) - 10 * 86400);
    EXPECT_TRUE(Included(list, "old"));
}

TEST_F(FiltersTest, RangesLookAtTheDateOrTheTimeOfDayOnly) {
    // 2021-06-15 12:00:01 local time: the file system's two-second form reads 12:00:00.
    std::string path = File("f.txt");
    // One second past noon is read as noon at two-second resolution. The 12:00:00 to 12:00:00
    // window therefore matches, and a window starting at 12:00:02 misses.
    SetModified(path, DateTimeToUnix(EncodeDateTime(2021, 6, 15, 12, 0, 1)));
    auto dates = [](TDateTime from, TDateTime to) {
        // Recent with n = 0 is used only to set the kind and selector; the range bounds are filled
        // in afterwards.
        TTaskFilterItem r = Recent(fidtsDateBetween, 0);
        r.dtDateBetweenStart = from;
        r.dtDateBetweenEnd = to;
        return r;
    };
    auto times = [](TDateTime from, TDateTime to) {
        TTaskFilterItem r = Recent(fidtsTimeBetween, 0);
        r.dtTimeBetweenStart = from;
        r.dtTimeBetweenEnd = to;
        return r;
    };
    struct Case {
        const char* what;
        TTaskFilterItem rule;
        bool matches;
    };
    // The first two cases show that a date range ignores the hours of its bounds: an end at 08:00
    // on the file's day still takes the file modified at noon. Time windows likewise ignore the
    // date part of their bounds.
    const Case cases[] = {
        {"last day of the range, any hour",
         dates(EncodeDateTime(2021, 6, 1, 18, 0, 0), EncodeDateTime(2021, 6, 15, 8, 0, 0)), true},
        {"first day of the range, any hour",
         dates(EncodeDateTime(2021, 6, 15, 23, 0, 0), EncodeDateTime(2021, 7, 1, 0, 0, 0)), true},
        {"the day after the range", dates(EncodeDate(2021, 6, 1), EncodeDate(2021, 6, 14)), false},
        {"inside a time window of any day",
         times(EncodeDateTime(2000, 1, 1, 10, 0, 0), EncodeDateTime(2030, 1, 1, 13, 0, 0)), true},
        {"the window starts at the two-second time",
         times(EncodeTime(12, 0, 0, 0), EncodeTime(12, 0, 0, 0)), true},
        {"outside the window", times(EncodeTime(12, 0, 2, 0), EncodeTime(14, 0, 0, 0)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterMatches(c.rule, dir_, Entry("f.txt")), c.matches) << c.what;
}

TEST(FilterListTest, EmptyFoldersRuleNearestTheTopDecides) {
    // Disabled and placed first, so the exclude below it is the rule nearest the top that counts.
    TTaskFilterItem disabledInclude = EmptyFolders(fitInclude);
    disabledInclude.Enabled = false;
    struct Case {
        TTaskFiltersList list;
        bool include;
    };
    // With no empty-folders rule, even an "*.*" include leaves empty folders out; among several,
    // the first enabled one decides.
    const Case cases[] = {
        {{}, false},
        {{Wildcard(fitInclude, "*.*")}, false},
        {{EmptyFolders(fitInclude)}, true},
        {{EmptyFolders(fitExclude), EmptyFolders(fitInclude)}, false},
        {{EmptyFolders(fitInclude), EmptyFolders(fitExclude)}, true},
        {{disabledInclude, EmptyFolders(fitExclude)}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IncludeEmptyFolders(cases[i].list), cases[i].include) << "case " << i;
}

TEST(FilterListTest, EnabledAndIncludeChecksForTheDialogWarning) {
    TTaskFilterItem disabled = Wildcard(fitInclude, "*.*");
    disabled.Enabled = false;
    EXPECT_FALSE(HasEnabledFilter({}));
    EXPECT_FALSE(HasEnabledFilter({disabled}));
    // One enabled rule of either type is enough for HasEnabledFilter. HasEnabledInclude needs an
    // enabled include rule, so an enabled exclude alone does not count.
    EXPECT_TRUE(HasEnabledFilter({disabled, Wildcard(fitExclude, "*.tmp")}));
    EXPECT_FALSE(HasEnabledInclude({disabled, Wildcard(fitExclude, "*.tmp")}));
    EXPECT_TRUE(HasEnabledInclude({Wildcard(fitInclude, "*.txt")}));
}

TEST(FilterListTest, NewRuleIncludesEverythingAndItsRangesEndNow) {
    // Reading Now() on both sides of construction brackets the time the constructor stamps as the
    // range end.
    TDateTime before = Now();
    TTaskFilterItem r;
    TDateTime after = Now();
    EXPECT_TRUE(r.Enabled);
    EXPECT_EQ(r.FilterType, fitInclude);
    EXPECT_EQ(r.FilterKind, fikFileName);
    EXPECT_EQ(r.fnWildcard, "*.*");
    EXPECT_EQ(r.dtMonths, 1);
    EXPECT_GE(r.dtDateBetweenEnd, before);
    EXPECT_LE(r.dtDateBetweenEnd, after);
    // The date range starts twelve months before it ends.
    EXPECT_TRUE(SameDateTime(r.dtDateBetweenStart, IncMonth(r.dtDateBetweenEnd, -12)));
    // TDateTime counts in days, so 0.5 is a twelve-hour time window.
    EXPECT_NEAR(r.dtTimeBetweenEnd - r.dtTimeBetweenStart, 0.5, 1e-9);
}

TEST(FilterDescriptionTest, EveryKindReadsAsASentence) {
    TTaskFilterItem single;
    single.FilterType = fitExclude;
    single.fnKind = fnkSingleFile;
    single.fnSingleFile = "/home/ann/a.txt";
    TTaskFilterItem attrs;
    attrs.FilterKind = fikAttributes;
    attrs.atReadOnly = attrs.atHidden = attrs.atEncrypted = true;
    TTaskFilterItem noAttrs;
    noAttrs.FilterKind = fikAttributes;
    noAttrs.FilterType = fitExclude;
    TTaskFilterItem created = Recent(fidtsDays, 7);
    created.dtKind = fidtkCreated;
    TTaskFilterItem accessed = Recent(fidtsMinutes, 5, fitExclude);
    accessed.dtKind = fidtkLastAccessed;
    // The expected text below is built with the same FormatDateTime patterns, so the check holds
    // under any local date and time format.
    TTaskFilterItem between = Recent(fidtsDateBetween, 0);
    between.dtDateBetweenStart = EncodeDate(2021, 1, 2);
    between.dtDateBetweenEnd = EncodeDate(2021, 3, 4);
    TTaskFilterItem window = Recent(fidtsTimeBetween, 0);
    window.dtTimeBetweenStart = EncodeTime(8, 30, 0, 0);
    window.dtTimeBetweenEnd = EncodeTime(17, 0, 5, 0);

    struct Case {
        TTaskFilterItem rule;
        std::string text;
    };
    const Case cases[] = {
        {Wildcard(fitInclude, "*.*"), "Include files matching the wildcard: \"*.*\"."},
        {single, "Exclude file \"/home/ann/a.txt\"."},
        {FolderContains(fitExclude, "/tmp/"), "Exclude if folder name/path contains: \"/tmp/\"."},
        {EmptyFolders(fitInclude), "Include empty folders."},
        {Recent(fidtsMonths, 3), "Include if file modified in the last 3 months."},
        {Recent(fidtsHours, 12), "Include if file modified in the last 12 hours."},
        {created, "Include if file created in the last 7 days."},
        {accessed, "Exclude if file last accessed in the last 5 minutes."},
        {between, "Include if file modified between " +
                      FormatDateTime("ddddd", between.dtDateBetweenStart) + " and " +
                      FormatDateTime("ddddd", between.dtDateBetweenEnd) + "."},
        {window, "Include if file modified between " +
                     FormatDateTime("tt", window.dtTimeBetweenStart) + " and " +
                     FormatDateTime("tt", window.dtTimeBetweenEnd) + "."},
        {attrs, "Include if file attribute(s) set: Read Only or Hidden or Encrypted."},
        {noAttrs, "Exclude if no file attributes set."},
        {Size(fiskGreaterThan, 4096, szmMegabytes), "Include if file size > 4096 MBytes."},
        {Size(fiskLessThan, 10, szmKilobytes), "Include if file size < 10 KBytes."},
        {Size(fiskEqual, 0, szmBytes), "Include if file size = 0 Bytes."},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterDescription(c.rule), c.text);
}

// Stored form.

const std::string kFiltersKey = std::string(kSettingsRoot) + "\\Tasks\\FILTERTEST\\Filters";

// Every field is moved off its constructor value, with edge values such as a negative day count,
// the largest 32-bit minute count, non-ASCII path text and fractional dates. A field that is lost
// or mistyped in storage then shows up as an inequality.
TTaskFilterItem EveryValueChanged() {
    TTaskFilterItem r;
    r.Enabled = false;
    r.FilterType = fitExclude;
    r.FilterKind = fikDateTime;
    r.fnKind = fnkSingleFile;
    r.fnWildcard = "*.doc; \"a b.txt\"";
    r.fnSingleFile = "/srv/ä ö/file.txt";
    r.frKind = frkEmpty;
    r.frContains = "/cache/";
    r.dtKind = fidtkCreated;
    r.dtSelector = fidtsDateBetween;
    r.dtMonths = 2;
    r.dtDays = -3;
    r.dtHours = 4;
    r.dtMinutes = 2147483647;
    r.dtDateBetweenStart = 44000.25;
    r.dtDateBetweenEnd = 44100.5;
    r.dtTimeBetweenStart = 0.125;
    r.dtTimeBetweenEnd = 0.875;
    r.atReadOnly = r.atArchive = r.atHidden = r.atSystem = r.atCompressed = r.atEncrypted = true;
    r.szKind = fiskEqual;
    r.szValue = 123456;
    r.szMeasure = szmKilobytes;
    return r;
}

TEST(FilterStorageTest, RuleSurvivesSaveAndLoadWithTypedValues) {
    const std::string key = kFiltersKey + "\\1";
    TTaskFilterItem saved = EveryValueChanged();
    // The values are saved and loaded through the same key, so the equality check covers every
    // field in both directions.
    saved.SaveToRegistry(key);
    TTaskFilterItem loaded;
    loaded.LoadFromRegistry(key);
    EXPECT_TRUE(loaded == saved);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    const std::vector<std::string>& names = FilterValueNames();
    // The stored form has 27 values, and the key must list them in FilterValueNames order.
    EXPECT_EQ(names.size(), 27u);
    EXPECT_EQ(reg.GetValueNames(), names) << "written in the stored order";
    EXPECT_EQ(reg.GetDataType("Enabled"), RegType::DWord);
    EXPECT_EQ(reg.GetDataType("FilterType"), RegType::String);
    EXPECT_EQ(reg.GetDataType("dtMinutes"), RegType::DWord);
    // Dates are stored as 8-byte binary, the size of the double they hold, while enum fields are
    // stored as their names in text.
    EXPECT_EQ(reg.GetDataType("dtDateBetweenStart"), RegType::Binary);
    EXPECT_EQ(reg.GetDataSize("dtDateBetweenStart"), 8);
    EXPECT_EQ(reg.Store().ReadValue(reg.CurrentPath(), "szMeasure")->data, "szmKilobytes");
}

TEST(FilterStorageTest, MissingAndUnknownValuesTakeTheStoredDefaults) {
    const std::string key = kFiltersKey + "\\defaults";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    ASSERT_TRUE(reg.WriteString("fnKind", "fnkWildcard"));
    // An enum name that the type lacks and an integer written as a string both fall back to the
    // stored default, not to the constructor value.
    ASSERT_TRUE(reg.WriteString("szKind", "fiskSmaller"));  // not a name of the type
    ASSERT_TRUE(reg.WriteString("dtMonths", "9"));          // wrong type

    // Because the constructor values differ from the stored defaults, each check below proves that
    // loading overwrote the field.
    TTaskFilterItem r;  // every constructor value differs from a stored default
    r.LoadFromRegistry(key);
    EXPECT_TRUE(r.Enabled);
    EXPECT_EQ(r.FilterType, fitExclude);
    EXPECT_EQ(r.FilterKind, fikSize);
    EXPECT_EQ(r.fnKind, fnkWildcard);
    EXPECT_EQ(r.fnWildcard, "");
    EXPECT_EQ(r.frKind, frkEmpty);
    EXPECT_EQ(r.dtKind, fidtkLastAccessed);
    EXPECT_EQ(r.dtSelector, fidtsTimeBetween);
    EXPECT_EQ(r.dtMonths, 0);
    EXPECT_EQ(r.dtDays, 0);
    EXPECT_EQ(r.dtDateBetweenEnd, 0.0);
    EXPECT_EQ(r.szKind, fiskGreaterThan);
    EXPECT_EQ(r.szMeasure, szmMegabytes);

    TTaskFilterItem absent;
    // Loading from a key that does not exist still resets the rule to the stored defaults, and
    // does not create the key.
    absent.LoadFromRegistry(kFiltersKey + "\\no such key");
    EXPECT_EQ(absent.FilterType, fitExclude);
    EXPECT_FALSE(reg.KeyExists(kFiltersKey + "\\no such key")) << "loading creates nothing";
}

TEST(FilterStorageTest, ListKeepsItsOrderAtAnyLengthAndHoldsNoStaleRules) {
    const std::string key = std::string(kSettingsRoot) + "\\Tasks\\LISTTEST\\Filters";
    TTaskFiltersList twelve;
    // Twelve rules give two-digit subkey names, so ordering them as text, where "10" comes before
    // "2", would fail the loop below.
    for (int i = 1; i <= 12; ++i) twelve.push_back(Size(fiskLessThan, i, szmBytes));
    SaveFiltersList(twelve, key);
    TTaskFiltersList loaded;
    LoadFiltersList(loaded, key);
    ASSERT_EQ(loaded.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(loaded[i].szValue, i + 1);

    // Saving a shorter list must remove subkeys 4 to 12, leaving only the three names checked
    // below.
    SaveFiltersList({twelve[0], twelve[1], twelve[2]}, key);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"1", "2", "3"}));

    // A hand-edited store with a gap and a stray key: no phantom rule appears.
    TRegistry writer;
    // With "2" removed and a non-numeric subkey added, loading skips the stray key and closes the
    // gap: rule 3 becomes the second entry.
    ASSERT_TRUE(writer.DeleteKey(key + "\\2"));
    ASSERT_TRUE(writer.OpenKey(key + "\\notes", true));
    LoadFiltersList(loaded, key);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].szValue, 1);
    EXPECT_EQ(loaded[1].szValue, 3);
}

// A save over a stored list leaves what a save into an empty key leaves: a rule stored
// with a stray value or with its values in another order is mended, a changed rule
// rewritten, an added one appended.
TEST(FilterStorageTest, SavingOverAStoredListEqualsAFreshWrite) {
    const std::string key = std::string(kSettingsRoot) + "\\Tasks\\RESAVETEST\\Filters";
    // substr(1) drops the leading backslash, because the store's paths have none.
    const std::string path = key.substr(1);  // the store's paths have no leading "\"
    SettingsStore& store = SettingsStore::Instance();
    const TTaskFiltersList before = {Wildcard(fitInclude, "*.*"), EveryValueChanged(),
                                     Size(fiskLessThan, 7, szmBytes)};
    const TTaskFiltersList after = {Wildcard(fitInclude, "*.*"), EveryValueChanged(),
                                    Size(fiskLessThan, 8, szmBytes), EmptyFolders(fitExclude)};
    SaveFiltersList(before, key);
    // Rule 1 with its values in reverse order, rule 2 with a value no rule has.
    const std::string first = path + "\\1";
    // Copying the values out, deleting the key and writing them back in reverse order leaves rule
    // 1 with the same data in another order.
    std::vector<std::string> names = store.ValueNames(first);
    std::vector<RegValue> values;
    for (const std::string& name : names) values.push_back(*store.ReadValue(first, name));
    ASSERT_TRUE(store.DeleteKey(first));
    // Counting down with i-- > 0 visits size-1 to 0 without wrapping the unsigned index.
    for (std::size_t i = names.size(); i-- > 0;)
        ASSERT_TRUE(store.WriteValue(first, names[i], values[i]));
    ASSERT_TRUE(store.WriteValue(path + "\\2", "Stale", RegValue::String("old")));

    // The new list changes rule 3's value from 7 to 8 and adds a fourth rule on top of the
    // disordered rule 1 and the stale value in rule 2.
    SaveFiltersList(after, key);
    const std::string inPlace = RegistryTreeText(key, store);
    // Deleting the whole list key and saving again gives the fresh-write text that the in-place
    // save must equal.
    ASSERT_TRUE(store.DeleteKey(path));
    SaveFiltersList(after, key);
    EXPECT_EQ(inPlace, RegistryTreeText(key, store));
    TTaskFiltersList loaded;
    LoadFiltersList(loaded, key);
    EXPECT_EQ(loaded, after);
}

TEST(FilterStorageTest, ValuesCanBeReadAndSetAsText) {
    TTaskFilterItem r;
    std::string error, text;
    struct Case {
        const char* name;
        const char* text;
    };
    const Case good[] = {
        {"Enabled", "0"},
        {"FilterType", "fitExclude"},
        {"dtSelector", "fidtsMinutes"},
        {"szValue", "-42"},
        {"fnWildcard", "*.a; *.b"},
        {"dtDateBetweenStart", "2021-06-15T12:30:00"},
    };
    // Each text must read back exactly as it was set, so these values already use the form
    // GetFilterValue produces.
    for (const auto& c : good) {
        ASSERT_TRUE(SetFilterValue(r, c.name, c.text, error)) << c.name << ": " << error;
        ASSERT_TRUE(GetFilterValue(r, c.name, text));
        EXPECT_EQ(text, c.text);
    }
    EXPECT_TRUE(SameDateTime(r.dtDateBetweenStart, EncodeDateTime(2021, 6, 15, 12, 30, 0)));
    // A time with no seconds parses with seconds zero. Only the time of day is compared, through
    // TimeOf.
    ASSERT_TRUE(SetFilterValue(r, "dtTimeBetweenEnd", "17:05", error)) << error;
    EXPECT_TRUE(SameDateTime(TimeOf(r.dtTimeBetweenEnd), EncodeTime(17, 5, 0, 0)));

    // The refusals are an unknown name, a non-boolean, a number with a unit suffix, a number past
    // the 32-bit range, an unknown enum name and an impossible calendar day. Each must fill the
    // error text.
    const Case bad[] = {
        {"NoSuchValue", "1"},       {"Enabled", "maybe"},        {"szValue", "12kB"},
        {"szValue", "99999999999"}, {"FilterKind", "fikColour"}, {"dtDateBetweenEnd", "2021-02-30"},
    };
    // The copy is taken after the good cases, so the check at the end shows that no refused text
    // changed any field.
    TTaskFilterItem before = r;
    for (const auto& c : bad) {
        error.clear();
        EXPECT_FALSE(SetFilterValue(r, c.name, c.text, error)) << c.name << "=" << c.text;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(r == before) << "a refused text changes nothing";
    EXPECT_FALSE(GetFilterValue(r, "NoSuchValue", text));
}

}  // namespace
}  // namespace qb
