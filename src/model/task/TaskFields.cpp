/*
 * Builds, once, a table of a task's stored values: each row has a subkey, a value name and a kind,
 * the value a missing entry reads as, a range for text input, and getter/setter lambdas bound to
 * one TTask member through QB_MEMBER. The small builders (Str, Flag, Int, Byte, Enum and others)
 * fix the kind and the missing-value rule for each kind, and AddAlertFields adds the alert rows
 * from the alert table. TaskFields() keeps the table for the program's life. FindTaskField,
 * TaskFieldText and SetTaskFieldFromText look a value up by name and move it to and from text.
 * SameTaskDefinition compares two tasks row by row and then compares their three item lists.
 */
#include "model/task/TaskFields.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include "common/BoolText.h"
#include "common/Text.h"
#include "model/settings/AlertSettings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// A member of the task, usable on a const and a non-const task alike.
#define QB_MEMBER(expr)       \
    [](auto& task) -> auto& { \
        return task.expr;     \
    }

// Passes bool, string and date-time members through unchanged and widens every other member type
// to int32, so a row's Get always yields the variant alternative that matches its Kind.
template <class T>
TaskFieldValue ToValue(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, TDateTime>)
        return value;
    else
        return static_cast<std::int32_t>(value);  // integers, bytes, shortcuts, enumerations
}

// Assigns only when the variant holds the alternative that the member's type expects; any other
// alternative leaves the member as it was. The int32 cast does no range check, so SetFromText
// checks Min and Max before calling Set.
template <class T>
void FromValue(T& target, const TaskFieldValue& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, TDateTime>) {
        if (auto* v = std::get_if<T>(&value)) target = *v;
    } else {
        if (auto* v = std::get_if<std::int32_t>(&value)) target = static_cast<T>(*v);
    }
}

// The accessor takes its task as auto&, so one copy of it serves both the const task in Get and
// the mutable task in Set; each lambda stores its own copy of the accessor.
template <class Member>
TaskField Make(const char* subkey, const char* name, TaskValueKind kind,
               std::optional<TaskFieldValue> whenMissing, Member member) {
    TaskField field;
    field.Subkey = subkey;
    field.Name = name;
    field.Kind = kind;
    field.WhenMissing = std::move(whenMissing);
    field.Get = [member](const TTask& task) { return ToValue(member(task)); };
    field.Set = [member](TTask& task, const TaskFieldValue& value) {
        FromValue(member(task), value);
    };
    return field;
}

// The kinds, with the stored default of each: empty, false, 0.
template <class M>
TaskField Str(const char* subkey, const char* name, M member) {
    // A missing string reads as empty.
    return Make(subkey, name, TaskValueKind::String, std::string(), member);
}
template <class M>
TaskField Secret(const char* subkey, const char* name, M member) {
    // Same row as Str; only the Secret mark is added, so the value is still stored and compared as
    // plain text.
    TaskField field = Str(subkey, name, member);
    field.Secret = true;
    return field;
}
template <class M>
TaskField Flag(const char* subkey, const char* name, M member, bool whenMissing = false) {
    return Make(subkey, name, TaskValueKind::Bool, whenMissing, member);
}
template <class M>
TaskField UseDefault(const char* subkey, M member) {
    return Flag(subkey, "UseDefault", member, true);
}
template <class M>
TaskField Int(const char* subkey, const char* name, M member, std::int64_t min = 0,
              std::int64_t max = 0) {
    TaskField field = Make(subkey, name, TaskValueKind::Integer, std::int32_t(0), member);
    field.Min = min;
    field.Max = max;
    return field;
}
// An integer that a stored task without it leaves at the constructor's value.
template <class M>
TaskField KeptInt(const char* subkey, const char* name, M member, std::int64_t min = 0,
                  std::int64_t max = 0) {
    // Clearing WhenMissing makes a missing value keep whatever the member already holds, instead
    // of reading as 0.
    TaskField field = Int(subkey, name, member, min, max);
    field.WhenMissing.reset();
    return field;
}
template <class M>
TaskField Date(const char* subkey, const char* name, M member) {
    // A missing date reads as TDateTime(0).
    return Make(subkey, name, TaskValueKind::DateTime, TDateTime(0), member);
}
template <class M>
TaskField Byte(const char* subkey, const char* name, M member, std::int64_t max) {
    // No WhenMissing, so a missing byte keeps the member's value. Min stays 0, and Max is the
    // highest ordinal the caller passes (dtS3 for DestType).
    TaskField field = Make(subkey, name, TaskValueKind::Byte, std::nullopt, member);
    field.Max = max;
    return field;
}
template <class M>
TaskField Shortcut(const char* subkey, const char* name, M member) {
    // Stored in two bytes, so text input is limited to 0..65535.
    TaskField field = Make(subkey, name, TaskValueKind::Shortcut, std::nullopt, member);
    field.Max = 0xFFFF;
    return field;
}
template <class M>
TaskField Enum(const char* subkey, const char* name, M member, const TaskEnumeration& names) {
    // Keeps the address of `names`, so the name list must outlive the table; the lists passed in
    // come from functions that return references.
    TaskField field = Make(subkey, name, TaskValueKind::Enumeration, std::nullopt, member);
    field.Enumeration = &names;
    return field;
}

