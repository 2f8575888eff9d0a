// `filters`: a task's filter rules, top (highest priority) first: listed with their
// descriptions, added or taken from a preset on top, changed, moved, enabled, disabled,
// removed, and tried on the task's sources (`test`) to see what a run would take.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/TaskCommands.h"
#include "engine/run/FilterPreview.h"
#include "model/collection/TaskCollection.h"
#include "model/task/FilterPresets.h"

namespace qb::cli {

namespace {

// Numbers the rules from 1, where 1 is the top rule with the highest priority; the columns are
// tab-separated so scripts can split them.
void PrintRules(const TTask& task) {
    std::printf("#\tEnabled\tFilter\n");
    for (std::size_t i = 0; i < task.Filters.size(); ++i)
        std::printf("%zu\t%s\t%s\n", i + 1, task.Filters[i].Enabled ? "yes" : "no",
                    FilterDescription(task.Filters[i]).c_str());
}

// Prints one tab-separated line per preset: its key, which `filters TASK preset NAME` looks up
// through FindFilterPreset, whether it includes or excludes, and its caption.
void PrintPresets() {
    for (const TFilterPreset& preset : FilterPresets())
        std::printf("%s\t%s\t%s\n", preset.Key, preset.Type == fitInclude ? "include" : "exclude",
                    preset.Caption);
}

// Applies each NAME=VALUE through SetFilterValue, splitting at the first '='; "=x", with an empty
// name, is refused. It stops at the first failure and leaves the rule half changed, so both
// callers hand it a rule that is not yet stored.
bool ApplyValues(TTaskFilterItem& rule, const Args& assignments, std::string& error) {
    for (const std::string& assignment : assignments) {
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected NAME=VALUE, not \"" + assignment + "\"";
            return false;
        }
        if (!SetFilterValue(rule, assignment.substr(0, eq), assignment.substr(eq + 1), error))
            return false;
    }
    return true;
}

// `add include|exclude [MASKS] [NAME=VALUE...]`: a file-name rule with the masks, or any
// kind of rule through its stored values (FilterKind=fikSize szKind=fiskGreaterThan ...).
int Add(TTask& task, const Args& rest) {
    TTaskFilterItem rule;
    if (rest[0] == "include")
        rule.FilterType = fitInclude;
    else if (rest[0] == "exclude")
        rule.FilterType = fitExclude;
    else
        return UsageError("filters add takes include or exclude, not " + rest[0]);
    // A second word without '=' is taken as the masks of a file-name wildcard rule: `add exclude
    // '*.tmp'` sets fnWildcard to "*.tmp", while `add exclude FilterKind=fikSize ...` starts the
    // pairs at once. A mask that holds '=' is read as a pair.
    std::size_t next = 1;
    if (next < rest.size() && rest[next].find('=') == std::string::npos) {
        rule.FilterKind = fikFileName;
        rule.fnKind = fnkWildcard;
        rule.fnWildcard = rest[next++];
    }
    std::string error;
    if (!ApplyValues(rule, Args(rest.begin() + static_cast<std::ptrdiff_t>(next), rest.end()),
                     error))
        return Fail(error);
    // The new rule becomes the top one, which is why it is printed as number 1 once saved.
    InsertFilterOnTop(task.Filters, rule);
    if (int rc = SaveChangedTask(task); rc != kExitOk) return rc;
    std::printf("1\t%s\n", FilterDescription(rule).c_str());
    return kExitOk;
}

// The cancel flag is never set, so the preview runs until PreviewFilters ends or truncates by
// itself. Unreadable paths go to standard error and make the exit code a failure; a truncated list
// alone does not.
int Test(TTask& task) {
    const std::atomic<bool> never{false};
    const FilterPreviewResult result =
        PreviewFilters(MakeFilterPreviewRequest(task, task.SourceFolders, task.Filters), never);
    std::printf("Taken\tPath\tWhy\n");
    for (const FilterPreviewEntry& e : result.Entries)
        std::printf("%s\t%s\t%s\n", e.Taken ? "yes" : "no", e.Path.c_str(), e.Reason.c_str());
    for (const std::string& problem : result.Problems)
        std::fprintf(stderr, "quillbarrow-cli: cannot read %s\n", problem.c_str());
    if (result.Truncated) std::fprintf(stderr, "quillbarrow-cli: the list stops here\n");
    return result.Problems.empty() ? kExitOk : kExitFailure;
}

const char* const kUsage =
    "filters TASK list | presets | test | add include|exclude [MASKS] [NAME=VALUE...] | "
    "preset NAME | set N NAME=VALUE... | move N up|down | enable N | disable N | remove N";

}  // namespace

