// `schedule`: the schedule rules of a task, listed with their captions and next runs,
// added, changed, enabled, disabled and removed. Every change is checked before the
// collection is saved, so a refused command changes nothing.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/TaskCommands.h"
#include "common/DateTime.h"
#include "model/collection/TaskCollection.h"
#include "model/task/ScheduleNextRuns.h"
#include "model/task/ScheduleRuleText.h"

namespace qb::cli {

namespace {

// How many upcoming start times each rule previews in list, show and add output.
constexpr int kPreviewRuns = 5;

// Joins the rule's next start times as ISO 8601 text separated by commas. They are computed from
// the task's last run, the current time and its skip-missed setting. Gives "never" when no time
// comes back.
std::string NextRunsText(const TTask& task, const TTaskScheduleItem& rule) {
    std::string text;
    for (TDateTime time :
         NextRunTimes(rule, task.LastRun, Now(), task.ScheduleSkipMissed, kPreviewRuns))
        text += (text.empty() ? "" : ", ") + FormatIso8601(time);
    return text.empty() ? "never" : text;
}

// Rules are numbered from 1 in tab-separated columns; show, set, enable, disable and remove take
// these numbers.
void PrintRules(const TTask& task) {
    std::printf("#\tEnabled\tRule\tNext runs\n");
    for (std::size_t i = 0; i < task.Schedule.size(); ++i) {
        const TTaskScheduleItem& rule = task.Schedule[i];
        std::printf("%zu\t%s\t%s\t%s\n", i + 1, rule.Enabled ? "yes" : "no",
                    rule.GetStrCaption().c_str(), NextRunsText(task, rule).c_str());
    }
}

// Prints every known field of the rule as NAME = VALUE, under the names that add and set accept.
void PrintRuleValues(const TTaskScheduleItem& rule) {
    for (const TScheduleItemField& field : ScheduleItemFields()) {
        std::string text;
        GetScheduleValue(rule, field.Name, text);
        std::printf("%s = %s\n", field.Name, text.c_str());
    }
}

// Applies the assignments in order and stops at the first bad one, with error set. Splitting at
// the first '=' lets a value contain '='. "=x" is refused because it has no name, while "Day="
// sets an empty value. The rule may be partly changed on failure, so callers pass a copy or a rule
// not yet in the list.
bool ApplyValues(TTaskScheduleItem& rule, const std::vector<std::string>& assignments,
                 std::string& error) {
    for (const std::string& assignment : assignments) {
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected NAME=VALUE, not \"" + assignment + "\"";
            return false;
        }
        if (!SetScheduleValue(rule, assignment.substr(0, eq), assignment.substr(eq + 1), error))
            return false;
    }
    return true;
}

const char* const kUsage =
    "schedule TASK list | show N | add KIND [NAME=VALUE...] | set N NAME=VALUE... | "
    "enable N | disable N | remove N";

}  // namespace

// Checks the arguments, loads the task, applies the verb and saves. list and show only read the
// task; the other verbs get it through TaskToChange.
int CmdSchedule(const Args& all) {
    Args args;
    // The remaining arguments go into args: args[0] is the task and args[1] the verb.
    const bool passwordFromStdin = TakePasswordStdinFlag(all, args);
    if (args.size() < 2) return UsageError(kUsage);
    const std::string& verb = args[1];
    const Args rest(args.begin() + 2, args.end());
    const bool reading = verb == "list" || verb == "show";
    if (!reading && verb != "add" && verb != "set" && verb != "enable" && verb != "disable" &&
        verb != "remove")
        return UsageError(std::string("unknown schedule command \"") + verb + "\": " + kUsage);
    // Argument counts per verb: list takes nothing more, add at least a kind,
    // show/enable/disable/remove exactly one number, and set a number plus at least one
    // assignment.
    if ((verb == "list" && !rest.empty()) || (verb != "list" && rest.empty()) ||
        ((verb == "show" || verb == "enable" || verb == "disable" || verb == "remove") &&
         rest.size() != 1) ||
        (verb == "set" && rest.size() < 2))
        return UsageError(kUsage);

    int rc = kExitOk;
    std::string error;
    TTask* task = nullptr;
    if (reading) {
        if (!LoadTaskCollection()) return kExitFailure;
        task = FindTask(args[0], error);
        if (!task) return Fail(error);
    } else if (!(task = TaskToChange(args[0], passwordFromStdin, rc))) {
        return rc;
    }
    TTaskScheduleList& rules = task->Schedule;
    if (verb == "list") {
        PrintRules(*task);
        return kExitOk;
    }
    if (verb == "add") {
        // The rule is built from the current time, then its kind and values are applied. It joins
        // the list only after every assignment succeeded.
        TTaskScheduleItem rule(Now());
        if (!ParseScheduleKind(rest[0], rule.Kind))
            return Fail("unknown kind \"" + rest[0] + "\"; one of " + ScheduleKindNames());
        if (!ApplyValues(rule, Args(rest.begin() + 1, rest.end()), error)) return Fail(error);
        rules.push_back(rule);
        // The line is printed only after a successful save. rules.size() is the new rule's number,
        // since it was added at the end.
        if ((rc = SaveChangedTask(*task)) != kExitOk) return rc;
        std::printf("%zu\t%s\t%s\n", rules.size(), rule.GetStrCaption().c_str(),
                    NextRunsText(*task, rule).c_str());
        return kExitOk;
    }
    std::size_t index = 0;
    // Turns the typed number into an index checked against the rule count; on failure, error holds
    // the message.
    if (!ParseItemNumber(rest[0], rules.size(), index, error)) return Fail(error);
    if (verb == "show") {
        PrintRuleValues(rules[index]);
        std::printf("\nCaption: %s\nNext runs: %s\n", rules[index].GetStrCaption().c_str(),
                    NextRunsText(*task, rules[index]).c_str());
        return kExitOk;
    }
    if (verb == "set") {
        // set edits a copy, so a failing assignment leaves the stored rule untouched and nothing
        // is saved.
        TTaskScheduleItem changed = rules[index];
        if (!ApplyValues(changed, Args(rest.begin() + 1, rest.end()), error)) return Fail(error);
        rules[index] = changed;
    } else if (verb == "enable" || verb == "disable") {
        rules[index].Enabled = verb == "enable";
    } else {
        rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // set, enable, disable and remove all end here, and the save result is the exit code.
    return SaveChangedTask(*task);
}

}  // namespace qb::cli
