// A task in a real settings database: the stored layout, a save and load of a task with
// every setting changed, the read rules for missing, mistyped and unknown values, and
// the item lists.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/settings/SafeRegistry.h"
#include "model/task/Task.h"
#include "model/task/TaskFields.h"
#include "settings_fixture.h"

namespace qb {
namespace {

const std::string kTaskKey = std::string(kSettingsRoot) + "\\Tasks\\4A17C9E2B05D3A18C6E21";
// The same key as the store names it (no leading "\").
const std::string kStoreKey = kTaskKey.substr(1);

class TaskPersistenceTest : public SettingsFixture {
  protected:
    void WriteRaw(const std::string& subkey, const std::function<void(TSafeRegistry&)>& write) {
        TSafeRegistry reg;
        ASSERT_TRUE(reg.OpenKey(subkey.empty() ? kTaskKey : kTaskKey + "\\" + subkey, true));
        write(reg);
    }
    std::vector<std::string> ValueNames(const std::string& subkey) {
        return Store().ValueNames(subkey.empty() ? kStoreKey : kStoreKey + "\\" + subkey);
    }
    std::vector<std::string> SubKeys(const std::string& subkey) {
        return Store().SubKeys(kStoreKey + "\\" + subkey);
    }
};

// A value different from `value` that the field can hold; `salt` keeps strings and
// date-times of different fields apart.
TaskFieldValue Changed(const TaskField& field, const TaskFieldValue& value, int salt) {
    switch (field.Kind) {
        case TaskValueKind::String:
            return std::get<std::string>(value) + "~" + field.Name;
        case TaskValueKind::Bool:
            return !std::get<bool>(value);
        case TaskValueKind::Integer: {
            const std::int32_t v = std::get<std::int32_t>(value);
            if (field.Max != field.Min)
                return static_cast<std::int32_t>(v == field.Max ? field.Min : v + 1);
            return static_cast<std::int32_t>(v + 1000 + salt);
        }
        case TaskValueKind::DateTime:
            return 45358.25 + salt;
        case TaskValueKind::Byte:
            return static_cast<std::int32_t>((std::get<std::int32_t>(value) + 1) % (field.Max + 1));
        case TaskValueKind::Shortcut:
            return std::int32_t(0x6000 | (0x41 + salt % 20));
        case TaskValueKind::Enumeration: {
            const int count = static_cast<int>(field.Enumeration->Names.size());
            return static_cast<std::int32_t>((std::get<std::int32_t>(value) + 1) % count);
        }
    }
    return value;
}

TTaskFilterItem NumberedFilter(int i) {
    TTaskFilterItem rule;
    rule.FilterType = i % 2 ? fitExclude : fitInclude;
    rule.fnWildcard = "*." + std::to_string(i);
    rule.szValue = i;
    return rule;
}

TTaskScheduleItem NumberedRule(int i) {
    TTaskScheduleItem rule(EncodeDateTime(2024, 1, 1, 0, 0, 0));
    rule.Kind = skMinutelly;
    rule.MinutellyValue = 10 + i;
    rule.Enabled = i % 3 != 0;
    return rule;
}

TEST_F(TaskPersistenceTest, TheStoredLayoutHasEveryValueInItsKeyInWrittenOrder) {
    TTask task;
    task.SaveToRegistry(kTaskKey);

    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"", {"Name", "ID", "AuthUser", "AuthPassword", "TaskAction"}},
        {"Compress",
         {"CompressUse", "CompressType", "CompressSeparate", "CompressFilename", "CompressPassword",
          "CompressEncryption", "CompressLevel"}},
        {"Encrypt", {"CryptUse", "CryptType", "CryptPassword"}},
        {"ExtendedData",
         {"BelongToGroup", "SourceVolLabel", "SourceSerialNum", "DestinationVolLabel",
          "DestinationSerialNum", "Created", "LastRun"}},
        {"Source\\SourceFolders", {}},
        {"Destination",
         {"DestType",
          "DestLocal",
          "DestFTP_Address",
          "DestFTP_Folder",
          "DestFTP_Port",
          "DestFTP_Login",
          "DestFTP_Password",
          "DestFTP_PassiveMode",
          "DestFTP_ProxyUse",
          "DestFTP_ProxyAddress",
          "DestFTP_ProxyPort",
          "DestFTP_ProxyAuthUse",
          "DestFTP_ProxyAuthLogin",
          "DestFTP_ProxyAuthPassword",
          "DestFTP_ReconnectRetries",
          "DestFTP_PauseBeforeRetry",
          "DestFTP_TimeOut",
          "DestFTP_Encryption",
          "DestSFTP_Host",
          "DestSFTP_Port",
          "DestSFTP_User",
          "DestSFTP_Folder",
          "DestSFTP_AuthMethod",
          "DestSFTP_KeyFile",
          "DestSFTP_Password",
          "DestSFTP_KeyPassphrase",
          "DestS3_Endpoint",
          "DestS3_Region",
          "DestS3_Bucket",
          "DestS3_Prefix",
          "DestS3_PathStyle",
          "DestS3_CredentialSource",
          "DestS3_Profile",
          "DestS3_AccessKey",
          "DestS3_SecretKey"}},
        {"Filters", {}},
        {"Options",
         {"BackupOverwriteNeverDestination", "BackupSynchronizeFileDeletions",
          "BackupCopyInUseFiles", "BackupCompareAfterCopy", "KeepStructureFromRoot",
          "CopyIfSourceLengthIsZero", "OptionsDontSkipIfDateEqButSrcBiggerDst",
          "ClearSourceArchiveBit", "DisableIndexFiles", "AllowEmptySource"}},
        {"ErrorHandling",
         {"MaxNumberOfRetries", "PauseBeforeRetry", "MaxNumberBeforeStop", "FlagAutoReset",
          "FlagAutoResetValue", "FlagAutoResetUnit"}},
        {"Versions",
         {"VersionsKeepType", "VersionsKeepArcFolder", "VersionsKeepArcFolderKeepStruct",
          "VersionsKeepFilesNum"}},
        {"Obsolete",
         {"DeleteKind", "ArchiveFolder", "DeleteEmptyFolders", "ArchiveFolderKeepStruct",
          "KeepDeletedFilesNum", "ObsoleteDeletionLimit"}},
        {"AutoRun\\FolderMonitor",
         {"Use", "MonitorFileName", "MonitorFolderName", "MonitorAttributes", "MonitorSize",
          "MonitorLastWrite", "MonitorSecurity", "DoWait", "WaitSeconds"}},
        {"AutoRun\\Schedule", {"ScheduleSkipMissed", "StaleAfterDays"}},
        {"AutoRun\\SmartDetect",
         {"SmartDetectUse", "SmartDetectDriveLetter", "SmartDetectVolumeInfo",
          "SmartDetectSerialNumber", "SmartDetectNoMediaNoRun"}},
        {"AutoRun\\HotKey", {"HotKey", "HotKeyBringToFront"}},
        {"RunPrograms",
         {"UseDefault", "Before", "BeforeProgramName", "BeforeWaitProgram", "After",
          "AfterProgramName", "AfterWaitProgram"}},
        {"Dial", {"UseDefault", "DialEntry", "DisconnectAfter"}},
        {"HardwareProfile", {"UseDefault", "SkipList"}},
        {"Bandwidth", {"UseDefault", "Use", "Value", "MeasureKind"}},
        {"Protection", {"UseDefault", "Password", "Reminder"}},
        {"Log",
         {"UseDefault", "Enabled", "FileName", "MaxSize", "IncludeSummary", "IncludeFiles",
          "IncludeSkipping", "IncludeWarnings", "IncludeErrors", "IncludeFtp", "IncludeConsole"}},
        {"Performance", {"UseDefault", "CpuPerformance"}},
        {"PowerManagement", {"UseDefault", "DontStartOnBatteries", "WakeToRun", "BatteryMode"}},
        {"EmailSettings",
         {"UseDefault", "SmtpServer", "SmtpServerPort", "SmtpServerAuthUse", "SmtpServerAuthUser",
          "SmtpServerAuthPassword", "SmtpServerEncryption", "To", "From", "Subject"}},
    };
    for (const auto& [subkey, names] : expected) {
        SCOPED_TRACE(subkey);
        EXPECT_TRUE(Store().KeyExists(subkey.empty() ? kStoreKey : kStoreKey + "\\" + subkey));
        EXPECT_EQ(ValueNames(subkey), names);
    }

