// `show`: every stored value of a task by its name below the task key, the item lists,
// the texts of the task list, each filter's description and each schedule rule's caption
// with its next run. Passwords are masked unless --show-secrets is given (and, for a
// protected task, its password).

#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/JsonOutput.h"
#include "cli/TaskCommands.h"
#include "common/DateTime.h"
#include "model/collection/TaskCollection.h"
#include "model/task/ScheduleNextRuns.h"
#include "model/task/TaskFields.h"
#include "model/task/TaskFilterValues.h"
#include "model/task/TaskFtpAddress.h"

namespace qb::cli {

namespace {

const char* const kMasked = "********";

struct Entry {
    std::string Name, Value;
};

// One item of a list: its stored values, and for filters and rules the caption.
struct ListItem {
    std::vector<Entry> Values;
    std::string Caption;
    std::string NextRun;  // rules only; empty for "never"
};

struct TaskView {
    std::vector<Entry> Values;
    std::vector<ListItem> Sources, Filters, Schedule;
    std::vector<Entry> Texts;
};

std::string ScheduleValueText(const TTaskScheduleItem& item, const TScheduleItemField& field) {
    return std::visit(
        [&](const auto& member) -> std::string {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, bool TTaskScheduleItem::*>)
                return item.*member ? "1" : "0";
            else if constexpr (std::is_same_v<M, std::int32_t TTaskScheduleItem::*>)
                return std::to_string(item.*member);
            else if constexpr (std::is_same_v<M, TDateTime TTaskScheduleItem::*>)
                return FormatIso8601(item.*member);
            else
                return member.Literals()[member.Get(item)];
        },
        field.Member);
}

// The FTP address may carry a password before its "@" ("ftp://user:secret@host").
std::string MaskedFtpAddress(const std::string& address) {
    const std::string password = ParseFtpAddress(address).Password;
    const std::size_t at = password.empty() ? std::string::npos : address.find(password + "@");
    if (at == std::string::npos) return address;
    return address.substr(0, at) + kMasked + address.substr(at + password.size());
}

TaskView ViewOf(TTask& task, bool showSecrets) {
    TaskView view;
    for (const TaskField& field : TaskFields()) {
        std::string value = TaskFieldText(task, field);
        // A date-time never set: the task never ran ("never"), or the moment is unknown.
        if (field.Kind == TaskValueKind::DateTime && std::get<TDateTime>(field.Get(task)) == 0)
            value = field.Name == "LastRun" ? "never" : "";
        if (field.Secret && !showSecrets && !value.empty()) value = kMasked;
        if (field.Name == "DestFTP_Address" && !showSecrets) value = MaskedFtpAddress(value);
        view.Values.push_back({field.QualifiedName(), value});
    }
    for (const TSourceFolder& source : task.SourceFolders)
        view.Sources.push_back({{{"Folder", source.Folder},
                                 {"IncludeSubfolders", source.IncludeSubfolders ? "1" : "0"}}});
    for (const TTaskFilterItem& rule : task.Filters) {
        ListItem item;
        for (const std::string& name : FilterValueNames()) {
            std::string text;
            GetFilterValue(rule, name, text);
            item.Values.push_back({name, text});
        }
        item.Caption = FilterDescription(rule);
        view.Filters.push_back(item);
    }
    for (const TTaskScheduleItem& rule : task.Schedule) {
        ListItem item;
        for (const TScheduleItemField& field : ScheduleItemFields())
            item.Values.push_back({field.Name, ScheduleValueText(rule, field)});
        item.Caption = rule.GetStrCaption();
        const TDateTime next = rule.NextRunTime(task.LastRun);
        if (DecodeDate(next).year < DecodeDate(kNeverRun).year) item.NextRun = FormatIso8601(next);
        view.Schedule.push_back(item);
    }
    view.Texts = {{"Type", task.TypeDescription()},
                  {"Last Run", task.LastRunText()},
                  {"Next Run", task.NextRunText()},
                  {"Source", task.SourceText()},
                  {"Destination", task.DestinationText()}};
    return view;
}

void PrintList(const char* key, const std::vector<ListItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        for (const Entry& e : items[i].Values)
            std::printf("%s\\%zu\\%s = %s\n", key, i + 1, e.Name.c_str(), e.Value.c_str());
}

void PrintText(const TaskView& view) {
    for (const Entry& e : view.Values) std::printf("%s = %s\n", e.Name.c_str(), e.Value.c_str());
    PrintList("Source\\SourceFolders", view.Sources);
    PrintList("Filters", view.Filters);
    PrintList("AutoRun\\Schedule", view.Schedule);
    std::printf("\n");
    for (const Entry& e : view.Texts) std::printf("%s: %s\n", e.Name.c_str(), e.Value.c_str());
    for (std::size_t i = 0; i < view.Filters.size(); ++i)
        std::printf("Filter %zu: %s\n", i + 1, view.Filters[i].Caption.c_str());
    for (std::size_t i = 0; i < view.Schedule.size(); ++i) {
        const ListItem& rule = view.Schedule[i];
        std::printf("Schedule rule %zu: %s (next run: %s)\n", i + 1, rule.Caption.c_str(),
                    rule.NextRun.empty() ? "never" : rule.NextRun.c_str());
    }
}

// A date-time of a rule: a time of day alone ("02:00:00", the daily start time), else
// the moment with its offset. A zero date with a zero time is midnight, not "never".
Json RuleDateJson(TDateTime value) {
    if (DateOf(value) == 0) {
        const TimeParts t = DecodeTime(value);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return text;
    }
    return JsonDate(value);
}

Json FieldValueJson(const TaskFieldValue& value, bool ruleDates) {
    return std::visit(
        [&](const auto& v) -> Json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TDateTime>) {
                if (ruleDates) return RuleDateJson(v);
                return DecodeDate(v).year >= DecodeDate(kNeverRun).year ? Json(nullptr)
                                                                        : JsonDate(v);
            } else {
                return v;
            }
        },
        value);
}

