// The collection's tasks: lookups, counts, and adding, duplicating and deleting tasks.
#include "model/collection/TaskCollection.h"

#include <strings.h>

#include <algorithm>

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskRunControl.h"
#include "model/settings/Settings.h"
#include "model/task/TaskFields.h"
#include "platform/Registry.h"

namespace qb {

namespace {

bool SameIdNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

bool TTasksList::ContainsId(const std::string& id) const {
    return std::any_of(begin(), end(), [&](const auto& task) { return task->ID == id; });
}

void TTasksList::ArmAllSchedules() {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    // A start may wait in the run queue while the user interface goes on, and the user
    // may then edit or delete tasks: walk a snapshot, check that each task is still
    // here, and hand over a copy of each rule rather than a reference into the list.
    std::vector<TTask*> snapshot;
    for (const auto& task : *this) snapshot.push_back(task.get());
    auto present = [this](const TTask* task) {
        return std::any_of(begin(), end(), [task](const auto& t) { return t.get() == task; });
    };
    for (TTask* task : snapshot) {
        for (std::size_t i = 0; present(task) && i < task->Schedule.size(); ++i) {
            const TTaskScheduleItem item = task->Schedule[i];
            engine->CheckScheduleItem(item, *task);
        }
    }
}

TMainData::TMainData() = default;
TMainData::~TMainData() = default;

std::string TMainData::AllTasksName() {
    return GetLangString("All Tasks", "strAllTasks");
}

bool TMainData::IsMember(const TTask& task, const std::string& group) {
    return task.BelongToGroup == group || group == AllTasksName();
}

bool TMainData::IsUsableTaskId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-' || c == '_';
    });
}

bool TMainData::IdTaken(const std::string& id, const TTask* except) const {
    return std::any_of(Tasks.begin(), Tasks.end(), [&](const auto& task) {
        return task.get() != except && SameIdNoCase(task->ID, id);
    });
}

std::string TMainData::TaskIdProblem(const TTask& task) const {
    if (!IsUsableTaskId(task.ID))
        return Format(
            GetLangString(
                "\"%s\" cannot be a task ID: use 1 to 64 letters, digits, \"-\" or \"_\".",
                "strTaskIdUnusable"),
            {task.ID});
    if (IdTaken(task.ID, &task))
        return Format(GetLangString("Another task already has the ID \"%s\".", "strTaskIdTaken"),
                      {task.ID});
    return {};
}

void TMainData::GiveUnusedId(TTask& task) const {
    while (!IsUsableTaskId(task.ID) || IdTaken(task.ID, &task)) task.GenerateTaskId();
}

TTask* TMainData::FindById(const std::string& id) const {
    for (auto it = Tasks.rbegin(); it != Tasks.rend(); ++it)
        if ((*it)->ID == id) return it->get();
    return nullptr;
}

std::vector<TTask*> TMainData::FindByName(const std::string& name) const {
    std::vector<TTask*> found;
    for (const auto& task : Tasks)
        if (task->Name == name) found.push_back(task.get());
    return found;
}

std::vector<TTask*> TMainData::Members(const std::string& group) const {
    std::vector<TTask*> members;
    for (const auto& task : Tasks)
        if (IsMember(*task, group)) members.push_back(task.get());
    return members;
}

int TMainData::CountRunning(const std::string& group) const {
    int count = 0;
    for (const TTask* task : Members(group)) count += task->Running ? 1 : 0;
    return count;
}

bool TMainData::HasRunning(const std::string& group) const {
    return CountRunning(group) > 0;
}

int TMainData::CountTasks(const std::string& group) const {
    return static_cast<int>(Members(group).size());
}

bool TMainData::HasIdleTask(const std::string& group) const {
    const auto members = Members(group);
    return std::any_of(members.begin(), members.end(), [](const TTask* t) { return !t->Running; });
}

bool TMainData::Contains(const TTask* task) const {
    return std::any_of(Tasks.begin(), Tasks.end(),
                       [task](const auto& t) { return t.get() == task; });
}

bool TMainData::ResetExpiredErrorFlags(TDateTime now) {
    bool cleared = false;
    for (const auto& task : Tasks) cleared = task->ResetErrorFlagIfExpired(now) || cleared;
    return cleared;
}

std::unique_ptr<TTask> TMainData::NewTask() {
    auto task = std::make_unique<TTask>();
    task->Filters.emplace_back();  // a new rule includes every file: "*.*"
    task->StaleAfterDays = Options()->TaskDefaults.StaleAfterDays;
    return task;
}

TTask& TMainData::AddTask(std::unique_ptr<TTask> task) {
    GiveUnusedId(*task);
    Tasks.push_back(std::move(task));
    return *Tasks.back();
}

TCollectionChange TMainData::DuplicateTask(TTask& task) {
    TCollectionChange change;
    const std::string scratch = EditTaskScratchKey();
    task.SaveToRegistry(scratch);
    auto copy = std::make_unique<TTask>();
    copy->LoadFromRegistry(scratch);
    TRegistry registry;
    registry.DeleteKey(scratch);
    // The store reports no single failed write; a copy that reads back different from
    // its original is how a failed save shows, and it must not pass for a duplicate.
    std::string difference;
    if (!SameTaskDefinition(task, *copy, &difference)) {
        change.Message =
            Format(GetLangString("The task \"%s\" could not be copied (%s differs): %s",
                                 "strMainTaskDuplicateFailed"),
                   {task.Name, difference, registry.Store().LastError()});
        return change;
    }
    copy->GenerateTaskId();
    // Task names are unique: a second duplicate of the same task gets " (2)".
    const std::string name = Format(GetLangString("%s duplicate", "strTaskDuplicate"), {task.Name});
    copy->Name = name;
    for (int n = 2; !FindByName(copy->Name).empty(); ++n)
        copy->Name = name + " (" + std::to_string(n) + ")";
    copy->HotKey = 0;
    change.Task = &AddTask(std::move(copy));
    change.Done = true;
    return change;
}

TCollectionChange TMainData::DeleteTask(TTask& task) {
    TCollectionChange change;
    if (task.Running || task.Thread) {
        change.Message = GetLangString(
            "You can't delete running Task. Please wait while Task done working and then try "
            "again.",
            "strMainTaskCantDeleteRunning");
        return change;
    }
    auto it =
        std::find_if(Tasks.begin(), Tasks.end(), [&](const auto& t) { return t.get() == &task; });
    if (it == Tasks.end()) {
        change.Message =
            Format(GetLangString("The task \"%s\" is not in the list.", "strMainTaskNotInList"),
                   {task.Name});
        return change;
    }
    Tasks.erase(it);  // the key goes with the next SaveAll
    change.Done = true;
    return change;
}

std::string TMainData::DeleteConfirmationText(const TTask& task) {
    return Format(GetLangString("Do you really want to delete this task (%s) from the list?",
                                "strMainTaskDeleteConfirmation"),
                  {task.Name});
}

TMainData& MainData() {
    static TMainData data;
    return data;
}

}  // namespace qb