    // The alert settings follow "UseDefault" in the alert table's order.
    const std::vector<std::string> alerts = ValueNames("EventAlerts");
    ASSERT_EQ(alerts.size(), 106u);
    EXPECT_EQ(alerts[0], "UseDefault");
    EXPECT_EQ(alerts[1], "ScheduledStartDialog");
    EXPECT_EQ(alerts[7], "ScheduledFileDialog");
    EXPECT_EQ(alerts[105], "SilentFinishEmailSendLog");

    // Types and encodings of the values that are not plain strings or numbers.
    auto raw = [&](const std::string& subkey, const std::string& name) {
        return Store().ReadValue(kStoreKey + "\\" + subkey, name).value_or(RegValue{});
    };
    EXPECT_EQ(raw("Destination", "DestType").type, RegType::Binary);
    EXPECT_EQ(raw("Destination", "DestType").data, std::string(1, '\0'));
    EXPECT_EQ(raw("Performance", "CpuPerformance").data, std::string(1, '\2'));
    EXPECT_EQ(raw("AutoRun\\HotKey", "HotKey").data, std::string(2, '\0'));
    EXPECT_EQ(raw("ExtendedData", "Created").type, RegType::Binary);
    EXPECT_EQ(raw("ExtendedData", "Created").data.size(), 8u);
    EXPECT_EQ(raw("Obsolete", "DeleteKind").data, "adkLeave");
    EXPECT_EQ(raw("Options", "DeleteEmptyFolders").type, RegType::None);
    EXPECT_EQ(raw("Obsolete", "DeleteEmptyFolders").type, RegType::DWord);
    EXPECT_EQ(raw("Destination", "DestFTP_Port").AsDWord(), 21u);
}

