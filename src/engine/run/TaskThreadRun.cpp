// The body of a run: preparation, the program before and after, and the two shapes of
// a run (one way for backups and moves, two ways for synchronisations). After every
// phase the run ends when a stop was requested; a stopped run skips everything after,
// including the index save, Close, the program after and the totals line.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Format.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/process/ExternalLauncher.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/files/RunTempFolders.h"

namespace qb {

namespace {

// The nice value of each run priority, idle to time-critical.
constexpr int kNiceOfPriority[] = {19, 15, 10, 0, -5, -10, -15};

// The idle I/O scheduling class (ioprio_set; glibc has no wrapper).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

// Creates the missing folders of `path` (ending in "/"); the ones made are private.
bool MakeParentFolders(const std::string& path, int& error) {
    for (std::size_t at = 1; at < path.size(); ++at) {
        if (path[at] != '/') continue;
        if (::mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

void TTaskThread::ApplyPriority() {
    // Linux keeps the nice value per thread, so this changes the worker alone. Raising
    // the priority (a negative nice value) needs a privilege a desktop user lacks; the
    // worker then keeps the priority it inherited.
    const int nice = kNiceOfPriority[priority_ < 7 ? priority_ : 2];
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    if (priority_ == cpIdle)
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift);
}

void TTaskThread::Execute() {
    PrepareRun();
    if (task_.TaskAction == taSynchronize)
        RunTwoWay();
    else
        RunOneWay();
}

// ---- Preparation ----

void TTaskThread::PrepareRun() {
    if (!task_.AuthUser.empty() && !LogOn()) return;
    // A dry run reads the index files where they are and writes nothing to prepare.
    if (!DryRun()) MakeTempFolder();
}

std::string TTaskThread::IndexLoadFolder() const {
    // A local index is read at its home, never through the temporary folder: a dry run,
    // which has none, reads it from there as well.
    return DryRun() ? TempDir() : tempFolder_;
}

bool TTaskThread::LogOn() {
    std::string reason;
    const bool ok = parts_.LogOn
                        ? parts_.LogOn(task_.AuthUser, task_.AuthPassword, reason)
                        : LogOnAsCurrentUserOnly(task_.AuthUser, task_.AuthPassword, reason);
    if (!ok) {
        LogEvent(llError,
                 Format(GetLangString("Login failed! %s.", "strLogonUserLoginFailed"), {reason}));
        Terminate();
        return false;
    }
    LogEvent(llInformation,
             Format(GetLangString("Task thread is now running as \"%s\".", "strLogonUserSuccess"),
                    {task_.AuthUser}));
    return true;
}

void TTaskThread::MakeTempFolder() {
    const auto options = Options();
    std::string base =
        options->Performance.TempDirDefault ? TempDir() : Trim(options->Performance.TempDirCustom);
    // A relative or empty custom folder would put the run's files wherever the program
    // happens to be started: the system's temporary folder serves instead.
    if (base.empty() || base[0] != '/') base = TempDir();
    base = IncludeTrailingSlash(base);
    int error = 0;
    if (MakeParentFolders(base, error)) {
        // Folders of runs that crashed or were killed would stay for ever otherwise.
        std::vector<std::string> partials;
        for (const std::string& removed : RemoveDeadRunTempFolders(base, &partials))
            LogEvent(llFileOperation,
                     Format(GetLangString("Removed the temporary folder \"%s\" of an ended run.",
                                          "strTaskDeadTempFolderRemoved"),
                            {removed}));
        for (const std::string& removed : partials)
            LogEvent(llFileOperation,
                     Format(GetLangString("Removed \"%s\", a partial copy left by an ended run.",
                                          "strTaskLeftoverRemoved"),
                            {removed}));
        if (MakeRunTempFolder(base, tempFolder_, tempFolderLock_, error)) return;
    }
    // Without its own folder the run would have to put archives, encrypted files and
    // index files somewhere else; it stops instead, having touched nothing.
    LogEvent(llError, Format(GetLangString("Can't create the temporary folder in \"%s\" (%s).",
                                           "strTaskTempFolderError"),
                             {base, std::strerror(error)}));
    Terminate();
}

// ---- Program before and after ----

void TTaskThread::BeforeRun() {
    if (DryRun()) {
        if (task_.Before()) SkipProgramInDryRun(task_.BeforeProgramName());
        return;
    }
    DialUp();
    if (task_.Before()) RunProgram(true);
}

void TTaskThread::AfterRun() {
    if (DryRun()) {
        if (task_.After()) SkipProgramInDryRun(task_.AfterProgramName());
        return;
    }
    // The dial-up connection stays up: other programs may use it by now.
    if (task_.After()) RunProgram(false);
}

void TTaskThread::SkipProgramInDryRun(const std::string& line) {
    LogEvent(llInformation, Format(GetLangString("Dry run: the program \"%s\" is not started.",
                                                 "strTaskDryRunProgramSkipped"),
                                   {MaskTaskPasswords(task_, line)}));
}

void TTaskThread::RunProgram(bool before) {
    const std::string line = before ? task_.BeforeProgramName() : task_.AfterProgramName();
    const bool wait = before ? task_.BeforeWaitProgram() : task_.AfterWaitProgram();
    ProgramRunResult result;
    if (parts_.RunProgram)
        result = parts_.RunProgram(*this, line, wait);
    else
        result.SystemErrorCode = ENOSYS;
    // A stop while waiting is the run's own doing, not the program's failure.
    if (result.Success || IsStopRequested()) return;
    if (result.ExitCode != 0) {
        LogEvent(llWarning,
                 Format(GetLangString("Command executed, but abnormal exit code returned: %d.",
                                      "strExternalLaunchAbnormalExitCode"),
                        {static_cast<std::int32_t>(result.ExitCode)}));
    } else {
        const std::string description =
            result.SystemErrorCode > 0 ? std::strerror(result.SystemErrorCode) : std::string();
        LogEvent(llError,
                 Format(GetLangString("Unable to execute external program \"%s\". (Description: "
                                      "%s; System error code: %d).",
                                      "strExecuteProgramError"),
                        {MaskTaskPasswords(task_, line), description, result.SystemErrorCode}));
    }
}

void TTaskThread::DialUp() {
    const std::string entry = task_.DialEntry();
    if (entry.empty() || entry[0] == '[' || entry == GetLangString("[none]", "strRasNoneSelected"))
        return;
    std::unique_ptr<DialUpService> service = parts_.MakeDialUp ? parts_.MakeDialUp() : nullptr;
    if (service && service->IsConnected(entry)) {
        dialUpWasConnected_ = true;
        LogEvent(llWarning, Format(GetLangString("Already connected to RAS (%s). Skipping.",
                                                 "strBackupRasAlreadyConnected"),
                                   {entry}));
        return;
    }
    const std::string connecting =
        Format(GetLangString("Connecting to %s.", "strBackupRasConnecting"), {entry});
    SetProgress(connecting, 100);
    LogEvent(llInformation, connecting);
    bool connected = false;
    if (service) {
        service->Dial(entry);
        for (const std::string& name : service->ActiveConnections())
            if (name == entry) connected = true;
    }
    if (connected)
        LogEvent(llInformation,
                 Format(GetLangString("Connection established (%s).", "strBackupRasConnected"),
                        {entry}));
    else
        LogEvent(
            llError,
            Format(GetLangString("Can't connect to %s.", "strBackupRasConnectingError"), {entry}));
}

// ---- The parts of the run ----

bool TTaskThread::StorageReady() {
    // A part this build cannot make ends the run before it touches anything: a run
    // that went on without it would report success for work it never did.
    if (!storage_) {
        LogEvent(llError, GetLangString("This destination type can't be used by this program.",
                                        "strTaskNoStorage"));
        Terminate();
        return false;
    }
    if (task_.CompressionActive() && !compressor_) {
        LogEvent(llError, Format(GetLangString("The archiver \"%s\" can't be used by this program.",
                                               "strTaskNoCompressor"),
                                 {task_.CompressType}));
        Terminate();
        return false;
    }
    if (task_.EncryptionActive() && !encryptor_) {
        LogEvent(llError,
                 Format(GetLangString("The encryptor \"%s\" can't be used by this program.",
                                      "strTaskNoEncryptor"),
                        {task_.CryptType}));
        Terminate();
        return false;
    }
    return true;
}

// ---- One way: backup and move ----

void TTaskThread::RunOneWay() {
    const bool oneArchive = task_.CompressionActive() && !task_.CompressSeparate;
    BeforeRun();
    // The guards come after the program before, which may be the one that mounts a disk.
    if (Checkpoint() || !StorageReady() || !GuardDestinationPlace()) return;
    storage_->Open();
    if (Checkpoint()) return;
    ChooseDateRules();
    LoadIndexOneWay();
    if (!GuardEmptySources()) return;
    SetProgress(GetLangString("Copying", "strTaskProgressCopying"), 0);
    if (Checkpoint()) return;
    if (oneArchive) {
        LogEvent(llInformation,
                 GetLangString("Preparing file list...", "strTaskCompressPrepairList"));
        if (Checkpoint()) return;
    }
    sourceTotals_ = TRunTotals{};
    const std::string caption =
        GetLangString("Reading Source Files", "strTaskProgressReadingSource");
    for (int i = 0; i < task_.SourceCount(); ++i) {
        CollectFolder(task_.SourcePath(i), *sourceFiles_, toDestination, caption, sourceTotals_,
                      task_.SourceIncludesSubfolders(i));
        if (Checkpoint()) return;
    }
    if (oneArchive)
        LogEvent(llInformation,
                 Format(GetLangString("File list done (%d files, %d folders, %d bytes)!",
                                      "strTaskCompressPrepairListDone"),
                        {sourceTotals_.Files, sourceTotals_.Folders, sourceTotals_.Bytes}));
    if (sourceTotals_.Files == 0)
        LogEvent(llWarning, GetLangString("Source files list is empty (check \"Task Properties -> "
                                          "File Filters\" settings). Nothing to do!",
                                          "strBackupSourceNoFiles"));
    else if (oneArchive)
        CompressIntoOneArchive();
    if (Checkpoint()) return;
    ProcessObsolete(toDestination);
    if (Checkpoint()) return;
    SaveIndexOneWay();
    if (Checkpoint()) return;
    storage_->Close();
    RememberDestinationPlace();
    AfterRun();
    if (Checkpoint()) return;
    WriteTotals();
}

void TTaskThread::LoadIndexOneWay() {
    if (!storage_->IndexEnabled()) return;
    if (storage_->LoadIndex(IndexLoadFolder(), toDestination))
        LogEvent(llInformation,
                 Format(GetLangString("Index file loaded (%d records).", "strTaskIndexLoaded"),
                        {storage_->DestinationIndex.Count()}));
    else
        LogEvent(llInformation,
                 GetLangString("Index file not found or can't be loaded.", "strTaskIndexLoadFail"));
}

void TTaskThread::SaveIndexOneWay() {
    if (!storage_->IndexEnabled() || DryRun()) return;
    if (storage_->SaveIndex(tempFolder_, toDestination))
        LogEvent(llInformation,
                 Format(GetLangString("Index file saved (%d records).", "strTaskIndexSaved"),
                        {storage_->DestinationIndex.Count()}));
    else
        LogEvent(llError, GetLangString("Index file can't be saved.", "strTaskIndexSaveFail"));
}

// ---- Two ways: synchronisation ----

void TTaskThread::RunTwoWay() {
    BeforeRun();
    if (Checkpoint() || !StorageReady() || !GuardDestinationPlace()) return;
    storage_->Open();
    if (Checkpoint()) return;
    ChooseDateRules();
    if (storage_->IndexEnabled()) {
        if (storage_->LoadIndex(IndexLoadFolder(), toDestination))
            LogEvent(llInformation,
                     Format(GetLangString("Index file loaded from source (%d records).",
                                          "strTaskSyncIndexSrcLoaded"),
                            {storage_->DestinationIndex.Count()}));
        else
            LogEvent(llWarning,
                     GetLangString("Index file not found or can't be loaded from source.",
                                   "strTaskSyncIndexSrcLoadFail"));
        if (storage_->LoadIndex(IndexLoadFolder(), toSource))
            LogEvent(llInformation,
                     Format(GetLangString("Index file loaded from destination (%d records).",
                                          "strTaskSyncIndexDstLoaded"),
                            {storage_->SourceIndex.Count()}));
        else
            LogEvent(llWarning,
                     GetLangString("Index file not found or can't be loaded from destination.",
                                   "strTaskSyncIndexDstLoadFail"));
        if (Checkpoint() || !GuardEmptySources()) return;
    }

    const std::string toDestinationText =
        GetLangString("Synchronizing (source --> destination)", "strTaskProgressSynchonizingDst");
    LogEvent(llInformation, toDestinationText);
    SetProgress(toDestinationText, 0);
    if (Checkpoint()) return;
    sourceTotals_ = TRunTotals{};
    const std::string sourceCaption =
        GetLangString("Reading Source Files", "strTaskProgressReadingSource");
    for (int i = 0; i < task_.SourceCount(); ++i) {
        CollectFolder(task_.SourcePath(i), *sourceFiles_, toDestination, sourceCaption,
                      sourceTotals_, task_.SourceIncludesSubfolders(i));
        if (Checkpoint()) return;
    }
    ProcessObsolete(toDestination);
    if (Checkpoint()) return;

    const std::string toSourceText =
        GetLangString("Synchronizing (destination --> source)", "strTaskProgressSynchonizingSrc");
    LogEvent(llInformation, toSourceText);
    SetProgress(toSourceText, 0);
    if (Checkpoint()) return;
    destinationTotals_ = TRunTotals{};
    // Nothing ever comes back from a server: there is no local destination to read.
    if (task_.DestType != dtFtp && task_.DestType != dtSftp && task_.DestType != dtS3)
        CollectFolder(
            task_.DestinationFolder(-1), *destinationFiles_, toSource,
            GetLangString("Reading Destination Files", "strBackupProgressReadingDestination"),
            destinationTotals_, task_.SourceIncludesSubfolders(0));
    if (Checkpoint()) return;
    ProcessObsolete(toSource);
    if (Checkpoint()) return;

    if (storage_->IndexEnabled() && !DryRun()) {
        if (storage_->SaveIndex(tempFolder_, toDestination))
            LogEvent(llInformation, Format(GetLangString("Index file saved to source (%d records).",
                                                         "strTaskSyncIndexSrcSaved"),
                                           {storage_->DestinationIndex.Count()}));
        else
            LogEvent(llError, GetLangString("Index file can't be saved to source.",
                                            "strTaskSyncIndexSrcSaveFail"));
        if (storage_->SaveIndex(tempFolder_, toSource))
            LogEvent(llInformation,
                     Format(GetLangString("Index file saved to destination (%d records).",
                                          "strTaskSyncIndexDstSaved"),
                            {storage_->SourceIndex.Count()}));
        else
            LogEvent(llError, GetLangString("Index file can't be saved to destination.",
                                            "strTaskSyncIndexDstSaveFail"));
        if (Checkpoint()) return;
    }
    storage_->Close();
    RememberDestinationPlace();
    AfterRun();
    if (Checkpoint()) return;
    WriteTotals();
}

// ---- Common steps ----

void TTaskThread::ProcessObsolete(TDirection direction) {
    const bool incomplete =
        direction == toDestination ? incompleteToDestination_ : incompleteToSource_;
    if (incomplete) {
        // Files below a folder that could not be read were not seen; handling them as
        // obsolete would delete or move the copies of files that still exist.
        LogEvent(llWarning, GetLangString("Obsolete files are not handled in this run because some "
                                          "folders could not be read.",
                                          "strTaskObsoleteSkippedUnreadable"));
        return;
    }
    if (!ObsoleteShareAllowed(direction)) return;
    storage_->ProcessObsolete(direction);
}

void TTaskThread::WriteTotals() {
    LogEvent(
        llInformation,
        Format(GetLangString("Log summary: %d folders; %d files, %d bytes, %d errors, %d warnings.",
                             "strTaskTotals"),
               {sourceTotals_.Folders, sourceTotals_.Files, sourceTotals_.Bytes, ErrorCount(),
                WarningCount()}));
}

}  // namespace qb
