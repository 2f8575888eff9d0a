#pragma once
// The worker of a run (TTaskThread) and the services it offers every component of the
// run (TaskRunServices): storages, compressors, encryptors and launchers report lines,
// ask the user, show progress, learn that they must stop and park while the run is
// suspended, all through the one interface; tests implement it with a recorder.
//
// Service calls come from the run's own worker thread. AskUser blocks until the
// user-interface thread has the answer; LogEvent and the progress calls only queue
// their work for it.

#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/DateTime.h"
#include "common/FileDescriptor.h"
#include "engine/log/LogLevels.h"
#include "engine/run/RunEvents.h"
#include "engine/run/TaskThreadRunParts.h"
#include "model/collection/TaskRunView.h"
#include "model/task/TaskEnums.h"

namespace qb {

class TTask;

class TaskRunServices {
  public:
    virtual ~TaskRunServices() = default;

    // The task being run. Its definition is read-only during the run.
    virtual TTask& Task() = 0;

    // Writes one line of the run. Level 6 counts a warning; level 7 counts an error and
    // a retry error. For levels 0, 1 and 2 the text is ignored (the logger has fixed ones).
    virtual void LogEvent(TLogLevel level, const std::string& text) = 0;
    // Shows the ask dialog of `kind` with one button per letter of `buttons` ("CS",
    // "RS", "S", "O"), when the run's alert settings want a dialog for that event; else
    // returns arNoDialog. The caller decides what a result means.
    virtual std::int32_t AskUser(TAlertKind kind, const std::string& buttons,
                                 const std::string& text) = 0;

    // A decision of the run that took effect (in a dry run: that would have): counted
    // into the run's summary and handed to whoever watches the run, in order with the
    // lines. Errors and warnings become events through LogEvent.
    virtual void ReportEvent(const RunEvent& event) { (void)event; }
    // A dry run takes every decision a run takes and records it instead of acting: no
    // data is copied, moved or deleted, no folder, index, trash entry or temporary
    // folder is made, no outside program runs and the lines go to no log.
    virtual bool DryRun() const { return false; }

    // Status line and progress of the run; the main window refreshes only on a change.
    // A total of 0 means no total is known (no percentage shown).
    virtual void SetProgress(const std::string& text, std::uint64_t total) = 0;
    virtual void AddProgress(std::uint64_t bytes) = 0;
    virtual void SetProgressDone(std::uint64_t bytes) = 0;

    // How many more errors the retry limits allow: max(0, min(MaxNumberOfRetries -
    // errors since the last ResetRetryErrors, MaxNumberBeforeStop - errors of the run)).
    virtual std::int32_t RetriesLeft() const = 0;
    virtual void ResetRetryErrors() = 0;

    // The stop request: set by Stop, a Stop answer, a failed log-on, exhausted retries.
    virtual bool IsStopRequested() const = 0;
    virtual void Terminate() = 0;
    // The flag itself, for loops that only poll it.
    virtual const std::atomic<bool>& StopFlagRef() const = 0;
    // A checkpoint: parks the worker while the run is suspended, then tells whether a
    // stop was requested. Long loops (scans, copies, retry pauses) call it between steps;
    // StopCallback() wraps it for routines that take a "should I stop" callback.
    virtual bool Checkpoint() = 0;
    std::function<bool()> StopCallback() {
        return [this] { return Checkpoint(); };
    }
    // Sleeps up to `milliseconds` (a retry pause), waking early on a stop request;
    // suspension parks it like a checkpoint. True when a stop was requested.
    virtual bool PauseFor(std::int64_t milliseconds) = 0;

    // An outside program started by the run: suspending the run stops it (SIGSTOP) and
    // resuming continues it (SIGCONT). Unregister it once it has been reaped.
    virtual void RegisterChildProcess(pid_t pid) = 0;
    virtual void UnregisterChildProcess(pid_t pid) = 0;

