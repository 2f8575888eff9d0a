/*
 * Builds, once, the table of every stored option that OptionFields returns. Each row comes from
 * Member, which records the key, value name and kind, plus a Ref accessor made of two pointers to
 * members, so one row reaches the same option in any TOptions it is handed. Row's chained setters
 * then narrow the range, mark a password, keep a current value or restrict the accepted texts.
 * BuildTable appends rows group by group, and that append order is the order in which the table is
 * walked. The interface language and the alert events are added by hand because they do not fit
 * the group-and-member shape.
 */
#include "model/settings/SettingsOptionTable.h"

#include <limits>
#include <utility>

namespace qb {

namespace {

// Maps T to its TOptionType by building a TOptionRef from a null T* and taking the alternative's
// index, which relies on the variant's alternatives being listed in the enum's order. For example,
// std::uint16_t picks index 4, which is Word. A T that is none of the variant's pointee types does
// not compile.
template <class T>
TOptionType TypeOf() {
    return static_cast<TOptionType>(TOptionRef(static_cast<T*>(nullptr)).index());
}

// Gives integer kinds the whole range of their C++ type, so the range check in Assign only stops
// values the member cannot hold: 0 to 255 for std::uint8_t, -2147483648 to 2147483647 for
// std::int32_t. bool is excluded, and strings and colours keep Min and Max at 0, which Assign does
// not consult for them.
template <class T>
void SetFullRange(TOptionField& field) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        field.Min = std::numeric_limits<T>::min();
        field.Max = std::numeric_limits<T>::max();
    }
}

// Builds a row fluently: Row(...).Range(0, 3).Secret()
struct Row {
    // The row under construction; add copies it into the table, so nothing of a Row is kept
    // afterwards.
    TOptionField field;

    // Overrides the full range that Member set, so it has to be chained after Member. Both ends
    // are accepted.
    Row& Range(std::int64_t min, std::int64_t max) {
        field.Min = min;
        field.Max = max;
        return *this;
    }
    Row& Secret() {
        field.Secret = true;
        return *this;
    }
    Row& KeepWhenMissing() {
        field.KeepWhenMissing = true;
        return *this;
    }
    // Restricts a String option to these texts; Assign matches them ignoring case and stores the
    // spelling given here, so "mbits" is saved as "MBits".
    Row& Choices(std::vector<std::string> choices) {
        field.Choices = std::move(choices);
        return *this;
    }
};

// A member of one of the option groups.
template <class Group, class T>
Row Member(const char* key, const char* name, Group TOptions::*group, T Group::*member) {
    Row row;
    row.field.Key = key;
    row.field.Name = name;
    row.field.Type = TypeOf<T>();
    // The accessor captures only the two pointers to members, not an object, so the same row reads
    // or writes the option in whichever TOptions it is called with, such as ListOptions' copy or
    // the object SetOptionFromText edits.
    row.field.Ref = [group, member](TOptions& o) -> TOptionRef { return &((o.*group).*member); };
    // Runs before any chained Range, so a narrower range set afterwards wins.
    SetFullRange<T>(row.field);
    return row;
}

