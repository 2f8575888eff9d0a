// Batches that read and rewrite many values: inside one, values are served from memory
// (see SettingsStore.cpp). These cases check that what a batch reads always matches
// the file: after its own writes, deletes and rollbacks, and after another connection
// has committed between two batches.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

std::string DataOf(const std::optional<RegValue>& value) {
    return value ? value->data : "<missing>";
}

class SettingsStoreBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbbatch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        store_ = Open();
        ASSERT_TRUE(store_->IsOpen()) << store_->OpenProblem();
    }
    void TearDown() override {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::unique_ptr<SettingsStore> Open() {
        return std::make_unique<SettingsStore>(dir_ + "/settings.db");
    }
    // What a second connection, with nothing remembered, finds in the file.
    std::string Stored(const std::string& key, const std::string& name) {
        return DataOf(Open()->ReadValue(key, name));
    }

    std::string dir_;
    std::unique_ptr<SettingsStore> store_;
};

TEST_F(SettingsStoreBatchTest, ReadsInsideABatchFollowItsOwnWrites) {
    SettingsStore& s = *store_;
    ASSERT_TRUE(s.WriteValue("A\\B", "First", RegValue::String("1")));
    ASSERT_TRUE(s.WriteValue("A\\B", "Second", RegValue::String("2")));
    ASSERT_TRUE(s.WriteValue("A\\B", "Third", RegValue::String("3")));

    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(DataOf(s.ReadValue("a\\b", "first")), "1");  // loads the key's values
    // The same bytes again, then a change through another spelling of the name, a new
    // type for the same name, a new value and a deleted one.
    ASSERT_TRUE(s.WriteValue("A\\B", "First", RegValue::String("1")));
    ASSERT_TRUE(s.WriteValue("A\\B", "SECOND", RegValue::String("two")));
    ASSERT_TRUE(s.WriteValue("a\\b", "third", RegValue::DWord(3)));
    ASSERT_TRUE(s.WriteValue("A\\B", "Fourth", RegValue::Binary(std::string("\0\1", 2))));
    ASSERT_TRUE(s.DeleteValue("A\\B", "First"));

    EXPECT_EQ(DataOf(s.ReadValue("A\\B", "First")), "<missing>");
    EXPECT_EQ(DataOf(s.ReadValue("A\\B", "Second")), "two");
    EXPECT_EQ(s.ReadValue("A\\B", "Third")->type, RegType::DWord);
    EXPECT_EQ(s.ReadValue("A\\B", "Third")->AsDWord(), 3u);
    EXPECT_EQ(DataOf(s.ReadValue("A\\B", "fourth")), std::string("\0\1", 2));
    EXPECT_FALSE(s.DeleteValue("A\\B", "First"));
    ASSERT_TRUE(s.Commit());

    // The file holds the same, names in their first spelling and first-written order.
    EXPECT_EQ(Open()->ValueNames("A\\B"), (Names{"Second", "Third", "Fourth"}));
    EXPECT_EQ(Stored("A\\B", "Second"), "two");
    EXPECT_EQ(Open()->ReadValue("A\\B", "Third")->type, RegType::DWord);
    EXPECT_EQ(Stored("A\\B", "Fourth"), std::string("\0\1", 2));
}

TEST_F(SettingsStoreBatchTest, ARolledBackBatchLeavesNoRememberedValues) {
    SettingsStore& s = *store_;
    ASSERT_TRUE(s.WriteValue("K", "V", RegValue::String("kept")));
    ASSERT_TRUE(s.Begin());
    ASSERT_TRUE(s.WriteValue("K", "V", RegValue::String("undone")));
    ASSERT_TRUE(s.WriteValue("K\\New", "W", RegValue::String("undone")));
    EXPECT_EQ(DataOf(s.ReadValue("K", "V")), "undone");
    s.Rollback();

    EXPECT_EQ(DataOf(s.ReadValue("K", "V")), "kept");
    EXPECT_FALSE(s.KeyExists("K\\New"));
    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(DataOf(s.ReadValue("K", "V")), "kept");
    EXPECT_EQ(DataOf(s.ReadValue("K\\New", "W")), "<missing>");
    // Writing what the file holds must reach the file, not be skipped as "unchanged".
    ASSERT_TRUE(s.WriteValue("K\\New", "W", RegValue::String("undone")));
    ASSERT_TRUE(s.Commit());
    EXPECT_EQ(Stored("K\\New", "W"), "undone");
}