TEST_F(TaskPersistenceTest, ATaskWithEverySettingChangedSurvivesSaveAndLoad) {
    TTask saved;
    const TTask fresh;
    int salt = 0;
    for (const TaskField& field : TaskFields())
        field.Set(saved, Changed(field, field.Get(saved), ++salt));
    saved.HotKey = 0x4000 | 'K';
    for (int i = 1; i <= 12; ++i) {
        TSourceFolder source;
        source.Folder = "/data/source " + std::to_string(i) + "/";
        source.IncludeSubfolders = i % 2 == 0;
        saved.SourceFolders.push_back(source);
        saved.Filters.push_back(NumberedFilter(i));
        saved.Schedule.push_back(NumberedRule(i));
    }
    saved.SaveToRegistry(kTaskKey);

    TTask loaded;
    loaded.LoadFromRegistry(kTaskKey);
    std::string difference;
    EXPECT_TRUE(SameTaskDefinition(saved, loaded, &difference)) << difference;
    // Every stored value really was changed, so the comparison proves each one.
    for (const TaskField& field : TaskFields())
        EXPECT_NE(field.Get(loaded), field.Get(fresh)) << field.QualifiedName();
    ASSERT_EQ(loaded.SourceFolders.size(), 12u);
    EXPECT_EQ(loaded.SourceFolders[9].Folder, "/data/source 10/");
    EXPECT_EQ(loaded.Filters[11].fnWildcard, "*.12");
    EXPECT_EQ(loaded.Schedule[1].MinutellyValue, 12);
}