// The 105 alert settings of "\EventAlerts", made from the alert table.
void AddAlertFields(std::vector<TaskField>& fields) {
    // Computed once, on the first build; each alert row's WhenMissing is copied from it.
    static const TAlertSettings storedDefaults = StoredTaskAlertDefaults();
    for (const TAlertSettingInfo& info : AlertSettingTable()) {
        // The lambdas keep a pointer into the alert table rather than a copy, so entries of that
        // table must not move while the field table exists.
        const TAlertSettingInfo* setting = &info;
        TaskField field;
        field.Subkey = "EventAlerts";
        field.Name = info.Name;
        // A text alert becomes a String row and any other alert a Bool row; the getter and the
        // setter go through the same AlertText or AlertFlag lookup.
        if (info.IsText()) {
            field.Kind = TaskValueKind::String;
            field.WhenMissing = AlertText(storedDefaults, info);
            field.Get = [setting](const TTask& task) -> TaskFieldValue {
                return AlertText(task.EventAlerts.Alerts, *setting);
            };
            // The mutable lookup can yield null; the setter then stores nothing, just as it does
            // for a value of the wrong alternative.
            field.Set = [setting](TTask& task, const TaskFieldValue& value) {
                if (auto* text = std::get_if<std::string>(&value))
                    if (std::string* target = AlertText(task.EventAlerts.Alerts, *setting))
                        *target = *text;
            };
        } else {
            // A flag alert follows the same pattern as a text alert: a typed getter, and a setter
            // that writes only through a non-null target.
            field.Kind = TaskValueKind::Bool;
            field.WhenMissing = AlertFlag(storedDefaults, info);
            field.Get = [setting](const TTask& task) -> TaskFieldValue {
                return AlertFlag(task.EventAlerts.Alerts, *setting);
            };
            field.Set = [setting](TTask& task, const TaskFieldValue& value) {
                if (auto* flag = std::get_if<bool>(&value))
                    if (bool* target = AlertFlag(task.EventAlerts.Alerts, *setting))
                        *target = *flag;
            };
        }
        fields.push_back(std::move(field));
    }
}