// Stored values by kind: Booleans, numbers, enumerations by their literal names, strings,
// date-times with their offset (null for never). Secrets are masked as in the text form.
Json TaskValuesJson(TTask& task, bool showSecrets) {
    Json values = Json::object();
    for (const TaskField& field : TaskFields()) {
        Json value;
        if (field.Kind == TaskValueKind::Enumeration) {
            value = TaskFieldText(task, field);
        } else {
            value = FieldValueJson(field.Get(task), false);
        }
        if (field.Secret && !showSecrets && value.is_string() && !value.get<std::string>().empty())
            value = kMasked;
        if (field.Name == "DestFTP_Address" && !showSecrets)
            value = MaskedFtpAddress(value.get<std::string>());
        values[field.QualifiedName()] = value;
    }
    return values;
}

Json ScheduleValueJson(const TTaskScheduleItem& item, const TScheduleItemField& field) {
    return std::visit(
        [&](const auto& member) -> Json {
            using M = std::decay_t<decltype(member)>;
            if constexpr (std::is_same_v<M, TDateTime TTaskScheduleItem::*>)
                return RuleDateJson(item.*member);
            else if constexpr (std::is_same_v<M, bool TTaskScheduleItem::*> ||
                               std::is_same_v<M, std::int32_t TTaskScheduleItem::*>)
                return item.*member;
            else
                return member.Literals()[member.Get(item)];
        },
        field.Member);
}

void PrintTaskJson(TTask& task, const TaskView& view, bool showSecrets) {
    Json document = JsonDocument();
    document["id"] = task.ID;
    document["name"] = task.Name;
    document["values"] = TaskValuesJson(task, showSecrets);
    Json sources = Json::array();
    for (const TSourceFolder& source : task.SourceFolders)
        sources.push_back(
            {{"Folder", source.Folder}, {"IncludeSubfolders", source.IncludeSubfolders}});
    document["source_folders"] = sources;
    Json filters = Json::array();
    for (const TTaskFilterItem& rule : task.Filters) {
        Json values = Json::object();
        for (const std::string& name : FilterValueNames())
            if (const auto value = GetFilterValueTyped(rule, name))
                values[name] = FieldValueJson(*value, true);
        filters.push_back({{"caption", FilterDescription(rule)}, {"values", values}});
    }
    document["filters"] = filters;
    Json schedule = Json::array();
    for (const TTaskScheduleItem& rule : task.Schedule) {
        Json values = Json::object();
        for (const TScheduleItemField& field : ScheduleItemFields())
            values[field.Name] = ScheduleValueJson(rule, field);
        // The scheduler's answer seen now: an overdue rule starts now, never is null.
        const std::vector<TDateTime> next =
            NextRunTimes(rule, task.LastRun, Now(), task.ScheduleSkipMissed, 1);
        schedule.push_back({{"caption", rule.GetStrCaption()},
                            {"next_run", next.empty() ? Json(nullptr) : JsonDate(next.front())},
                            {"values", values}});
    }
    document["schedule"] = schedule;
    Json texts = Json::object();
    for (const Entry& e : view.Texts) texts[e.Name] = e.Value;
    document["texts"] = texts;
    PrintJson(document, true);
}

}  // namespace

int CmdShow(const Args& args) {
    std::string idOrName;
    bool json = false, showSecrets = false, passwordFromStdin = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg == "--show-secrets") {
            showSecrets = true;
        } else if (arg == "--password-stdin") {
            passwordFromStdin = true;
        } else if (arg.rfind("--", 0) != 0 && idOrName.empty()) {
            idOrName = arg;
        } else {
            return UsageError("show: unexpected argument " + arg);
        }
    }
    if (idOrName.empty()) return UsageError("show needs a task ID or name");
    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (!task) return Fail(error);
    if (showSecrets && !UnlockTask(*task, passwordFromStdin, error)) return Fail(error);
    const TaskView view = ViewOf(*task, showSecrets);
    json ? PrintTaskJson(*task, view, showSecrets) : PrintText(view);
    return kExitOk;
}

}  // namespace qb::cli
