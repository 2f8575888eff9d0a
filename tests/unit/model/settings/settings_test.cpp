/*
 * Tests the process-wide options end to end: loading and saving through the store, falling back to
 * defaults for missing or mistyped values, the stored value types and order, snapshot reads while
 * the options are replaced, a save on a full disk, listing and setting options as text by path,
 * and the alert setting table. EveryOptionChanged builds options in which each field from
 * OptionFields differs from its default, and several tests use it to show that a round trip covers
 * every option. Options() hands out a snapshot, UpdateOptions and SetOptions replace it, and
 * LoadSettings and SaveSettings move it to and from the store.
 */
#include "model/settings/Settings.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <variant>

#include "model/settings/AlertSettings.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsOptionTable.h"
#include "model/settings/SettingsOptionText.h"
#include "settings_fixture.h"

namespace qb {
namespace {

using SettingsTest = SettingsFixture;

// Looks up an option by its "Key\Name" path in the revealed listing, so passwords come back
// unmasked; an unknown path records a failure and gives an empty string.
std::string ValueOf(const TOptions& options, const std::string& path) {
    for (const TOptionInfo& info : ListOptions(options, true))
        if (info.Path() == path) return info.Value;
    ADD_FAILURE() << "no option " << path;
    return {};
}

// Every option set to a value other than its default (within what it accepts).
TOptions EveryOptionChanged() {
    // Both start as defaults; field.Ref points into each, so the visitor writes into changed while
    // reading the matching default.
    TOptions changed;
    TOptions defaults;
    // A per-field counter that makes the strings, colours and numbers differ from one field to the
    // next.
    int i = 0;
    for (const TOptionField& field : OptionFields()) {
        ++i;
        std::visit(
            [&](auto* p, auto* def) {
                using T = std::remove_pointer_t<decltype(p)>;
                // Both references come from the same field, so differing pointer types mean the
                // field table is inconsistent, and the test fails.
                if constexpr (!std::is_same_v<decltype(p), decltype(def)>) {
                    FAIL();
                } else if constexpr (std::is_same_v<T, bool>) {
                    *p = !*def;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // Free text gets a quote, a non-ASCII letter and a backslash so that the round
                    // trips cover them; fields with choices take the first choice, or the last
                    // when the first is the default.
                    if (field.Choices.empty())
                        *p = "value " + std::to_string(i) + " \"ä\\";
                    else
                        *p = field.Choices.front() == *def ? field.Choices.back()
                                                           : field.Choices.front();
                } else if constexpr (std::is_same_v<T, TColour>) {
                    *p = TColour::Rgb(static_cast<std::uint8_t>(i), 17,
                                      static_cast<std::uint8_t>(255 - i));
                } else {
                    // A narrow range cycles through it by field number: with Min 0, Max 6 and i 10
                    // the value is 0 + 10 % 7 = 3. A range 100000 or wider uses the default plus
                    // 1000 plus i.
                    std::int64_t v = field.Max - field.Min < 100000
                                         ? field.Min + i % (field.Max - field.Min + 1)
                                         : std::int64_t(*def) + 1000 + i;
                    // If the value landed on the default, step to the next one and wrap from Max
                    // to Min: default 3 gives 4, and default 6 with Max 6 gives 0.
                    if (v == std::int64_t(*def)) v = v == field.Max ? field.Min : v + 1;
                    *p = static_cast<T>(v);
                }
            },
            field.Ref(changed), field.Ref(defaults));
    }
    return changed;
}

TEST_F(SettingsTest, AnEmptyStoreGivesTheDefaultsAndLoadingCreatesNothing) {
    // These changes are made before loading to show that an empty store resets memory to the
    // defaults instead of keeping what was set.
    UpdateOptions([](TOptions& o) {
        o.Main.SortColumn = 4;
        o.TaskDefaults.Events.Of(TRunKind::Manual, TAlertEvent::Error).Sound = false;
    });
    LoadSettings();
    EXPECT_EQ(*Options(), TOptions{});
    // Loading must not create any key in the store.
    EXPECT_FALSE(Store().KeyExists("Software"));

    auto o = Options();
    EXPECT_TRUE(o->Main.FirstStart);
    EXPECT_TRUE(o->Performance.SchedulePauseUse);
    EXPECT_EQ(o->Performance.SchedulePauseMin, 5);
    EXPECT_EQ(o->LogDisplay.LogFontName, "Tahoma");
    EXPECT_EQ(o->TaskDefaults.EmailSmtpServerPort, 25);
    EXPECT_EQ(o->TaskDefaults.BandwidthMeasure, "MBits");
    const TEventAlert& start = o->TaskDefaults.Events.Of(TRunKind::Scheduled, TAlertEvent::Start);
    EXPECT_TRUE(start.Sound);
    EXPECT_EQ(start.SoundFile, "Media/Male Voice/MaleTaskStarted.wav");
    // Colours are listed as text, either "system:" with an index or as three comma-separated
    // components.
    EXPECT_EQ(ValueOf(*o, "Log Display\\LogFilesColorBg"), "system:5");
    EXPECT_EQ(ValueOf(*o, "Log Display\\LogSummaryColorBg"), "204,204,230");
}

// Unlike other options, LogGrid and StartupHotKey keep their in-memory values when the store lacks
// them, while ViewStyle and CpuPerformance return to their defaults of 3 and 2.
TEST_F(SettingsTest, MissingLogGridAndStartupHotKeyKeepTheirCurrentValues) {
    UpdateOptions([](TOptions& o) {
        o.LogDisplay.LogGrid = true;
        o.Startup.StartupHotKey = 0x4041;
        o.Main.ViewStyle = 0;
        o.TaskDefaults.CpuPerformance = 6;
    });
    LoadSettings();
    auto o = Options();
    EXPECT_TRUE(o->LogDisplay.LogGrid);
    EXPECT_EQ(o->Startup.StartupHotKey, 0x4041);
    EXPECT_EQ(o->Main.ViewStyle, 3);
    EXPECT_EQ(o->TaskDefaults.CpuPerformance, 2);
}

TEST_F(SettingsTest, StoredValuesOfTheWrongTypeOrSizeGiveTheDefault) {
    struct Case {
        const char* key;
        const char* name;
        RegValue stored;
        const char* expected;
    };
    // A mistyped value, or a binary value longer than its field, gives the listed default; the
    // last four cases are well-typed and show the normal reading.
    const Case cases[] = {
        {"\\Main", "ViewStyle", RegValue::Binary(std::string("\x01\x00\x00\x00", 4)), "3"},
        {"\\Main", "ViewStyle", RegValue::DWord(1), "3"},
        {"\\Main", "FirstStart", RegValue::String("0"), "1"},
        {"\\Main", "CurrentGroup", RegValue::DWord(3), "All Tasks"},
        {"\\Log Display", "LogErrorsColorBg", RegValue::DWord(0x00112233), "255,117,117"},
        {"\\Global Performance", "SchedulePauseMin", RegValue::String("7"), "5"},
        {"\\Startup and Shutdown", "StartupHotKey", RegValue::Binary("\x41\x40\x01"), "0"},
        {"\\Tasks Defaults", "CpuPerformance", RegValue::DWord(5), "2"},
        {"\\Tasks Defaults", "EmailSmtpServerPort", RegValue::Binary("\x19\x00\x00\x00"), "25"},
        {"\\Tasks Defaults", "EventsScheduledStartSoundFile", RegValue::DWord(1),
         "Media/Male Voice/MaleTaskStarted.wav"},
        // Well-typed values for contrast: a binary value no longer than the field is
        // copied into it, any non-zero number is true.
        {"\\Main", "SortColumn", RegValue::DWord(0xFFFFFFFF), "-1"},
        {"\\Startup and Shutdown", "StartupHotKey", RegValue::Binary("\x41\x40"), "16449"},
        {"\\Log Display", "LogWarningsColorFg", RegValue::Binary("\x0a\x0b"), "10,11,0"},
        {"\\Tasks Defaults", "EventsSilentStartDialog", RegValue::DWord(7), "1"},
    };
    // Each case writes one value, loads and then deletes it, so no case affects the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "\\" + c.name);
        ASSERT_TRUE(Store().WriteValue(Root(c.key), c.name, c.stored));
        LoadSettings();
        // c.key + 1 drops the leading backslash, because listed paths start without one.
        EXPECT_EQ(ValueOf(*Options(), std::string(c.key + 1) + "\\" + c.name), c.expected);
        ASSERT_TRUE(Store().DeleteValue(Root(c.key), c.name));
    }

