#pragma once
// A task: one user-defined job. Which source folders, with which filters, by which
// action, to which destination, with which compression, encryption, version keeping,
// error handling, triggers, alerts, log settings and side programs. Every other part of
// the program reads its configuration from here. Persisted members carry their stored
// value names (the table in TaskFields.h maps each to its key); a few run-time flags
// are never stored.
//
// Threads: the user-interface thread owns the flags and edits the definition; a run's
// worker thread reads the definition and the derived paths. The expansion caches are
// the only state both fill, and they are guarded.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "model/collection/TaskRunView.h"
#include "model/settings/AlertSettings.h"
#include "model/task/ScheduleRules.h"
#include "model/task/SourceFolders.h"
#include "model/task/TaskEnums.h"
#include "model/task/TaskFilters.h"
#include "model/task/TaskSettingGroups.h"

namespace qb {

class TTaskLogger;  // the run engine's log writer of a task

// The "/SILENT" switch of the command line: a silent program selects the Silent alert
// settings for every run. Set once at start-up.
void SetSilentMode(bool silent);
bool SilentMode();

// Where the properties dialog and duplication park a task: settings root + "\Temp\EditTask".
std::string EditTaskScratchKey();

class TTask {
  public:
    // Every default of a new task, "Created" now and a new random ID.
    TTask();
    ~TTask();
    TTask(const TTask&) = delete;  // copy through SaveToRegistry / LoadFromRegistry
    TTask& operator=(const TTask&) = delete;

    // ---- Run-time state, never stored ----
    bool Running = false;
    bool ManualRun = false;  // the current or last run was started by the user
    // The next run may write to a destination that now lies on another volume than at
    // its last good run (the user said so); the run remembers the new place.
    bool AcceptNewDestination = false;
    bool Editing = false;           // the properties dialog is open; starts are ignored
    TaskRunView* Thread = nullptr;  // the worker of the current run; not owned
    bool ErrorFlag = false;         // a start found the configuration in error
    TDateTime ErrorFlagTime = 0;
    std::shared_ptr<TTaskLogger> Logger;  // attached by the run engine

    // ---- The definition, in stored order ----
    std::string BelongToGroup;
    // Volume details some stored tasks carry; kept and written back unchanged.
    std::string SourceVolLabel, SourceSerialNum, DestinationVolLabel, DestinationSerialNum;
    TDateTime Created = 0;
    TDateTime LastRun = 0;  // last start, or last start a trigger skipped; 0 = never
    std::string Name;
    std::string ID;
    TTaskAction TaskAction = taBackup;
    std::string AuthUser, AuthPassword;
    TSourceFoldersList SourceFolders;

    TDestinationType DestType = dtLocal;
    std::string DestLocal;
    std::string DestFTP_Address;  // may carry user, password, port and folder
    std::string DestFTP_Folder;
    std::int32_t DestFTP_Port = 21;  // 0: take the port from the address
    std::string DestFTP_Login, DestFTP_Password;
    bool DestFTP_PassiveMode = false;
    bool DestFTP_ProxyUse = false;
    std::string DestFTP_ProxyAddress;
    std::int32_t DestFTP_ProxyPort = 21;
    bool DestFTP_ProxyAuthUse = false;
    std::string DestFTP_ProxyAuthLogin, DestFTP_ProxyAuthPassword;
    std::int32_t DestFTP_ReconnectRetries = 1000;
    std::int32_t DestFTP_PauseBeforeRetry = 60;
    std::int32_t DestFTP_TimeOut = 60;
    TEncryptionPolicy DestFTP_Encryption = epRequiredForPassword;
    // An SFTP destination. The host key is trusted through the user's known_hosts, not
    // the task; the connection's retries, pause and time-out are the DestFTP_ ones.
    std::string DestSFTP_Host;
    std::int32_t DestSFTP_Port = 22;
    std::string DestSFTP_User;
    std::string DestSFTP_Folder;
    std::int32_t DestSFTP_AuthMethod = 0;  // 0: password, 1: key file
    std::string DestSFTP_KeyFile;
    std::string DestSFTP_Password, DestSFTP_KeyPassphrase;
    // S3-compatible object storage: objects below DestS3_Prefix in the bucket.
    std::string DestS3_Endpoint;  // https://host[:port]; http:// only on a loopback address
    std::string DestS3_Region = "us-east-1";
    std::string DestS3_Bucket;
    std::string DestS3_Prefix;
    bool DestS3_PathStyle = false;
    std::int32_t DestS3_CredentialSource = s3csTask;  // TS3CredentialSource
    std::string DestS3_Profile;                       // empty: "default"
    std::string DestS3_AccessKey, DestS3_SecretKey;

    TTaskFiltersList Filters;

    bool CompressUse = false;
    std::string CompressType = "BUILTIN";  // or the name of an external compressor
    bool CompressSeparate = false;
    std::string CompressFilename;
    std::string CompressPassword;
    TZipEncryption CompressEncryption = zeAes256;  // of the built-in ZIP with a password
    std::int32_t CompressLevel = 7;
    bool CryptUse = false;
    std::string CryptType = "AES-256 (GnuPG)";  // authenticated; the first choice
    std::string CryptPassword;

