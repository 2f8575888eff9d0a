/*
 * Builds the table of stored alert settings from run kind, event and item, and maps each entry to
 * its field in a TAlertSettings so that loading, saving and the default sets all work by name
 * through one loop. BuildTable crosses the three arrays below in order and drops the pairs
 * EventHasItem rejects. AlertSettingTable builds that table once and keeps it for the program's
 * lifetime, so the pointers FindAlertSetting returns stay valid. AlertFlag and AlertText pick the
 * Boolean or text field an entry names, and the default sets switch flags on by their stored
 * names.
 */
#include "model/settings/AlertSettings.h"

#include <strings.h>

#include <initializer_list>

#include "model/settings/SafeRegistry.h"

namespace qb {

namespace {

// These arrays fix the table's order, and with it the order of reads and writes, which the header
// documents as declaration order; Of() indexes by the enum values themselves, not by position
// here.
constexpr TRunKind kKinds[] = {TRunKind::Scheduled, TRunKind::Manual, TRunKind::Silent};
constexpr TAlertEvent kEvents[] = {TAlertEvent::Start, TAlertEvent::File,    TAlertEvent::DiskSpan,
                                   TAlertEvent::Error, TAlertEvent::Warning, TAlertEvent::Finish};
constexpr TAlertItem kItems[] = {TAlertItem::Dialog,      TAlertItem::Balloon,  TAlertItem::Sound,
                                 TAlertItem::SoundFile,   TAlertItem::EmailUse, TAlertItem::Email,
                                 TAlertItem::EmailSendLog};

// The File event mails nothing; only the finish mail can carry the log.
bool EventHasItem(TAlertEvent event, TAlertItem item) {
    // Per kind this keeps 6 entries each for Start, DiskSpan, Error and Warning, 4 for File and 7
    // for Finish, which is 35; three kinds give the 105 of kAlertSettingCount.
    switch (item) {
        case TAlertItem::EmailUse:
        case TAlertItem::Email:
            return event != TAlertEvent::File;
        case TAlertItem::EmailSendLog:
            return event == TAlertEvent::Finish;
        default:
            return true;
    }
}

std::vector<TAlertSettingInfo> BuildTable() {
    std::vector<TAlertSettingInfo> table;
    // Only a capacity hint: the table's size comes from EventHasItem. Names are the three parts
    // joined without a separator, e.g. Scheduled + Start + Dialog gives "ScheduledStartDialog".
    table.reserve(kAlertSettingCount);
    for (TRunKind kind : kKinds)
        for (TAlertEvent event : kEvents)
            for (TAlertItem item : kItems)
                if (EventHasItem(event, item))
                    table.push_back(
                        {RunKindName(kind) + AlertEventName(event) + AlertItemName(item), kind,
                         event, item});
    return table;
}

// Sets the named Boolean settings; the names are those of the tables the defaults
// are given in, so they read as the data they are.
void SetFlags(TAlertSettings& settings, std::initializer_list<const char*> names) {
    // A name that matches no setting, or that names a text item, is skipped without notice, so a
    // misspelt name in the lists below silently leaves its flag false.
    for (const char* name : names)
        if (const TAlertSettingInfo* info = FindAlertSetting(name))
            if (bool* flag = AlertFlag(settings, *info)) *flag = true;
}

// The "Male Voice" theme, relative to the resources folder.
void SetMaleVoiceSounds(TAlertSettings& settings, TRunKind kind) {
    // These equal what SoundThemeFileSetting builds for the "Male Voice" theme; the File event
    // gets no sound file.
    settings.Of(kind, TAlertEvent::Start).SoundFile = "Media/Male Voice/MaleTaskStarted.wav";
    settings.Of(kind, TAlertEvent::DiskSpan).SoundFile = "Media/Male Voice/MaleNewDisk.wav";
    settings.Of(kind, TAlertEvent::Error).SoundFile = "Media/Male Voice/MaleError.wav";
    settings.Of(kind, TAlertEvent::Warning).SoundFile = "Media/Male Voice/MaleWarning.wav";
    settings.Of(kind, TAlertEvent::Finish).SoundFile = "Media/Male Voice/MaleTaskFinished.wav";
}

}  // namespace

std::string RunKindName(TRunKind kind) {
    switch (kind) {
        case TRunKind::Scheduled:
            return "Scheduled";
        case TRunKind::Manual:
            return "Manual";
        case TRunKind::Silent:
            return "Silent";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // gives an empty name.
    return {};
}

std::string AlertEventName(TAlertEvent event) {
    switch (event) {
        case TAlertEvent::Start:
            return "Start";
        case TAlertEvent::File:
            return "File";
        case TAlertEvent::DiskSpan:
            return "DiskSpan";
        case TAlertEvent::Error:
            return "Error";
        case TAlertEvent::Warning:
            return "Warning";
        case TAlertEvent::Finish:
            return "Finish";
    }
    return {};
}

std::string AlertItemName(TAlertItem item) {
    switch (item) {
        case TAlertItem::Dialog:
            return "Dialog";
        case TAlertItem::Balloon:
            return "Balloon";
        case TAlertItem::Sound:
            return "Sound";
        case TAlertItem::SoundFile:
            return "SoundFile";
        case TAlertItem::EmailUse:
            return "EmailUse";
        case TAlertItem::Email:
            return "Email";
        case TAlertItem::EmailSendLog:
            return "EmailSendLog";
    }
    return {};
}

const std::vector<TAlertSettingInfo>& AlertSettingTable() {
    // Built on the first call; a function-local static is initialised exactly once, even when
    // first calls race.
    static const std::vector<TAlertSettingInfo> table = BuildTable();
    return table;
}

const TAlertSettingInfo* FindAlertSetting(const std::string& name) {
    // A linear scan with strcasecmp, so "scheduledstartdialog" finds "ScheduledStartDialog"; the
    // result points into the static table.
    for (const TAlertSettingInfo& info : AlertSettingTable())
        if (::strcasecmp(info.Name.c_str(), name.c_str()) == 0) return &info;
    return nullptr;
}

bool* AlertFlag(TAlertSettings& settings, const TAlertSettingInfo& info) {
    // The kind and event come from a table entry, so the indices Of() uses are always in range.
    TEventAlert& alert = settings.Of(info.Kind, info.Event);
    switch (info.Item) {
        case TAlertItem::Dialog:
            return &alert.Dialog;
        case TAlertItem::Balloon:
            return &alert.Balloon;
        case TAlertItem::Sound:
            return &alert.Sound;
        case TAlertItem::EmailUse:
            return &alert.EmailUse;
        case TAlertItem::EmailSendLog:
            return &alert.EmailSendLog;
        default:
            return nullptr;
    }
}

std::string* AlertText(TAlertSettings& settings, const TAlertSettingInfo& info) {
    TEventAlert& alert = settings.Of(info.Kind, info.Event);
    switch (info.Item) {
        case TAlertItem::SoundFile:
            return &alert.SoundFile;
        case TAlertItem::Email:
            return &alert.Email;
        default:
            return nullptr;
    }
}

bool AlertFlag(const TAlertSettings& settings, const TAlertSettingInfo& info) {
    // The const_cast only lets this overload share the switch; the field is read, never written. A
    // text item gives false.
    const bool* flag = AlertFlag(const_cast<TAlertSettings&>(settings), info);
    return flag && *flag;
}

std::string AlertText(const TAlertSettings& settings, const TAlertSettingInfo& info) {
    // A flag item gives an empty string.
    const std::string* text = AlertText(const_cast<TAlertSettings&>(settings), info);
    return text ? *text : std::string();
}

// Every field not named here keeps TEventAlert's initialiser: false or empty, so no sound file or
// address is set.
TAlertSettings NewTaskAlertDefaults() {
    TAlertSettings s;
    SetFlags(s, {"ScheduledStartBalloon", "ScheduledDiskSpanDialog", "ScheduledDiskSpanBalloon",
                 "ScheduledErrorBalloon", "ScheduledWarningBalloon", "ScheduledFinishBalloon",
                 "ScheduledFinishEmailSendLog"});
    SetFlags(s, {"ManualDiskSpanDialog", "ManualDiskSpanBalloon", "ManualErrorBalloon",
                 "ManualWarningBalloon", "ManualFinishBalloon", "ManualFinishEmailSendLog"});
    SetFlags(s, {"SilentFileBalloon", "SilentDiskSpanBalloon", "SilentFinishEmailSendLog"});
    return s;
}

TAlertSettings StoredTaskAlertDefaults() {
    TAlertSettings s;
    SetFlags(s, {"ScheduledDiskSpanDialog", "ManualDiskSpanDialog", "SilentDiskSpanDialog"});
    return s;
}

TAlertSettings EventsAlertDefaults() {
    TAlertSettings s;
    SetFlags(s, {"ScheduledStartBalloon", "ScheduledStartSound", "ScheduledDiskSpanDialog",
                 "ScheduledDiskSpanBalloon", "ScheduledDiskSpanSound", "ScheduledErrorBalloon",
                 "ScheduledErrorSound", "ScheduledWarningBalloon", "ScheduledWarningSound",
                 "ScheduledFinishBalloon", "ScheduledFinishSound", "ScheduledFinishEmailSendLog"});
    SetFlags(s, {"ManualStartSound", "ManualDiskSpanDialog", "ManualDiskSpanBalloon",
                 "ManualDiskSpanSound", "ManualErrorBalloon", "ManualErrorSound",
                 "ManualWarningBalloon", "ManualWarningSound", "ManualFinishBalloon",
                 "ManualFinishSound", "ManualFinishEmailSendLog"});
    SetFlags(s, {"SilentDiskSpanDialog", "SilentDiskSpanBalloon", "SilentFinishEmailSendLog"});
    // Silent runs get no theme sounds, and the Sound flags switched on above cover only Scheduled
    // and Manual.
    SetMaleVoiceSounds(s, TRunKind::Scheduled);
    SetMaleVoiceSounds(s, TRunKind::Manual);
    return s;
}

void LoadAlertSettings(TSafeRegistry& registry, const std::string& prefix, TAlertSettings& settings,
                       const TAlertSettings& defaults) {
    // IsText() is true exactly for SoundFile and Email, the two items AlertText maps, and every
    // other item in the table is one AlertFlag maps, so neither pointer dereferenced below is ever
    // null.
    for (const TAlertSettingInfo& info : AlertSettingTable()) {
        // The prefix is joined directly, e.g. "Events" + "ScheduledStartDialog".
        const std::string name = prefix + info.Name;
        if (info.IsText())
            *AlertText(settings, info) = registry.ReadStringDef(name, AlertText(defaults, info));
        else
            *AlertFlag(settings, info) = registry.ReadBoolDef(name, AlertFlag(defaults, info));
    }
}

bool SaveAlertSettings(TRegistry& registry, const std::string& prefix,
                       const TAlertSettings& settings, std::string* failedName) {
    // One transaction (joining the caller's, if any), committed after a failure too.
    SettingsBatch batch(registry.Store());
    // Writes follow table order, so after a failure every setting before `name` has been written
    // and none after it.
    for (const TAlertSettingInfo& info : AlertSettingTable()) {
        const std::string name = prefix + info.Name;
        bool ok = info.IsText() ? registry.WriteString(name, AlertText(settings, info))
                                : registry.WriteBool(name, AlertFlag(settings, info));
        if (!ok) {
            if (failedName) *failedName = name;
            // Committing here keeps the writes that succeeded before the failure; the false return
            // still reports it.
            batch.Commit();
            return false;
        }
    }
    // Success also depends on the commit itself.
    return batch.Commit();
}

void SaveAlertSettingsSafe(TSafeRegistry& registry, const std::string& prefix,
                           const TAlertSettings& settings) {
    SettingsBatch batch(registry.Store());
    for (const TAlertSettingInfo& info : AlertSettingTable()) {
        const std::string name = prefix + info.Name;
        if (info.IsText())
            registry.WriteStringSafe(name, AlertText(settings, info));
        else
            registry.WriteBoolSafe(name, AlertFlag(settings, info));
    }
    // The commit's result is dropped; this variant reports nothing.
    batch.Commit();
}

}  // namespace qb
