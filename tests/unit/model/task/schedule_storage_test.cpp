// Stored form of schedule rules and of a task's rule list, in a real settings database
// (the test main points QUILLBARROW_HOME at a fresh folder).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/DateTime.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"
#include "model/task/ScheduleRules.h"

namespace qb {
namespace {

using Rule = TTaskScheduleItem;

// Test fixture that gives each test its own schedule-list key under the settings database and
// offers helpers for item paths and for writing raw values. key_ is filled in SetUp, so ItemKey
// and WriteRaw are only valid inside a test body.
class ScheduleStorageTest : public ::testing::Test {
  protected:
    // A key of its own for every test, outside the settings root so that tests of the
    // task collection in the same program never meet these rules.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name makes the key unique: for ValueNamesTypesAndOrder the key is
        // "\ScheduleStorageTest\ValueNamesTypesAndOrder\AutoRun\Schedule". Ending in
        // "AutoRun\Schedule" gives the list the same shape of path as the real one, while staying
        // outside the settings root.
        key_ = std::string("\\ScheduleStorageTest\\") + info->name() + "\\AutoRun\\Schedule";
    }
    // Items of a list are stored as numbered subkeys ("1", "2", …) under the list key, so the
    // default names the first item.
    std::string ItemKey(const std::string& name = "1") const { return key_ + "\\" + name; }

    // Writes raw values the way another version, or a damaged file, may have left them.
    void WriteRaw(const std::string& key, const std::function<void(TSafeRegistry&)>& write) {
        TSafeRegistry reg;
        // Passing true lets OpenKey create the key, so raw values can go into a key that no save
        // has made yet. ASSERT_TRUE in a void function returns early, so write is never called on
        // a key that failed to open.
        ASSERT_TRUE(reg.OpenKey(key, true));
        // The callback writes through the already opened registry, so every value lands in this
        // key. A callback that writes nothing still leaves an empty key behind, which the
        // missing-values test uses.
        write(reg);
    }

