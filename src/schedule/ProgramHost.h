#pragma once
// The program around the task collection, without any window: the single-instance lock
// and the channel for forwarded command lines, the settings and the tasks, the run
// engine, the scheduler tick, the start-up runs, the folder and media monitors, and the
// end of the program. `quillbarrow-cli daemon` runs it on its own; the desktop program
// runs the same wiring under its window.
//
// Lifetime: BecomeTheRunningCopy, then Start, then Run (the main loop) once. SIGTERM,
// SIGINT and SIGHUP end the session: the settings are saved, the shut-down rules run,
// runs of tasks that belong to no group may finish (a shut-down rule's limit still
// stops its run), then everything is saved again and the program ends. A second such
// signal ends it at once.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "schedule/ProgramCommandLine.h"

namespace qb {

class AppHost;
class InstanceLock;
class InstanceServer;
class MainThread;
class MediaArrivalTrigger;
class MediaMonitor;
class Scheduler;
class StartupRuns;
class TaskRunner;

// Blocks the signals that end a session in the calling thread, so that every thread
// started later inherits the mask and only ProgramHost's own watcher takes them. Call
// first thing in main(), before any thread exists.
void BlockSessionEndSignals();

// Where a running copy listens.
std::string InstanceSocketPath();

// Hands `args` to the running copy and waits until it has handled them. Returns the
// exit code for the sender: 0 delivered, 1 failed (the reason in `error`), 3 no copy runs.
constexpr int kForwardNoInstance = 3;
int ForwardToRunningCopy(const std::vector<std::string>& args, std::string* error);

class ProgramHost final : public CommandLineHost {
  public:
    // What a window adds; left empty, the headless behaviour applies (no window to
    // show; "/EXIT" ends the program; "/HELP" prints the switches on standard output).
    struct WindowHooks {
        std::function<void()> Show, Close, About, Help;
        std::function<void(bool)> TrayIcon;
    };

    ProgramHost(MainThread& mainThread, AppHost& appHost, WindowHooks window = {});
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
    std::int32_t HandleForwardedLine(const std::vector<std::string>& args);
    void BeginSessionEnd();
    void ArmFoldersMonitors();
    void SaveEverything();
    void TearDown();

    MainThread& mainThread_;
    AppHost& appHost_;
    WindowHooks window_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<TaskRunner> runner_;
    std::unique_ptr<StartupRuns> startupRuns_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<MediaArrivalTrigger> mediaTrigger_;
    std::unique_ptr<MediaMonitor> mediaMonitor_;
    std::unique_ptr<InstanceServer> server_;
    std::shared_ptr<bool> alive_;

    bool exitRequested_ = false;
    bool sessionEnding_ = false;

    // A forwarded line waits on the server's thread until the main thread has handled
    // it, or until the program stops serving.
    std::mutex lineMutex_;
    std::condition_variable lineHandled_;
    bool serving_ = true;

    std::thread signalWatcher_;
    std::atomic<bool> watcherDone_{false};
};

}  // namespace qb
