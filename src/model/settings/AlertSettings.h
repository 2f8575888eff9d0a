#pragma once
// The alert settings: what to do (dialog, balloon, sound, e-mail) on each event of a
// run, for each kind of run. A task holds one set (the "\EventAlerts" values of its
// key) and the application holds the defaults ("Events" + the same names in
// "\Tasks Defaults"). The 105 setting names are not written out anywhere: they are
// made from run kind x event x item, in declaration order, by AlertSettingTable().

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qb {

class TRegistry;
class TSafeRegistry;

// How a run was started; selects which alert settings apply.
enum class TRunKind { Scheduled, Manual, Silent };
enum class TAlertEvent { Start, File, DiskSpan, Error, Warning, Finish };
enum class TAlertItem { Dialog, Balloon, Sound, SoundFile, EmailUse, Email, EmailSendLog };

constexpr std::size_t kRunKindCount = 3;
constexpr std::size_t kAlertEventCount = 6;
constexpr std::size_t kAlertSettingCount = 105;

// The settings of one event for one run kind. The File event has no EmailUse and
// Email; only Finish has EmailSendLog. Those fields exist for every event but are
// never stored, and stay false / empty.
struct TEventAlert {
    bool Dialog = false;
    bool Balloon = false;
    bool Sound = false;
    std::string SoundFile;
    bool EmailUse = false;
    std::string Email;
    bool EmailSendLog = false;

    bool operator==(const TEventAlert&) const = default;
};

struct TAlertSettings {
    // Every field of TEventAlert has its own initialiser. (No "{}" here: clang 14 crashes
    // on that initialiser beside the defaulted comparison.)
    std::array<std::array<TEventAlert, kAlertEventCount>, kRunKindCount> Values;

    TEventAlert& Of(TRunKind kind, TAlertEvent event) {
        return Values[static_cast<std::size_t>(kind)][static_cast<std::size_t>(event)];
    }
    const TEventAlert& Of(TRunKind kind, TAlertEvent event) const {
        return Values[static_cast<std::size_t>(kind)][static_cast<std::size_t>(event)];
    }
    bool operator==(const TAlertSettings&) const = default;
};

// One stored alert setting: its value name ("ScheduledStartDialog") and where it lives.
struct TAlertSettingInfo {
    std::string Name;
    TRunKind Kind;
    TAlertEvent Event;
    TAlertItem Item;
    bool IsText() const { return Item == TAlertItem::SoundFile || Item == TAlertItem::Email; }
};

// The 105 settings in declaration order: Scheduled, Manual, Silent; within a kind
// Start, File, DiskSpan, Error, Warning, Finish; within an event Dialog, Balloon,
// Sound, SoundFile, EmailUse, Email, EmailSendLog (where the event has the item).
const std::vector<TAlertSettingInfo>& AlertSettingTable();
// The setting of that name (compared without regard to ASCII case, as stored names
// are); null when there is none.
const TAlertSettingInfo* FindAlertSetting(const std::string& name);
std::string RunKindName(TRunKind kind);         // "Scheduled", "Manual", "Silent"
std::string AlertEventName(TAlertEvent event);  // "Start", "File", ...
std::string AlertItemName(TAlertItem item);     // "Dialog", "Balloon", ...

// The field a setting names: a Boolean for the flag items, null for the text items
// (and the other way round for AlertText).
bool* AlertFlag(TAlertSettings& settings, const TAlertSettingInfo& info);
std::string* AlertText(TAlertSettings& settings, const TAlertSettingInfo& info);
bool AlertFlag(const TAlertSettings& settings, const TAlertSettingInfo& info);
std::string AlertText(const TAlertSettings& settings, const TAlertSettingInfo& info);

// A newly created task's own settings.
TAlertSettings NewTaskAlertDefaults();
// What a stored task reads for a missing or mistyped value: all false / empty except
// the three DiskSpanDialog settings.
TAlertSettings StoredTaskAlertDefaults();
// The application-wide defaults (the "Events..." values): balloons, sounds of the
// "Male Voice" theme and the log attached to the finish mail.
TAlertSettings EventsAlertDefaults();

// Reads every setting from the registry's current key as `prefix` + name; a missing
// or mistyped value takes its value from `defaults`.
void LoadAlertSettings(TSafeRegistry& registry, const std::string& prefix, TAlertSettings& settings,
                       const TAlertSettings& defaults);
// Writes every setting into the current key in declaration order. Stops at the first
// write that fails and returns false with the value name in `failedName`.
bool SaveAlertSettings(TRegistry& registry, const std::string& prefix,
                       const TAlertSettings& settings, std::string* failedName = nullptr);
// The same, going on past failed writes (a task's save ignores write errors).
void SaveAlertSettingsSafe(TSafeRegistry& registry, const std::string& prefix,
                           const TAlertSettings& settings);

}  // namespace qb