    TVersionsKeepKind VersionsKeepType = vkNone;
    std::string VersionsKeepArcFolder = "%destination%File Versions Archive";
    bool VersionsKeepArcFolderKeepStruct = false;
    std::int32_t VersionsKeepFilesNum = 0;  // 0 = keep all
    TArchiveDeleteKind DeleteKind = adkLeave;
    std::string ArchiveFolder = "%destination%Deleted Files Archive";
    bool DeleteEmptyFolders = true;
    bool ArchiveFolderKeepStruct = false;
    std::int32_t KeepDeletedFilesNum = 0;
    // The largest share (percent) of the files an index lists that one run may delete
    // or move away as obsolete; 0 = no limit.
    std::int32_t ObsoleteDeletionLimit = 50;

    bool BackupOverwriteNeverDestination = false;
    bool BackupSynchronizeFileDeletions = false;  // kept and written back only
    bool BackupCopyInUseFiles = false;
    bool BackupCompareAfterCopy = false;
    bool KeepStructureFromRoot = false;
    bool CopyIfSourceLengthIsZero = false;
    bool OptionsDontSkipIfDateEqButSrcBiggerDst = true;
    bool ClearSourceArchiveBit = false;
    bool DisableIndexFiles = false;
    // A source root found empty or unreadable while the index lists files below it is
    // taken for a disk that is not mounted, and the run refuses, unless this is set.
    bool AllowEmptySource = false;

    std::int32_t MaxNumberOfRetries = 5;
    std::int32_t PauseBeforeRetry = 1;
    std::int32_t MaxNumberBeforeStop = 99;
    bool FlagAutoReset = true;
    std::int32_t FlagAutoResetValue = 1;
    TErrorResetTimeUnit FlagAutoResetUnit = ertuHours;

    TTaskScheduleList Schedule;
    bool ScheduleSkipMissed = true;
    // The task's warning alerts are raised (once a day) while it has had no successful
    // run for this many days; 0 = off.
    std::int32_t StaleAfterDays = 0;
    bool SmartDetectUse = false;
    std::string SmartDetectDriveLetter;  // the mount point of the disk
    std::string SmartDetectVolumeInfo;
    std::string SmartDetectSerialNumber;  // 8 upper-case hex digits
    bool SmartDetectNoMediaNoRun = false;
    TFoldersMonitorSettings FoldersMonitor;
    std::uint16_t HotKey = 0;  // key code; 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt
    bool HotKeyBringToFront = false;

    TRunProgramsSettings RunPrograms;
    TDialSettings Dial;
    THardwareProfileSettings HardwareProfile;
    TBandwidthSettings Bandwidth;
    TProtectionSettings Protection;
    TLogSettings Log;
    TEventAlertsSettings EventAlerts;
    TPerformanceSettings Performance;
    TPowerManagementSettings PowerManagement;
    TEmailSettings EmailSettings;

    // ---- Identity ----
    // A new ID: 21 characters drawn uniformly from "1234567890ABCDE".
    void GenerateTaskId();
    // "<ID>.idx": the index file kept in the destination root.
    std::string IndexFileName() const;

    // ---- Paths (expanded with the task variables; cached until ClearExpansionCache) ----
    int SourceCount() const;
    // The expanded folder of source `i` with a trailing "/"; empty outside the list.
    std::string SourcePath(int i);
    bool SourceIncludesSubfolders(int i) const;
    // The first source whose folder `path` lies in (a prefix test on whole folder
    // names); -1 when none.
    int SourceIndexOf(const std::string& path);
    // The destination root for i = -1; for a source i with KeepStructureFromRoot (not
    // in a synchronisation) the root followed by the source's path below "/".
    std::string DestinationFolder(int i);
    // Where `path` (below a source) goes in the destination.
    std::string DestinationPathOf(const std::string& path);
    // Where `path` (below the destination root) comes from below the first source.
    std::string SourcePathOf(const std::string& path);
    // The single archive: destination root + the expanded CompressFilename.
    std::string ArchiveFileName();
    std::string EncryptedArchiveFileName();
    // `name` + "." + the extension of the encryptor (when encrypting) or of the
    // compressor (when compressing); `name` unchanged otherwise.
    std::string AddProcessingExtension(const std::string& name) const;
    // "n/a" unless versions go to an archive folder; else that folder, expanded, with a
    // trailing "/" for a local destination and as expanded for FTP.
    std::string VersionsArchivePath();
    // The same for obsolete files moved to the deleted-files archive folder.
    std::string DeletedFilesArchivePath();
    // Empties every cached expansion (the task's and its sources'): a run does this
    // first, so that date and time variables are evaluated once per run.
    void ClearExpansionCache();

    bool CompressionActive() const { return CompressUse && TaskAction != taSynchronize; }
    bool EncryptionActive() const { return CryptUse && TaskAction != taSynchronize; }