    // The run's private temporary folder, with a trailing "/"; empty before it exists.
    virtual const std::string& TempFolder() const = 0;

    // Set when the user changed the removable destination disk during the run; the
    // handling of obsolete files is then skipped.
    virtual bool DiskSpanned() const = 0;
    virtual void SetDiskSpanned(bool spanned) = 0;
};

// Totals of one scan: the sizes and number of the collected files, and the folders in
// which at least one file was collected.
struct TRunTotals {
    std::uint64_t Bytes = 0;
    std::int32_t Files = 0;
    std::int32_t Folders = 0;
};

class AppHost;
class MainThread;
struct CounterpartAhead;
struct FileFacts;
class ScanAhead;
// The side a pass concerns (TaskThreadStorage.h).
enum TDirection : bool;

// The worker of one run of one task. The run control creates it on the main thread,
// lets it go with Resume, and destroys it in the end-of-run handler after the body
// (Execute) has returned. Destruction removes the run's temporary folder when it is
// empty; files left in it stay.
class TTaskThread final : public TaskRunServices, public TaskRunView {
  public:
    // Builds the storage, compressor and encryptor of `task` from `parts`; a part that
    // cannot be built is reported by the run itself. Nothing runs yet.
    TTaskThread(TTask& task, MainThread& mainThread, AppHost& host, TaskRunParts parts);
    ~TTaskThread() override;
    TTaskThread(const TTaskThread&) = delete;
    TTaskThread& operator=(const TTaskThread&) = delete;

    // The priority of the worker, 0 (idle) to 6 (time-critical); the worker applies it
    // as its nice value when it starts (idle also selects the idle I/O class).
    void SetPriority(std::uint8_t cpuPerformance) { priority_ = cpuPerformance; }
    // Starts the worker thread. `onFinished` runs on the main thread once the body has
    // returned; it is the owner's cue to destroy this object.
    void Resume(std::function<void()> onFinished);
    // Suspension parks the worker at its next checkpoint and stops the outside programs
    // it started; resuming lets both go on.
    void SetSuspended(bool suspend);
    bool Suspended() const;
    // Waits for the worker thread to end (main thread, after onFinished ran).
    void Join();

    // Before Resume: makes this run a dry run (TaskRunServices::DryRun).
    void SetDryRun(bool dryRun) { dryRun_ = dryRun; }
    // Before Resume: who receives the run's events, and in a dry run its lines, on the
    // main thread, in the order the run made them.
    void SetEventSink(std::function<void(const RunEvent&)> sink);
    void SetDryRunLineSink(std::function<void(TLogLevel, const std::string&)> sink);

    // ---- What the run left, read by the end-of-run handler ----
    // The counts of the run's events, with the time from Resume to the end of the body.
    RunSummary Summary() const;
    std::int32_t ErrorCount() const { return errorCount_.load(); }
    std::int32_t WarningCount() const { return warningCount_.load(); }
    const TRunTotals& SourceTotals() const { return sourceTotals_; }
    const TRunTotals& DestinationTotals() const { return destinationTotals_; }
    bool DialUpWasConnected() const { return dialUpWasConnected_; }

    // ---- TaskRunServices ----
    TTask& Task() override { return task_; }
    void LogEvent(TLogLevel level, const std::string& text) override;
    std::int32_t AskUser(TAlertKind kind, const std::string& buttons,
                         const std::string& text) override;
    void ReportEvent(const RunEvent& event) override;
    bool DryRun() const override { return dryRun_; }
    void SetProgress(const std::string& text, std::uint64_t total) override;
    void AddProgress(std::uint64_t bytes) override;
    void SetProgressDone(std::uint64_t bytes) override;
    std::int32_t RetriesLeft() const override;
    void ResetRetryErrors() override { retryErrorCount_ = 0; }
    bool IsStopRequested() const override { return stop_.load(); }
    void Terminate() override;
    const std::atomic<bool>& StopFlagRef() const override { return stop_; }
    bool Checkpoint() override;
    bool PauseFor(std::int64_t milliseconds) override;
    void RegisterChildProcess(pid_t pid) override;
    void UnregisterChildProcess(pid_t pid) override;
    const std::string& TempFolder() const override { return tempFolder_; }
    bool DiskSpanned() const override { return diskSpanned_.load(); }
    void SetDiskSpanned(bool spanned) override { diskSpanned_ = spanned; }