TEST_F(SettingsStoreBatchTest, WritesBetweenBatchesAreSeenByTheNextBatch) {
    SettingsStore& s = *store_;
    ASSERT_TRUE(s.Begin());
    ASSERT_TRUE(s.WriteValue("Made\\In\\Batch", "V", RegValue::String("batch")));
    ASSERT_TRUE(s.WriteValue("Read", "V", RegValue::String("batch")));
    EXPECT_EQ(DataOf(s.ReadValue("Read", "V")), "batch");
    ASSERT_TRUE(s.Commit());

    ASSERT_TRUE(s.WriteValue("Made\\In\\Batch", "V", RegValue::String("single")));
    ASSERT_TRUE(s.WriteValue("Read", "V", RegValue::String("single")));
    ASSERT_TRUE(s.DeleteValue("Read", "V"));

    SettingsReadBatch batch(s);
    EXPECT_EQ(DataOf(s.ReadValue("Made\\In\\Batch", "V")), "single");
    EXPECT_EQ(DataOf(s.ReadValue("Read", "V")), "<missing>");
}

TEST_F(SettingsStoreBatchTest, DeletingAKeyInABatchForgetsOnlyThatBranch) {
    SettingsStore& s = *store_;
    ASSERT_TRUE(s.WriteValue("Root\\List\\0", "Item", RegValue::String("old 0")));
    ASSERT_TRUE(s.WriteValue("Root\\List\\0\\Deep", "Item", RegValue::String("old deep")));
    ASSERT_TRUE(s.WriteValue("Root\\Other", "Item", RegValue::String("other")));

    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(DataOf(s.ReadValue("Root\\List\\0", "Item")), "old 0");
    EXPECT_EQ(DataOf(s.ReadValue("Root\\List\\0\\Deep", "Item")), "old deep");
    EXPECT_EQ(DataOf(s.ReadValue("Root\\Other", "Item")), "other");
    ASSERT_TRUE(s.DeleteKey("root\\list\\0"));
    EXPECT_FALSE(s.KeyExists("Root\\List\\0\\Deep"));
    EXPECT_EQ(DataOf(s.ReadValue("Root\\List\\0", "Item")), "<missing>");
    EXPECT_EQ(DataOf(s.ReadValue("Root\\Other", "Item")), "other");
    // The list written anew under the same names: nothing of the old items shows.
    ASSERT_TRUE(s.WriteValue("Root\\List\\0", "Other", RegValue::String("new 0")));
    EXPECT_EQ(DataOf(s.ReadValue("Root\\List\\0", "Item")), "<missing>");
    EXPECT_EQ(s.ValueNames("Root\\List\\0"), (Names{"Other"}));
    ASSERT_TRUE(s.WriteValue("Root\\Other", "Item", RegValue::String("other 2")));
    ASSERT_TRUE(s.Commit());

    auto fresh = Open();
    EXPECT_EQ(fresh->ValueNames("Root\\List\\0"), (Names{"Other"}));
    EXPECT_FALSE(fresh->KeyExists("Root\\List\\0\\Deep"));
    EXPECT_EQ(DataOf(fresh->ReadValue("Root\\Other", "Item")), "other 2");
}

TEST_F(SettingsStoreBatchTest, ABatchSeesWhatAnotherConnectionCommittedBeforeIt) {
    SettingsStore& s = *store_;
    ASSERT_TRUE(s.WriteValue("Shared\\Key", "V", RegValue::String("one")));
    for (bool readBatch : {false, true}) {
        SCOPED_TRACE(readBatch ? "read batch" : "write batch");
        ASSERT_TRUE(readBatch ? s.BeginRead() : s.Begin());
        EXPECT_EQ(DataOf(s.ReadValue("Shared\\Key", "V")), "one");
        ASSERT_TRUE(s.Commit());

        auto other = Open();
        ASSERT_TRUE(other->DeleteKey("Shared"));
        ASSERT_TRUE(other->WriteValue("Shared\\Key", "V", RegValue::String("two")));

        ASSERT_TRUE(readBatch ? s.BeginRead() : s.Begin());
        EXPECT_EQ(DataOf(s.ReadValue("Shared\\Key", "V")), "two");
        // A write of the value this connection read before must not be taken for
        // "unchanged".
        ASSERT_TRUE(s.WriteValue("Shared\\Key", "V", RegValue::String("one")));
        ASSERT_TRUE(s.Commit());
        EXPECT_EQ(Stored("Shared\\Key", "V"), "one");
    }
}

TEST_F(SettingsStoreBatchTest, AReadBatchReadsWhileAnotherConnectionIsWriting) {
    ASSERT_TRUE(store_->WriteValue("Tasks\\1", "Name", RegValue::String("committed")));
    auto writer = Open();
    ASSERT_TRUE(writer->Begin());
    ASSERT_TRUE(writer->WriteValue("Tasks\\1", "Name", RegValue::String("not yet")));

    {
        SettingsReadBatch batch(*store_);
        EXPECT_EQ(DataOf(store_->ReadValue("Tasks\\1", "Name")), "committed");
        EXPECT_EQ(store_->SubKeys("Tasks"), (Names{"1"}));
    }
    // The read transaction has ended: the writer can commit.
    ASSERT_TRUE(writer->Commit());
    EXPECT_EQ(DataOf(store_->ReadValue("Tasks\\1", "Name")), "not yet");
}

}  // namespace
}  // namespace qb
