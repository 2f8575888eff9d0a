#pragma once
// The program around the task collection, without any window: the single-instance lock
// and the channel for forwarded command lines, the settings and the tasks, the run
// engine, the scheduler tick, the start-up runs, the folder and media monitors, and the
// end of the program. `quillbarrow-cli daemon` runs it on its own; the desktop program
// runs the same wiring under its window.
//
// Lifetime: BecomeTheRunningCopy, then Start, then Run (the main loop) once. SIGTERM,
// SIGINT and SIGHUP end the session: every start waiting in the run queue or on its
// start timer is cancelled and the scheduler stops, the settings are saved, the
// shut-down rules run, runs of tasks that belong to no group may finish (a shut-down
// rule's limit still stops its run), then everything is saved again and the program
// ends. A second such signal ends it without waiting for runs: they are asked to stop
// and the program waits only for that; a signal while it waits ends the process.
// "/EXIT" (headless) and "/EXITNOW" cancel the waiting starts and end at once the same
// way.
//
// quillbarrow-cli changes tasks and options in the store while a copy runs, and then
// asks it to reload (AskRunningCopyToReload). The options are loaded again at once;
// the tasks and groups only when nothing holds a task: no run, no start waiting in the
// run queue or on its start timer, no properties dialog open, and only from the
// outermost event loop. Until then the copy does not write its older collection over
// the store at the end of a session. A task that is still there keeps its error flag
// and the later of its two last-run times.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/TaskThreadRunParts.h"
#include "host/ProgramCommandLine.h"
#include "host/ReplyFirstAppHost.h"
#include "platform/InstanceChannel.h"

namespace qb {

class AppHost;
class GlobalHotKeys;
class InstanceLock;
class InstanceServer;
class MainThread;
class MediaArrivalTrigger;
class MediaMonitor;
struct PendingAnswer;
class Scheduler;
class StaleBackupWarnings;
class StartupRuns;
class TaskRunner;
class TTask;

// Blocks the signals that end a session in the calling thread, so that every thread
// started later inherits the mask and only ProgramHost's own watcher takes them. Call
// first thing in main(), before any thread exists.
void BlockSessionEndSignals();

// Where a running copy listens.
std::string InstanceSocketPath();

// Hands `args` to the running copy and waits until it has taken them: the starts they
// ask for have begun or wait in the run queue, up to the first dialog they open. Returns
// the exit code for the sender: 0 taken, 1 refused or failed (the reason in `error`:
// the copy is ending, an unknown switch, no such task, the task runs already ...), 3 no
// copy runs.
constexpr int kForwardNoInstance = 3;
int ForwardToRunningCopy(const std::vector<std::string>& args, std::string* error);

// The IDs of the tasks whose starts wait in the running copy's run queue, in the order
// they will run. The same codes as ForwardToRunningCopy.
int QueuedTaskIdsOfRunningCopy(std::vector<std::string>& ids, std::string* error);

// After this process changed tasks or options in the store: asks the running copy to load
// them again. True when it was asked, or when no copy runs; false with the reason in
// `error` when one runs but could not be reached.
bool AskRunningCopyToReload(std::string* error);

class ProgramHost final : public CommandLineHost {
  public:
    // What a window adds; left empty, the headless behaviour applies (no window to
    // show; "/EXIT" ends the program; "/HELP" prints the switches on standard output).
    struct WindowHooks {
        std::function<void()> Show, Close, About, Help;
        std::function<void(bool)> TrayIcon;
        // Before every save of the options: the window puts its layout and selection
        // into the store and the options.
        std::function<void()> SaveState;
    };

    // `parts` builds the runs (tests hand in storages they can hold up).
    ProgramHost(MainThread& mainThread, AppHost& appHost, WindowHooks window = {},
                TaskRunParts parts = DefaultTaskRunParts());
    ~ProgramHost() override;
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;

    // Takes the single-instance lock. False when another copy holds it (`error` empty)
    // or the lock cannot be taken (`error` says why).
    bool BecomeTheRunningCopy(std::string* error);
    // The usual start: become the running copy, or hand `args` to the copy that runs
    // and wait until it has handled them. Failed: `error` says why (no lock, or the
    // running copy could not be reached).
    enum class Role { Running, Forwarded, Failed };
    Role BecomeTheRunningCopyOrForward(const std::vector<std::string>& args, std::string* error);
    // Loads settings, language and tasks, installs the engine and the triggers, and
    // opens the channel for forwarded lines. False with the reason in `error`.
    bool Start(std::string* error);
    // Handles `args` (the program's own switches), then events until the program ends;
    // saves and returns the exit code.
    int Run(const std::vector<std::string>& args);

    // Any thread: the session ends (as SIGTERM does).
    void EndSession();

    // Main thread: the IDs of the tasks waiting in the run queue, in order.
    std::vector<std::string> QueuedTaskIds() const;

