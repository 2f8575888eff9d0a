// `list`: the task list of the main window; `groups`: the task groups and their changes.

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "cli/JsonOutput.h"
#include "cli/TaskCommands.h"
#include "model/collection/TaskCollection.h"
#include "model/task/ScheduleNextRuns.h"
#include "model/task/TaskFields.h"

namespace qb::cli {

namespace {

// One cell of a tab-separated line: tabs and line breaks inside a text would split it.
std::string Cell(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// When the scheduler starts the task next by its enabled time rules, seen now (an
// overdue rule starts now); null when no rule ever will (rules on events such as
// system start-up have no time).
Json NextRunJson(const TTask& task) {
    const TDateTime now = Now();
    TDateTime earliest = kNeverRun;
    for (const TTaskScheduleItem& rule : task.Schedule)
        for (TDateTime next : NextRunTimes(rule, task.LastRun, now, task.ScheduleSkipMissed, 1))
            if (next < earliest) earliest = next;
    if (DecodeDate(earliest).year >= DecodeDate(kNeverRun).year) return nullptr;
    return JsonDate(earliest);
}

Json TaskListJson(const std::vector<TTask*>& tasks) {
    Json list = Json::array();
    for (TTask* task : tasks) {
        list.push_back({
            {"id", task->ID},
            {"name", task->Name},
            {"group", task->BelongToGroup.empty() ? Json(nullptr) : Json(task->BelongToGroup)},
            {"action", TaskFieldText(*task, *FindTaskField("TaskAction"))},
            {"type", task->TypeDescription()},
            {"last_run", JsonDate(task->LastRun)},
            {"next_run", NextRunJson(*task)},
            {"next_run_text", task->NextRunText()},
            {"source", task->SourceText()},
            {"destination", task->DestinationText()},
            {"running", task->Running},
            {"error_flag", task->ErrorFlag},
        });
    }
    Json document = JsonDocument();
    document["tasks"] = list;
    return document;
}

int ChangeGroups(const TCollectionChange& change) {
    if (!change.Done) return Fail(change.Message);
    return SaveTaskCollection();
}

}  // namespace

int CmdList(const Args& args) {
    bool filtered = false, json = false, names = false;
    std::string group;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--group" && i + 1 < args.size()) {
            filtered = true;
            group = args[++i];
        } else if (args[i].rfind("--group=", 0) == 0) {
            filtered = true;
            group = args[i].substr(8);
        } else if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--names") {
            names = true;
        } else {
            return UsageError("list: unexpected argument " + args[i] +
                              " (list [--group GROUP] [--json])");
        }
    }
    if (!LoadTaskCollection()) return kExitFailure;
    TMainData& data = MainData();
    const std::vector<TTask*> tasks = data.Members(filtered ? group : TMainData::AllTasksName());
    if (names) {
        // For shell completion: each name once, as typed on a command line.
        std::set<std::string> seen;
        for (const TTask* task : tasks)
            if (seen.insert(task->Name).second) std::printf("%s\n", task->Name.c_str());
        return kExitOk;
    }
    if (json) {
        PrintJson(TaskListJson(tasks), true);
        return kExitOk;
    }
    std::printf("ID\tTask Name\tType\tLast Run\tNext Run\tSource\tDestination\n");
    for (TTask* task : tasks) {
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Cell(task->ID).c_str(),
                    Cell(task->Name).c_str(), Cell(task->TypeDescription()).c_str(),
                    Cell(task->LastRunText()).c_str(), Cell(task->NextRunText()).c_str(),
                    Cell(task->SourceText()).c_str(), Cell(task->DestinationText()).c_str());
    }
    return kExitOk;
}

int CmdGroups(const Args& args) {
    const std::string action = args.empty() ? "list" : args[0];
    const std::size_t operands = args.empty() ? 0 : args.size() - 1;
    const bool fits = (action == "list" && operands == 0) || (action == "add" && operands == 1) ||
                      (action == "rename" && operands == 2) ||
                      (action == "delete" && operands == 1) || action == "reorder";
    if (!fits)
        return UsageError(
            "groups [list | add NAME | rename OLD NEW | delete NAME | reorder NAME...]");
    if (!LoadTaskCollection()) return kExitFailure;
    TMainData& data = MainData();
    if (action == "list") {
        for (const std::string& name : data.Groups) std::printf("%s\n", name.c_str());
        return kExitOk;
    }
    if (action == "add") return ChangeGroups(data.CreateGroup(args[1]));
    if (action == "rename") return ChangeGroups(data.RenameGroup(args[1], args[2]));
    if (action == "delete") return ChangeGroups(data.DeleteGroup(args[1]));
    return ChangeGroups(data.ReorderGroups(Args(args.begin() + 1, args.end())));
}

}  // namespace qb::cli