    // ---- TaskRunView ----
    Snapshot RunSnapshot() const override;
    // The whole run so far: files the scans handed on and bytes transferred.
    struct RunProgress {
        std::uint64_t Files = 0;
        std::uint64_t Bytes = 0;
    };
    RunProgress Progress() const;

  private:
    // The run sequence (TaskThreadRun*.cpp), all on the worker thread.
    void ThreadBody();
    void Execute();
    void ApplyPriority();
    void PrepareRun();
    bool LogOn();
    void MakeTempFolder();
    void BeforeRun();
    void AfterRun();
    void DialUp();
    void RunProgram(bool before);
    void SkipProgramInDryRun(const std::string& line);
    // The folder LoadIndex is given: the run's temporary folder.
    std::string IndexLoadFolder() const;
    void RunOneWay();
    void RunTwoWay();
    bool StorageReady();
    void LoadIndexOneWay();
    void SaveIndexOneWay();
    void CompressIntoOneArchive();
    void CollectFolder(const std::string& root, TFilesList& list, TDirection direction,
                       const std::string& caption, TRunTotals& totals, bool includeSubfolders);
    struct ScanState;
    void ScanFolder(ScanState& scan, const std::string& folder, int folderFd);
    bool SkipArchiveFolder(const ScanState& scan, const std::string& subfolder) const;
    // The listing of one folder, with names read ahead (TaskThreadRunScan.cpp).
    struct ListingEnd;
    // Lists names until `count` wait in `ahead` or the listing ends (or fails, in `end`).
    // The helper also reads the entries of the same names in `counterpartFd` (or not: -1).
    static void ListAhead(DIR* dir, int counterpartFd, ScanAhead& ahead, std::size_t count,
                          ListingEnd& end);
    // Tells the storage of the files among the first names waiting in `ahead`; `offered`
    // counts those at the front it was told of already.
    void OfferAhead(const std::string& folder, const ScanAhead& ahead, std::size_t& offered);
    // Deletes the partial copy `name` in the open folder when the run that wrote it is gone.
    void RemoveLeftover(int folderFd, const std::string& folder, const char* name);
    void ProcessFolder(const std::string& path, TDirection direction);
    // `counterpart`: its counterpart's facts read ahead of the scan (ScanAhead), if any.
    void ProcessFile(const std::string& path, TDirection direction, const FileFacts& facts,
                     const CounterpartAhead* counterpart = nullptr);
    bool SkipUnchangedProcessed(const std::string& path, TDateTime sourceDate);
    bool CompressSeparately(const std::string& path);
    // Encrypts `file` into `encrypted` (which the encryptor may rename); a dry run only
    // takes it as done.
    bool Encrypt(const std::string& file, std::string& encrypted);
    bool DeleteSourceFile(const std::string& path);
    void DeleteAllSourceFiles();
    void ProcessObsolete(TDirection direction);
    void WriteTotals();
    // The guards of a run (TaskThreadRunGuards.cpp). A guard that refuses writes one
    // error line and stops the run before anything was changed.
    bool GuardDestinationPlace();
    bool GuardEmptySources();
    // Whether the obsolete files of `direction` may be handled: false (with an error
    // line) when more of them than the task's share would be deleted or moved away.
    bool ObsoleteShareAllowed(TDirection direction);
    void RememberDestinationPlace();
    // Tells the storage whether a volume of the run keeps two-second file times.
    void ChooseDateRules();
    // Asks the user through the host, for a run the user started; false otherwise.
    bool ConfirmGuardedStep(const std::string& question);
    std::string CompressorExtension() const;
    std::string EncryptorExtension() const;
    void RemoveTempFile(const std::string& path);
    void RefreshStatusBar();