TEST_F(TaskPersistenceTest, AKeyWithoutValuesGivesTheStoredDefaultsNotTheConstructorOnes) {
    WriteRaw("", [](TSafeRegistry&) {});
    TTask task;
    task.DestFTP_Port = 2121;  // left as it is, like the other port and retry values
    task.HotKey = 0x4041;
    task.DestType = dtFtp;
    task.Performance.CpuPerformance = cpHigh;
    task.TaskAction = taMove;
    task.FlagAutoResetUnit = ertuDays;
    task.SourceFolders.push_back({});
    task.AllowEmptySource = true;
    task.ObsoleteDeletionLimit = 0;
    task.LoadFromRegistry(kTaskKey);

    EXPECT_EQ(task.ID, "");
    // Settings older than these safety values read their safe defaults.
    EXPECT_FALSE(task.AllowEmptySource);
    EXPECT_EQ(task.ObsoleteDeletionLimit, 50);
    EXPECT_EQ(task.Name, "");
    EXPECT_FALSE(task.DeleteEmptyFolders);
    EXPECT_EQ(task.MaxNumberOfRetries, 0);
    EXPECT_FALSE(task.FlagAutoReset);
    EXPECT_EQ(task.CompressType, "");
    EXPECT_TRUE(task.RunPrograms.UseDefault);
    EXPECT_TRUE(task.EventAlerts.UseDefault);
    EXPECT_TRUE(task.EmailSettings.UseDefault);
    EXPECT_FALSE(task.RunPrograms.BeforeWaitProgram);
    for (TRunKind kind : {TRunKind::Scheduled, TRunKind::Manual, TRunKind::Silent}) {
        EXPECT_TRUE(task.EventAlerts.Alerts.Of(kind, TAlertEvent::DiskSpan).Dialog);
        EXPECT_FALSE(task.EventAlerts.Alerts.Of(kind, TAlertEvent::Finish).Balloon);
    }
    EXPECT_EQ(task.DestFTP_Port, 2121);
    EXPECT_EQ(task.DestFTP_ProxyPort, 21);
    EXPECT_EQ(task.DestFTP_ReconnectRetries, 1000);
    EXPECT_EQ(task.HotKey, 0x4041);
    EXPECT_EQ(task.DestType, dtFtp);
    // A task stored before S3 destinations existed reads an empty one in the default region.
    EXPECT_EQ(task.DestS3_Region, "us-east-1");
    EXPECT_EQ(task.DestS3_Bucket, "");
    EXPECT_EQ(task.DestS3_CredentialSource, s3csTask);
    EXPECT_EQ(task.Performance.CpuPerformance, cpHigh);
    EXPECT_EQ(task.TaskAction, taMove);
    EXPECT_EQ(task.FlagAutoResetUnit, ertuDays);
    EXPECT_EQ(task.DeleteKind, adkMoveArcFolder);
    EXPECT_EQ(task.VersionsKeepType, vkNone);
    EXPECT_EQ(task.Bandwidth.MeasureKind, bmkMBits);
    EXPECT_TRUE(task.SourceFolders.empty());
    // Loading creates the e-mail group's key, empty.
    EXPECT_TRUE(Store().KeyExists(kStoreKey + "\\EmailSettings"));
    EXPECT_TRUE(ValueNames("EmailSettings").empty());
}

TEST_F(TaskPersistenceTest, EnumerationsReadByNameWithTheirFallbacks) {
    struct Case {
        const char* subkey;
        const char* name;
        const char* stored;
        std::function<int(const TTask&)> read;
        int expected;
    };
    auto action = [](const TTask& t) { return int(t.TaskAction); };
    auto unit = [](const TTask& t) { return int(t.FlagAutoResetUnit); };
    auto versions = [](const TTask& t) { return int(t.VersionsKeepType); };
    auto deletion = [](const TTask& t) { return int(t.DeleteKind); };
    auto measure = [](const TTask& t) { return int(t.Bandwidth.MeasureKind); };
    const std::vector<Case> cases = {
        // The task starts as taMove, ertuDays, vkSameFolder, adkDelete, bmkKBits.
        {"", "TaskAction", "taSynchronize", action, taSynchronize},
        {"", "TaskAction", "ttCopy", action, taBackup},
        {"", "TaskAction", "taBackup", action, taBackup},
        {"", "TaskAction", "tamove", action, taMove},
        {"", "TaskAction", "Backup", action, taMove},
        {"ErrorHandling", "FlagAutoResetUnit", "ertuSeconds", unit, ertuSeconds},
        {"ErrorHandling", "FlagAutoResetUnit", "hours", unit, ertuDays},
        {"Versions", "VersionsKeepType", "vkArcFolder", versions, vkArcFolder},
        {"Versions", "VersionsKeepType", "vkSameFolderX", versions, vkNone},
        {"Obsolete", "DeleteKind", "adkMoveArcFolder", deletion, adkMoveArcFolder},
        {"Obsolete", "DeleteKind", "adkMoveSameFolder", deletion, adkMoveSameFolder},
        {"Obsolete", "DeleteKind", "leave", deletion, adkMoveArcFolder},
        {"Bandwidth", "MeasureKind", "bmkKBits", measure, bmkKBits},
        {"Bandwidth", "MeasureKind", "KBits", measure, bmkMBits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.stored);
        Store().DeleteKey(kStoreKey);
        WriteRaw(c.subkey, [&](TSafeRegistry& reg) { reg.WriteStringSafe(c.name, c.stored); });
        TTask task;
        task.TaskAction = taMove;
        task.FlagAutoResetUnit = ertuDays;
        task.VersionsKeepType = vkSameFolder;
        task.DeleteKind = adkDelete;
        task.Bandwidth.MeasureKind = bmkKBits;
        task.LoadFromRegistry(kTaskKey);
        EXPECT_EQ(c.read(task), c.expected);
    }
}

