#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"
#include "model/task/SourceFolders.h"

namespace qb {
namespace {

std::string ListKey(const std::string& task) {
    return std::string(kSettingsRoot) + "\\Tasks\\" + task + "\\Source\\SourceFolders";
}

TSourceFolder Source(const std::string& folder, bool subfolders = true) {
    TSourceFolder s;
    s.Folder = folder;
    s.IncludeSubfolders = subfolders;
    return s;
}

TEST(SourceFoldersTest, NewSourceIsEmptyAndTakesSubfolders) {
    TSourceFolder s;
    EXPECT_EQ(s.Folder, "");
    EXPECT_TRUE(s.IncludeSubfolders);
}

TEST(SourceFoldersTest, HasFolderNeedsOneNonBlankFolder) {
    EXPECT_FALSE(TSourceFoldersList{}.HasFolder());
    EXPECT_FALSE((TSourceFoldersList{Source(""), Source("  \t")}.HasFolder()));
    EXPECT_TRUE((TSourceFoldersList{Source(" "), Source("/home/ann/")}.HasFolder()));
}

TEST(SourceFoldersTest, SourceSurvivesSaveAndLoad) {
    const std::string key = ListKey("SRC1") + "\\1";
    TSourceFolder saved = Source("/home/ann/Mail <%DATE%>/", false);
    saved.SaveToRegistry(key);

    TSourceFolder loaded;
    loaded.ExpandedFolder = "/stale/";
    loaded.LoadFromRegistry(key);
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(loaded.ExpandedFolder, "") << "a loaded source is expanded afresh";

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Folder", "IncludeSubfolders"}));
    EXPECT_EQ(reg.GetDataType("Folder"), RegType::String);
    EXPECT_EQ(reg.GetDataType("IncludeSubfolders"), RegType::DWord);
}

TEST(SourceFoldersTest, MissingValuesGiveAnEmptyFolderWithSubfolders) {
    const std::string key = ListKey("SRC2") + "\\1";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    ASSERT_TRUE(reg.WriteString("Folder", "/data/"));
    TSourceFolder s = Source("x", false);
    s.LoadFromRegistry(key);
    EXPECT_EQ(s.Folder, "/data/");
    EXPECT_TRUE(s.IncludeSubfolders);

    TSourceFolder absent = Source("x", false);
    absent.LoadFromRegistry(ListKey("SRC2") + "\\9");
    EXPECT_EQ(absent.Folder, "");
    EXPECT_TRUE(absent.IncludeSubfolders);
    EXPECT_FALSE(reg.KeyExists(ListKey("SRC2") + "\\9")) << "loading creates nothing";
}

TEST(SourceFoldersTest, ListComesBackInItsOrderAtAnyLength) {
    const std::string key = ListKey("SRC3");
    TSourceFoldersList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(Source("/src/" + std::to_string(i) + "/", i % 2 == 0));
    SaveSourceFoldersList(twelve, key);
    TSourceFoldersList loaded{Source("/left over/")};
    LoadSourceFoldersList(loaded, key);
    EXPECT_EQ(loaded, twelve) << "10, 11 and 12 come after 9, not after 1";

    // Three saved over twelve leave exactly the subkeys 1, 2 and 3.
    SaveSourceFoldersList({twelve[4], twelve[5], twelve[6]}, key);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"1", "2", "3"}));
    LoadSourceFoldersList(loaded, key);
    EXPECT_EQ(loaded, (TSourceFoldersList{twelve[4], twelve[5], twelve[6]}));
}