    // The next save puts the right type back.
    ASSERT_TRUE(Store().WriteValue(Root("\\Global Performance"), "SchedulePauseMin",
                                   RegValue::String("7")));
    // The string "7" is ignored on load, so the default of 5 is what gets saved, now as a DWORD.
    LoadSettings();
    ASSERT_TRUE(SaveSettings());
    auto stored = Store().ReadValue(Root("\\Global Performance"), "SchedulePauseMin");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegType::DWord);
    EXPECT_EQ(stored->AsDWord(), 5u);
}

TEST_F(SettingsTest, SavingAndLoadingReproducesEveryOption) {
    const TOptions changed = EveryOptionChanged();
    const TOptions defaults;
    // This first proves that the fixture really changed every field, so the round trip below
    // checks all of them.
    for (const TOptionField& field : OptionFields())
        EXPECT_NE(ValueOf(changed, std::string(field.Key + 1) + "\\" + field.Name),
                  ValueOf(defaults, std::string(field.Key + 1) + "\\" + field.Name))
            << field.Name << " is not changed by the fixture";

    SetOptions(changed);
    std::string error;
    ASSERT_TRUE(SaveSettings(&error)) << error;
    // Resetting to defaults before loading ensures the comparison sees only what came from the
    // store.
    SetOptions(TOptions{});
    LoadSettings();
    EXPECT_EQ(*Options(), changed);

    // Each value is stored with the registry type of its kind, binaries at their size.
    for (const TOptionField& field : OptionFields()) {
        SCOPED_TRACE(field.Name);
        auto stored = Store().ReadValue(Root(field.Key), field.Name);
        ASSERT_TRUE(stored);
        switch (field.Type) {
            case TOptionType::Bool:
            case TOptionType::Integer:
                EXPECT_EQ(stored->type, RegType::DWord);
                break;
            case TOptionType::String:
                EXPECT_EQ(stored->type, RegType::String);
                break;
            case TOptionType::Byte:
                EXPECT_EQ(stored->data.size(), 1u);
                break;
            case TOptionType::Word:
                EXPECT_EQ(stored->data.size(), 2u);
                break;
            case TOptionType::Colour:
                EXPECT_EQ(stored->data.size(), 4u);
                break;
        }
        // Byte, Word and Colour are all expected to be binary; the comparison relies on them
        // coming at or after Byte in TOptionType.
        if (field.Type >= TOptionType::Byte) {
            EXPECT_EQ(stored->type, RegType::Binary);
        }
    }
    // The 16-bit hot key is stored low byte first.
    auto hotKey = Store().ReadValue(Root("\\Startup and Shutdown"), "StartupHotKey");
    std::uint16_t expectedHotKey = changed.Startup.StartupHotKey;
    EXPECT_EQ(hotKey->data, std::string({char(expectedHotKey & 0xFF), char(expectedHotKey >> 8)}));
}

