// `quillbarrow-cli run ID|NAME [-v|-q|--json] [--dry-run] [--silent]
// [--accept-new-destination]`: one run of one task in the foreground, through the same
// run control the desktop program uses; or its dry run, which lists what the run would
// do and changes nothing. --accept-new-destination lets a run write to a destination
// that now lies on another volume than at the task's last good run, and remembers the
// new place.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "cli/RunCommands.h"
#include "cli/RunReport.h"
#include "cli/TaskCommands.h"
#include "common/LanguageFile.h"
#include "engine/log/TaskLogLine.h"
#include "engine/log/TaskLogger.h"
#include "engine/run/FilterPreview.h"
#include "engine/run/RunPreview.h"
#include "engine/run/SourceCount.h"
#include "engine/run/TaskRunLock.h"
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

struct RunRequest {
    std::string idOrName;
    bool silent = false;
    bool acceptNewDestination = false;
    bool dryRun = false;
    bool verbose = false;
    bool quiet = false;
    bool json = false;

    RunOutputMode Mode() const {
        if (json) return RunOutputMode::Json;
        if (quiet) return RunOutputMode::Quiet;
        return verbose ? RunOutputMode::Verbose : RunOutputMode::Changes;
    }
};

// The quick count of the sources, on a thread of its own while the run works; its
// result reaches the progress line through the main loop.
class SourceCounter {
  public:
    SourceCounter(TTask& task, ManualMainThread& loop, TerminalRunHost& host)
        : request_(MakeFilterPreviewRequest(task, task.SourceFolders, task.Filters)) {
        thread_ = std::thread([this, &loop, &host] {
            const SourceCount count = CountSources(request_, cancel_);
            if (count.Complete)
                loop.post([&host, count] { host.SetTotals(count.Files, count.Bytes); });
        });
    }
    ~SourceCounter() {
        cancel_ = true;
        thread_.join();
    }
    SourceCounter(const SourceCounter&) = delete;
    SourceCounter& operator=(const SourceCounter&) = delete;

  private:
    FilterPreviewRequest request_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

int DryRun(TTask& task, const RunRequest& request) {
    ManualMainThread loop;
    TerminalRunHost host(false);
    RunReport report(request.Mode(), true, host);
    RunPreviewWatch watch;
    watch.Event = [&report](const RunEvent& event) { report.Event(event); };
    watch.Line = [&](TLogLevel level, const std::string& text) {
        const std::string kept = KeptLogText(task, level, text);
        report.Line(level, kept,
                    report.WantsFileLines() ? LogFileLine(task.Name, Now(), kept) : std::string());
    };
    std::atomic<bool> interrupted{false};
    watch.Cancelled = [&interrupted] { return interrupted.load(); };
    RunPreviewOutcome outcome;
    {
        InterruptWatcher interrupts([&] { interrupted = true; });
        outcome = PreviewRun(task, loop, host, watch);
    }
    if (!outcome.Started) {
        report.Summary({}, "not-started", kExitRunNotStarted);
        std::fflush(stdout);
        return Fail("no dry run: " + outcome.Refusal, kExitRunNotStarted);
    }
    const int code = outcome.Stopped              ? kExitRunAborted
                     : outcome.Summary.Errors > 0 ? kExitRunErrors
                                                  : kExitRunClean;
    report.Summary(outcome.Summary, outcome.Stopped ? "aborted" : "finished", code);
    std::fflush(stdout);
    return code;
}

}  // namespace