    // ---- FTP destination ("DestFTP_Address" parts unless the task's own field is set) ----
    std::string FtpHost() const;
    std::string FtpFolder() const;
    // DestFTP_Port, else the address's port; 21 when neither gives one, 0 when the
    // address's port is not a number from 1 to 65535 (the run reports that).
    std::int32_t FtpPort() const;
    std::string FtpLogin() const;
    std::string FtpPassword() const;
    // The FTP counterparts of DestinationFolder and DestinationPathOf ("/" paths). An
    // SFTP destination's remote paths are the same, below DestSFTP_Folder.
    std::string FtpDestinationFolder(int i);
    std::string FtpDestinationPathOf(const std::string& path);
    std::string FtpRootPathOf(const std::string& path);

    // ---- S3 destination ----
    // The key prefix of the destination: DestS3_Prefix without leading, doubled or "."
    // components, ending in "/" unless empty.
    std::string S3KeyPrefix() const;

    // ---- Texts of the task list ----
    std::string TypeDescription() const;
    std::string LastRunText() const;
    std::string NextRunText() const;
    std::string ScheduleText() const;
    std::string SourceText();
    std::string DestinationText() const;
    std::string StatusText() const;
    std::string ProgressText() const;
    // 3 running, 4 running but suspended, 7 error flag set, else -1.
    int StateImageIndex() const;

    // ---- Settings resolved through the UseDefault groups ----
    bool Before() const;
    std::string BeforeProgramName() const;
    bool BeforeWaitProgram() const;
    bool After() const;
    std::string AfterProgramName() const;
    bool AfterWaitProgram() const;
    std::string DialEntry() const;
    std::string SkipList() const;
    bool BandwidthUse() const;
    std::int32_t BandwidthValue() const;
    TBandwidthMeasureKind BandwidthMeasureKind() const;
    std::string Password() const;
    std::string Reminder() const;
    bool LogEnabled() const;
    std::string LogFileName() const;
    std::int32_t LogMaxSize() const;
    bool LogIncludeSummary() const;
    bool LogIncludeFiles() const;
    bool LogIncludeSkipping() const;
    bool LogIncludeWarnings() const;
    bool LogIncludeErrors() const;
    bool LogIncludeFtp() const;
    bool LogIncludeConsole() const;
    // All 105 alert settings as they apply: the task's own or the "Events..." defaults.
    TAlertSettings EffectiveAlerts() const;
    std::string SmtpServer() const;
    std::int32_t SmtpServerPort() const;
    bool SmtpServerAuthUse() const;
    std::string SmtpServerAuthUser() const;
    TEncryptionPolicy SmtpServerEncryption() const;
    std::string SmtpServerAuthPassword() const;
    std::string From() const;
    std::string Subject() const;

    // Silent when the program runs silently, else Manual or Scheduled by ManualRun.
    TRunKind CurrentRunKind() const;
    // What the current run does on `event`; the File event never mails.
    TEventAlert ResolveAlertSettings(TAlertEvent event) const;

    // ---- Error flag ----
    // When the flag is set, auto-reset is on and `now` has reached ErrorFlagTime plus
    // the reset delay (within a millisecond): clears the flag and returns true.
    bool ResetErrorFlagIfExpired(TDateTime now);

    // ---- Folder monitor ----
    // The folders the monitor watches: every existing source folder and, for a
    // synchronisation, the existing destination root (with the first source's
    // include-subfolders flag).
    std::vector<std::pair<std::string, bool>> FoldersToWatch();
    // Hands the watcher (the scheduling layer's folder monitor) to the task, which owns it.
    void SetFolderWatcher(std::unique_ptr<TaskFolderWatcher> watcher);
    TaskFolderWatcher* FolderWatcher() const { return watcher_.get(); }
    // Stops the watches and, when the monitor is in use, watches FoldersToWatch() anew.
    void RestartFoldersMonitor();

    // ---- Persistence ----
    // Writes the whole task below `key` (a path beginning with "\"), as one transaction;
    // the three lists are rewritten from scratch. Failed writes leave the store as it was.
    void SaveToRegistry(const std::string& key) const;
    // Reads the whole task from `key`; a missing value takes its stored default. Lists
    // come back in saved order. Ends with RestartFoldersMonitor.
    void LoadFromRegistry(const std::string& key);

  private:
    // A cached expansion: filled outside the lock (expanding may need other caches of
    // this task), stored only when nobody filled it meanwhile.
    std::string Cached(std::string TTask::*cache, const std::function<std::string()>& compute);
    std::string CachedSource(int i);
    std::string FtpRootFolder();

    mutable std::mutex cacheMutex_;
    std::string destinationRootCache_;
    std::string ftpFolderCache_;
    std::string compressFilenameCache_;
    std::string versionsArchiveCache_;
    std::string deletedArchiveCache_;
    std::unique_ptr<TaskFolderWatcher> watcher_;
};

}  // namespace qb