TEST_F(SettingsTest, TaskDefaultsAreWrittenInTheirTableOrderWithTheEventsInTheMiddle) {
    // Saving the defaults is enough, because the names and order are fixed by the tables and not
    // by the values.
    ASSERT_TRUE(SaveSettings());
    std::vector<std::string> names = Store().ValueNames(Root("\\Tasks Defaults"));
    // 24 table fields come first, then every alert setting with the "Events" prefix, then 14 more,
    // so each boundary index below is found by adding those counts.
    ASSERT_EQ(names.size(), 24u + kAlertSettingCount + 14u);
    EXPECT_EQ(names.front(), "RunBefore");
    EXPECT_EQ(names[23], "LogIncludeConsole");
    EXPECT_EQ(names[24], "EventsScheduledStartDialog");
    EXPECT_EQ(names[24 + kAlertSettingCount - 1], "EventsSilentFinishEmailSendLog");
    EXPECT_EQ(names[24 + kAlertSettingCount], "CpuPerformance");
    EXPECT_EQ(names[names.size() - 2], "EmailSubject");
    EXPECT_EQ(names.back(), "StaleAfterDays");
    // The colour that names a system colour keeps its marker byte.
    EXPECT_EQ(Store().ReadValue(Root("\\Log Display"), "LogFilesColorBg")->data,
              std::string("\x05\x00\x00\xff", 4));
}