    // Path of this test's schedule list, starting with "\". The SettingsStore paths used later
    // drop that first character.
    std::string key_;
};

// Every field changed from its default, and from the fallback a missing value gives.
Rule EveryFieldChanged() {
    Rule r(EncodeDateTime(2024, 2, 10, 11, 12, 13));
    r.Enabled = false;
    r.Kind = skMonthly;
    // A negative interval checks that the sign survives the DWORD round trip. 123456 on the next
    // line checks that large values are not cut down.
    r.MinutellyValue = -5;
    r.HourlyValue = 123456;
    r.DailyEveryNumDays = ed13th;
    r.DailyMondays = false;
    r.DailyTuesdays = false;
    r.DailyWednesdays = false;
    r.DailyThursdays = false;
    r.DailyFridays = false;
    r.DailySaturdays = false;
    r.DailySundays = false;
    r.DailyUseStartTime = true;
    // Start times are fractions of a day that include milliseconds. Equality after loading
    // therefore proves that the 8-byte double keeps them exactly.
    r.DailyStartTime = EncodeTime(1, 2, 3, 4);
    r.WeeklyEveryNumWeek = ew9th;
    r.WeeklyMondays = false;
    r.WeeklyTuesdays = false;
    r.WeeklyWednesdays = false;
    r.WeeklyThursdays = false;
    r.WeeklyFridays = false;
    r.WeeklySaturdays = false;
    r.WeeklySundays = false;
    r.WeeklyUseStartTime = true;
    r.WeeklyStartTime = EncodeTime(5, 6, 7, 8);
    // mkEveryDay differs from mkWhichDay, the fallback for a missing value. In the same way, the
    // other enumerations below avoid the last literal of their list.
    r.MonthlyKind = mkEveryDay;
    r.MonthlyEveryNumDay = nd22th;
    r.MonthlyWhichDayType = wwFourth;
    r.MonthlyWhichDayWeek = wdSaturday;
    r.MonthlyJanuary = false;
    r.MonthlyFebruary = false;
    r.MonthlyMarch = false;
    r.MonthlyApril = false;
    r.MonthlyMay = false;
    r.MonthlyJune = false;
    r.MonthlyJuly = false;
    r.MonthlyAugust = false;
    r.MonthlySeptember = false;
    r.MonthlyOctober = false;
    r.MonthlyNovember = false;
    r.MonthlyDecember = false;
    r.MonthlyUseStartTime = true;
    r.MonthlyStartTime = EncodeTime(9, 10, 11, 12);
    r.AtSystemStartupWait = false;
    r.AtSystemStartupWaitSecValue = 91;
    r.AtProgramStartupWait = false;
    r.AtProgramStartupWaitSecValue = 31;
    r.SystemShutdownLimitExecTime = true;
    r.SystemShutdownMaxSec = 181;
    r.OnceRunDate = EncodeDateTime(2031, 7, 8, 13, 14, 15);
    r.OnceUseStartTime = true;
    // A time one millisecond short of midnight is the largest fraction of a day. It checks that no
    // rounding carries it over into the next day.
    r.OnceStartTime = EncodeTime(23, 59, 58, 999);
    return r;
}

TEST_F(ScheduleStorageTest, ValueNamesTypesAndOrder) {
    Rule rule(EncodeDate(2024, 1, 1));
    rule.Kind = skDaily;
    // Only Kind is set, so every other value written comes from the constructor's defaults.
    rule.SaveToRegistry(ItemKey());

    TSafeRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ItemKey()));
    const std::vector<std::string> expected{"Enabled",
                                            "Kind",
                                            "MinutellyValue",
                                            "HourlyValue",
                                            "DailyEveryNumDays",
                                            "DailyMondays",
                                            "DailyTuesdays",
                                            "DailyWednesdays",
                                            "DailyThursdays",
                                            "DailyFridays",
                                            "DailySaturdays",
                                            "DailySundays",
                                            "DailyUseStartTime",
                                            "DailyStartTime",
                                            "WeeklyEveryNumWeek",
                                            "WeeklyMondays",
                                            "WeeklyTuesdays",
                                            "WeeklyWednesdays",
                                            "WeeklyThursdays",
                                            "WeeklyFridays",
                                            "WeeklySaturdays",
                                            "WeeklySundays",
                                            "WeeklyUseStartTime",
                                            "WeeklyStartTime",
                                            "MonthlyKind",
                                            "MonthlyEveryNumDay",
                                            "MonthlyWhichDayType",
                                            "MonthlyWhichDayWeek",
                                            "MonthlyJanuary",
                                            "MonthlyFebruary",
                                            "MonthlyMarch",
                                            "MonthlyApril",
                                            "MonthlyMay",
                                            "MonthlyJune",
                                            "MonthlyJuly",
                                            "MonthlyAugust",
                                            "MonthlySeptember",
                                            "MonthlyOctober",
                                            "MonthlyNovember",
                                            "MonthlyDecember",
                                            "MonthlyUseStartTime",
                                            "MonthlyStartTime",
                                            "AtSystemStartupWait",
                                            "AtSystemStartupWaitSecValue",
                                            "AtProgramStartupWait",
                                            "AtProgramStartupWaitSecValue",
                                            "SystemShutdownLimitExecTime",
                                            "SystemShutdownMaxSec",
                                            "OnceRunDate",
                                            "OnceUseStartTime",
                                            "OnceStartTime"};
    // The comparison is made against a list, so both the set of value names and the order in which
    // they were written must match field for field.
    EXPECT_EQ(reg.GetValueNames(), expected);

    // Flags and numbers are DWORDs, date-times 8-byte doubles, enumerations their names.
    EXPECT_EQ(reg.GetDataType("Enabled"), RegType::DWord);
    EXPECT_EQ(reg.GetDataType("HourlyValue"), RegType::DWord);
    // 2 is the constructor's default hourly interval, read back as a plain integer.
    EXPECT_EQ(reg.ReadIntegerDef("HourlyValue", 0), 2);
    EXPECT_EQ(reg.GetDataType("DailyStartTime"), RegType::Binary);
    EXPECT_EQ(reg.GetDataSize("DailyStartTime"), 8);
    // 0.375 of a day is 9:00 (0.375 × 24 = 9), the default daily start time, stored as the raw
    // double.
    EXPECT_DOUBLE_EQ(reg.ReadDateTimeDef("DailyStartTime", 0), 0.375);
    // Each enumeration is stored as the text of its literal. The defaults shown are the first
    // literal of each list, except MonthlyKind.
    const std::vector<std::pair<const char*, const char*>> names{
        {"Kind", "skDaily"},
        {"DailyEveryNumDays", "ed1st"},
        {"WeeklyEveryNumWeek", "ew1st"},
        {"MonthlyKind", "mkEveryDay"},
        {"MonthlyEveryNumDay", "nd1st"},
        {"MonthlyWhichDayType", "wwFirst"},
        {"MonthlyWhichDayWeek", "wdMonday"}};
    for (const auto& [name, literal] : names) {
        // Streaming the name labels a failure with the value it came from, since the loop shares
        // one line of code.
        EXPECT_EQ(reg.GetDataType(name), RegType::String) << name;
        EXPECT_EQ(reg.ReadStringDef(name, ""), literal) << name;
    }
}