// The push order is the order the table reports. It is the order in which SaveToRegistry writes
// values, and SameTaskDefinition names the first differing value in it.
std::vector<TaskField> BuildFields() {
    std::vector<TaskField> f;
    f.push_back(Str("", "Name", QB_MEMBER(Name)));
    f.push_back(Str("", "ID", QB_MEMBER(ID)));
    f.push_back(Str("", "AuthUser", QB_MEMBER(AuthUser)));
    f.push_back(Secret("", "AuthPassword", QB_MEMBER(AuthPassword)));
    f.push_back(Enum("", "TaskAction", QB_MEMBER(TaskAction), TaskActionNames()));

    // `k` holds the current subkey; every row pushed until the next assignment lands under it.
    const char* k = "Compress";
    f.push_back(Flag(k, "CompressUse", QB_MEMBER(CompressUse)));
    f.push_back(Str(k, "CompressType", QB_MEMBER(CompressType)));
    f.push_back(Flag(k, "CompressSeparate", QB_MEMBER(CompressSeparate)));
    f.push_back(Str(k, "CompressFilename", QB_MEMBER(CompressFilename)));
    f.push_back(Secret(k, "CompressPassword", QB_MEMBER(CompressPassword)));
    f.push_back(Enum(k, "CompressEncryption", QB_MEMBER(CompressEncryption), ZipEncryptionNames()));
    f.push_back(Int(k, "CompressLevel", QB_MEMBER(CompressLevel), 0, 9));

    k = "Encrypt";
    f.push_back(Flag(k, "CryptUse", QB_MEMBER(CryptUse)));
    f.push_back(Str(k, "CryptType", QB_MEMBER(CryptType)));
    f.push_back(Secret(k, "CryptPassword", QB_MEMBER(CryptPassword)));

    k = "ExtendedData";
    f.push_back(Str(k, "BelongToGroup", QB_MEMBER(BelongToGroup)));
    f.push_back(Str(k, "SourceVolLabel", QB_MEMBER(SourceVolLabel)));
    f.push_back(Str(k, "SourceSerialNum", QB_MEMBER(SourceSerialNum)));
    f.push_back(Str(k, "DestinationVolLabel", QB_MEMBER(DestinationVolLabel)));
    f.push_back(Str(k, "DestinationSerialNum", QB_MEMBER(DestinationSerialNum)));
    f.push_back(Date(k, "Created", QB_MEMBER(Created)));
    f.push_back(Date(k, "LastRun", QB_MEMBER(LastRun)));

    k = "Destination";
    // DestType accepts ordinals 0 through dtS3 from text.
    f.push_back(Byte(k, "DestType", QB_MEMBER(DestType), dtS3));
    f.push_back(Str(k, "DestLocal", QB_MEMBER(DestLocal)));
    f.push_back(Str(k, "DestFTP_Address", QB_MEMBER(DestFTP_Address)));
    f.push_back(Str(k, "DestFTP_Folder", QB_MEMBER(DestFTP_Folder)));
    // The ports and the retry and timeout settings below are KeptInt rows, so a stored task
    // without them keeps the TTask constructor's value rather than 0.
    f.push_back(KeptInt(k, "DestFTP_Port", QB_MEMBER(DestFTP_Port), 0, 65535));
    f.push_back(Str(k, "DestFTP_Login", QB_MEMBER(DestFTP_Login)));
    f.push_back(Secret(k, "DestFTP_Password", QB_MEMBER(DestFTP_Password)));
    f.push_back(Flag(k, "DestFTP_PassiveMode", QB_MEMBER(DestFTP_PassiveMode)));
    f.push_back(Flag(k, "DestFTP_ProxyUse", QB_MEMBER(DestFTP_ProxyUse)));
    f.push_back(Str(k, "DestFTP_ProxyAddress", QB_MEMBER(DestFTP_ProxyAddress)));
    f.push_back(KeptInt(k, "DestFTP_ProxyPort", QB_MEMBER(DestFTP_ProxyPort), 0, 65535));
    f.push_back(Flag(k, "DestFTP_ProxyAuthUse", QB_MEMBER(DestFTP_ProxyAuthUse)));
    f.push_back(Str(k, "DestFTP_ProxyAuthLogin", QB_MEMBER(DestFTP_ProxyAuthLogin)));
    f.push_back(Secret(k, "DestFTP_ProxyAuthPassword", QB_MEMBER(DestFTP_ProxyAuthPassword)));
    f.push_back(KeptInt(k, "DestFTP_ReconnectRetries", QB_MEMBER(DestFTP_ReconnectRetries)));
    f.push_back(KeptInt(k, "DestFTP_PauseBeforeRetry", QB_MEMBER(DestFTP_PauseBeforeRetry)));
    f.push_back(KeptInt(k, "DestFTP_TimeOut", QB_MEMBER(DestFTP_TimeOut)));
    f.push_back(
        Enum(k, "DestFTP_Encryption", QB_MEMBER(DestFTP_Encryption), EncryptionPolicyNames()));
    f.push_back(Str(k, "DestSFTP_Host", QB_MEMBER(DestSFTP_Host)));
    // The SFTP port excludes 0, unlike the FTP and proxy ports, which accept 0..65535.
    f.push_back(KeptInt(k, "DestSFTP_Port", QB_MEMBER(DestSFTP_Port), 1, 65535));
    f.push_back(Str(k, "DestSFTP_User", QB_MEMBER(DestSFTP_User)));
    f.push_back(Str(k, "DestSFTP_Folder", QB_MEMBER(DestSFTP_Folder)));
    f.push_back(Int(k, "DestSFTP_AuthMethod", QB_MEMBER(DestSFTP_AuthMethod), 0, 1));
    f.push_back(Str(k, "DestSFTP_KeyFile", QB_MEMBER(DestSFTP_KeyFile)));
    f.push_back(Secret(k, "DestSFTP_Password", QB_MEMBER(DestSFTP_Password)));
    f.push_back(Secret(k, "DestSFTP_KeyPassphrase", QB_MEMBER(DestSFTP_KeyPassphrase)));
    f.push_back(Str(k, "DestS3_Endpoint", QB_MEMBER(DestS3_Endpoint)));
    // Overrides Str's empty default, so a task stored without a region reads as "us-east-1".
    TaskField s3Region = Str(k, "DestS3_Region", QB_MEMBER(DestS3_Region));
    s3Region.WhenMissing = std::string("us-east-1");
    f.push_back(std::move(s3Region));
    f.push_back(Str(k, "DestS3_Bucket", QB_MEMBER(DestS3_Bucket)));
    f.push_back(Str(k, "DestS3_Prefix", QB_MEMBER(DestS3_Prefix)));
    f.push_back(Flag(k, "DestS3_PathStyle", QB_MEMBER(DestS3_PathStyle)));
    f.push_back(Int(k, "DestS3_CredentialSource", QB_MEMBER(DestS3_CredentialSource), 0, 2));
    f.push_back(Str(k, "DestS3_Profile", QB_MEMBER(DestS3_Profile)));
    f.push_back(Secret(k, "DestS3_AccessKey", QB_MEMBER(DestS3_AccessKey)));
    f.push_back(Secret(k, "DestS3_SecretKey", QB_MEMBER(DestS3_SecretKey)));

    k = "Options";
    f.push_back(
        Flag(k, "BackupOverwriteNeverDestination", QB_MEMBER(BackupOverwriteNeverDestination)));
    f.push_back(
        Flag(k, "BackupSynchronizeFileDeletions", QB_MEMBER(BackupSynchronizeFileDeletions)));
    f.push_back(Flag(k, "BackupCopyInUseFiles", QB_MEMBER(BackupCopyInUseFiles)));
    f.push_back(Flag(k, "BackupCompareAfterCopy", QB_MEMBER(BackupCompareAfterCopy)));
    f.push_back(Flag(k, "KeepStructureFromRoot", QB_MEMBER(KeepStructureFromRoot)));
    f.push_back(Flag(k, "CopyIfSourceLengthIsZero", QB_MEMBER(CopyIfSourceLengthIsZero)));
    f.push_back(Flag(k, "OptionsDontSkipIfDateEqButSrcBiggerDst",
                     QB_MEMBER(OptionsDontSkipIfDateEqButSrcBiggerDst)));
    f.push_back(Flag(k, "ClearSourceArchiveBit", QB_MEMBER(ClearSourceArchiveBit)));
    f.push_back(Flag(k, "DisableIndexFiles", QB_MEMBER(DisableIndexFiles)));
    f.push_back(Flag(k, "AllowEmptySource", QB_MEMBER(AllowEmptySource)));

    k = "ErrorHandling";
    f.push_back(Int(k, "MaxNumberOfRetries", QB_MEMBER(MaxNumberOfRetries)));
    f.push_back(Int(k, "PauseBeforeRetry", QB_MEMBER(PauseBeforeRetry)));
    f.push_back(Int(k, "MaxNumberBeforeStop", QB_MEMBER(MaxNumberBeforeStop)));
    f.push_back(Flag(k, "FlagAutoReset", QB_MEMBER(FlagAutoReset)));
    f.push_back(Int(k, "FlagAutoResetValue", QB_MEMBER(FlagAutoResetValue)));
    f.push_back(
        Enum(k, "FlagAutoResetUnit", QB_MEMBER(FlagAutoResetUnit), ErrorResetTimeUnitNames()));

    k = "Versions";
    f.push_back(Enum(k, "VersionsKeepType", QB_MEMBER(VersionsKeepType), VersionsKeepKindNames()));
    f.push_back(Str(k, "VersionsKeepArcFolder", QB_MEMBER(VersionsKeepArcFolder)));
    f.push_back(
        Flag(k, "VersionsKeepArcFolderKeepStruct", QB_MEMBER(VersionsKeepArcFolderKeepStruct)));
    f.push_back(Int(k, "VersionsKeepFilesNum", QB_MEMBER(VersionsKeepFilesNum)));

    k = "Obsolete";
    f.push_back(Enum(k, "DeleteKind", QB_MEMBER(DeleteKind), ArchiveDeleteKindNames()));
    f.push_back(Str(k, "ArchiveFolder", QB_MEMBER(ArchiveFolder)));
    f.push_back(Flag(k, "DeleteEmptyFolders", QB_MEMBER(DeleteEmptyFolders)));
    f.push_back(Flag(k, "ArchiveFolderKeepStruct", QB_MEMBER(ArchiveFolderKeepStruct)));
    f.push_back(Int(k, "KeepDeletedFilesNum", QB_MEMBER(KeepDeletedFilesNum)));
    // Settings stored before the limit existed read as the default, not as "no limit".
    TaskField deletionLimit =
        Int(k, "ObsoleteDeletionLimit", QB_MEMBER(ObsoleteDeletionLimit), 0, 100);
    // A task that lacks the value reads as 50; text input is limited to 0..100.
    deletionLimit.WhenMissing = std::int32_t(50);
    f.push_back(std::move(deletionLimit));

    k = "AutoRun\\FolderMonitor";
    f.push_back(Flag(k, "Use", QB_MEMBER(FoldersMonitor.Use)));
    f.push_back(Flag(k, "MonitorFileName", QB_MEMBER(FoldersMonitor.MonitorFileName)));
    f.push_back(Flag(k, "MonitorFolderName", QB_MEMBER(FoldersMonitor.MonitorFolderName)));
    f.push_back(Flag(k, "MonitorAttributes", QB_MEMBER(FoldersMonitor.MonitorAttributes)));
    f.push_back(Flag(k, "MonitorSize", QB_MEMBER(FoldersMonitor.MonitorSize)));
    f.push_back(Flag(k, "MonitorLastWrite", QB_MEMBER(FoldersMonitor.MonitorLastWrite)));
    f.push_back(Flag(k, "MonitorSecurity", QB_MEMBER(FoldersMonitor.MonitorSecurity)));
    f.push_back(Flag(k, "DoWait", QB_MEMBER(FoldersMonitor.DoWait)));
    f.push_back(Int(k, "WaitSeconds", QB_MEMBER(FoldersMonitor.WaitSeconds)));

    // These two rows share their subkey with the Schedule item list, which SameTaskDefinition
    // compares separately.
    f.push_back(Flag("AutoRun\\Schedule", "ScheduleSkipMissed", QB_MEMBER(ScheduleSkipMissed)));
    // Tasks stored before the setting existed read as "off".
    f.push_back(Int("AutoRun\\Schedule", "StaleAfterDays", QB_MEMBER(StaleAfterDays), 0, 3650));

    k = "AutoRun\\SmartDetect";
    f.push_back(Flag(k, "SmartDetectUse", QB_MEMBER(SmartDetectUse)));
    f.push_back(Str(k, "SmartDetectDriveLetter", QB_MEMBER(SmartDetectDriveLetter)));
    f.push_back(Str(k, "SmartDetectVolumeInfo", QB_MEMBER(SmartDetectVolumeInfo)));
    f.push_back(Str(k, "SmartDetectSerialNumber", QB_MEMBER(SmartDetectSerialNumber)));
    f.push_back(Flag(k, "SmartDetectNoMediaNoRun", QB_MEMBER(SmartDetectNoMediaNoRun)));

    k = "AutoRun\\HotKey";
    f.push_back(Shortcut(k, "HotKey", QB_MEMBER(HotKey)));
    f.push_back(Flag(k, "HotKeyBringToFront", QB_MEMBER(HotKeyBringToFront)));

    k = "RunPrograms";
    // Each group from here on begins with its UseDefault row, which reads as true when missing.
    f.push_back(UseDefault(k, QB_MEMBER(RunPrograms.UseDefault)));
    f.push_back(Flag(k, "Before", QB_MEMBER(RunPrograms.Before)));
    f.push_back(Str(k, "BeforeProgramName", QB_MEMBER(RunPrograms.BeforeProgramName)));
    f.push_back(Flag(k, "BeforeWaitProgram", QB_MEMBER(RunPrograms.BeforeWaitProgram)));
    f.push_back(Flag(k, "After", QB_MEMBER(RunPrograms.After)));
    f.push_back(Str(k, "AfterProgramName", QB_MEMBER(RunPrograms.AfterProgramName)));
    f.push_back(Flag(k, "AfterWaitProgram", QB_MEMBER(RunPrograms.AfterWaitProgram)));

    k = "Dial";
    f.push_back(UseDefault(k, QB_MEMBER(Dial.UseDefault)));
    f.push_back(Str(k, "DialEntry", QB_MEMBER(Dial.DialEntry)));
    f.push_back(Flag(k, "DisconnectAfter", QB_MEMBER(Dial.DisconnectAfter)));

    k = "HardwareProfile";
    f.push_back(UseDefault(k, QB_MEMBER(HardwareProfile.UseDefault)));
    f.push_back(Str(k, "SkipList", QB_MEMBER(HardwareProfile.SkipList)));

    k = "Bandwidth";
    f.push_back(UseDefault(k, QB_MEMBER(Bandwidth.UseDefault)));
    f.push_back(Flag(k, "Use", QB_MEMBER(Bandwidth.Use)));
    f.push_back(Int(k, "Value", QB_MEMBER(Bandwidth.Value)));
    f.push_back(
        Enum(k, "MeasureKind", QB_MEMBER(Bandwidth.MeasureKind), BandwidthMeasureKindNames()));

    k = "Protection";
    f.push_back(UseDefault(k, QB_MEMBER(Protection.UseDefault)));
    f.push_back(Secret(k, "Password", QB_MEMBER(Protection.Password)));
    f.push_back(Str(k, "Reminder", QB_MEMBER(Protection.Reminder)));

    k = "Log";
    f.push_back(UseDefault(k, QB_MEMBER(Log.UseDefault)));
    f.push_back(Flag(k, "Enabled", QB_MEMBER(Log.Enabled)));
    f.push_back(Str(k, "FileName", QB_MEMBER(Log.FileName)));
    f.push_back(Int(k, "MaxSize", QB_MEMBER(Log.MaxSize)));
    f.push_back(Flag(k, "IncludeSummary", QB_MEMBER(Log.IncludeSummary)));
    f.push_back(Flag(k, "IncludeFiles", QB_MEMBER(Log.IncludeFiles)));
    f.push_back(Flag(k, "IncludeSkipping", QB_MEMBER(Log.IncludeSkipping)));
    f.push_back(Flag(k, "IncludeWarnings", QB_MEMBER(Log.IncludeWarnings)));
    f.push_back(Flag(k, "IncludeErrors", QB_MEMBER(Log.IncludeErrors)));
    f.push_back(Flag(k, "IncludeFtp", QB_MEMBER(Log.IncludeFtp)));
    f.push_back(Flag(k, "IncludeConsole", QB_MEMBER(Log.IncludeConsole)));

    // The switch goes before the alert rows, so all of the "EventAlerts" values are reported
    // together.
    f.push_back(UseDefault("EventAlerts", QB_MEMBER(EventAlerts.UseDefault)));
    AddAlertFields(f);

    k = "Performance";
    f.push_back(UseDefault(k, QB_MEMBER(Performance.UseDefault)));
    // CpuPerformance accepts ordinals 0 through cpRealtime.
    f.push_back(Byte(k, "CpuPerformance", QB_MEMBER(Performance.CpuPerformance), cpRealtime));

    k = "PowerManagement";
    f.push_back(UseDefault(k, QB_MEMBER(PowerManagement.UseDefault)));
    f.push_back(Flag(k, "DontStartOnBatteries", QB_MEMBER(PowerManagement.DontStartOnBatteries)));
    f.push_back(Flag(k, "WakeToRun", QB_MEMBER(PowerManagement.WakeToRun)));
    f.push_back(Str(k, "BatteryMode", QB_MEMBER(PowerManagement.BatteryMode)));

    k = "EmailSettings";
    f.push_back(UseDefault(k, QB_MEMBER(EmailSettings.UseDefault)));
    f.push_back(Str(k, "SmtpServer", QB_MEMBER(EmailSettings.SmtpServer)));
    // A plain Int rather than KeptInt, so a missing SMTP port reads as 0.
    f.push_back(Int(k, "SmtpServerPort", QB_MEMBER(EmailSettings.SmtpServerPort), 0, 65535));
    f.push_back(Flag(k, "SmtpServerAuthUse", QB_MEMBER(EmailSettings.SmtpServerAuthUse)));
    f.push_back(Str(k, "SmtpServerAuthUser", QB_MEMBER(EmailSettings.SmtpServerAuthUser)));
    f.push_back(
        Secret(k, "SmtpServerAuthPassword", QB_MEMBER(EmailSettings.SmtpServerAuthPassword)));
    f.push_back(Enum(k, "SmtpServerEncryption", QB_MEMBER(EmailSettings.SmtpServerEncryption),
                     EncryptionPolicyNames()));
    f.push_back(Str(k, "To", QB_MEMBER(EmailSettings.To)));
    f.push_back(Str(k, "From", QB_MEMBER(EmailSettings.From)));
    f.push_back(Str(k, "Subject", QB_MEMBER(EmailSettings.Subject)));
    return f;
}