TEST(SourceFoldersTest, NumberedSubkeysSkipForeignNames) {
    const std::string key = ListKey("SRC4");
    TRegistry reg;
    for (const char* name : {"10", "2", "backup", "-1", "1", "3a"})
        ASSERT_TRUE(reg.OpenKey(key + "\\" + name, true));
    EXPECT_EQ(NumberedSubkeys(key), (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_TRUE(NumberedSubkeys(ListKey("NOSUCHTASK")).empty());
}

// Saving over a stored list must leave exactly what saving into an empty key leaves:
// the same keys, values, types and value order, nothing stale.
TEST(SourceFoldersTest, SavingOverAStoredListEqualsAFreshWrite) {
    const TSourceFoldersList two{Source("/a/"), Source("/b/", false)};
    struct Case {
        const char* what;
        TSourceFoldersList before;
        std::function<void(TRegistry& reg, const std::string& key)> edit;  // the stored state
        TSourceFoldersList after;
    };
    const auto none = [](TRegistry&, const std::string&) {};
    const Case cases[] = {
        {"unchanged", two, none, two},
        {"item changed", two, none, {Source("/a/"), Source("/b2/", true)}},
        {"item removed", two, none, {Source("/b/", false)}},
        {"item added", two, none, {Source("/a/"), Source("/b/", false), Source("/c/")}},
        {"item key with a stray value and subkey", two,
         [](TRegistry& reg, const std::string& key) {
             ASSERT_TRUE(reg.OpenKey(key + "\\2", false));
             ASSERT_TRUE(reg.WriteString("Stale", "old"));
             ASSERT_TRUE(reg.OpenKey(key + "\\1\\sub", true));
             ASSERT_TRUE(reg.WriteString("Deep", "old"));
         },
         two},
        {"values stored in another order", two,
         [](TRegistry& reg, const std::string& key) {
             ASSERT_TRUE(reg.DeleteKey(key + "\\1"));
             ASSERT_TRUE(reg.OpenKey(key + "\\1", true));
             ASSERT_TRUE(reg.WriteBool("IncludeSubfolders", true));
             ASSERT_TRUE(reg.WriteString("Folder", "/a/"));
         },
         two},
        {"value name spelled in another case", two,
         [](TRegistry& reg, const std::string& key) {
             ASSERT_TRUE(reg.DeleteKey(key + "\\1"));
             ASSERT_TRUE(reg.OpenKey(key + "\\1", true));
             ASSERT_TRUE(reg.WriteString("FOLDER", "/a/"));
             ASSERT_TRUE(reg.WriteBool("IncludeSubfolders", true));
         },
         two},
        {"foreign and oddly numbered keys", two,
         [](TRegistry& reg, const std::string& key) {
             for (const char* name : {"notes", "01", "0", "7"})
                 ASSERT_TRUE(reg.OpenKey(key + "\\" + name, true));
             ASSERT_TRUE(reg.WriteString("Folder", "/seven/"));
         },
         two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = ListKey("RESAVE");
        TRegistry reg;
        reg.DeleteKey(key);
        SaveSourceFoldersList(c.before, key);
        c.edit(reg, key);
        SaveSourceFoldersList(c.after, key);
        const std::string inPlace = RegistryTreeText(key, SettingsStore::Instance());

        ASSERT_TRUE(reg.DeleteKey(key));
        SaveSourceFoldersList(c.after, key);
        EXPECT_EQ(inPlace, RegistryTreeText(key, SettingsStore::Instance()));
        TSourceFoldersList loaded;
        LoadSourceFoldersList(loaded, key);
        EXPECT_EQ(loaded, c.after);
    }
}

TEST(SourceFoldersTest, ExpansionCacheIsEmptiedForTheNextRun) {
    TSourceFoldersList list{Source("/a/<%DATE%>/"), Source("/b/")};
    list[0].ExpandedFolder = "/a/2024-01-01/";
    list[1].ExpandedFolder = "/b/";
    list.ClearExpansionCache();
    EXPECT_EQ(list[0].ExpandedFolder, "");
    EXPECT_EQ(list[1].ExpandedFolder, "");
    EXPECT_EQ(list[0].Folder, "/a/<%DATE%>/");
}

}  // namespace
}  // namespace qb