// The direct readers return the given default for a missing key, a missing name or a different
// type; none of them creates a key.
TEST_F(SettingsTest, ReadOptionGivesTheDefaultForAMissingKeyValueOrType) {
    ASSERT_TRUE(Store().WriteValue(Root("\\Main"), "SortColumn", RegValue::DWord(7)));
    ASSERT_TRUE(Store().WriteValue(Root("\\Main"), "CurrentGroup", RegValue::String("Mail")));
    ASSERT_TRUE(Store().WriteValue(Root("\\Main"), "Wide", RegValue::Binary("\x01\x02\x03")));
    EXPECT_EQ(ReadOptionInteger("\\Main", "SortColumn", 1), 7);
    EXPECT_EQ(ReadOptionInteger("\\Main", "CurrentGroup", 1), 1);
    EXPECT_EQ(ReadOptionInteger("\\Nowhere", "SortColumn", 1), 1);
    EXPECT_EQ(ReadOptionString("\\Main", "CurrentGroup", "x"), "Mail");
    EXPECT_TRUE(ReadOptionBool("\\Main", "Missing", true));
    unsigned char buffer[3] = {9, 9, 9};
    // A stored value longer than the buffer is refused: the call returns 0 and the buffer is left
    // untouched; with room, it returns the number of bytes copied.
    EXPECT_EQ(ReadOptionBinary("\\Main", "Wide", buffer, 2), 0);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(ReadOptionBinary("\\Main", "Wide", buffer, 3), 3);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_FALSE(Store().KeyExists(Root("\\Nowhere")));
}

TEST_F(SettingsTest, AReaderKeepsAConsistentSnapshotWhileOptionsAreReplaced) {
    UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 0; });
    auto before = Options();
    std::atomic<bool> torn{false};
    // Each snapshot must hold a string whose length equals SchedulePauseMin; a mismatch would mean
    // a reader saw half of one update.
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            auto o = Options();
            // The writer always changes both together.
            if (o->Performance.TempDirCustom.size() != std::size_t(o->Performance.SchedulePauseMin))
                torn = true;
        }
    });
    // i % 300 keeps both values small, and both are set inside one update.
    for (int i = 1; i < 2000; ++i)
        UpdateOptions([i](TOptions& o) {
            o.Performance.TempDirCustom = std::string(i % 300, 'x');
            o.Performance.SchedulePauseMin = i % 300;
        });
    UpdateOptions([](TOptions& o) {
        o.Performance.TempDirCustom = "/var/tmp/";
        o.Performance.SchedulePauseMin = 9;
    });
    reader.join();
    EXPECT_FALSE(torn);
    // A snapshot taken before the updates still shows the old value after them.
    EXPECT_EQ(before->Performance.TempDirCustom, "");
    EXPECT_EQ(Options()->Performance.TempDirCustom, "/var/tmp/");
}

// A store on a full file system: the save fails with a message naming the store and
// the options in memory are kept, so a later save (with room again) loses nothing.
TEST_F(SettingsTest, ASaveOnAFullDiskReportsTheStoreAndLosesNothing) {
    const std::string mountPoint = dir_ + "/small";
    std::filesystem::create_directory(mountPoint);
    // Mounting needs privileges the runner may lack, so the test skips instead of failing.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        // Runs on every exit after this point, failed assertions included: it clears the store
        // instance first and then unmounts.
        ~Unmount() {
            SettingsStore::SetInstance(nullptr);
            ::umount(path.c_str());
        }
    } unmount{mountPoint};

    // The store file is opened on the small mount before the filler takes up the remaining space.
    OpenStore(mountPoint + "/settings.db");
    const std::string filler = mountPoint + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        std::string block(4096, 'f');
        // Writes 4 KiB blocks until a write fails, which fills the 256k file system.
        while (out.write(block.data(), block.size())) {
        }
    }
    const TOptions changed = EveryOptionChanged();
    SetOptions(changed);
    std::string error;
    EXPECT_FALSE(SaveSettings(&error));
    EXPECT_NE(error.find(mountPoint + "/settings.db"), std::string::npos) << error;
    // The failed save must leave the options in memory unchanged.
    EXPECT_EQ(*Options(), changed);

    // Freeing the space lets the second save succeed, and the reload must match exactly what the
    // failed save attempted.
    std::filesystem::remove(filler);
    ASSERT_TRUE(SaveSettings(&error)) << error;
    SetOptions(TOptions{});
    LoadSettings();
    EXPECT_EQ(*Options(), changed);
}