#undef QB_MEMBER

// Checks the lengths first, so strncasecmp only has to compare equal-length texts; letter case is
// ignored the way strncasecmp ignores it.
bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Trims the text and then requires from_chars to consume all of it: " 42 " gives 42, while "42x",
// "" and "+5" fail. A number too large for int64 sets an error code and also fails.
bool ParseInteger(const std::string& text, std::int64_t& value) {
    const std::string t = Trim(text);
    const char* end = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(t.data(), end, value);
    return !t.empty() && ec == std::errc() && ptr == end;
}

// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM" or "HH:MM:SS".
bool ParseDateTime(const std::string& text, TDateTime& value) {
    // Splits the text into a fixed ten-character date followed by an optional time part.
    const std::string t = Trim(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // `used` must be exactly 10, so a short form such as "2024-1-31" is rejected even though
    // sscanf reads all three numbers.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
        return false;
    TDateTime date = 0, time = 0;
    // TryEncodeDate rejects impossible dates such as month 13, leaving `value` unchanged.
    if (!TryEncodeDate(y, mo, d, date)) return false;
    // A bare date means midnight of that day.
    if (t.size() == 10) {
        value = date;
        return true;
    }
    // Only "T" or a blank may join the time to the date.
    if (t[10] != 'T' && t[10] != ' ') return false;
    const std::string rest = t.substr(11);
    int consumed = 0;
    // Each %n records how far the scan got; the second one is written only if seconds were read.
    // "10:30" gives parts 2 and consumed 5; "10:30:15" gives parts 3 and consumed 8; "10:30:"
    // gives consumed 5 against a length of 6, and fails.
    const int parts =
        std::sscanf(rest.c_str(), "%2d:%2d%n:%2d%n", &h, &mi, &consumed, &s, &consumed);
    if (parts < 2 || static_cast<std::size_t>(consumed) != rest.size()) return false;
    if (parts == 2) s = 0;
    // TryEncodeTime rejects out-of-range times such as 25:00.
    if (!TryEncodeTime(h, mi, s, 0, time)) return false;
    value = date + time;
    return true;
}

// Adds the quotes only; quotes inside the text are not escaped.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// A key-level row such as "Name" has no subkey, so its qualified name is its bare name.
std::string TaskField::QualifiedName() const {
    return Subkey.empty() ? Name : Subkey + "\\" + Name;
}

// Built on the first call as a function-local static, whose initialisation C++ runs only once.
// Pointers returned by FindTaskField stay valid from then on.
const std::vector<TaskField>& TaskFields() {
    static const std::vector<TaskField> fields = BuildFields();
    return fields;
}

const std::vector<std::string>& TaskSubkeys() {
    // Also lists the item-list keys and "Filters", which no row of the field table holds, because
    // the lists are stored by their own code.
    static const std::vector<std::string> subkeys = {
        "",
        "Compress",
        "Encrypt",
        "ExtendedData",
        "Source\\SourceFolders",
        "Destination",
        "Filters",
        "Options",
        "ErrorHandling",
        "Versions",
        "Obsolete",
        "AutoRun\\FolderMonitor",
        "AutoRun\\Schedule",
        "AutoRun\\SmartDetect",
        "AutoRun\\HotKey",
        "RunPrograms",
        "Dial",
        "HardwareProfile",
        "Bandwidth",
        "Protection",
        "Log",
        "EventAlerts",
        "Performance",
        "PowerManagement",
        "EmailSettings",
    };
    return subkeys;
}

// A name containing "\" (after "/" is turned into "\") is matched against qualified names, and any
// other name against bare names. "bandwidth/use" finds Bandwidth\Use, but a bare "Use" matches
// both AutoRun\FolderMonitor\Use and Bandwidth\Use and returns null.
const TaskField* FindTaskField(const std::string& name) {
    std::string wanted = name;
    std::replace(wanted.begin(), wanted.end(), '/', '\\');
    const bool qualified = wanted.find('\\') != std::string::npos;
    const TaskField* found = nullptr;
    for (const TaskField& field : TaskFields()) {
        if (!SameNoCase(qualified ? field.QualifiedName() : field.Name, wanted)) continue;
        // The search stops at the second match, since a second match alone makes the name
        // ambiguous.
        if (found) return nullptr;  // a bare name that several subkeys hold
        found = &field;
    }
    return found;
}

// std::get throws if Get yields another alternative than Kind implies; the builders above keep the
// two in step.
std::string TaskFieldText(const TTask& task, const TaskField& field) {
    const TaskFieldValue value = field.Get(task);
    switch (field.Kind) {
        case TaskValueKind::String:
            return std::get<std::string>(value);
        case TaskValueKind::Bool:
            return std::get<bool>(value) ? "1" : "0";
        case TaskValueKind::DateTime:
            return FormatIso8601(std::get<TDateTime>(value));
        case TaskValueKind::Enumeration:
            // The enumeration's own NameOf turns the stored ordinal into its literal name.
            return field.Enumeration->NameOf(std::get<std::int32_t>(value));
        case TaskValueKind::Integer:
        case TaskValueKind::Byte:
        case TaskValueKind::Shortcut:
            return std::to_string(std::get<std::int32_t>(value));
    }
    // Reached only for a Kind outside the listed values.
    return {};
}

namespace {

// Set is called only after the text has parsed and passed its range check, so a failed parse
// leaves the task untouched and fills `error`.
bool SetFromText(TTask& task, const TaskField& field, const std::string& text, std::string& error) {
    const std::string name = Quoted(field.QualifiedName());
    switch (field.Kind) {
        case TaskValueKind::String:
            // Strings are stored exactly as given, untrimmed and unchecked.
            field.Set(task, text);
            return true;
        case TaskValueKind::Bool: {
            bool value = false;
            if (ParseBoolText(text, value)) {
                field.Set(task, value);
                return true;
            }
            error = name + " takes " + kBoolSpellings + ", not " + Quoted(text) + ".";
            return false;
        }
        case TaskValueKind::Integer:
        case TaskValueKind::Byte:
        case TaskValueKind::Shortcut: {
            std::int64_t min = field.Min, max = field.Max;
            // Equal bounds mean "unbounded", so Int rows built with the default 0, 0 accept any
            // int32.
            if (min == max) {
                min = INT32_MIN;
                max = INT32_MAX;
            }
            std::int64_t value = 0;
            if (!ParseInteger(text, value) || value < min || value > max) {
                error = name + " takes a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not " + Quoted(text) + ".";
                return false;
            }
            // The range check above has already kept the value within int32, so this cast cannot
            // overflow.
            field.Set(task, static_cast<std::int32_t>(value));
            return true;
        }
        case TaskValueKind::DateTime: {
            TDateTime value = 0;
            if (!ParseDateTime(text, value)) {
                error =
                    name + " takes a date-time as YYYY-MM-DDTHH:MM:SS, not " + Quoted(text) + ".";
                return false;
            }
            field.Set(task, value);
            return true;
        }
        case TaskValueKind::Enumeration: {
            const TaskEnumeration& names = *field.Enumeration;
            // An exact match on the trimmed text comes first; the loop then tries a
            // case-insensitive match and stops as soon as it finds one.
            int index = names.IndexOf(Trim(text));
            for (std::size_t i = 0; index < 0 && i < names.Names.size(); ++i)
                if (SameNoCase(names.Names[i], Trim(text))) index = static_cast<int>(i);
            if (index < 0) {
                std::string choices;
                for (const std::string& choice : names.Names)
                    choices += (choices.empty() ? "" : ", ") + choice;
                error = name + " takes one of " + choices + ", not " + Quoted(text) + ".";
                return false;
            }
            field.Set(task, static_cast<std::int32_t>(index));
            return true;
        }
    }
    // Reached only for a Kind outside the listed values.
    return false;
}

}  // namespace

// Returns false as soon as SetFromText fails, so the expansion cache is cleared only after a
// successful change.
bool SetTaskFieldFromText(TTask& task, const TaskField& field, const std::string& text,
                          std::string& error) {
    if (!SetFromText(task, field, text, error)) return false;
    // Paths may have changed: the next use expands them afresh.
    task.ClearExpansionCache();
    return true;
}

namespace {

// A difference in length names only the list key; a differing element adds its 1-based position to
// that key.
template <class List>
bool SameList(const List& a, const List& b, const std::string& key, std::string* difference) {
    if (a.size() != b.size()) {
        if (difference) *difference = key;
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (difference) *difference = key + "\\" + std::to_string(i + 1);
        return false;
    }
    return true;
}

}  // namespace

// Compares every row's values with variant equality, secrets and date-times included, in table
// order, and stops at the first difference. The three lists are compared only when all rows agree,
// in the order sources, filters, schedule, and the && stops at the first list that differs.
bool SameTaskDefinition(const TTask& a, const TTask& b, std::string* difference) {
    for (const TaskField& field : TaskFields()) {
        if (field.Get(a) == field.Get(b)) continue;
        if (difference) *difference = field.QualifiedName();
        return false;
    }
    return SameList(a.SourceFolders, b.SourceFolders, "Source\\SourceFolders", difference) &&
           SameList(a.Filters, b.Filters, "Filters", difference) &&
           SameList(a.Schedule, b.Schedule, "AutoRun\\Schedule", difference);
}

}  // namespace qb
