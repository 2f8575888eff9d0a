// `quillbarrow-cli run ID|NAME [--silent] [--accept-new-destination]`: one run of one
// task in the foreground, through the same run control the desktop program uses.
// --accept-new-destination lets a run write to a destination that now lies on another
// volume than at the task's last good run, and remembers the new place.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "cli/RunCommands.h"
#include "cli/TaskCommands.h"
#include "common/LanguageFile.h"
#include "engine/log/TaskLogLine.h"
#include "engine/log/TaskLogger.h"
#include "engine/run/TaskRunner.h"
#include "host/ManualMainThread.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "model/task/TaskFields.h"
#include "platform/Registry.h"

namespace qb::cli {

namespace {

// Ctrl+C (and a polite SIGTERM or SIGHUP) asks the run to stop the way the Stop
// command does, so the log ends with "Task ABORTED!" and nothing is left half done.
// The signals are taken by a thread of their own with sigwait, so the handler's work
// is ordinary code rather than async-signal-safe code.
class InterruptWatcher {
  public:
    explicit InterruptWatcher(std::function<void()> onInterrupt)
        : onInterrupt_(std::move(onInterrupt)) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGHUP);
        sigaddset(&signals_, SIGUSR2);  // wakes the watcher when it is no longer needed
        // Blocked before any worker starts, so every thread inherits the mask and only
        // the watcher takes these signals.
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        watcher_ = std::thread([this] {
            for (;;) {
                int signal = 0;
                if (sigwait(&signals_, &signal) != 0) continue;
                if (done_.load()) return;
                if (signal != SIGUSR2) onInterrupt_();
            }
        });
    }
    ~InterruptWatcher() {
        done_ = true;
        pthread_kill(watcher_.native_handle(), SIGUSR2);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  private:
    std::function<void()> onInterrupt_;
    sigset_t signals_{};
    sigset_t previous_{};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// Only the time of the last start is stored by a foreground run: saving the whole
// collection would undo what the desktop program changed in the meantime.
void StoreLastRun(const TTask& task) {
    if (!StoreTaskLastRun(task))
        std::fprintf(stderr, "quillbarrow-cli: the time of the last run could not be stored\n");
}

void LoadChosenLanguage() {
    const std::string language = Options()->Language;
    if (language.empty()) return;
    const LanguageFileRead read = LoadLanguageFile(language);
    if (!read.error.empty()) std::fprintf(stderr, "quillbarrow-cli: %s\n", read.error.c_str());
}

int RunOutcomeExitCode(const std::optional<RunOutcome>& outcome) {
    if (!outcome) return kExitRunNotStarted;
    if (outcome->Aborted) return kExitRunAborted;
    return outcome->Errors > 0 ? kExitRunErrors : kExitRunClean;
}

}  // namespace

int CmdRun(const Args& args) {
    std::string idOrName;
    bool silent = false;
    bool acceptNewDestination = false;
    for (const std::string& arg : args) {
        if (arg == "--silent")
            silent = true;
        else if (arg == "--accept-new-destination")
            acceptNewDestination = true;
        else if (arg.rfind("--", 0) == 0)
            return UsageError("run: unknown option " + arg);
        else if (idOrName.empty())
            idOrName = arg;
        else
            return UsageError("run: give one task ID or name");
    }
    if (idOrName.empty()) return UsageError("run: give a task ID or name");

    if (!LoadTaskCollection()) return kExitRunNotStarted;
    LoadChosenLanguage();
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (!task) return Fail(error, kExitRunNotStarted);
    SetSilentMode(silent);
    task->AcceptNewDestination = acceptNewDestination;
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill a run midway

    // Declared in this order so that the run control goes first and waits for its run.
    ManualMainThread loop;
    TerminalRunHost host(::isatty(STDERR_FILENO) == 1);
    TaskRunner runner(loop, host);
    runner.Install();
    std::optional<RunOutcome> outcome;
    runner.OnRunFinished = [&outcome](TTask&, const RunOutcome& ended) { outcome = ended; };

    if (!task->Logger) task->Logger = std::make_shared<TTaskLogger>(task);
    TTaskLogger& logger = *task->Logger;
    int printed = logger.ItemCount();
    logger.SetItemsChangedHandler([&] {
        if (logger.ItemCount() < printed) printed = 0;  // the log was cleared
        for (; printed < logger.ItemCount(); ++printed) {
            const TLogItem& item = logger.Items()[static_cast<std::size_t>(printed)];
            host.PrintLogLine(LogFileLine(task->Name, item.Time, item.Text));
        }
    });

    const TDateTime lastRunBefore = task->LastRun;
    bool started = false;
    {
        InterruptWatcher interrupts([&] { loop.post([&] { runner.Stop(*task); }); });
        started = runner.Start(*task, false);
        if (started) loop.processUntil([&] { return outcome.has_value(); });
        runner.WaitForAlerts();
        host.ClearProgress();
    }
    logger.SetItemsChangedHandler(nullptr);
    if (task->LastRun != lastRunBefore) StoreLastRun(*task);
    std::fflush(stdout);
    if (!started) return Fail("the task was not started", kExitRunNotStarted);
    return RunOutcomeExitCode(outcome);
}

}  // namespace qb::cli
