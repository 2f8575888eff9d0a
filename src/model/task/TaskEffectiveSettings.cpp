// The settings a task uses: for each group whose UseDefault flag is set, the
// application-wide task defaults; otherwise the task's own values (which stay as they
// are either way, so clearing the flag brings them back).
#include <atomic>

#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Process-wide flag read by CurrentRunKind; it is atomic, so one thread may set it while another
// reads it without a data race.
std::atomic<bool> gSilentMode{false};

const TTaskDefaults& Defaults(const std::shared_ptr<const TOptions>& options) {
    return options->TaskDefaults;
}

}  // namespace

// Affects every task at once: later CurrentRunKind calls report Silent whatever ManualRun holds.
void SetSilentMode(bool silent) {
    gSilentMode = silent;
}
bool SilentMode() {
    return gSilentMode;
}

// Each getter below follows one pattern: the group's UseDefault flag selects the application-wide
// value from Options() at call time, so a change to the defaults shows on the next call, and all
// getters of one group switch together.
bool TTask::Before() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunBefore : RunPrograms.Before;
}
std::string TTask::BeforeProgramName() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunBeforeProgramName
                                  : RunPrograms.BeforeProgramName;
}
bool TTask::BeforeWaitProgram() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunBeforeWaitProgram
                                  : RunPrograms.BeforeWaitProgram;
}
bool TTask::After() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunAfter : RunPrograms.After;
}
std::string TTask::AfterProgramName() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunAfterProgramName
                                  : RunPrograms.AfterProgramName;
}
bool TTask::AfterWaitProgram() const {
    return RunPrograms.UseDefault ? Defaults(Options()).RunAfterWaitProgram
                                  : RunPrograms.AfterWaitProgram;
}

std::string TTask::DialEntry() const {
    return Dial.UseDefault ? Defaults(Options()).DialEntry : Dial.DialEntry;
}

std::string TTask::SkipList() const {
    return HardwareProfile.UseDefault ? Defaults(Options()).HardwareSkipList
                                      : HardwareProfile.SkipList;
}

// Use, Value and the measure kind all depend on the same Bandwidth.UseDefault flag, so a task
// never mixes its own limit with the default unit.
bool TTask::BandwidthUse() const {
    return Bandwidth.UseDefault ? Defaults(Options()).BandwidthUse : Bandwidth.Use;
}
std::int32_t TTask::BandwidthValue() const {
    return Bandwidth.UseDefault ? Defaults(Options()).BandwidthValue : Bandwidth.Value;
}
// The defaults keep the unit as text: exactly KBits gives bmkKBits, and any other text, an empty
// one included, gives bmkMBits.
TBandwidthMeasureKind TTask::BandwidthMeasureKind() const {
    if (!Bandwidth.UseDefault) return Bandwidth.MeasureKind;
    return Defaults(Options()).BandwidthMeasure == "KBits" ? bmkKBits : bmkMBits;
}

// With the default protection the task's own Password stays stored but is not returned here;
// TaskEditEntries::Of reads Protection.Password directly instead.
std::string TTask::Password() const {
    return Protection.UseDefault ? Defaults(Options()).Password : Protection.Password;
}
std::string TTask::Reminder() const {
    return Protection.UseDefault ? Defaults(Options()).PasswordReminder : Protection.Reminder;
}

bool TTask::LogEnabled() const {
    return Log.UseDefault ? Defaults(Options()).LogEnabled : Log.Enabled;
}
std::string TTask::LogFileName() const {
    return Log.UseDefault ? Defaults(Options()).LogFileName : Log.FileName;
}
std::int32_t TTask::LogMaxSize() const {
    return Log.UseDefault ? Defaults(Options()).LogMaxSize : Log.MaxSize;
}
bool TTask::LogIncludeSummary() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeSummary : Log.IncludeSummary;
}
bool TTask::LogIncludeFiles() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeFiles : Log.IncludeFiles;
}
bool TTask::LogIncludeSkipping() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeSkipping : Log.IncludeSkipping;
}
bool TTask::LogIncludeWarnings() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeWarnings : Log.IncludeWarnings;
}
bool TTask::LogIncludeErrors() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeErrors : Log.IncludeErrors;
}
bool TTask::LogIncludeFtp() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeFtp : Log.IncludeFtp;
}
bool TTask::LogIncludeConsole() const {
    return Log.UseDefault ? Defaults(Options()).LogIncludeConsole : Log.IncludeConsole;
}

// Returned by value, so ResolveAlertSettings edits a copy and the stored alerts stay untouched.
TAlertSettings TTask::EffectiveAlerts() const {
    return EventAlerts.UseDefault ? Defaults(Options()).Events : EventAlerts.Alerts;
}

std::string TTask::SmtpServer() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSmtpServer
                                    : EmailSettings.SmtpServer;
}
std::int32_t TTask::SmtpServerPort() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSmtpServerPort
                                    : EmailSettings.SmtpServerPort;
}
bool TTask::SmtpServerAuthUse() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSmtpServerAuthUse
                                    : EmailSettings.SmtpServerAuthUse;
}
std::string TTask::SmtpServerAuthUser() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSmtpServerAuthUser
                                    : EmailSettings.SmtpServerAuthUser;
}
std::string TTask::SmtpServerAuthPassword() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSmtpServerAuthPassword
                                    : EmailSettings.SmtpServerAuthPassword;
}
// The default policy is stored as a name and looked up in EncryptionPolicyNames, whose list
// follows the enum order, so the index casts directly. A name not in that list gives
// epRequiredForPassword here, not the epWhenOffered that the list's own Read gives for unknown
// text.
TEncryptionPolicy TTask::SmtpServerEncryption() const {
    if (!EmailSettings.UseDefault) return EmailSettings.SmtpServerEncryption;
    const int index =
        EncryptionPolicyNames().IndexOf(Defaults(Options()).EmailSmtpServerEncryption);
    return index >= 0 ? TEncryptionPolicy(index) : epRequiredForPassword;
}
std::string TTask::From() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailFrom : EmailSettings.From;
}
std::string TTask::Subject() const {
    return EmailSettings.UseDefault ? Defaults(Options()).EmailSubject : EmailSettings.Subject;
}

// Silent mode outranks ManualRun: a manual run in silent mode still resolves alerts as Silent.
TRunKind TTask::CurrentRunKind() const {
    if (SilentMode()) return TRunKind::Silent;
    return ManualRun ? TRunKind::Manual : TRunKind::Scheduled;
}

// Two rules override the stored settings: a File event never sends mail even when email is
// configured, and any event but Finish drops EmailSendLog even when it is set.
TEventAlert TTask::ResolveAlertSettings(TAlertEvent event) const {
    TEventAlert alert = EffectiveAlerts().Of(CurrentRunKind(), event);
    if (event == TAlertEvent::File) {
        alert.EmailUse = false;
        alert.Email.clear();
    }
    if (event != TAlertEvent::Finish) alert.EmailSendLog = false;
    return alert;
}

}  // namespace qb