// --password-stdin is taken out first, so the positions below count only the other words; `filters
// presets` alone needs no task.
int CmdFilters(const Args& all) {
    Args args;
    const bool passwordFromStdin = TakePasswordStdinFlag(all, args);
    if (args.size() == 1 && args[0] == "presets") {
        PrintPresets();
        return kExitOk;
    }
    if (args.size() < 2) return UsageError(kUsage);
    const std::string& verb = args[1];
    const Args rest(args.begin() + 2, args.end());
    const bool reading = verb == "list" || verb == "presets" || verb == "test";
    const bool oneNumber =
        verb == "enable" || verb == "disable" || verb == "remove" || verb == "preset";
    // Checks how many words follow the verb before any task is loaded. The reading verbs take
    // none; enable, disable, remove and preset take one; move takes two; set takes at least two (N
    // and one pair); add takes at least one; any other verb is a usage error. For example,
    // `filters Docs move 2` has one word and is refused.
    if (reading ? !rest.empty()
                : (oneNumber        ? rest.size() != 1
                   : verb == "move" ? rest.size() != 2
                   : verb == "set"  ? rest.size() < 2
                                    : verb != "add" || rest.empty()))
        return UsageError(kUsage);
    if (verb == "presets") {
        PrintPresets();
        return kExitOk;
    }

    int rc = kExitOk;
    std::string error;
    TTask* task = nullptr;
    // Reading verbs only load and find the task. Changing verbs go through TaskToChange, which may
    // read a password and leaves the exit code in rc when it returns no task.
    if (reading) {
        if (!LoadTaskCollection()) return kExitFailure;
        if (!(task = FindTask(args[0], error))) return Fail(error);
    } else if (!(task = TaskToChange(args[0], passwordFromStdin, rc))) {
        return rc;
    }
    TTaskFiltersList& rules = task->Filters;
    if (verb == "list") {
        PrintRules(*task);
        return kExitOk;
    }
    if (verb == "test") return Test(*task);
    if (verb == "add") return Add(*task, rest);
    if (verb == "preset") {
        const TFilterPreset* preset = FindFilterPreset(rest[0]);
        if (!preset) return Fail("no preset is named \"" + rest[0] + "\" (see `filters presets`)");
        InsertFilterOnTop(rules, PresetRule(*preset));
        return SaveChangedTask(*task);
    }
    // The verbs left are set, move, enable, disable and remove, and each names a rule;
    // ParseItemNumber turns rest[0] into an index below rules.size() or fails.
    std::size_t index = 0;
    if (!ParseItemNumber(rest[0], rules.size(), index, error)) return Fail(error);
    if (verb == "set") {
        // Changed on a copy, so a failing pair leaves the stored rule as it was.
        TTaskFilterItem changed = rules[index];
        if (!ApplyValues(changed, Args(rest.begin() + 1, rest.end()), error)) return Fail(error);
        rules[index] = changed;
    } else if (verb == "move") {
        if (rest[1] != "up" && rest[1] != "down") return UsageError(kUsage);
        const bool up = rest[1] == "up";
        // Refuses to move past either end: with three rules, `move 3 down` gives index 2, and 2 +
        // 1 == 3.
        if (up ? index == 0 : index + 1 == rules.size())
            return Fail("filter " + rest[0] + " is already at the " + (up ? "top" : "bottom"));
        std::swap(rules[index], rules[up ? index - 1 : index + 1]);
    } else if (verb == "enable" || verb == "disable") {
        rules[index].Enabled = verb == "enable";
    } else {
        // Only remove can reach here, because the count check has refused every other verb.
        rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return SaveChangedTask(*task);
}

}  // namespace qb::cli
