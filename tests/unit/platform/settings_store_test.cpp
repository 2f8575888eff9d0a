/*
 * Unit tests for the persistent settings store. Each case opens SettingsStore connections on a
 * database in a fresh temporary folder and checks, through public calls only, how keys and values
 * are named, ordered, typed, deleted, batched and shared between connections and threads. Other
 * cases check how the store treats damaged, unopenable, loosely permissioned or full files. A
 * change counts as stored only when a separately opened connection sees it. FileText, DataOf and
 * DamagedCopies let expectations compare raw bytes and the copies set aside beside the database.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SettingsStore.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// the stream produces no characters.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored bytes, or a marker that no value was found (never a crash in a test).
std::string DataOf(const std::optional<RegValue>& value) {
    return value ? value->data : "<missing>";
}

// Gives each test its own temporary folder but opens no store itself, so each case chooses when,
// how often and on which path a SettingsStore is created. TearDown removes the folder with
// everything in it, damaged copies included.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place, so tmpl then names the created folder.
        // dir_ keeps a trailing slash so that paths can be built by plain concatenation, as in
        // dir_ + "new".
        std::string tmpl = (fs::temp_directory_path() / "qbstore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/";
        path_ = dir_ + "settings.db";
    }
    void TearDown() override {
        // The error_code overload makes cleanup report problems in ec instead of throwing from
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Each call makes a separate connection to the same file, standing in the cases below for
    // another process or thread.
    std::unique_ptr<SettingsStore> Open() { return std::make_unique<SettingsStore>(path_); }
    // Files beside the database whose names start with "settings.db.damaged-".
    Names DamagedCopies() {
        Names found;
        for (auto& entry : fs::directory_iterator(dir_)) {
            std::string name = entry.path().filename().string();
            // rfind(prefix, 0) == 0 is a starts-with test, since the search may only begin at
            // position 0. Full paths are returned so that the copies can be read back.
            if (name.rfind("settings.db.damaged-", 0) == 0) found.push_back(entry.path().string());
        }
        return found;
    }

    std::string dir_, path_;
};

// Creating a deep path also makes its parents: SubKeys("Software") lists Tasks although only
// deeper keys were created. Lookup ignores case, listing keeps the first spelling, and ordering
// ignores case, so "Alpha" precedes "beta" and "beta" precedes "Gamma".
TEST_F(SettingsStoreTest, KeysAreCaseInsensitiveKeepTheirSpellingAndListInNameOrder) {
    auto store = Open();
    ASSERT_TRUE(store->IsOpen()) << store->OpenProblem();
    EXPECT_TRUE(store->OpenProblem().empty());
    ASSERT_TRUE(store->CreateKey("Software\\Tasks\\beta"));
    ASSERT_TRUE(store->CreateKey("SOFTWARE\\tasks\\Alpha"));
    ASSERT_TRUE(store->CreateKey("software\\TASKS\\Gamma\\Inner"));
    ASSERT_TRUE(store->CreateKey("Software\\Tasks\\10 ü & []"));

    EXPECT_TRUE(store->KeyExists("SOFTWARE\\TASKS\\GAMMA\\inner"));
    EXPECT_TRUE(store->KeyExists("\\Software\\Tasks\\"));  // outer "\" are tolerated
    EXPECT_FALSE(store->KeyExists("Software\\Tasks\\Delta"));
    EXPECT_EQ(store->SubKeys("Software"), Names{"Tasks"});
    EXPECT_EQ(store->SubKeys("software\\tasks"), (Names{"10 ü & []", "Alpha", "beta", "Gamma"}));
    // The empty path names the root, whose only child is the first-spelled Software.
    EXPECT_EQ(store->SubKeys(""), Names{"Software"});
}

TEST_F(SettingsStoreTest, InvalidKeyPathsAreRefused) {
    auto store = Open();
    // Two malformed paths: one with an empty segment between doubled separators, and one holding a
    // NUL byte. The length argument keeps the NUL in the string, where a plain literal would stop
    // at it.
    for (std::string bad : {std::string("a\\\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store->CreateKey(bad));
        EXPECT_FALSE(store->WriteValue(bad, "x", RegValue::String("y")));
        EXPECT_FALSE(store->KeyExists(bad));
    }
    // The root itself, written as empty or as a lone separator, cannot be deleted.
    EXPECT_FALSE(store->DeleteKey(""));
    EXPECT_FALSE(store->DeleteKey("\\"));
    // The refused calls created nothing, so the root stays empty.
    EXPECT_TRUE(store->SubKeys("").empty());
}

// Value names ignore case like keys but are listed in first-written order, not name order. The
// empty name is an ordinary value name, and a backslash inside a value name is not a separator.
TEST_F(SettingsStoreTest, ValuesKeepFirstWrittenOrderAndTheirTypedBytes) {
    auto store = Open();
    const std::string key = "Software\\Q\\Main";
    ASSERT_TRUE(store->WriteValue(key, "Zeta", RegValue::String("z")));
    ASSERT_TRUE(store->WriteValue(key, "alpha", RegValue::DWord(0xFFFFFFFEu)));
    ASSERT_TRUE(store->WriteValue(key, "", RegValue::String("default")));
    ASSERT_TRUE(store->WriteValue(key, "path\\like", RegValue::Binary(std::string("\0\1\xff", 3))));
    // Rewriting (in another case, with another type) keeps the place and the first spelling.
    ASSERT_TRUE(store->WriteValue(key, "ZETA", RegValue::Binary("bin")));
    EXPECT_EQ(store->ValueNames(key), (Names{"Zeta", "alpha", "", "path\\like"}));

    auto zeta = store->ReadValue(key, "zeta");
    ASSERT_TRUE(zeta);
    EXPECT_EQ(zeta->type, RegType::Binary);
    EXPECT_EQ(zeta->data, "bin");
    // value_or(RegValue{}) keeps the expression valid even if the read fails. 0xFFFFFFFE is stored
    // lowest byte first, FE FF FF FF, as the next line checks.
    EXPECT_EQ(store->ReadValue(key, "ALPHA").value_or(RegValue{}).AsDWord(), 0xFFFFFFFEu);
    EXPECT_EQ(DataOf(store->ReadValue(key, "ALPHA")), std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(DataOf(store->ReadValue(key, "")), "default");
    EXPECT_EQ(DataOf(store->ReadValue(key, "path\\like")), std::string("\0\1\xff", 3));
    // A missing name and a missing key both give an empty optional rather than an error.
    EXPECT_FALSE(store->ReadValue(key, "missing"));
    EXPECT_FALSE(store->ReadValue("Software\\Nowhere", "alpha"));

    EXPECT_TRUE(store->DeleteValue(key, "Alpha"));
    // A second delete of the same name reports false, so a caller can tell whether anything was
    // removed.
    EXPECT_FALSE(store->DeleteValue(key, "Alpha"));
    EXPECT_FALSE(store->ValueExists(key, "alpha"));
    // A value written after a deletion goes to the end.
    ASSERT_TRUE(store->WriteValue(key, "alpha", RegValue::DWord(1)));
    EXPECT_EQ(store->ValueNames(key), (Names{"Zeta", "", "path\\like", "alpha"}));
}

TEST_F(SettingsStoreTest, DeleteKeyRemovesTheWholeSubtreeOnly) {
    auto store = Open();
    // Writing a value creates every missing key on its path, so no CreateKey is needed here.
    ASSERT_TRUE(store->WriteValue("Root\\Tasks\\1\\Sources\\1", "Folder", RegValue::String("/a")));
    ASSERT_TRUE(store->WriteValue("Root\\Tasks\\1", "Name", RegValue::String("one")));
    ASSERT_TRUE(store->WriteValue("Root\\Tasks\\2", "Name", RegValue::String("two")));
    // Root\Tasks1 differs from Root\Tasks\1 only by the separator, so it shows that deletion
    // follows the tree and not a textual prefix of the path.
    ASSERT_TRUE(store->WriteValue("Root\\Tasks1", "Name", RegValue::String("sibling")));

    EXPECT_TRUE(store->DeleteKey("root\\tasks\\1"));
    EXPECT_FALSE(store->KeyExists("Root\\Tasks\\1\\Sources\\1"));
    // The key is already gone, so deleting it again reports false.
    EXPECT_FALSE(store->DeleteKey("Root\\Tasks\\1"));
    EXPECT_EQ(store->SubKeys("Root\\Tasks"), Names{"2"});
    EXPECT_EQ(DataOf(store->ReadValue("Root\\Tasks1", "Name")), "sibling");

    // Recreating the deleted path starts empty: no value of the old key comes back.
    ASSERT_TRUE(store->CreateKey("Root\\Tasks\\1\\Sources\\1"));
    EXPECT_TRUE(store->ValueNames("Root\\Tasks\\1\\Sources\\1").empty());
    EXPECT_FALSE(store->ValueExists("Root\\Tasks\\1", "Name"));
}

TEST_F(SettingsStoreTest, ContentsSurviveReopeningAndTheFileIsPrivate) {
    // The database sits two folders below dir_ that do not exist yet, so opening must create them.
    // The store is expected to give the file mode 0600 and each new folder mode 0700.
    std::string nested = dir_ + "new/deeper/settings.db";
    {
        SettingsStore store(nested);
        ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
        ASSERT_TRUE(store.WriteValue("A\\B", "Password", RegValue::String("secret")));
    }
    // The first store was destroyed at the end of the block above, so this read comes from a fresh
    // open of the file.
    SettingsStore again(nested);
    EXPECT_EQ(DataOf(again.ReadValue("a\\b", "password")), "secret");

    struct stat st;
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    // Only the permission bits are compared, because st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ + "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir_ + "new/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The first open creates the file and chmod then widens it to 0644. The second open is expected to
// narrow it back to 0600.
TEST_F(SettingsStoreTest, ExistingLooseFileModeIsTightened) {
    { SettingsStore store(path_); }
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    SettingsStore store(path_);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Overwrites the middle of a healthy database so that its pages no longer check out.
void DamagePages(const std::string& path) {
    std::string bytes = FileText(path);
    // More than two 4 KiB pages are required, so that some content lies beyond the first 4096
    // bytes, which stay untouched.
    ASSERT_GT(bytes.size(), 8192u);
    // Each byte from offset 4096 on becomes its index times 7, cut to eight bits. For example,
    // offset 4096 gets 0x00 and offset 4097 gets 0x07.
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // Truncating and rewriting keeps the size unchanged, so only the contents differ.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Three kinds of damage: a text file, a real database whose later pages are overwritten, and a
// file that starts with the SQLite header text followed by filler. In each case, opening must
// succeed on an empty, writable store, leave exactly one byte-for-byte copy of the bad file, and
// name both paths in OpenProblem.
TEST_F(SettingsStoreTest, DamagedFilesAreKeptAsideAndAnEmptyStoreIsUsed) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"text file", [](const std::string& p) { std::ofstream(p) << "this is not a database\n"; }},
        {"damaged pages",
         [](const std::string& p) {
             {
                 SettingsStore store(p);
                 SettingsBatch batch(store);
                 // 300 values of 100 characters each, about 30000 bytes written in one batch, make
                 // the file large enough to pass DamagePages' size check.
                 for (int i = 0; i < 300; ++i)
                     store.WriteValue("Tasks\\" + std::to_string(i), "Name",
                                      RegValue::String(std::string(100, 'x')));
                 batch.Commit();
             }
             DamagePages(p);
         }},
        {"sqlite header, garbage after",
         [](const std::string& p) {
             // The header text, then its terminating NUL added separately, then 4000 filler bytes.
             std::string bytes = "SQLite format 3";
             bytes += '\0';
             bytes += std::string(4000, '\x5a');
             std::ofstream(p, std::ios::binary) << bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so copies left by an earlier case are not
        // counted.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.damage(path_);
        // Saved before opening, so the copy set aside can be compared byte for byte.
        std::string original = FileText(path_);

        SettingsStore store(path_);
        ASSERT_TRUE(store.IsOpen());
        Names copies = DamagedCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(FileText(copies[0]), original);
        EXPECT_NE(store.OpenProblem().find(path_), std::string::npos) << store.OpenProblem();
        EXPECT_NE(store.OpenProblem().find(copies[0]), std::string::npos) << store.OpenProblem();
        EXPECT_TRUE(store.SubKeys("").empty());
        EXPECT_TRUE(store.WriteValue("Main", "FirstStart", RegValue::DWord(1)));
    }
}

TEST_F(SettingsStoreTest, SecondDamageInTheSameSecondKeepsBothCopies) {
    std::ofstream(path_) << "garbage one";
    { SettingsStore store(path_); }
    // The fresh store is replaced by garbage again.
    std::ofstream(path_, std::ios::trunc) << "garbage two";
    // Two damaged files in a row, with no wait between them, must leave two distinct copies,
    // neither overwriting the other.
    SettingsStore store(path_);
    Names copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 2u);
    Names texts{FileText(copies[0]), FileText(copies[1])};
    // Sorted because the order of directory listing is unspecified.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (Names{"garbage one", "garbage two"}));
}

// A folder at the database path makes opening fail for a reason other than bad contents. The store
// must stay closed, name the path, set nothing aside, leave the folder in place and refuse reads,
// writes and batches.
TEST_F(SettingsStoreTest, AFileThatCannotBeOpenedIsNotTakenForDamage) {
    fs::create_directories(path_);  // a folder where the file should be
    SettingsStore store(path_);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_NE(store.OpenProblem().find(path_), std::string::npos);
    EXPECT_TRUE(DamagedCopies().empty());
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_FALSE(store.WriteValue("A", "b", RegValue::String("c")));
    EXPECT_FALSE(store.ReadValue("A", "b"));
    EXPECT_FALSE(store.Begin());
}

// Begin nests, and only the outermost commit reaches the file. In the second half, a Rollback two
// levels deep undoes the outer batch's writes as well. Writes, Begin and Commit then fail until
// that failed Commit, after which a plain write succeeds.
TEST_F(SettingsStoreTest, NestedBatchesCommitOnceAndARollbackUndoesTheOuterBatch) {
    auto store = Open();
    ASSERT_TRUE(store->WriteValue("K", "before", RegValue::String("kept")));
    {
        SettingsBatch outer(*store);
        ASSERT_TRUE(store->WriteValue("K\\New", "a", RegValue::String("1")));
        {
            SettingsBatch inner(*store);
            ASSERT_TRUE(store->WriteValue("K\\New", "b", RegValue::String("2")));
            EXPECT_TRUE(inner.Commit());
        }
        // Another connection sees nothing before the outer commit.
        EXPECT_FALSE(Open()->KeyExists("K\\New"));
        EXPECT_TRUE(outer.Commit());
    }
    // A separate connection opened after the commit. It is read again at the end to see the final
    // write from outside.
    auto reader = Open();
    EXPECT_EQ(reader->ValueNames("K\\New"), (Names{"a", "b"}));

    ASSERT_TRUE(store->Begin());
    ASSERT_TRUE(store->WriteValue("K\\Gone", "x", RegValue::String("1")));
    ASSERT_TRUE(store->DeleteValue("K", "before"));
    ASSERT_TRUE(store->Begin());
    ASSERT_TRUE(store->WriteValue("K\\Gone\\Deeper", "y", RegValue::String("2")));
    store->Rollback();
    // The outer batch is over: further writes in it and its commit fail.
    EXPECT_FALSE(store->WriteValue("K\\Gone", "z", RegValue::String("3")));
    EXPECT_FALSE(store->Begin());
    EXPECT_FALSE(store->Commit());
    EXPECT_FALSE(store->KeyExists("K\\Gone"));
    EXPECT_EQ(DataOf(store->ReadValue("K", "before")), "kept");

    // The ids the rolled-back batch created are forgotten: the same path works again.
    ASSERT_TRUE(store->WriteValue("K\\Gone\\Deeper", "y", RegValue::String("again")));
    EXPECT_EQ(DataOf(reader->ReadValue("K\\Gone\\Deeper", "y")), "again");
}

// Two ways of leaving a batch open: a SettingsBatch destroyed without Commit, and a store
// destroyed after a bare Begin. Neither write may reach the file.
TEST_F(SettingsStoreTest, ABatchNeverCommittedLeavesNothing) {
    {
        auto store = Open();
        SettingsBatch batch(*store);
        ASSERT_TRUE(store->WriteValue("Lost", "v", RegValue::String("1")));
    }
    {
        auto store = Open();
        ASSERT_TRUE(store->Begin());
        ASSERT_TRUE(store->WriteValue("Lost", "w", RegValue::String("1")));
        // destroyed inside the batch
    }
    EXPECT_FALSE(Open()->KeyExists("Lost"));
}

// gui first resolves the key path through its own calls, then cli deletes and recreates it. gui's
// later reads and writes must reach the recreated key, not the one it resolved earlier.
TEST_F(SettingsStoreTest, ChangesByAnotherConnectionAreSeenDespiteCachedKeys) {
    auto gui = Open();
    auto cli = Open();
    ASSERT_TRUE(gui->WriteValue("Root\\Tasks\\A", "Name", RegValue::String("a")));
    ASSERT_TRUE(gui->KeyExists("Root\\Tasks\\A"));  // resolved and remembered

    // The other process replaces the key (a restore does this).
    ASSERT_TRUE(cli->DeleteKey("Root\\Tasks"));
    ASSERT_TRUE(cli->WriteValue("Root\\Other\\X", "v", RegValue::String("x")));
    ASSERT_TRUE(cli->WriteValue("Root\\Tasks\\A", "Fresh", RegValue::String("f")));

    EXPECT_FALSE(gui->ValueExists("Root\\Tasks\\A", "Name"));
    EXPECT_EQ(DataOf(gui->ReadValue("Root\\Tasks\\A", "Fresh")), "f");
    // The write through gui lands in cli's recreated key, listed after cli's own value.
    ASSERT_TRUE(gui->WriteValue("Root\\Tasks\\A", "Later", RegValue::String("l")));
    EXPECT_EQ(cli->ValueNames("Root\\Tasks\\A"), (Names{"Fresh", "Later"}));
}

// A task thread reads while the user-interface thread saves in batches: it never sees
// half of a batch, and neither thread gets an error.
TEST_F(SettingsStoreTest, AnotherThreadNeverSeesHalfABatch) {
    // Both threads share one store object. The reader wraps each pass in its own batch so that all
    // its reads come from one state of the file.
    auto store = Open();
    constexpr int kBatches = 20, kValues = 8;
    std::atomic<bool> done{false};
    // Plain ints suffice: only the reader thread changes them, and join() orders those changes
    // before the checks at the end.
    int torn = 0, failedReads = 0;
    std::thread reader([&] {
        while (!done) {
            SettingsBatch snapshot(*store);  // a consistent view for the check below
            Names names = store->ValueNames("Opts");
            std::string first;
            for (const std::string& name : names) {
                auto value = store->ReadValue("Opts", name);
                // A name that was just listed but cannot be read in the same batch counts as a
                // failed read.
                if (!value)
                    ++failedReads;
                else if (first.empty())
                    first = value->data;
                else if (value->data != first)
                    ++torn;
            }
            // Before the first commit there are no values. After it, all eight must appear
            // together.
            if (!names.empty() && names.size() != kValues) ++torn;
            snapshot.Commit();
        }
    });
    bool allWritten = true;
    // Each batch rewrites V0 to V7 with the same text, for example "batch 3", so any mix of texts
    // the reader sees means a half-applied batch.
    for (int b = 0; b < kBatches; ++b) {
        SettingsBatch batch(*store);
        for (int v = 0; v < kValues; ++v)
            allWritten &= store->WriteValue("Opts", "V" + std::to_string(v),
                                            RegValue::String("batch " + std::to_string(b)));
        // &= stays false once any write or commit fails, and LastError gives the reason in the
        // message below.
        allWritten &= batch.Commit();
    }
    // The atomic flag ends the reader's loop, and join() waits for its last pass.
    done = true;
    reader.join();
    EXPECT_TRUE(allWritten) << store->LastError();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failedReads, 0);
}

// A database on a 128 KiB file system: a write that does not fit fails cleanly and the
// store keeps everything it had.
TEST_F(SettingsStoreTest, AFullDiskLosesNothing) {
    std::string mount = dir_ + "small";
    fs::create_directories(mount);
    // Mounting needs privileges, so the test is skipped rather than failed where mount is refused.
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // Unmounts on every exit from the test, failed ASSERTs included, because its destructor runs
    // at the end of the scope. It is declared only after a successful mount.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mount};
    std::string path = mount + "/settings.db";
    {
        SettingsStore store(path);
        ASSERT_TRUE(store.IsOpen()) << store.OpenProblem();
        ASSERT_TRUE(store.WriteValue("Main", "Language", RegValue::String("German.lng")));
        // 400000 bytes exceed the 128 KiB file system, so this single write must fail and leave an
        // error message.
        EXPECT_FALSE(store.WriteValue("Main", "Big", RegValue::Binary(std::string(400000, 'b'))));
        EXPECT_FALSE(store.LastError().empty());

        // In a batch the failure may come with the write or only with the commit.
        SettingsBatch batch(store);
        ASSERT_TRUE(store.WriteValue("Main", "Small", RegValue::String("s")));
        store.WriteValue("Main", "Big", RegValue::Binary(std::string(400000, 'b')));
        EXPECT_FALSE(batch.Commit());
        // Failing the batch also drops its earlier small write, while the value from before the
        // batch stays.
        EXPECT_FALSE(store.ValueExists("Main", "Small"));
        EXPECT_EQ(DataOf(store.ReadValue("Main", "Language")), "German.lng");
        // The store keeps working after the failure.
        EXPECT_TRUE(store.WriteValue("Main", "After", RegValue::DWord(7)));
    }
    // A fresh open reports no problem and holds exactly the values whose writes succeeded, in
    // first-written order.
    SettingsStore reopened(path);
    EXPECT_TRUE(reopened.OpenProblem().empty()) << reopened.OpenProblem();
    EXPECT_EQ(reopened.ValueNames("Main"), (Names{"Language", "After"}));
}

// DWord stores its 32-bit value lowest byte first, so 0x01020304 becomes 04 03 02 01. The same
// four bytes typed as Binary read back as 0, and so does a DWord whose data is three bytes long.
TEST(RegValueTest, DWordIsFourLittleEndianBytes) {
    EXPECT_EQ(RegValue::DWord(0x01020304u).data, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(RegValue::DWord(0x01020304u).AsDWord(), 0x01020304u);
    EXPECT_EQ(RegValue::Binary(std::string("\x04\x03\x02\x01", 4)).AsDWord(), 0u);
    EXPECT_EQ((RegValue{RegType::DWord, "abc"}).AsDWord(), 0u);
}

}  // namespace
}  // namespace qb