// New tasks get TLS whenever a password is sent and AES for ZIP; a task stored before
// those settings existed keeps connecting and encrypting as it did.
TEST_F(TaskPersistenceTest, SecuritySettingsOfNewAndOlderTasks) {
    const TTask fresh;
    EXPECT_EQ(fresh.DestFTP_Encryption, epRequiredForPassword);
    EXPECT_EQ(fresh.EmailSettings.SmtpServerEncryption, epRequiredForPassword);
    EXPECT_EQ(fresh.CompressEncryption, zeAes256);

    WriteRaw("Compress", [](TSafeRegistry& reg) { reg.WriteStringSafe("CompressPassword", "x"); });
    TTask older;
    older.LoadFromRegistry(kTaskKey);
    EXPECT_EQ(older.DestFTP_Encryption, epWhenOffered);
    EXPECT_EQ(older.EmailSettings.SmtpServerEncryption, epWhenOffered);
    EXPECT_EQ(older.CompressEncryption, zeTraditional);

    older.DestFTP_Encryption = epNever;
    older.EmailSettings.SmtpServerEncryption = epRequired;
    older.CompressEncryption = zeAes256;
    older.SaveToRegistry(kTaskKey);
    TTask again;
    again.LoadFromRegistry(kTaskKey);
    EXPECT_EQ(again.DestFTP_Encryption, epNever);
    EXPECT_EQ(again.EmailSettings.SmtpServerEncryption, epRequired);
    EXPECT_EQ(again.CompressEncryption, zeAes256);
}

TEST_F(TaskPersistenceTest, ValuesOfTheWrongTypeOrSizeReadAsMissing) {
    WriteRaw("Compress", [](TSafeRegistry& reg) {
        reg.WriteStringSafe("CompressLevel", "9");
        reg.WriteIntegerSafe("CompressType", 3);
    });
    WriteRaw("Destination", [](TSafeRegistry& reg) {
        const std::uint8_t wide[4] = {1, 0, 0, 0};
        reg.WriteBinarySafe("DestType", wide, 4);  // longer than the field: ignored
        reg.WriteStringSafe("DestFTP_Port", "2121");
    });
    WriteRaw("AutoRun\\HotKey", [](TSafeRegistry& reg) {
        const std::uint8_t low = 0x46;
        reg.WriteBinarySafe("HotKey", &low, 1);  // shorter: only the low byte is replaced
    });
    WriteRaw("ExtendedData", [](TSafeRegistry& reg) { reg.WriteIntegerSafe("Created", 5); });
    WriteRaw("", [](TSafeRegistry& reg) { reg.WriteIntegerSafe("TaskAction", 1); });

    TTask task;
    task.DestType = dtCdDvd;
    task.HotKey = 0x4041;
    task.TaskAction = taMove;
    task.LoadFromRegistry(kTaskKey);
    EXPECT_EQ(task.CompressLevel, 0);
    EXPECT_EQ(task.CompressType, "");
    EXPECT_EQ(task.DestType, dtCdDvd);
    EXPECT_EQ(task.DestFTP_Port, 21);
    EXPECT_EQ(task.HotKey, 0x4046);
    EXPECT_EQ(task.Created, 0.0);
    EXPECT_EQ(task.TaskAction, taMove);
}

