#pragma once
// The application-wide options: one process-wide set, loaded from the settings store
// at start and saved after every change. Member names are the stored value names; each
// group is one key below the settings root. The initial value of every member is its
// default (the value used when the store lacks it).
//
// Reading: task threads and the user interface alike take a snapshot with Options()
// and read from it; keep the snapshot (not a reference into a temporary) while the
// values are used:   auto options = Options(); options->Performance.TempDirCustom ...
// Writing (user-interface thread): UpdateOptions([](TOptions& o) { o.Main.Suspend = true; })
// publishes a changed copy in one step; then SaveSettings() stores it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/settings/AlertSettings.h"

namespace qb {

// Keys of the options, below the settings root.
extern const char* const kMainKey;               // "\Main"
extern const char* const kStartupKey;            // "\Startup and Shutdown"
extern const char* const kGlobalPerformanceKey;  // "\Global Performance"
extern const char* const kLogDisplayKey;         // "\Log Display"
extern const char* const kInterfaceLanguageKey;  // "\Interface Language"
extern const char* const kTasksDefaultsKey;      // "\Tasks Defaults"

// A colour of the log view, stored as the four bytes Red, Green, Blue, Kind. Kind 255
// names a system colour by the number in Red (5: the window background).
struct TColour {
    std::uint8_t Red = 0, Green = 0, Blue = 0, Kind = 0;

    static constexpr TColour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {r, g, b, 0};
    }
    static constexpr TColour System(std::uint8_t index) { return {index, 0, 0, 255}; }
    bool IsSystem() const { return Kind == 255; }
    bool operator==(const TColour&) const = default;
};

// "\Main". The window placement and panel values of this key belong to the main window,
// which reads and writes them itself.
struct TMainOptions {
    std::uint8_t ViewStyle = 3;  // 0 large icons, 1 small icons, 2 list, 3 details
    std::int32_t SortColumn = 0;
    bool SortOrderAZ = true;
    std::string CurrentGroup = "All Tasks";
    std::string CurrentProject;
    bool Suspend = false;
    bool DisableScheduler = false;
    std::int32_t LastTip = 0;
    bool FirstStart = true;
    std::int32_t ViewSizeName = 130;
    std::int32_t ViewSizeType = 90;
    std::int32_t ViewSizeLastRun = 120;
    std::int32_t ViewSizeNextRun = 120;
    std::int32_t ViewSizeSource = 250;
    std::int32_t ViewSizeDestination = 250;
    bool operator==(const TMainOptions&) const = default;
};

// "\Startup and Shutdown"
struct TStartupOptions {
    bool StartupRunMinimized = false;
    bool StartupHideTrayIcon = false;
    bool StartupShutDownAtClose = true;
    bool StartupConfirmShutdown = true;
    bool StartupHotKeyUse = false;
    std::uint16_t StartupHotKey =
        0;  // 16-bit shortcut: key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt
    bool StartupShowSplash = true;
    bool operator==(const TStartupOptions&) const = default;
};

// "\Global Performance"
struct TGlobalPerformanceOptions {
    bool DisallowSimultaneousBackup = false;
    bool SchedulePauseUse = true;
    std::int32_t SchedulePauseMin = 5;
    bool TempDirDefault = true;
    std::string TempDirCustom;
    // A PEM file of certificate authorities trusted for e-mail and FTP over TLS besides
    // the system's store: how a user trusts a server with a self-signed certificate.
    std::string TrustedCertificatesFile;
    // The run history keeps this many runs of each task (0: all).
    std::int32_t HistoryRunsPerTask = 100;
    // The in-memory log of a task keeps whole runs, the newest first, up to this many
    // records (the current run always whole; 0: no limit). Older runs are read from the
    // run history.
    std::int32_t LogMemoryRecordsPerTask = 100000;
    // A log file that reaches this many MB while a program writes to it becomes
    // "<name>.1" and a new one begins (0: never), whatever its task's size rule says.
    std::int32_t LogFileRotateMB = 64;
    bool operator==(const TGlobalPerformanceOptions&) const = default;
};