// Rows are appended in the order written here, so moving an add call moves that option within
// every walk over the table.
std::vector<TOptionField> BuildTable() {
    std::vector<TOptionField> t;
    auto add = [&t](const Row& row) { t.push_back(row.field); };

    // Binds the group's key and its member of TOptions, so each line names only the value and its
    // field; the auto parameter lets one lambda take pointers to members of any type.
    auto main = [](const char* name, auto member) {
        return Member(kMainKey, name, &TOptions::Main, member);
    };
    add(main("ViewStyle", &TMainOptions::ViewStyle).Range(0, 3));
    add(main("SortColumn", &TMainOptions::SortColumn));
    add(main("SortOrderAZ", &TMainOptions::SortOrderAZ));
    add(main("CurrentGroup", &TMainOptions::CurrentGroup));
    add(main("CurrentProject", &TMainOptions::CurrentProject));
    add(main("Suspend", &TMainOptions::Suspend));
    add(main("DisableScheduler", &TMainOptions::DisableScheduler));
    add(main("LastTip", &TMainOptions::LastTip));
    add(main("FirstStart", &TMainOptions::FirstStart));
    add(main("ViewSizeName", &TMainOptions::ViewSizeName));
    add(main("ViewSizeType", &TMainOptions::ViewSizeType));
    add(main("ViewSizeLastRun", &TMainOptions::ViewSizeLastRun));
    add(main("ViewSizeNextRun", &TMainOptions::ViewSizeNextRun));
    add(main("ViewSizeSource", &TMainOptions::ViewSizeSource));
    add(main("ViewSizeDestination", &TMainOptions::ViewSizeDestination));

    auto startup = [](const char* name, auto member) {
        return Member(kStartupKey, name, &TOptions::Startup, member);
    };
    add(startup("StartupRunMinimized", &TStartupOptions::StartupRunMinimized));
    add(startup("StartupHideTrayIcon", &TStartupOptions::StartupHideTrayIcon));
    add(startup("StartupShutDownAtClose", &TStartupOptions::StartupShutDownAtClose));
    add(startup("StartupConfirmShutdown", &TStartupOptions::StartupConfirmShutdown));
    add(startup("StartupHotKeyUse", &TStartupOptions::StartupHotKeyUse));
    // Read into the current value: a missing hot key leaves the one in use.
    add(startup("StartupHotKey", &TStartupOptions::StartupHotKey).KeepWhenMissing());
    add(startup("StartupShowSplash", &TStartupOptions::StartupShowSplash));

    auto performance = [](const char* name, auto member) {
        return Member(kGlobalPerformanceKey, name, &TOptions::Performance, member);
    };
    add(performance("DisallowSimultaneousBackup",
                    &TGlobalPerformanceOptions::DisallowSimultaneousBackup));
    add(performance("SchedulePauseUse", &TGlobalPerformanceOptions::SchedulePauseUse));
    // These narrower ranges are what SetOptionFromText enforces and what its error message quotes,
    // for example "a whole number from 0 to 32767".
    add(performance("SchedulePauseMin", &TGlobalPerformanceOptions::SchedulePauseMin)
            .Range(0, 32767));
    add(performance("TempDirDefault", &TGlobalPerformanceOptions::TempDirDefault));
    add(performance("TempDirCustom", &TGlobalPerformanceOptions::TempDirCustom));
    add(performance("TrustedCertificatesFile",
                    &TGlobalPerformanceOptions::TrustedCertificatesFile));
    add(performance("HistoryRunsPerTask", &TGlobalPerformanceOptions::HistoryRunsPerTask)
            .Range(0, 1000000));
    add(performance("LogMemoryRecordsPerTask", &TGlobalPerformanceOptions::LogMemoryRecordsPerTask)
            .Range(0, INT32_MAX));
    add(performance("LogFileRotateMB", &TGlobalPerformanceOptions::LogFileRotateMB)
            .Range(0, 1048576));

    auto log = [](const char* name, auto member) {
        return Member(kLogDisplayKey, name, &TOptions::LogDisplay, member);
    };
    add(log("LogSummaryColorBg", &TLogDisplayOptions::LogSummaryColorBg));
    add(log("LogSummaryColorFg", &TLogDisplayOptions::LogSummaryColorFg));
    add(log("LogFilesColorBg", &TLogDisplayOptions::LogFilesColorBg));
    add(log("LogFilesColorFg", &TLogDisplayOptions::LogFilesColorFg));
    add(log("LogSkippingColorBg", &TLogDisplayOptions::LogSkippingColorBg));
    add(log("LogSkippingColorFg", &TLogDisplayOptions::LogSkippingColorFg));
    add(log("LogWarningsColorBg", &TLogDisplayOptions::LogWarningsColorBg));
    add(log("LogWarningsColorFg", &TLogDisplayOptions::LogWarningsColorFg));
    add(log("LogErrorsColorBg", &TLogDisplayOptions::LogErrorsColorBg));
    add(log("LogErrorsColorFg", &TLogDisplayOptions::LogErrorsColorFg));
    add(log("LogFtpSendColorBg", &TLogDisplayOptions::LogFtpSendColorBg));
    add(log("LogFtpSendColorFg", &TLogDisplayOptions::LogFtpSendColorFg));
    add(log("LogFtpRecvColorBg", &TLogDisplayOptions::LogFtpRecvColorBg));
    add(log("LogFtpRecvColorFg", &TLogDisplayOptions::LogFtpRecvColorFg));
    add(log("LogConsoleColorBg", &TLogDisplayOptions::LogConsoleColorBg));
    add(log("LogConsoleColorFg", &TLogDisplayOptions::LogConsoleColorFg));
    add(log("LogFontSize", &TLogDisplayOptions::LogFontSize).Range(1, 1000));
    add(log("LogFontName", &TLogDisplayOptions::LogFontName));
    // Like StartupHotKey, LogGrid keeps its current value when the store has none.
    add(log("LogGrid", &TLogDisplayOptions::LogGrid).KeepWhenMissing());
    add(log("LogViewSizeNum", &TLogDisplayOptions::LogViewSizeNum));
    add(log("LogViewSizeDate", &TLogDisplayOptions::LogViewSizeDate));
    add(log("LogViewSizeTime", &TLogDisplayOptions::LogViewSizeTime));
    add(log("LogViewSizeEvent", &TLogDisplayOptions::LogViewSizeEvent));

    {
        // Language is a direct member of TOptions, not part of a group, so Member, which needs
        // both a group and a member, cannot describe it. The row is filled in by hand, and its Min
        // and Max stay 0.
        Row language;
        language.field.Key = kInterfaceLanguageKey;
        language.field.Name = "Language";
        language.field.Type = TOptionType::String;
        language.field.Ref = [](TOptions& o) -> TOptionRef { return &o.Language; };
        add(language);
    }

    auto defaults = [](const char* name, auto member) {
        return Member(kTasksDefaultsKey, name, &TOptions::TaskDefaults, member);
    };
    add(defaults("RunBefore", &TTaskDefaults::RunBefore));
    add(defaults("RunBeforeProgramName", &TTaskDefaults::RunBeforeProgramName));
    add(defaults("RunBeforeWaitProgram", &TTaskDefaults::RunBeforeWaitProgram));
    add(defaults("RunAfter", &TTaskDefaults::RunAfter));
    add(defaults("RunAfterProgramName", &TTaskDefaults::RunAfterProgramName));
    add(defaults("RunAfterWaitProgram", &TTaskDefaults::RunAfterWaitProgram));
    add(defaults("DialEntry", &TTaskDefaults::DialEntry));
    add(defaults("DialDisconnectAfter", &TTaskDefaults::DialDisconnectAfter));
    add(defaults("HardwareSkipList", &TTaskDefaults::HardwareSkipList));
    add(defaults("BandwidthUse", &TTaskDefaults::BandwidthUse));
    add(defaults("BandwidthValue", &TTaskDefaults::BandwidthValue));
    add(defaults("BandwidthMeasure", &TTaskDefaults::BandwidthMeasure).Choices({"KBits", "MBits"}));
    // Secret changes only listing and lookup: ListOptions masks the value unless secrets are
    // revealed, and IsSecretOption reports it.
    add(defaults("Password", &TTaskDefaults::Password).Secret());
    add(defaults("PasswordReminder", &TTaskDefaults::PasswordReminder));
    add(defaults("LogEnabled", &TTaskDefaults::LogEnabled));
    add(defaults("LogFileName", &TTaskDefaults::LogFileName));
    add(defaults("LogMaxSize", &TTaskDefaults::LogMaxSize).Range(0, INT32_MAX));
    add(defaults("LogIncludeSummary", &TTaskDefaults::LogIncludeSummary));
    add(defaults("LogIncludeFiles", &TTaskDefaults::LogIncludeFiles));
    add(defaults("LogIncludeSkipping", &TTaskDefaults::LogIncludeSkipping));
    add(defaults("LogIncludeWarnings", &TTaskDefaults::LogIncludeWarnings));
    add(defaults("LogIncludeErrors", &TTaskDefaults::LogIncludeErrors));
    add(defaults("LogIncludeFtp", &TTaskDefaults::LogIncludeFtp));
    add(defaults("LogIncludeConsole", &TTaskDefaults::LogIncludeConsole));
    // Adds one row per entry of AlertSettingTable, named "Events" followed by the entry's name.
    // The entry's IsText decides between String and Bool, and the accessor asks the same question
    // again when called, so the pointer it yields matches that kind.
    for (const TAlertSettingInfo& info : AlertSettingTable()) {
        Row row;
        row.field.Key = kTasksDefaultsKey;
        row.field.Name = "Events" + info.Name;
        row.field.Type = info.IsText() ? TOptionType::String : TOptionType::Bool;
        const TAlertSettingInfo* setting = &info;  // the table lives as long as the program
        row.field.Ref = [setting](TOptions& o) -> TOptionRef {
            if (setting->IsText()) return AlertText(o.TaskDefaults.Events, *setting);
            return AlertFlag(o.TaskDefaults.Events, *setting);
        };
        add(row);
    }
    add(defaults("CpuPerformance", &TTaskDefaults::CpuPerformance).Range(0, 6));
    add(defaults("PowerDontStartOnBatteries", &TTaskDefaults::PowerDontStartOnBatteries));
    add(defaults("PowerWakeToRun", &TTaskDefaults::PowerWakeToRun));
    add(defaults("PowerBatteryMode", &TTaskDefaults::PowerBatteryMode).Choices({"C", "S", "A"}));
    add(defaults("EmailSmtpServer", &TTaskDefaults::EmailSmtpServer));
    add(defaults("EmailSmtpServerPort", &TTaskDefaults::EmailSmtpServerPort).Range(1, 65535));
    add(defaults("EmailSmtpServerAuthUse", &TTaskDefaults::EmailSmtpServerAuthUse));
    add(defaults("EmailSmtpServerAuthUser", &TTaskDefaults::EmailSmtpServerAuthUser));
    add(defaults("EmailSmtpServerAuthPassword", &TTaskDefaults::EmailSmtpServerAuthPassword)
            .Secret());
    add(defaults("EmailSmtpServerEncryption", &TTaskDefaults::EmailSmtpServerEncryption)
            .Choices({"RequiredForPassword", "Required", "WhenOffered", "Never"}));
    add(defaults("EmailTo", &TTaskDefaults::EmailTo));
    add(defaults("EmailFrom", &TTaskDefaults::EmailFrom));
    add(defaults("EmailSubject", &TTaskDefaults::EmailSubject));
    // Later than the values above: it comes after them in the store.
    add(defaults("StaleAfterDays", &TTaskDefaults::StaleAfterDays).Range(0, 3650));
    return t;
}

}  // namespace

// Builds the table on the first call and returns the same object afterwards. A function-local
// static is initialised once even with concurrent first callers, so the reference, and pointers
// into it such as those FindOptionField returns, stay valid for the rest of the program.
const std::vector<TOptionField>& OptionFields() {
    static const std::vector<TOptionField> table = BuildTable();
    return table;
}

}  // namespace qb