int CmdRun(const Args& args) {
    RunRequest request;
    for (const std::string& arg : args) {
        if (arg == "--silent")
            request.silent = true;
        else if (arg == "--accept-new-destination")
            request.acceptNewDestination = true;
        else if (arg == "--dry-run")
            request.dryRun = true;
        else if (arg == "--json")
            request.json = true;
        else if (arg == "-v" || arg == "--verbose")
            request.verbose = true;
        else if (arg == "-q" || arg == "--quiet")
            request.quiet = true;
        else if (arg.rfind("-", 0) == 0)
            return UsageError("run: unknown option " + arg);
        else if (request.idOrName.empty())
            request.idOrName = arg;
        else
            return UsageError("run: give one task ID or name");
    }
    if (request.idOrName.empty()) return UsageError("run: give a task ID or name");
    if (int(request.verbose) + int(request.quiet) + int(request.json) > 1)
        return UsageError("run: choose one of -v, -q and --json");

    if (!LoadTaskCollection()) return kExitRunNotStarted;
    LoadChosenLanguage();
    std::string error;
    TTask* task = FindTask(request.idOrName, error);
    if (!task) return Fail(error, kExitRunNotStarted);
    SetSilentMode(request.silent);
    task->AcceptNewDestination = request.acceptNewDestination;
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill a run midway
    if (request.dryRun) return DryRun(*task, request);

    // Declared in this order so that the run control goes first and waits for its run.
    ManualMainThread loop;
    TerminalRunHost host(::isatty(STDERR_FILENO) == 1);
    RunReport report(request.Mode(), false, host);
    TaskRunner runner(loop, host);
    runner.Install();
    std::optional<RunOutcome> outcome;
    runner.OnRunFinished = [&outcome](TTask&, const RunOutcome& ended) { outcome = ended; };
    runner.OnRunEvent = [&report](TTask&, const RunEvent& event) { report.Event(event); };

    if (!task->Logger) task->Logger = std::make_shared<TTaskLogger>(task);
    TTaskLogger& logger = *task->Logger;
    int printed = logger.ItemCount();
    logger.SetItemsChangedHandler([&] {
        if (logger.ItemCount() < printed) printed = 0;  // the log was cleared
        for (; printed < logger.ItemCount(); ++printed) {
            const TLogItem& item = logger.Items()[static_cast<std::size_t>(printed)];
            report.Line(item.Kind, item.Text,
                        report.WantsFileLines() ? LogFileLine(task->Name, item.Time, item.Text)
                                                : std::string());
        }
    });

    // Printed lines reach standard output within a tenth of a second, in one write per
    // batch rather than one per line.
    const std::unique_ptr<MainTimer> flushTimer = loop.newTimer([] { std::fflush(stdout); });
    host.SetDeferredFlush([&flushTimer] {
        if (!flushTimer->isActive()) flushTimer->start(std::chrono::milliseconds(100), false);
    });

    const TDateTime lastRunBefore = task->LastRun;
    bool started = false;
    {
        InterruptWatcher interrupts([&] { loop.post([&] { runner.Stop(*task); }); });
        std::optional<SourceCounter> counter;
        if (host.DrawsProgress()) counter.emplace(*task, loop, host);
        started = runner.Start(*task, false);
        if (started) loop.processUntil([&] { return outcome.has_value(); });
        runner.WaitForAlerts();
        host.ClearProgress();
    }
    logger.SetItemsChangedHandler(nullptr);
    host.SetDeferredFlush(nullptr);
    std::fflush(stdout);
    if (task->LastRun != lastRunBefore) StoreLastRun(*task);
    const int code = RunOutcomeExitCode(outcome);
    if (started && outcome)
        report.Summary(outcome->Summary, outcome->Aborted ? "aborted" : "finished", code);
    else
        report.Summary({}, "not-started", code);
    std::fflush(stdout);
    if (!started) {
        // Refused because a run of the task goes on in another program (the daemon, the
        // desktop program, another `run`): say so, rather than only "not started".
        if (!task->Running && TaskRunLock::IsTaken(task->ID))
            return Fail("task \"" + task->Name + "\" is already running in another program",
                        kExitRunNotStarted);
        return Fail("the task was not started", kExitRunNotStarted);
    }
    return code;
}

}  // namespace qb::cli
