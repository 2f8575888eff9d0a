#pragma once
// The groups of task settings that are stored in their own subkey of the task key. Eight
// of them carry a UseDefault flag: while it is set, the task's getters read the group's
// values from the application-wide task defaults, and the task's own values wait
// unchanged until the flag is cleared. Member names are the stored value names.

#include <cstdint>
#include <string>

#include "model/settings/AlertSettings.h"
#include "model/task/TaskEnums.h"

namespace qb {

// "\AutoRun\FolderMonitor": run the task when its folders change.
struct TFoldersMonitorSettings {
    bool Use = false;
    bool MonitorFileName = false;
    bool MonitorFolderName = false;
    bool MonitorAttributes = false;
    bool MonitorSize = false;
    bool MonitorLastWrite = false;
    bool MonitorSecurity = false;
    bool DoWait = true;
    std::int32_t WaitSeconds = 30;
};

// "\RunPrograms": command lines run before and after the task.
struct TRunProgramsSettings {
    bool UseDefault = true;
    bool Before = false;
    std::string BeforeProgramName;
    bool BeforeWaitProgram = true;
    bool After = false;
    std::string AfterProgramName;
    bool AfterWaitProgram = true;
};

// "\Dial": the network connection brought up before the run.
struct TDialSettings {
    bool UseDefault = true;
    std::string DialEntry;
    bool DisconnectAfter = true;  // kept and edited; nothing acts on it
};

// "\HardwareProfile": profiles in which triggered runs are skipped.
struct THardwareProfileSettings {
    bool UseDefault = true;
    std::string SkipList;  // comma-separated profile names
};

// "\Bandwidth": the transfer rate limit.
struct TBandwidthSettings {
    bool UseDefault = true;
    bool Use = false;
    std::int32_t Value = 1;
    TBandwidthMeasureKind MeasureKind = bmkMBits;
};

// "\Protection": the password asked before the task's settings are edited or deleted.
struct TProtectionSettings {
    bool UseDefault = true;
    std::string Password;
    std::string Reminder;
};

// "\Log": whether and what the task logs.
struct TLogSettings {
    bool UseDefault = true;
    bool Enabled = true;
    std::string FileName = "Quillbarrow.log";
    std::int32_t MaxSize = 0;  // KB; 0 = started afresh at every program start
    bool IncludeSummary = true;
    bool IncludeFiles = true;
    bool IncludeSkipping = true;
    bool IncludeWarnings = true;
    bool IncludeErrors = true;
    bool IncludeFtp = true;
    bool IncludeConsole = true;
};

// "\EventAlerts": the 105 alert settings of the task.
struct TEventAlertsSettings {
    bool UseDefault = true;
    TAlertSettings Alerts = NewTaskAlertDefaults();
};

// "\Performance": kept and edited; every run takes its priority from the options.
struct TPerformanceSettings {
    bool UseDefault = true;
    TCpuPriority CpuPerformance = cpBelowNormal;
};

// "\PowerManagement": kept and edited only.
struct TPowerManagementSettings {
    bool UseDefault = true;
    bool DontStartOnBatteries = false;
    bool WakeToRun = false;
    std::string BatteryMode = "C";  // "C" continue, "S" suspend, "A" abort
};

// "\EmailSettings": the mail server and sender of alert mail.
struct TEmailSettings {
    bool UseDefault = true;
    std::string SmtpServer;
    std::int32_t SmtpServerPort = 25;
    bool SmtpServerAuthUse = false;
    std::string SmtpServerAuthUser;
    std::string SmtpServerAuthPassword;
    TEncryptionPolicy SmtpServerEncryption = epRequiredForPassword;
    std::string To;  // kept and edited; each alert names its own recipient
    std::string From;
    std::string Subject = "Automatic Backup Notification";
};

}  // namespace qb
