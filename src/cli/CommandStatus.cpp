// `quillbarrow-cli status [--json]`: every task with its last run and how it ended, the
// age of its last good run, its next run and whether it runs now or waits in the running
// copy's run queue. Exit 1 when a task's
// last run failed (errors, aborted, refused) or a task has gone without a successful run
// for longer than its "StaleAfterDays": for monitoring scripts.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/HistoryCommands.h"
#include "cli/TaskCommands.h"
#include "engine/history/StaleBackups.h"
#include "engine/run/TaskRunLock.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "model/task/ScheduleNextRuns.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

std::string Cell(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// The earliest start of the task's time rules; 0 when none will start it.
TDateTime NextTimedRun(const TTask& task, TDateTime now) {
    TDateTime earliest = 0;
    for (const TTaskScheduleItem& rule : task.Schedule) {
        const std::vector<TDateTime> next =
            NextRunTimes(rule, task.LastRun, now, task.ScheduleSkipMissed, 1);
        if (!next.empty() && (earliest == 0 || next.front() < earliest)) earliest = next.front();
    }
    return earliest;
}

struct TaskStatus {
    const TTask* Task = nullptr;
    std::optional<RunRecord> Last, LastGood;
    bool Running = false;
    bool Queued = false;  // its start waits in the running copy's run queue
    bool Failed = false;  // its last run did not succeed
    bool Stale = false;
    TDateTime NextRun = 0;
};

}  // namespace

int CmdStatus(const Args& args) {
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else
            return UsageError("status: unexpected argument " + arg + " (status [--json])");
    }
    if (!LoadTaskCollection()) return kExitFailure;
    RunHistory history;
    if (!OpenRunHistory(history)) return kExitFailure;

    // A start waiting in the running copy's run queue holds its task's run lock already:
    // the running copy tells which those are (none when no copy runs).
    std::vector<std::string> queued;
    QueuedTaskIdsOfRunningCopy(queued, nullptr);

    const TDateTime now = Now();
    std::vector<TaskStatus> statuses;
    bool anyProblem = false;
    for (const auto& task : MainData().Tasks) {
        TaskStatus status;
        status.Task = task.get();
        status.Last = history.LastRun(task->ID);
        status.LastGood = history.LastGoodRun(task->ID);
        status.Running = TaskRunLock::IsTaken(task->ID);
        status.Queued = std::find(queued.begin(), queued.end(), task->ID) != queued.end();
        status.Failed = status.Last && !status.Last->Succeeded();
        status.Stale = IsStale(*task, status.LastGood, now);
        status.NextRun = NextTimedRun(*task, now);
        anyProblem = anyProblem || status.Failed || status.Stale;
        statuses.push_back(std::move(status));
    }

    if (json) {
        Json document = JsonDocument();
        Json list = Json::array();
        for (const TaskStatus& s : statuses) {
            Json item = Json::object();
            item["id"] = s.Task->ID;
            item["name"] = s.Task->Name;
            item["running"] = s.Running;
            item["queued"] = s.Queued;
            item["last_run"] = s.Last ? RunRecordJson(*s.Last) : Json(nullptr);
            item["last_result"] = s.Last ? Json(RunResultName(s.Last->Result)) : Json(nullptr);
            item["last_good_run"] = s.LastGood ? JsonDate(s.LastGood->Ended) : Json(nullptr);
            item["last_good_age_seconds"] =
                s.LastGood ? Json(std::llround((now - s.LastGood->Ended) * 86400.0))
                           : Json(nullptr);
            item["next_run"] = JsonDate(s.NextRun);
            item["next_run_text"] = s.Task->NextRunText();
            item["stale_after_days"] =
                s.Task->StaleAfterDays > 0 ? Json(s.Task->StaleAfterDays) : Json(nullptr);
            item["stale"] = s.Stale;
            item["failed"] = s.Failed;
            list.push_back(std::move(item));
        }
        document["tasks"] = std::move(list);
        document["ok"] = !anyProblem;
        PrintJson(document);
        return anyProblem ? kExitFailure : kExitOk;
    }

    std::printf("Task\tRunning\tLast run\tResult\tLast good run\tAge\tNext run\tState\n");
    for (const TaskStatus& s : statuses) {
        std::string state = "ok";
        if (s.Failed) state = "FAILED";
        if (s.Stale) state = s.Failed ? "FAILED, STALE" : "STALE";
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Cell(s.Task->Name).c_str(),
                    s.Queued    ? "queued"
                    : s.Running ? "yes"
                                : "no",
                    s.Last ? FormatIso8601(s.Last->Started).c_str() : "never",
                    s.Last ? RunResultName(s.Last->Result) : "-",
                    s.LastGood ? FormatIso8601(s.LastGood->Ended).c_str() : "never",
                    s.LastGood ? SpanText(now - s.LastGood->Ended).c_str() : "-",
                    Cell(s.Task->NextRunText()).c_str(), state.c_str());
    }
    return anyProblem ? kExitFailure : kExitOk;
}

}  // namespace qb::cli