// ---- Options by name, as text

TEST_F(SettingsTest, OptionsAreListedAsKeyValueTextWithPasswordsMasked) {
    TOptions o;
    o.TaskDefaults.Password = "secret";
    // Listing without revealing masks a set password as eight asterisks but shows an empty one as
    // empty, and gives one entry per option field.
    std::vector<TOptionInfo> list = ListOptions(o);
    ASSERT_EQ(list.size(), OptionFields().size());
    EXPECT_EQ(list.front().Path(), "Main\\ViewStyle");
    EXPECT_EQ(list.front().Value, "3");
    auto find = [&](const std::string& path) {
        return *std::find_if(list.begin(), list.end(), [&](auto& i) { return i.Path() == path; });
    };
    EXPECT_EQ(find("Tasks Defaults\\Password").Value, "********");
    EXPECT_EQ(find("Tasks Defaults\\EmailSmtpServerAuthPassword").Value, "");  // nothing to hide
    EXPECT_EQ(find("Interface Language\\Language").Type, TOptionType::String);
    EXPECT_EQ(find("Tasks Defaults\\EventsManualFinishEmailSendLog").Value, "1");
    EXPECT_EQ(ValueOf(o, "Tasks Defaults\\Password"), "secret");  // when revealed
}

TEST_F(SettingsTest, SettingAnOptionFromTextValidatesNameAndValue) {
    struct Case {
        const char* path;
        const char* text;
        const char* stored;  // the text listed afterwards; null when the set must fail
    };
    // Paths match ignoring case and one leading backslash. Values out of range, malformed, or
    // outside the choices are refused. Choices match ignoring case and are stored in their listed
    // case ("kbits" becomes "KBits"). Hex is accepted ("0x4041" becomes 16449), and 2147483648
    // does not fit SortColumn.
    const Case cases[] = {
        {"Main\\ViewStyle", "2", "2"},
        {"main\\VIEWSTYLE", "1", "1"},
        {"\\Main\\ViewStyle", "0", "0"},
        {"Main\\ViewStyle", "4", nullptr},
        {"Main\\ViewStyle", "two", nullptr},
        {"Main\\SortColumn", "-5", "-5"},
        {"Main\\SortColumn", "2147483648", nullptr},
        {"Main\\SortOrderAZ", "false", "0"},
        {"Main\\SortOrderAZ", "2", nullptr},
        {"Main\\CurrentGroup", "Mail = \"daily\"", "Mail = \"daily\""},
        {"Global Performance\\SchedulePauseMin", "32767", "32767"},
        {"Global Performance\\SchedulePauseMin", "-1", nullptr},
        {"Startup and Shutdown\\StartupHotKey", "0x4041", "16449"},
        {"Startup and Shutdown\\StartupHotKey", "65536", nullptr},
        {"Log Display\\LogErrorsColorBg", "1,2,3", "1,2,3"},
        {"Log Display\\LogErrorsColorBg", "system:15", "system:15"},
        {"Log Display\\LogErrorsColorBg", "1,2", nullptr},
        {"Log Display\\LogErrorsColorBg", "256,0,0", nullptr},
        {"Log Display\\LogErrorsColorBg", "1,2,3,4,5", nullptr},
        {"Tasks Defaults\\BandwidthMeasure", "kbits", "KBits"},
        {"Tasks Defaults\\BandwidthMeasure", "GBits", nullptr},
        {"Tasks Defaults\\CpuPerformance", "7", nullptr},
        {"Tasks Defaults\\EventsSilentFinishEmailSendLog", "no", "0"},
        {"Tasks Defaults\\EventsSilentErrorSoundFile", "Media/Ambient/Error.wav",
         "Media/Ambient/Error.wav"},
        {"Tasks Defaults\\EventsSilentFileEmail", "a@b", nullptr},  // the File event mails nothing
        {"Main\\Nothing", "1", nullptr},
        {"ViewStyle", "1", nullptr},
        {"Tasks\\ViewStyle", "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + c.text);
        TOptions options;
        std::string error;
        bool ok = SetOptionFromText(options, c.path, c.text, &error);
        EXPECT_EQ(ok, c.stored != nullptr);
        if (c.stored) {
            // The same leading backslash is dropped here, and the comparison ignores case because
            // the case's path may differ in case from the listed one.
            std::string path = c.path[0] == '\\' ? c.path + 1 : c.path;
            for (const TOptionInfo& info : ListOptions(options, true))
                if (::strcasecmp(info.Path().c_str(), path.c_str()) == 0) {
                    EXPECT_EQ(info.Value, c.stored);
                }
        } else {
            EXPECT_EQ(options, TOptions{});  // a refused value changes nothing
            // The error must name the path exactly as it was given.
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
}

TEST_F(SettingsTest, EveryListedValueSetsBackToTheSameOptions) {
    const TOptions changed = EveryOptionChanged();
    TOptions rebuilt;
    // Setting every revealed listed value on fresh options must rebuild the changed set exactly,
    // so listing and parsing lose nothing.
    for (const TOptionInfo& info : ListOptions(changed, true)) {
        std::string error;
        EXPECT_TRUE(SetOptionFromText(rebuilt, info.Path(), info.Value, &error)) << error;
    }
    EXPECT_EQ(rebuilt, changed);

    // The process-wide form changes the shared options.
    std::string error;
    ASSERT_TRUE(SetOptionFromText("Main\\Suspend", "1", &error)) << error;
    EXPECT_TRUE(Options()->Main.Suspend);
}

// ---- Alert settings

TEST(AlertSettingsTable, HoldsTheKindEventItemProductInDeclarationOrder) {
    // Each name in the table must be unique. Manual starts at 35 and Silent at 70, so each run
    // kind has 35 entries, and index 104 is the last of 105.
    const auto& table = AlertSettingTable();
    ASSERT_EQ(table.size(), kAlertSettingCount);
    std::set<std::string> names;
    for (const auto& info : table) names.insert(info.Name);
    EXPECT_EQ(names.size(), kAlertSettingCount);

    const std::pair<std::size_t, const char*> positions[] = {
        {0, "ScheduledStartDialog"},       {3, "ScheduledStartSoundFile"},
        {5, "ScheduledStartEmail"},        {6, "ScheduledFileDialog"},
        {9, "ScheduledFileSoundFile"},     {10, "ScheduledDiskSpanDialog"},
        {33, "ScheduledFinishEmail"},      {34, "ScheduledFinishEmailSendLog"},
        {35, "ManualStartDialog"},         {70, "SilentStartDialog"},
        {104, "SilentFinishEmailSendLog"},
    };
    for (auto [index, name] : positions) EXPECT_EQ(table[index].Name, name) << index;
    // The lookup ignores case; Manual starts at 35, its Error event begins 16 entries in, and
    // SoundFile is the fourth item: 35 + 16 + 3 = 54.
    EXPECT_EQ(FindAlertSetting("manualerrorsoundfile"), &table[35 + 16 + 3]);
    // The File event has no Email entry, and only Finish has EmailSendLog, so both lookups find
    // nothing.
    EXPECT_EQ(FindAlertSetting("ManualFileEmailUse"), nullptr);
    EXPECT_EQ(FindAlertSetting("ManualErrorEmailSendLog"), nullptr);
}

// Gives, in table order, the settings that are on: flags that are true and texts that are not
// empty.
std::vector<std::string> SetNames(const TAlertSettings& settings) {
    std::vector<std::string> names;
    for (const auto& info : AlertSettingTable())
        if (info.IsText() ? !AlertText(settings, info).empty() : AlertFlag(settings, info))
            names.push_back(info.Name);
    return names;
}

TEST(AlertSettingsDefaults, AreTheOnesOfANewTaskAStoredTaskAndTheApplication) {
    EXPECT_EQ(SetNames(NewTaskAlertDefaults()),
              (std::vector<std::string>{
                  "ScheduledStartBalloon", "ScheduledDiskSpanDialog", "ScheduledDiskSpanBalloon",
                  "ScheduledErrorBalloon", "ScheduledWarningBalloon", "ScheduledFinishBalloon",
                  "ScheduledFinishEmailSendLog", "ManualDiskSpanDialog", "ManualDiskSpanBalloon",
                  "ManualErrorBalloon", "ManualWarningBalloon", "ManualFinishBalloon",
                  "ManualFinishEmailSendLog", "SilentFileBalloon", "SilentDiskSpanBalloon",
                  "SilentFinishEmailSendLog"}));
    EXPECT_EQ(SetNames(StoredTaskAlertDefaults()),
              (std::vector<std::string>{"ScheduledDiskSpanDialog", "ManualDiskSpanDialog",
                                        "SilentDiskSpanDialog"}));

    // Scheduled and Manual share the same set list, Scheduled alone adds StartBalloon, and Silent
    // has three settings; both sides are sorted because this build order differs from table order.
    std::vector<std::string> events;
    for (const char* kind : {"Scheduled", "Manual"}) {
        std::string k = kind;
        if (k == "Scheduled") events.push_back(k + "StartBalloon");
        for (const char* name :
             {"StartSound", "StartSoundFile", "DiskSpanDialog", "DiskSpanBalloon", "DiskSpanSound",
              "DiskSpanSoundFile", "ErrorBalloon", "ErrorSound", "ErrorSoundFile", "WarningBalloon",
              "WarningSound", "WarningSoundFile", "FinishBalloon", "FinishSound", "FinishSoundFile",
              "FinishEmailSendLog"})
            events.push_back(k + name);
    }
    for (const char* name :
         {"SilentDiskSpanDialog", "SilentDiskSpanBalloon", "SilentFinishEmailSendLog"})
        events.push_back(name);
    std::vector<std::string> actual = SetNames(EventsAlertDefaults());
    std::sort(events.begin(), events.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, events);

    const TAlertSettings e = EventsAlertDefaults();
    EXPECT_EQ(e.Of(TRunKind::Manual, TAlertEvent::DiskSpan).SoundFile,
              "Media/Male Voice/MaleNewDisk.wav");
    EXPECT_EQ(e.Of(TRunKind::Scheduled, TAlertEvent::Error).SoundFile,
              "Media/Male Voice/MaleError.wav");
    EXPECT_EQ(e.Of(TRunKind::Manual, TAlertEvent::Warning).SoundFile,
              "Media/Male Voice/MaleWarning.wav");
    EXPECT_EQ(e.Of(TRunKind::Scheduled, TAlertEvent::Finish).SoundFile,
              "Media/Male Voice/MaleTaskFinished.wav");
}

TEST_F(SettingsTest, AlertSettingsSaveAndLoadUnderAPrefixInDeclarationOrder) {
    // Every flag is flipped and every text becomes its name plus ".wav", so each setting differs
    // from its default.
    TAlertSettings changed = EventsAlertDefaults();
    for (const auto& info : AlertSettingTable()) {
        if (info.IsText())
            *AlertText(changed, info) = info.Name + ".wav";
        else
            *AlertFlag(changed, info) = !*AlertFlag(changed, info);
    }
    TSafeRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Alerts", true));
    ASSERT_TRUE(SaveAlertSettings(registry, "Events", changed));
    std::vector<std::string> names = Store().ValueNames("Alerts");
    ASSERT_EQ(names.size(), kAlertSettingCount);
    // Each value name is the prefix followed by the table name, in table order.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "Events" + AlertSettingTable()[i].Name);

    TAlertSettings loaded;
    LoadAlertSettings(registry, "Events", loaded, NewTaskAlertDefaults());
    EXPECT_EQ(loaded, changed);

    // Missing and mistyped values take the given defaults.
    ASSERT_TRUE(registry.OpenKey("\\Empty", true));
    ASSERT_TRUE(registry.WriteString("ManualDiskSpanDialog", "1"));
    // With an empty prefix the names are unprefixed, so the string written for
    // ManualDiskSpanDialog counts as mistyped and the given defaults come back.
    LoadAlertSettings(registry, "", loaded, StoredTaskAlertDefaults());
    EXPECT_EQ(loaded, StoredTaskAlertDefaults());

    // The safe variant writes the same values.
    ASSERT_TRUE(registry.OpenKey("\\Safe", true));
    SaveAlertSettingsSafe(registry, "", changed);
    // Loading over plain defaults shows that the safe variant wrote every value, not only those
    // that differ.
    LoadAlertSettings(registry, "", loaded, TAlertSettings{});
    EXPECT_EQ(loaded, changed);
}

}  // namespace
}  // namespace qb