// "\Log Display": colours of the log record kinds, font, grid, column widths.
struct TLogDisplayOptions {
    TColour LogSummaryColorBg = TColour::Rgb(204, 204, 230);
    TColour LogSummaryColorFg = TColour::Rgb(0, 0, 0);
    TColour LogFilesColorBg = TColour::System(5);
    TColour LogFilesColorFg = TColour::Rgb(0, 0, 0);
    TColour LogSkippingColorBg = TColour::Rgb(255, 255, 191);
    TColour LogSkippingColorFg = TColour::Rgb(0, 0, 0);
    TColour LogWarningsColorBg = TColour::Rgb(255, 202, 202);
    TColour LogWarningsColorFg = TColour::Rgb(0, 0, 0);
    TColour LogErrorsColorBg = TColour::Rgb(255, 117, 117);
    TColour LogErrorsColorFg = TColour::Rgb(0, 0, 0);
    TColour LogFtpSendColorBg = TColour::Rgb(255, 255, 255);
    TColour LogFtpSendColorFg = TColour::Rgb(191, 191, 191);
    TColour LogFtpRecvColorBg = TColour::Rgb(255, 255, 255);
    TColour LogFtpRecvColorFg = TColour::Rgb(127, 127, 127);
    TColour LogConsoleColorBg = TColour::Rgb(255, 255, 255);
    TColour LogConsoleColorFg = TColour::Rgb(128, 0, 128);
    std::int32_t LogFontSize = 9;
    std::string LogFontName = "Tahoma";
    bool LogGrid = false;
    std::int32_t LogViewSizeNum = 50;
    std::int32_t LogViewSizeDate = 80;
    std::int32_t LogViewSizeTime = 80;
    std::int32_t LogViewSizeEvent = 440;
    bool operator==(const TLogDisplayOptions&) const = default;
};

// "\Tasks Defaults": what a task uses for each group whose "UseDefault" is set.
struct TTaskDefaults {
    bool RunBefore = false;
    std::string RunBeforeProgramName;
    bool RunBeforeWaitProgram = false;
    bool RunAfter = false;
    std::string RunAfterProgramName;
    bool RunAfterWaitProgram = false;
    std::string DialEntry;
    bool DialDisconnectAfter = false;
    std::string HardwareSkipList;
    bool BandwidthUse = false;
    std::int32_t BandwidthValue = 1;
    std::string BandwidthMeasure = "MBits";  // "KBits" or "MBits"
    std::string Password;
    std::string PasswordReminder;
    bool LogEnabled = true;
    std::string LogFileName = "Quillbarrow.log";
    std::int32_t LogMaxSize = 0;
    bool LogIncludeSummary = true;
    bool LogIncludeFiles = true;
    bool LogIncludeSkipping = true;
    bool LogIncludeWarnings = true;
    bool LogIncludeErrors = true;
    bool LogIncludeFtp = true;
    bool LogIncludeConsole = true;
    TAlertSettings Events = EventsAlertDefaults();  // stored as "Events" + setting name
    std::uint8_t CpuPerformance = 2;  // 0 Idle .. 6 Realtime: the priority of every run
    bool PowerDontStartOnBatteries = false;
    bool PowerWakeToRun = false;
    std::string PowerBatteryMode = "C";  // "C" continue, "S" suspend, "A" abort
    std::string EmailSmtpServer;
    std::int32_t EmailSmtpServerPort = 25;
    bool EmailSmtpServerAuthUse = false;
    std::string EmailSmtpServerAuthUser;
    std::string EmailSmtpServerAuthPassword;
    // A TEncryptionPolicy name: "RequiredForPassword", "Required", "WhenOffered", "Never".
    std::string EmailSmtpServerEncryption = "RequiredForPassword";
    std::string EmailTo;
    std::string EmailFrom;
    std::string EmailSubject = "Backup Notification";
    // What a new task takes as its StaleAfterDays (0: no warning about stale backups).
    std::int32_t StaleAfterDays = 0;
    bool operator==(const TTaskDefaults&) const = default;
};

struct TOptions {
    TMainOptions Main;
    TStartupOptions Startup;
    TGlobalPerformanceOptions Performance;
    TLogDisplayOptions LogDisplay;
    std::string Language;  // "\Interface Language": empty for English, else "<name>.lng"
    TTaskDefaults TaskDefaults;
    bool operator==(const TOptions&) const = default;
};

// The current options, for reading from any thread.
std::shared_ptr<const TOptions> Options();
// Replaces all options at once.
void SetOptions(TOptions options);
// Changes a copy of the current options and publishes it; updates never overlap.
void UpdateOptions(const std::function<void(TOptions&)>& change);

// Single reads from the store: open the settings root + `key` ("\Main") without
// creating it and read one value with the defaulted read of that kind.
bool ReadOptionBool(const std::string& key, const std::string& name, bool def);
std::int32_t ReadOptionInteger(const std::string& key, const std::string& name, std::int32_t def);
std::string ReadOptionString(const std::string& key, const std::string& name,
                             const std::string& def);
// 0 (buffer untouched) when missing, not binary or longer than `size`; else the length.
int ReadOptionBinary(const std::string& key, const std::string& name, void* buffer, int size);

// Sets every option from the store (missing or mistyped values give the defaults,
// "LogGrid" and "StartupHotKey" keep their current value when missing) and loads the
// external compressor and encryptor definitions. Creates nothing; never fails.
void LoadSettings();
// Writes every option and the definition lists. The first write that fails ends the
// save (what was written before it stays written): false, with a message for the user
// in `error`.
bool SaveSettings(std::string* error = nullptr);

}  // namespace qb
