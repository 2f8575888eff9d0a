/*
 * Builds one RunRecord for an ended run and stores it in the run history. Fields come first from
 * the task, then from the task logger's current run facts, and last from the outcome. When an
 * outcome is given, its error and warning counts replace the logger's. Each call opens its own
 * RunHistory at the default path, creating the file if needed. A failure to open or add becomes a
 * warning line of the task's log.
 */
#include "engine/history/RunHistoryRecorder.h"

#include "common/DateTime.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TaskLogger.h"
#include "engine/run/TaskRunner.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// The counts a finished run reports. The outcome carries the error and warning counts
// now; the copied / replaced / unchanged / deleted files and the bytes copied go into
// their columns here once the run control reports them.
void FillRunCounts(RunRecord& record, const RunOutcome& outcome) {
    record.Errors = outcome.Errors;
    record.Warnings = outcome.Warnings;
    const RunSummary& summary = outcome.Summary;
    // Copied, moved and synced-back files all count as copied.
    record.FilesCopied = summary.Copied + summary.Moved + summary.SyncedBack;
    record.FilesReplaced = summary.Replaced;
    record.FilesUnchanged = summary.Unchanged;
    record.FilesDeleted = summary.Deleted;
    record.BytesCopied = static_cast<std::int64_t>(summary.BytesCopied);
}

}  // namespace

RunResult ResultOfOutcome(const RunOutcome& outcome) {
    // An abort outranks errors: an aborted run with errors is Aborted.
    if (outcome.Aborted) return RunResult::Aborted;
    return outcome.Errors > 0 ? RunResult::FinishedWithErrors : RunResult::Finished;
}

void RecordRunInHistory(TTask& task, const std::string& trigger, RunResult result,
                        const RunOutcome* outcome) {
    RunRecord record;
    record.TaskId = task.ID;
    record.TaskName = task.Name;
    record.Trigger = trigger;
    record.Result = result;
    record.Ended = Now();
    // The start falls back to the end when the logger has no start, so such a run is recorded with
    // zero length.
    record.Started = record.Ended;
    if (task.Logger) {
        const TTaskLogger::RunFacts& facts = task.Logger->CurrentRun();
        if (facts.Started != 0) record.Started = facts.Started;
        record.FirstError = facts.FirstError;
        record.Errors = facts.Errors;
        record.Warnings = facts.Warnings;
        record.Lines = facts.Lines.Lines();
        record.LinesLeftOut = facts.Lines.LeftOut();
    }
    if (outcome) FillRunCounts(record, *outcome);

    RunHistory history;
    std::string error;
    // HistoryRunsPerTask becomes Add's keepPerTask, where 0 keeps every run.
    if (!history.Open(true, &error) ||
        !history.Add(record, Options()->Performance.HistoryRunsPerTask, &error))
        WriteTaskLog(task, llWarning, "The run could not be recorded in the run history: " + error);
}

}  // namespace qb