TEST_F(ScheduleStorageTest, EnumerationLiteralsAreWrittenByName) {
    struct Case {
        std::function<void(Rule&)> set;
        const char* valueName;
        const char* literal;
    };
    // nd21th to nd23th keep the "th" suffix as it is stored, not the English "st", "nd" or "rd".
    // Later, "nd22nd" is shown to be rejected.
    const std::vector<Case> cases{
        {[](Rule& r) { r.Kind = skMinutelly; }, "Kind", "skMinutelly"},
        {[](Rule& r) { r.Kind = skAtProgramStartup; }, "Kind", "skAtProgramStartup"},
        {[](Rule& r) { r.Kind = skOnce; }, "Kind", "skOnce"},
        {[](Rule& r) { r.DailyEveryNumDays = ed3rd; }, "DailyEveryNumDays", "ed3rd"},
        {[](Rule& r) { r.DailyEveryNumDays = ed11th; }, "DailyEveryNumDays", "ed11th"},
        {[](Rule& r) { r.WeeklyEveryNumWeek = ew2nd; }, "WeeklyEveryNumWeek", "ew2nd"},
        {[](Rule& r) { r.WeeklyEveryNumWeek = ew10th; }, "WeeklyEveryNumWeek", "ew10th"},
        {[](Rule& r) { r.MonthlyKind = mkWhichDay; }, "MonthlyKind", "mkWhichDay"},
        {[](Rule& r) { r.MonthlyEveryNumDay = nd21th; }, "MonthlyEveryNumDay", "nd21th"},
        {[](Rule& r) { r.MonthlyEveryNumDay = nd22th; }, "MonthlyEveryNumDay", "nd22th"},
        {[](Rule& r) { r.MonthlyEveryNumDay = nd23th; }, "MonthlyEveryNumDay", "nd23th"},
        {[](Rule& r) { r.MonthlyEveryNumDay = nd31th; }, "MonthlyEveryNumDay", "nd31th"},
        {[](Rule& r) { r.MonthlyWhichDayType = wwLast; }, "MonthlyWhichDayType", "wwLast"},
        {[](Rule& r) { r.MonthlyWhichDayWeek = wdSunday; }, "MonthlyWhichDayWeek", "wdSunday"},
    };
    for (const Case& c : cases) {
        Rule rule(0.0);
        c.set(rule);
        // Every case writes to the same item key. Each save overwrites the values the previous
        // case left.
        rule.SaveToRegistry(ItemKey());
        TSafeRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(ItemKey()));
        EXPECT_EQ(reg.ReadStringDef(c.valueName, ""), c.literal);
        Rule back(0.0);
        back.LoadFromRegistry(ItemKey());
        // Loading into a fresh rule and comparing checks that the literal also reads back to the
        // same enumerator.
        EXPECT_EQ(back, rule) << c.literal;
    }
}

TEST_F(ScheduleStorageTest, EveryFieldSurvivesSaveAndLoad) {
    const Rule changed = EveryFieldChanged();
    changed.SaveToRegistry(ItemKey());
    // A default-constructed rule is loaded over. Equality with changed shows that loading sets
    // every field rather than keeping defaults.
    Rule loaded;
    loaded.LoadFromRegistry(ItemKey());
    EXPECT_EQ(loaded, changed);

    // The editor's Cancel: park the rule, edit it, read it back.
    Rule edited = changed;
    edited.SaveToRegistry(EditScheduleScratchKey());
    // Both edits must be undone by the load from the scratch key, which is how a cancelled edit
    // restores the rule.
    edited.Kind = skHourly;
    edited.OnceStartTime = 0;
    edited.LoadFromRegistry(EditScheduleScratchKey());
    EXPECT_EQ(edited, changed);
}