TEST_F(TaskPersistenceTest, ListKeysHoldExactlyTheCurrentItemsAfterEverySave) {
    TTask task;
    for (int i = 0; i < 5; ++i) {
        task.SourceFolders.push_back({});
        task.Filters.push_back(NumberedFilter(i));
        task.Schedule.push_back(NumberedRule(i));
    }
    task.SaveToRegistry(kTaskKey);
    task.SourceFolders.resize(3);
    task.Filters.resize(2);
    task.Schedule.clear();
    task.ScheduleSkipMissed = false;
    task.SaveToRegistry(kTaskKey);

    EXPECT_EQ(SubKeys("Source\\SourceFolders"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(SubKeys("Filters"), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(SubKeys("AutoRun\\Schedule").empty());
    EXPECT_EQ(ValueNames("AutoRun\\Schedule"),
              (std::vector<std::string>{"ScheduleSkipMissed", "StaleAfterDays"}));

    TTask loaded;
    loaded.LoadFromRegistry(kTaskKey);
    std::string difference;
    EXPECT_TRUE(SameTaskDefinition(task, loaded, &difference)) << difference;
}

TEST_F(TaskPersistenceTest, ListsComeBackInNumericOrderWhateverTheStoreListsFirst) {
    // The store lists subkeys by name ("1", "10", "11", "12", "2" ...); the task reads
    // them by number, so twelve sources and rules keep their order.
    TTask task;
    for (int i = 1; i <= 12; ++i) {
        TSourceFolder source;
        source.Folder = "/s" + std::to_string(i) + "/";
        task.SourceFolders.push_back(source);
        task.Schedule.push_back(NumberedRule(i));
    }
    task.SaveToRegistry(kTaskKey);
    ASSERT_EQ(SubKeys("Source\\SourceFolders")[1], "10");

    TTask loaded;
    loaded.LoadFromRegistry(kTaskKey);
    ASSERT_EQ(loaded.SourceFolders.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(loaded.SourceFolders[i].Folder, "/s" + std::to_string(i + 1) + "/");
        EXPECT_EQ(loaded.Schedule[i].MinutellyValue, 11 + i);
    }
}

TEST_F(TaskPersistenceTest, ReloadingIntoTheSameObjectUndoesAnEdit) {
    // The properties dialog's Cancel: save to the scratch key, edit, load back.
    TTask task;
    task.TaskAction = taBackup;
    task.DestLocal = "/backup/";
    task.SourceFolders.push_back({});
    task.SourceFolders[0].Folder = "/home/ann/";
    task.SaveToRegistry(EditTaskScratchKey());

    task.TaskAction = taMove;
    task.DestLocal = "/elsewhere/";
    EXPECT_EQ(task.DestinationFolder(-1), "/elsewhere/");
    task.SourceFolders.push_back({});
    task.Schedule.push_back(NumberedRule(1));
    task.LoadFromRegistry(EditTaskScratchKey());

    EXPECT_EQ(task.TaskAction, taBackup);
    EXPECT_EQ(task.SourceFolders.size(), 1u);
    EXPECT_TRUE(task.Schedule.empty());
    EXPECT_EQ(task.DestinationFolder(-1), "/backup/");  // no stale expansion
}

TEST_F(TaskPersistenceTest, RunTimeStateIsNeverStored) {
    TTask task;
    task.ErrorFlag = true;
    task.ErrorFlagTime = 45000;
    task.Running = true;
    task.ManualRun = true;
    task.SaveToRegistry(kTaskKey);
    TTask loaded;
    loaded.LoadFromRegistry(kTaskKey);
    EXPECT_FALSE(loaded.ErrorFlag);
    EXPECT_EQ(loaded.ErrorFlagTime, 0.0);
    EXPECT_FALSE(loaded.Running);
    EXPECT_FALSE(loaded.ManualRun);
}

}  // namespace
}  // namespace qb