    TTask& task_;
    MainThread& mainThread_;
    AppHost& host_;
    TaskRunParts parts_;
    std::unique_ptr<TCustomStorage> storage_;
    std::unique_ptr<TCustomCompressor> compressor_;
    std::unique_ptr<TCustomEncryptor> encryptor_;
    std::unique_ptr<TFilesList> sourceFiles_;
    std::unique_ptr<TFilesList> destinationFiles_;

    // Progress: written by the worker, read by the main window's snapshots.
    mutable std::mutex progressMutex_;
    struct HandOver;
    // Log lines and the status-bar refresh waiting for the main thread. Shared with the
    // queued delivery, which may run after this object is gone.
    std::shared_ptr<HandOver> handOver_;
    // Queues a delivery of what waits unless one is queued already; during a scan, not
    // sooner than a short interval after the last one.
    void QueueHandOver(std::unique_lock<std::mutex>& lock);
    // Queues a delivery now, interval or not, unless one is queued already.
    void PostHandOver(std::unique_lock<std::mutex>& lock);
    // Queues a delivery of whatever waits: before the worker waits for the main thread
    // or parks, and when a scan ends.
    void FlushHandOver();
    // While a scan runs, lines and refreshes are gathered and handed over a few dozen
    // times a second instead of file by file.
    void BeginScanBatch();
    void EndScanBatch() noexcept;
    class ScanBatch {
      public:
        explicit ScanBatch(TTaskThread& thread) : thread_(thread) { thread_.BeginScanBatch(); }
        ~ScanBatch() { thread_.EndScanBatch(); }
        ScanBatch(const ScanBatch&) = delete;
        ScanBatch& operator=(const ScanBatch&) = delete;

      private:
        TTaskThread& thread_;
    };
    std::string statusText_;
    std::uint64_t progressDone_ = 0;
    std::uint64_t progressTotal_ = 0;
    // The whole run's progress: files handed on by the scans and bytes added.
    std::uint64_t runFilesDone_ = 0;
    std::uint64_t runBytesDone_ = 0;
    // Counts a file the scan handed on, for the run's progress.
    void CountFileDone();

    // The counts of the run's events; written by the worker, read once it has ended.
    mutable std::mutex summaryMutex_;
    RunSummary summary_;
    std::chrono::steady_clock::time_point startedAt_;
    std::chrono::steady_clock::time_point endedAt_;
    bool dryRun_ = false;

    std::atomic<std::int32_t> errorCount_{0};
    std::atomic<std::int32_t> retryErrorCount_{0};
    std::atomic<std::int32_t> warningCount_{0};
    TRunTotals sourceTotals_;
    TRunTotals destinationTotals_;
    std::atomic<bool> diskSpanned_{false};
    std::string tempFolder_;
    // Held while the run lives: tells a later run's sweep that the folder is in use.
    UniqueFd tempFolderLock_;
    std::atomic<bool> stop_{false};
    bool dialUpWasConnected_ = false;
    std::uint8_t priority_ = 2;

    // Suspension: the worker parks on `wake_` while `suspended_` is set.
    mutable std::mutex suspendMutex_;
    std::condition_variable wake_;
    bool suspended_ = false;
    std::set<pid_t> children_;

    // A folder of the pass could not be read: its files count as unseen, so the
    // obsolete-file handling of that direction must not run.
    bool incompleteToDestination_ = false;
    bool incompleteToSource_ = false;

    // The destination's place to remember once the run has ended well; empty: nothing
    // to remember (not a folder destination, or already remembered).
    std::string destinationIdentity_;

    std::function<void()> onFinished_;
    std::thread worker_;
};

}  // namespace qb