    // ---- What the window's commands ask of the program ----
    // Flips "DisableScheduler" and saves it.
    void ToggleScheduler();
    // Checks the schedule rules now (after a task was added).
    void ScheduleTick();
    // Saves tasks, groups, options and the window's state, telling the user what failed.
    void SaveAll();
    // A task the user added (new or duplicated): its folder monitor starts watching.
    void ArmTask(TTask& task);

    // ---- Changes another program made to the store ----
    // Main thread: the store changed. Loads the options again now and marks the tasks
    // and groups for ReloadWhenIdle.
    void StoreChanged();
    // Main thread, outermost event loop only (Run's loop calls it after every event):
    // loads the tasks and groups again when StoreChanged asked for it and nothing holds
    // a task now, and arms the triggers for them. True when it reloaded.
    bool ReloadWhenIdle();
    bool ReloadPending() const { return reloadPending_; }

    // ---- Global hot keys ----
    // Main thread, after Start: (re)registers the show-main-window hot key of the options,
    // as after the preferences are confirmed. A key the session refuses is reported.
    void RegisterShowWindowHotKey();
    // Main thread: a registered hot key was pressed (9999 shows the window; the others
    // start their task).
    void HotKeyPressed(int id);

    // ---- CommandLineHost ----
    void ShowMainWindow() override;
    void CloseMainWindow() override;
    void ExitNow() override;
    void ShowAboutBox() override;
    void ShowHelp() override;
    void ShowTrayIcon(bool visible) override;
    void SetExitWhenIdle() override;
    void SetStartedAtSystemStartup() override;
    void SetGlobalSuspend(bool on) override;
    void ReapplyGlobalSuspend() override;
    void ShowMessage(const std::string& text) override;

  private:
    InstanceReply HandleForwardedLine(const std::vector<std::string>& args);
    InstanceReply HandleQueueQuery();
    std::int32_t HandleReloadRequest();
    InstanceReply AwaitAnswer(PendingAnswer& answer);
    void StopSignalWatcher();
    // Main thread: answers the sender of the forwarded line being handled, if any.
    void ReleaseForwardedReply();
    // The program ends: no start waits any longer, and none begins but the shut-down
    // rules' own.
    void CancelWaitingStarts();
    void TakeReloadRequest();
    void AnswerReloadRequests();
    bool AnyTaskBusy() const;
    bool ReloadMustWait() const;
    void LoadChosenLanguage();
    // Loads the tasks and groups, keeping the run-time state of the tasks still there;
    // with `rearm`, also the folder monitors and hot keys of the loaded tasks.
    bool ReloadTasks(bool rearm);
    void BeginSessionEnd();
    void ArmFoldersMonitors();
    void ArmHotKeys();
    void DisarmHotKeys();
    // Saves tasks and options. With `mayReload` (the runs are over and no dialog's loop
    // is waiting further up) a changed store is loaded first; otherwise the older tasks
    // are not written over it.
    void SaveEverything(bool mayReload);
    void TearDown();

    MainThread& mainThread_;
    // The program's host, answering a waiting sender before it opens a dialog.
    ReplyFirstAppHost appHost_;
    std::function<void()> pendingReply_;  // main thread
    WindowHooks window_;
    TaskRunParts parts_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<TaskRunner> runner_;
    std::unique_ptr<StartupRuns> startupRuns_;
    std::unique_ptr<StaleBackupWarnings> staleWarnings_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<MediaArrivalTrigger> mediaTrigger_;
    std::unique_ptr<MediaMonitor> mediaMonitor_;
    std::unique_ptr<InstanceServer> server_;
    std::unique_ptr<GlobalHotKeys> hotKeys_;
    std::shared_ptr<bool> alive_;

    bool exitRequested_ = false;
    bool sessionEnding_ = false;

    // A forwarded line waits on the server's thread until the main thread has taken or
    // refused it, or until the program stops serving.
    std::mutex lineMutex_;
    std::condition_variable lineHandled_;
    bool serving_ = true;  // under lineMutex_

    // A reload request: the server's thread numbers it and raises reloadAsked_ (which
    // also tells the end of the program, should the main thread never see the posted
    // request), and waits until the main thread has reloaded or deferred it.
    std::atomic<bool> reloadAsked_{false};
    std::uint64_t reloadTicketsIssued_ = 0;    // under lineMutex_
    std::uint64_t reloadTicketsAnswered_ = 0;  // under lineMutex_
    std::uint64_t reloadTicketsSeen_ = 0;      // main thread
    bool reloadPending_ = false;
    // An arrival starts its tasks a moment later through a timer that finds them by
    // address: no reload in between.
    std::chrono::steady_clock::time_point lastMediaArrival_{};

    std::thread signalWatcher_;
    std::atomic<bool> watcherDone_{false};
    // Set while the end of the program waits for the runs to stop: a signal then ends
    // the process at once.
    std::atomic<bool> stoppingRuns_{false};
};

}  // namespace qb