TEST_F(ScheduleStorageTest, MissingValuesReadAsFalseZeroAndLastLiteral) {
    Rule expected(0.0);
    // Builds the expected result of loading nothing by walking the field table. Enumeration fields
    // get the index of their last literal, size − 1. Every other field is value-initialized
    // through its pointer to member: false, 0 or 0.0.
    for (const TScheduleItemField& field : ScheduleItemFields()) {
        std::visit(
            [&](const auto& member) {
                using M = std::decay_t<decltype(member)>;
                // if constexpr keeps the pointer-to-member assignment from being compiled for the
                // enumeration-field type, which has no such form.
                if constexpr (std::is_same_v<M, TScheduleEnumField>)
                    member.Set(expected, static_cast<int>(member.Literals().size()) - 1);
                else
                    expected.*member = {};
            },
            field.Member);
    }
    // Spelled out, so the table above is not checked against itself.
    EXPECT_EQ(expected.Kind, skOnce);
    EXPECT_EQ(expected.DailyEveryNumDays, ed14th);
    EXPECT_EQ(expected.WeeklyEveryNumWeek, ew10th);
    EXPECT_EQ(expected.MonthlyKind, mkWhichDay);
    EXPECT_EQ(expected.MonthlyEveryNumDay, nd31th);
    EXPECT_EQ(expected.MonthlyWhichDayType, wwLast);
    EXPECT_EQ(expected.MonthlyWhichDayWeek, wdSunday);
    EXPECT_FALSE(expected.Enabled);
    EXPECT_EQ(expected.OnceRunDate, 0.0);

    // Two cases are compared: a key that exists but holds no values, and a key that was never
    // written. Both must load to the same all-fallback rule.
    WriteRaw(ItemKey("empty"), [](TSafeRegistry&) {});
    for (const std::string& key : {ItemKey("empty"), ItemKey("absent")}) {
        Rule loaded;  // constructor defaults must not leak through
        loaded.LoadFromRegistry(key);
        EXPECT_EQ(loaded, expected) << key;
    }
    // A fresh TSafeRegistry checks that LoadFromRegistry only reads and does not create the key it
    // was asked for.
    EXPECT_FALSE(TSafeRegistry().KeyExists(ItemKey("absent"))) << "loading must not create";

    // A rule stored without "Kind" is a once rule on 1899-12-30: never due.
    WriteRaw(ItemKey("noKind"), [](TSafeRegistry& reg) { reg.WriteBool("Enabled", true); });
    Rule noKind;
    noKind.LoadFromRegistry(ItemKey("noKind"));
    EXPECT_EQ(noKind.Kind, skOnce);
    EXPECT_FALSE(noKind.IsDue(0, EncodeDateTime(2024, 6, 1, 12, 0, 0)));
}

