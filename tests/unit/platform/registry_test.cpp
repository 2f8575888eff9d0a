/*
 * Checks TRegistry, a key-and-value view over a SettingsStore database: how key names resolve from
 * the root or from the open key, what a failed or read-only open leaves behind, the stored bytes
 * of typed writes, and deletes below the current key. Each test opens a store in its own mkdtemp
 * folder. TRegistry works on that store through a current key, and writes and value lookups fail
 * while no key is open.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qb {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbreg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        store_ = std::make_unique<SettingsStore>(dir_ + "/settings.db");
        // If the database could not be opened, OpenProblem gives the reason, shown with the failed
        // assertion.
        ASSERT_TRUE(store_->IsOpen()) << store_->OpenProblem();
    }
    void TearDown() override {
        // The store is dropped before remove_all, so the database is closed before its files are
        // deleted.
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
    std::unique_ptr<SettingsStore> store_;
};

TEST_F(RegistryTest, KeysResolveFromTheRootOrTheCurrentKey) {
    struct Case {
        const char* current;  // nullptr: no key open
        const char* key;
        const char* resolved;
    };
    // A leading backslash starts from the root, trailing backslashes are dropped, and other names
    // are appended, so Software\Q plus Tasks\1 gives Software\Q\Tasks\1. An empty name means the
    // current key, and a lone backslash means the root, resolved as an empty string.
    const Case cases[] = {
        {nullptr, "\\Software\\Q", "Software\\Q"},
        {nullptr, "Software\\Q\\", "Software\\Q"},
        {"Software\\Q", "Tasks\\1", "Software\\Q\\Tasks\\1"},
        {"Software\\Q", "\\Other", "Other"},
        {"Software\\Q", "", "Software\\Q"},
        {"Software\\Q", "\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "(none)") + " + " + c.key);
        // A fresh TRegistry for each case, so no key stays open from the case before.
        TRegistry reg(*store_);
        if (c.current) {
            ASSERT_TRUE(reg.OpenKey(std::string("\\") + c.current, true));
        }
        EXPECT_EQ(reg.Resolve(c.key), c.resolved);
    }
}

TEST_F(RegistryTest, OpeningAMissingKeyFailsAndKeepsTheCurrentKey) {
    TRegistry reg(*store_);
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(store_->KeyExists("Software\\Missing"));  // nothing created by looking

    ASSERT_TRUE(reg.OpenKey("\\Software\\Q", true));
    ASSERT_TRUE(reg.WriteString("Name", "q"));
    // A failed open, whether relative or read-only, leaves the previous key current.
    EXPECT_FALSE(reg.OpenKey("Missing", false));
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\Nowhere"));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Q");
    // Value names match regardless of case: "name" finds "Name".
    EXPECT_TRUE(reg.ValueExists("name"));

    reg.CloseKey();
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(reg.ValueExists("Name"));
    // With no key open, the write is refused and the stored value keeps its old text.
    EXPECT_FALSE(reg.WriteString("Name", "changed"));
    EXPECT_EQ(store_->ReadValue("Software\\Q", "Name").value_or(RegValue{}).data, "q");
}

TEST_F(RegistryTest, AReadOnlyKeyRefusesEveryChange) {
    {
        TRegistry writer(*store_);
        ASSERT_TRUE(writer.OpenKey("\\K\\Sub", true));
        ASSERT_TRUE(writer.WriteInteger("N", 5));
    }
    TRegistry reg(*store_);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
    EXPECT_FALSE(reg.WriteString("S", "x"));
    EXPECT_FALSE(reg.WriteInteger("S", 1));
    EXPECT_FALSE(reg.WriteBinaryData("S", "x", 1));
    EXPECT_FALSE(reg.DeleteKey("Sub"));
    EXPECT_EQ(reg.GetKeyNames(), Names{"Sub"});
    // An ordinary open relative to the read-only key makes the new current key writable.
    ASSERT_TRUE(reg.OpenKey("Sub", false));  // an ordinary open makes it writable again
    EXPECT_TRUE(reg.DeleteValue("N"));
}

TEST_F(RegistryTest, TypedWritesUseTheRegistryEncodings) {
    TRegistry reg(*store_);
    ASSERT_TRUE(reg.OpenKey("\\Enc", true));
    ASSERT_TRUE(reg.WriteInteger("Int", -2));
    ASSERT_TRUE(reg.WriteBool("True", true));
    ASSERT_TRUE(reg.WriteBool("False", false));
    ASSERT_TRUE(reg.WriteFloat("Float", 1.5));
    ASSERT_TRUE(reg.WriteString("Str", "ü\\\""));
    ASSERT_TRUE(reg.WriteBinaryData("Empty", nullptr, 0));
    EXPECT_FALSE(reg.WriteBinaryData("Null", nullptr, 3));

    struct Expect {
        const char* name;
        RegType type;
        std::string data;
    };
    // Integers and bools become four DWord bytes, low byte first, so true is 1 then three zero
    // bytes; a float becomes eight Binary bytes. Strings keep their bytes as given, and a null
    // pointer is accepted only with length 0, so "Null" is never stored.
    const Expect expected[] = {
        {"Int", RegType::DWord, std::string("\xfe\xff\xff\xff", 4)},
        {"True", RegType::DWord, std::string("\x01\0\0\0", 4)},
        {"False", RegType::DWord, std::string(4, '\0')},
        {"Float", RegType::Binary, std::string("\0\0\0\0\0\0\xf8\x3f", 8)},
        {"Str", RegType::String, "ü\\\""},
        {"Empty", RegType::Binary, ""},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        auto value = store_->ReadValue("Enc", e.name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, e.type);
        EXPECT_EQ(value->data, e.data);
        EXPECT_EQ(reg.GetDataType(e.name), e.type);
        // GetDataSize is the stored byte count, and a missing value gives -1 and RegType::None.
        EXPECT_EQ(reg.GetDataSize(e.name), static_cast<int>(e.data.size()));
    }
    EXPECT_EQ(reg.GetDataType("Missing"), RegType::None);
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    // Value names come back in the order they were written.
    EXPECT_EQ(reg.GetValueNames(), (Names{"Int", "True", "False", "Float", "Str", "Empty"}));
}

TEST_F(RegistryTest, RelativeDeletesWorkBelowTheCurrentKey) {
    TRegistry reg(*store_);
    ASSERT_TRUE(reg.OpenKey("\\Task\\Sources", true));
    for (const char* n : {"1", "2", "3"}) {
        // Keys created straight in the store show up at once in the open TRegistry's key names.
        ASSERT_TRUE(store_->CreateKey(std::string("Task\\Sources\\") + n));
    }
    for (const std::string& name : reg.GetKeyNames()) EXPECT_TRUE(reg.DeleteKey(name));
    EXPECT_TRUE(reg.GetKeyNames().empty());
    EXPECT_TRUE(reg.KeyExists("\\Task\\Sources"));
    // A lone backslash names the root and an empty name names the current key; both refusals leave
    // the store and the current key in place.
    EXPECT_FALSE(reg.DeleteKey("\\"));  // never the whole store
    EXPECT_FALSE(reg.DeleteKey(""));    // nor the current key by an empty name
    EXPECT_TRUE(reg.KeyExists(""));
}

}  // namespace
}  // namespace qb
