/*
 * Tests TSafeRegistry, the typed reader and writer over a SettingsStore. Each read returns the
 * caller's default when the stored value is missing or has the wrong type or size. Binary reads
 * copy only into a buffer the value fits, writes read back through the same reads, and with no
 * open key reads give defaults while writes change nothing. The fixture stores one value of each
 * shape under the key "K" in a fresh temporary directory and opens that key read-only before every
 * test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "model/settings/SafeRegistry.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Returns the raw 8-byte image of a double in host byte order, the form the Bin8 and NaN values
// are stored in and the float and date reads decode.
std::string Double(double d) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &d, 8);  // the test machines are little-endian
    return bytes;
}

class SafeRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created directory's
        // path once the call succeeds.
        std::string tmpl = (fs::temp_directory_path() / "qbsafe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        store_ = std::make_unique<SettingsStore>(dir_ + "/settings.db");
        ASSERT_TRUE(store_->IsOpen()) << store_->OpenProblem();
        // One stored value of each shape the reads must tell apart.
        const std::pair<const char*, RegValue> values[] = {
            {"DWordOne", RegValue::DWord(1)},
            {"DWordNeg", RegValue::DWord(0xFFFFFF85u)},  // -123
            {"DWordShort", {RegType::DWord, "\x01\x00"}},
            {"Str", RegValue::String("text")},
            {"Bin1", RegValue::Binary("\x07")},
            {"Bin4", RegValue::Binary("\x01\x02\x03\x04")},
            {"Bin8", RegValue::Binary(Double(45000.25))},
            {"NaN", RegValue::Binary(Double(std::numeric_limits<double>::quiet_NaN()))},
            {"Untyped", {RegType::None, "\x0a\x0b"}},
            {"Empty", RegValue::Binary("")},
        };
        // The store takes key paths without a leading backslash ("K"), while TSafeRegistry opens
        // the same key as "\\K".
        for (const auto& [name, value] : values) ASSERT_TRUE(store_->WriteValue("K", name, value));
        reg_ = std::make_unique<TSafeRegistry>(*store_);
        ASSERT_TRUE(reg_->OpenKeyReadOnly("\\K"));
    }
    void TearDown() override {
        // reg_ holds a reference to *store_, so it must be destroyed before the store it reads.
        reg_.reset();
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<TSafeRegistry> reg_;
};

// Each row gives what every typed read returns for one stored value. DWordShort has only two
// bytes, so it counts as mistyped for bool and integer reads. Only the 8-byte binary reads as a
// float or date, and a stored NaN falls back to the default.
TEST_F(SafeRegistryTest, ScalarReadsGiveTheDefaultForMissingOrMistypedValues) {
    struct Case {
        const char* name;
        bool boolValue;
        std::int32_t intValue;
        double floatValue;
        const char* stringValue;
    };
    // Defaults: false, 42, -1.0, "def".
    const Case cases[] = {
        {"DWordOne", true, 1, -1.0, "def"},     {"DWordNeg", true, -123, -1.0, "def"},
        {"DWordShort", false, 42, -1.0, "def"}, {"Str", false, 42, -1.0, "text"},
        {"Bin4", false, 42, -1.0, "def"},       {"Bin8", false, 42, 45000.25, "def"},
        {"NaN", false, 42, -1.0, "def"},        {"Untyped", false, 42, -1.0, "def"},
        {"Missing", false, 42, -1.0, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A DWord reads as a bool when its value is nonzero, so DWordNeg gives true as well.
        EXPECT_EQ(reg_->ReadBoolDef(c.name, false), c.boolValue);
        EXPECT_EQ(reg_->ReadIntegerDef(c.name, 42), c.intValue);
        EXPECT_EQ(reg_->ReadFloatDef(c.name, -1.0), c.floatValue);
        EXPECT_EQ(reg_->ReadDateTimeDef(c.name, -1.0), c.floatValue);
        EXPECT_EQ(reg_->ReadStringDef(c.name, "def"), c.stringValue);
    }
    // The value is written to the store after the key was opened, and the read still finds it, so
    // reads go to the store each time. A zero DWord reads as false even against a default of true.
    store_->WriteValue("K", "Zero", RegValue::DWord(0));
    EXPECT_FALSE(reg_->ReadBoolDef("Zero", true));
}

// size is the caller's buffer size. A value that fits is copied and its length returned, with the
// rest of the buffer untouched. A longer value, a non-binary value, an empty value or a negative
// size copy nothing and return 0.
TEST_F(SafeRegistryTest, ReadBinaryCopiesOnlyWhatFits) {
    struct Case {
        const char* name;
        int size;
        int result;
        std::string buffer;  // the 4-byte buffer afterwards; it starts as "????"
    };
    const Case cases[] = {
        {"Bin1", 1, 1, "\x07???"},
        {"Bin1", 4, 1, "\x07???"},
        {"Bin4", 4, 4, "\x01\x02\x03\x04"},
        {"Bin4", 2, 0, "????"},  // longer than the field
        {"Bin8", 4, 0, "????"},
        {"Untyped", 4, 2, "\x0a\x0b??"},  // no declared type counts as binary
        {"DWordOne", 4, 0, "????"},       // not binary
        {"Str", 4, 0, "????"},
        {"Missing", 4, 0, "????"},
        {"Empty", 4, 0, "????"},
        {"Bin1", -1, 0, "????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.size));
        char buffer[4] = {'?', '?', '?', '?'};
        EXPECT_EQ(reg_->ReadBinaryDef(c.name, buffer, c.size), c.result);
        EXPECT_EQ(std::string(buffer, 4), c.buffer);
    }
}

TEST_F(SafeRegistryTest, WritesRoundTripThroughTheReads) {
    TSafeRegistry reg(*store_);
    // Passing true creates the missing subkey "K\\Written" under the root.
    ASSERT_TRUE(reg.OpenKey("\\" + std::string("K\\Written"), true));
    reg.WriteBoolSafe("B", true);
    reg.WriteIntegerSafe("I", std::numeric_limits<std::int32_t>::min());
    reg.WriteFloatSafe("F", -0.125);
    reg.WriteDateTimeSafe("D", 45123.5);
    reg.WriteStringSafe("S", "Media\\Male Voice\\MaleError.wav");
    const unsigned char hotKey[2] = {0x41, 0x06};
    EXPECT_TRUE(reg.WriteBinarySafe("H", hotKey, 2));
    // A negative length is refused and reported as false, while the void writes give no result to
    // check.
    EXPECT_FALSE(reg.WriteBinarySafe("Bad", hotKey, -1));

    EXPECT_TRUE(reg.ReadBoolDef("B", false));
    EXPECT_EQ(reg.ReadIntegerDef("I", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(reg.ReadFloatDef("F", 0), -0.125);
    EXPECT_EQ(reg.ReadDateTimeDef("D", 0), 45123.5);
    EXPECT_EQ(reg.ReadStringDef("S", ""), "Media\\Male Voice\\MaleError.wav");
    unsigned char back[2] = {};
    EXPECT_EQ(reg.ReadBinaryDef("H", back, 2), 2);
    EXPECT_EQ(back[0], 0x41);
    EXPECT_EQ(back[1], 0x06);
}

// After a failed OpenKey no key is open. A read does not fall back to the root's values, and
// writes go nowhere, so the root keeps only the one value written here.
TEST_F(SafeRegistryTest, WithoutAnOpenKeyReadsDefaultAndWritesAreIgnored) {
    TSafeRegistry reg(*store_);
    EXPECT_FALSE(reg.OpenKey("\\Missing", false));
    store_->WriteValue("", "Root", RegValue::String("at the root"));
    EXPECT_EQ(reg.ReadStringDef("Root", "def"), "def");
    reg.WriteStringSafe("X", "y");
    reg.WriteIntegerSafe("X", 1);
    EXPECT_FALSE(reg.WriteBinarySafe("X", "y", 1));
    EXPECT_TRUE(store_->ValueNames("").size() == 1);
}

// kSettingsRoot carries a leading backslash, unlike the bare paths the tests hand straight to the
// store.
TEST(SettingsRootTest, IsTheProgramsKeyFromTheRoot) {
    EXPECT_STREQ(kSettingsRoot, "\\Software\\Brindlemoor\\Quillbarrow\\1.0");
}

}  // namespace
}  // namespace qb