TEST_F(ScheduleStorageTest, WrongTypesAndUnknownNamesFallBack) {
    struct Case {
        const char* name;
        std::function<void(TSafeRegistry&)> write;
        std::function<bool(const Rule&)> check;
    };
    // The value is named for its 8 bytes and holds 1.5. The lambda below captures it by reference
    // so that its address can be written as raw binary data.
    const double eight = 1.5;
    // Each case stores one value in the wrong type or with an unknown literal. A value of the
    // wrong type reads as if missing: false, 0 or 0.0. Matching of enumeration text is exact and
    // case-sensitive, and any miss gives the last literal. For example, "ed15th" lies past the end
    // of the list and gives ed14th, and the number 2 for Kind gives skOnce, not the third literal.
    const std::vector<Case> cases{
        {"flag as text", [](TSafeRegistry& r) { r.WriteString("Enabled", "1"); },
         [](const Rule& x) { return !x.Enabled; }},
        {"flag any non-zero number", [](TSafeRegistry& r) { r.WriteInteger("DailyMondays", 7); },
         [](const Rule& x) { return x.DailyMondays; }},
        {"number as text", [](TSafeRegistry& r) { r.WriteString("MinutellyValue", "30"); },
         [](const Rule& x) { return x.MinutellyValue == 0; }},
        {"date-time of 4 bytes",
         [](TSafeRegistry& r) { r.WriteBinaryData("DailyStartTime", "\0\0\0\0", 4); },
         [](const Rule& x) { return x.DailyStartTime == 0.0; }},
        {"date-time of 8 bytes",
         [&](TSafeRegistry& r) { r.WriteBinaryData("OnceRunDate", &eight, 8); },
         [](const Rule& x) { return x.OnceRunDate == 1.5; }},
        {"kind as number", [](TSafeRegistry& r) { r.WriteInteger("Kind", 2); },
         [](const Rule& x) { return x.Kind == skOnce; }},
        {"kind in other letter case", [](TSafeRegistry& r) { r.WriteString("Kind", "skdaily"); },
         [](const Rule& x) { return x.Kind == skOnce; }},
        {"kind known", [](TSafeRegistry& r) { r.WriteString("Kind", "skDaily"); },
         [](const Rule& x) { return x.Kind == skDaily; }},
        {"monthly kind misspelt",
         [](TSafeRegistry& r) { r.WriteString("MonthlyKind", "mkEveryday"); },
         [](const Rule& x) { return x.MonthlyKind == mkWhichDay; }},
        {"monthly kind known", [](TSafeRegistry& r) { r.WriteString("MonthlyKind", "mkEveryDay"); },
         [](const Rule& x) { return x.MonthlyKind == mkEveryDay; }},
        {"day number in English",
         [](TSafeRegistry& r) { r.WriteString("MonthlyEveryNumDay", "nd22nd"); },
         [](const Rule& x) { return x.MonthlyEveryNumDay == nd31th; }},
        {"day number as stored",
         [](TSafeRegistry& r) { r.WriteString("MonthlyEveryNumDay", "nd22th"); },
         [](const Rule& x) { return x.MonthlyEveryNumDay == nd22th; }},
        {"every 15th day", [](TSafeRegistry& r) { r.WriteString("DailyEveryNumDays", "ed15th"); },
         [](const Rule& x) { return x.DailyEveryNumDays == ed14th; }},
        {"weekday unknown", [](TSafeRegistry& r) { r.WriteString("MonthlyWhichDayWeek", "x"); },
         [](const Rule& x) { return x.MonthlyWhichDayWeek == wdSunday; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own key, "case1", "case2" and so on, so a value from one case cannot
        // leak into the next.
        const std::string key = ItemKey("case" + std::to_string(++n));
        WriteRaw(key, c.write);
        Rule loaded;
        loaded.LoadFromRegistry(key);
        EXPECT_TRUE(c.check(loaded)) << c.name;
    }
}

// Rules told apart by their interval.
TTaskScheduleList NumberedRules(int count) {
    // Rules differ only in MinutellyValue, which is 1 through count, so Intervals can show both
    // which rules came back and in what order.
    TTaskScheduleList list;
    for (int i = 1; i <= count; ++i) {
        Rule rule(0.0);
        rule.Kind = skMinutelly;
        rule.MinutellyValue = i;
        list.push_back(rule);
    }
    return list;
}

std::vector<int> Intervals(const TTaskScheduleList& list) {
    // Reduces a list to its intervals, so a failed comparison prints a readable sequence.
    std::vector<int> values;
    for (const Rule& rule : list) values.push_back(rule.MinutellyValue);
    return values;
}

TEST_F(ScheduleStorageTest, TwelveRulesComeBackInTheirOrder) {
    // Twelve rules make two-digit item keys. Sorting them as text would give 1, 10, 11, 12, 2 …,
    // so the expected sequence also checks numeric order.
    SaveScheduleList(NumberedRules(12), key_);
    // The list starts with two rules. If loading appended instead of replacing, they would appear
    // ahead of the twelve.
    TTaskScheduleList loaded = NumberedRules(2);  // loading replaces what was there
    LoadScheduleList(loaded, key_);
    EXPECT_EQ(Intervals(loaded), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(ScheduleStorageTest, SavingReplacesOldItemsAndKeepsListValues) {
    // ScheduleSkipMissed is stored on the list key itself, beside the numbered items. Saving must
    // leave it in place.
    WriteRaw(key_, [](TSafeRegistry& reg) { reg.WriteBool("ScheduleSkipMissed", true); });
    SaveScheduleList(NumberedRules(5), key_);
    // A subkey nested inside item 3 checks that a save removes leftovers below an item, not just
    // the item's own values.
    WriteRaw(ItemKey("3") + "\\Leftover", [](TSafeRegistry& reg) { reg.WriteBool("X", true); });
    // Saving three rules over five removes items 4 and 5, and rewrites item 3 without its Leftover
    // subkey.
    SaveScheduleList(NumberedRules(3), key_);

    TSafeRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key_));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(reg.ReadBoolDef("ScheduleSkipMissed", false));
    EXPECT_FALSE(reg.KeyExists(ItemKey("3") + "\\Leftover"));

    SaveScheduleList(TTaskScheduleList{}, key_);
    // The key opened earlier is read again after the save. An empty list leaves no item subkeys.
    EXPECT_TRUE(reg.GetKeyNames().empty());
}

TEST_F(ScheduleStorageTest, LoadingTakesNumberedKeysInNumericOrder) {
    // Gaps and names that are no numbers, as a hand-edited or imported file may have.
    for (const char* name : {"20", "3", "100", "x", "007", "-1"})
        WriteRaw(ItemKey(name), [&](TSafeRegistry& reg) {
            reg.WriteString("Kind", "skMinutelly");
            reg.WriteInteger("MinutellyValue", std::atoi(name));
        });
    TTaskScheduleList loaded;
    LoadScheduleList(loaded, key_);
    EXPECT_EQ(Intervals(loaded), (std::vector<int>{3, 7, 20, 100}));

    // Loading from a key that does not exist leaves the list empty rather than keeping the
    // previous contents.
    LoadScheduleList(loaded, key_ + "Missing");
    EXPECT_TRUE(loaded.empty());
}

// A save over a stored list leaves what a save into an empty key leaves, whatever state
// the stored items were in.
TEST_F(ScheduleStorageTest, SavingOverAStoredListEqualsAFreshWrite) {
    const TTaskScheduleList after = NumberedRules(3);
    struct Case {
        const char* what;
        std::function<void(SettingsStore& store, const std::string& item)> edit;
    };
    // Each case alters the stored item "2" in a different way before the three-rule save: none, a
    // changed value, an extra value, and the values rewritten in reverse order.
    const Case cases[] = {
        {"unchanged", [](SettingsStore&, const std::string&) {}},
        {"item changed",
         [](SettingsStore& store, const std::string& item) {
             ASSERT_TRUE(store.WriteValue(item, "MinutellyValue", RegValue::DWord(99)));
         }},
        {"stray value",
         [](SettingsStore& store, const std::string& item) {
             ASSERT_TRUE(store.WriteValue(item, "Stale", RegValue::String("old")));
         }},
        {"values in reverse order",
         [](SettingsStore& store, const std::string& item) {
             // Every value is read and kept, the item is deleted, and the values are written back
             // from last to first. `i-- > 0` counts from size − 1 down to 0 without wrapping the
             // unsigned index.
             std::vector<std::string> names = store.ValueNames(item);
             std::vector<RegValue> values;
             for (const std::string& name : names) values.push_back(*store.ReadValue(item, name));
             ASSERT_TRUE(store.DeleteKey(item));
             for (std::size_t i = names.size(); i-- > 0;)
                 ASSERT_TRUE(store.WriteValue(item, names[i], values[i]));
         }},
    };
    SettingsStore& store = SettingsStore::Instance();
    const std::string path = key_.substr(1);  // the store's paths have no leading "\"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the list left by the previous case; its result goes unchecked.
        store.DeleteKey(path);
        // Two items are saved, item 2 is edited, and then three items are saved over them, so both
        // an edited item and an added item are covered.
        SaveScheduleList(NumberedRules(2), key_);  // one item fewer than saved next
        c.edit(store, path + "\\2");
        SaveScheduleList(after, key_);
        // The text of the whole tree after saving in place is kept. Then the key is deleted and
        // the same list is written fresh, and the two texts must match, including value order and
        // the absence of stray values.
        const std::string inPlace = RegistryTreeText(key_, store);
        ASSERT_TRUE(store.DeleteKey(path));
        SaveScheduleList(after, key_);
        EXPECT_EQ(inPlace, RegistryTreeText(key_, store));
    }
}

}  // namespace
}  // namespace qb
