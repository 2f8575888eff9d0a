/*
 * Checks whether a task may be dry run now, then runs it on a worker thread set to dry run. Its
 * events and lines go to the caller's callbacks while the main thread keeps handling events until
 * the worker signals its end. A cancel callback, when given, is polled to stop the worker early.
 * The outcome reports whether it started, why not, whether it stopped early, and its counts.
 */
#include "engine/run/RunPreview.h"

#include <chrono>
#include <memory>

#include "common/language.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunner.h"
#include "engine/run/TaskThread.h"
#include "model/task/Task.h"

namespace qb {

// Checks in order: a running task, then the destination type, then the task's own validation.
std::string RunPreviewRefusal(TTask& task) {
    if (task.Running || task.Thread)
        return GetLangString("The task is running.", "strPreviewTaskRunning");
    if (task.DestType != dtLocal && task.DestType != dtFtp && task.DestType != dtSftp &&
        task.DestType != dtS3)
        return GetLangString(
            "A dry run is available for tasks whose destination is a folder or a server (FTP, "
            "SFTP, S3).",
            "strPreviewFolderOrServerOnly");
    // Cached expansions are dropped first, so ValidateForRun expands the task's values anew.
    task.ClearExpansionCache();
    return ValidateForRun(task);
}

RunPreviewOutcome PreviewRun(TTask& task, MainThread& mainThread, AppHost& host,
                             const RunPreviewWatch& watch, TaskRunParts parts) {
    RunPreviewOutcome outcome;
    outcome.Refusal = RunPreviewRefusal(task);
    if (!outcome.Refusal.empty()) return outcome;

    auto thread = std::make_unique<TTaskThread>(task, mainThread, host, std::move(parts));
    thread->SetDryRun(true);
    if (watch.Event) thread->SetEventSink(watch.Event);
    if (watch.Line) thread->SetDryRunLineSink(watch.Line);
    bool finished = false;
    // The end callback only sets `finished`; it is captured by reference, which holds because this
    // function returns only after processUntil has seen it true.
    thread->Resume([&finished] { finished = true; });
    outcome.Started = true;

    // A cancel is looked for a few times a second while the run works.
    std::unique_ptr<MainTimer> poll;
    if (watch.Cancelled) {
        // The timer repeats every 100 ms on the main thread while processUntil runs; Terminate
        // only asks the worker to stop, and the worker still ends through the same callback.
        poll = mainThread.newTimer([&] {
            if (watch.Cancelled()) thread->Terminate();
        });
        poll->start(std::chrono::milliseconds(100), true);
    }
    mainThread.processUntil([&finished] { return finished; });
    // Stopped before the join, so no later tick calls Terminate on a thread that is going away.
    if (poll) poll->stop();
    thread->Join();
    outcome.Stopped = thread->IsStopRequested();
    outcome.Summary = thread->Summary();
    return outcome;
}

}  // namespace qb
