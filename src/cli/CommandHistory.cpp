// `quillbarrow-cli history [ID|NAME] [--limit N] [--json]`: the recorded runs, newest
// first, of one task or of every task.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/HistoryCommands.h"
#include "cli/TaskCommands.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

// One cell of a tab-separated line: tabs and line breaks inside a text would split it.
std::string Cell(std::string text) {
    // Each of the three characters becomes one space, so the length stays the same: "a\tb\nc"
    // prints as "a b c".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// An absent count prints as "-", so every line keeps the same number of columns whether or not the
// run recorded that count.
std::string CountText(const std::optional<std::int64_t>& count) {
    return count ? std::to_string(*count) : "-";
}

// An absent count becomes JSON null rather than 0, so an unknown count can be told apart from a
// count of zero.
Json CountJson(const std::optional<std::int64_t>& count) {
    if (!count) return nullptr;
    return *count;
}

}  // namespace

// The span in days is turned into whole seconds, and a negative span shows as "0 s". The unit
// depends on size: 0.5 days is 43200 s, which is 720 min and prints "12 h 00 min"; 1.25 days is
// 1800 min and prints "1 day 6 h". Minutes and hours are cut off, not rounded, so 119 s prints "1
// min".
std::string SpanText(double days) {
    const long long seconds = std::max(0LL, std::llround(days * 24 * 60 * 60));
    const long long minutes = seconds / 60;
    char text[64];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", seconds);
    else if (minutes < 60)
        std::snprintf(text, sizeof text, "%lld min", minutes);
    else if (minutes < 24 * 60)
        std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
    else
        std::snprintf(text, sizeof text, "%lld day%s %lld h", minutes / (24 * 60),
                      minutes / (24 * 60) == 1 ? "" : "s", (minutes / 60) % 24);
    return text;
}

// Dates go through JsonDate. The duration is the day difference times 86400, rounded to
// milliseconds and never below 0; for example, 0.0001 days gives 8.64.
Json RunRecordJson(const RunRecord& run) {
    Json json = Json::object();
    json["task_id"] = run.TaskId;
    json["task_name"] = run.TaskName;
    json["run"] = run.Number;
    json["started"] = JsonDate(run.Started);
    json["ended"] = JsonDate(run.Ended);
    json["duration_seconds"] =
        std::max(0.0, std::round((run.Ended - run.Started) * 86400.0 * 1000) / 1000);
    json["trigger"] = run.Trigger;
    json["result"] = RunResultName(run.Result);
    json["exit_code"] = RunResultExitCode(run.Result);
    json["errors"] = run.Errors;
    json["warnings"] = run.Warnings;
    // An empty first error becomes null, not "".
    json["first_error"] = run.FirstError.empty() ? Json(nullptr) : Json(run.FirstError);
    json["files_copied"] = CountJson(run.FilesCopied);
    json["files_replaced"] = CountJson(run.FilesReplaced);
    json["files_unchanged"] = CountJson(run.FilesUnchanged);
    json["files_deleted"] = CountJson(run.FilesDeleted);
    json["bytes_copied"] = CountJson(run.BytesCopied);
    json["lines_not_kept"] = run.LinesLeftOut;
    return json;
}

// On failure the reason goes through Fail and false comes back, so a caller only has to return
// kExitFailure.
bool OpenRunHistory(RunHistory& history) {
    std::string error;
    if (history.Open(false, &error)) return true;
    Fail("cannot read the run history: " + error);
    return false;
}

// The collection is searched first, so the task collection must already be loaded. If no task
// matches, the text still counts as a task ID when the history holds at least one run under it,
// which a single-run query is enough to show. An empty result means neither search found it, and
// error keeps FindTask's message.
std::string HistoryTaskId(RunHistory& history, const std::string& idOrName, std::string& error) {
    if (TTask* task = FindTask(idOrName, error)) return task->ID;
    // A deleted task's runs stay in the history under its ID.
    if (!history.Runs(idOrName, 1).empty()) {
        // FindTask left a message here; it is cleared so the caller does not report a lookup that
        // then succeeded.
        error.clear();
        return idOrName;
    }
    return "";
}

int CmdHistory(const Args& args) {
    std::string idOrName;
    bool json = false;
    // Stays 0 unless --limit gives a value, and is handed to Runs as it is.
    int limit = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--limit" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            // Only digits, and at most 6 of them, so stoi never overflows (the most is 999999).
            // "0" is accepted and gives the same limit as leaving the option out.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                value.size() > 6)
                return UsageError("history: --limit takes a number of runs");
            limit = std::stoi(value);
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("history: unknown option " + arg);
        } else if (idOrName.empty()) {
            idOrName = arg;
        } else {
            return UsageError("history: give at most one task ID or name");
        }
    }
    // The collection is loaded before the lookup because HistoryTaskId resolves names through it.
    if (!LoadTaskCollection()) return kExitFailure;
    RunHistory history;
    if (!OpenRunHistory(history)) return kExitFailure;
    std::string taskId;
    // Without a name, taskId stays empty and Runs is asked for every task's runs.
    if (!idOrName.empty()) {
        std::string error;
        taskId = HistoryTaskId(history, idOrName, error);
        if (taskId.empty()) return Fail(error);
    }
    const std::vector<RunRecord> runs = history.Runs(taskId, limit);

    if (json) {
        Json document = JsonDocument();
        Json list = Json::array();
        for (const RunRecord& run : runs) list.push_back(RunRecordJson(run));
        document["runs"] = std::move(list);
        PrintJson(document);
        return kExitOk;
    }
    // The header has eleven columns, one for each field of the format string below.
    std::printf(
        "Task\tRun\tStarted\tDuration\tTrigger\tResult\tErrors\tWarnings\tCopied\tBytes\tFirst "
        "error\n");
    for (const RunRecord& run : runs) {
        // Only the task name and the first error go through Cell. The run number is cast to long
        // long to match %lld.
        std::printf("%s\t%lld\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\n", Cell(run.TaskName).c_str(),
                    static_cast<long long>(run.Number), FormatIso8601(run.Started).c_str(),
                    SpanText(run.Ended - run.Started).c_str(), run.Trigger.c_str(),
                    RunResultName(run.Result), run.Errors, run.Warnings,
                    CountText(run.FilesCopied).c_str(), CountText(run.BytesCopied).c_str(),
                    Cell(run.FirstError).c_str());
    }
    return kExitOk;
}

}  // namespace qb::cli
