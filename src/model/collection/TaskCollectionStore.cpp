// The collection in the settings store: root\Groups holds one string value per group,
// named by its position ("0", "1", ...); root\Tasks one key per task, named by its ID.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/task/TaskFields.h"

namespace qb {

namespace {

std::string GroupsKey() {
    return std::string(kSettingsRoot) + "\\Groups";
}
std::string TasksKey() {
    return std::string(kSettingsRoot) + "\\Tasks";
}

bool IsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The numbered form, in the numeric order of the names: a gap left by a hand-edited or
// imported store gives no phantom empty group.
std::vector<std::string> ReadNumberedGroups(TSafeRegistry& reg,
                                            const std::vector<std::string>& names) {
    std::vector<std::pair<int, std::string>> numbered;
    for (const std::string& name : names)
        if (IsDecimal(name)) numbered.emplace_back(std::stoi(name), name);
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> groups;
    for (const auto& [number, name] : numbered) groups.push_back(reg.ReadStringDef(name, ""));
    return groups;
}

// Rewrites the older form (each group a value named after it) as the numbered form in one
// transaction, so that a crash before the next save cannot lose the groups.
void ConvertOlderGroups(const std::vector<std::string>& oldNames) {
    SettingsStore& store = SettingsStore::Instance();
    SettingsBatch batch(store);
    TRegistry reg(store);
    if (!reg.OpenKey(GroupsKey(), false)) return;
    for (const std::string& name : oldNames)
        if (!reg.DeleteValue(name)) return;
    for (std::size_t i = 0; i < oldNames.size(); ++i)
        if (!reg.WriteString(std::to_string(i), oldNames[i])) return;
    batch.Commit();
}

std::vector<std::string> LoadGroups() {
    TSafeRegistry reg;
    if (!reg.OpenKeyReadOnly(GroupsKey())) return {};
    const std::vector<std::string> names = reg.GetValueNames();
    if (names.empty()) return {};
    // The first value tells the form. A whole number is the numbered form; the older form
    // could begin with a group called "2nd Floor", which only begins with a digit.
    if (IsDecimal(names.front())) return ReadNumberedGroups(reg, names);
    ConvertOlderGroups(names);
    return names;
}

// A copy of the stored definition of `task` (its run-time state left out).
std::unique_ptr<TTask> DefinitionCopy(const TTask& task) {
    auto copy = std::make_unique<TTask>();
    for (const TaskField& field : TaskFields()) field.Set(*copy, field.Get(task));
    copy->SourceFolders = task.SourceFolders;
    copy->Filters = task.Filters;
    copy->Schedule = task.Schedule;
    return copy;
}

}  // namespace

void TMainData::TakeUniqueIds(const std::vector<std::string>& keyNames) {
    // Two tasks with one ID (or one ID in two letter cases: the store does not tell them
    // apart) would be saved into one key, the second overwriting the first.
    std::unordered_set<std::string> used;
    for (std::size_t i = 0; i < Tasks.size(); ++i) {
        TTask& task = *Tasks[i];
        if (!IsUsableTaskId(task.ID) || used.count(Lower(task.ID))) {
            task.ID = keyNames[i];
            while (!IsUsableTaskId(task.ID) || used.count(Lower(task.ID))) task.GenerateTaskId();
        }
        used.insert(Lower(task.ID));
    }
}

bool TMainData::LoadAll() {
    for (const auto& task : Tasks)
        if (task->Running || task->Thread) return false;
    // The groups first, in a transaction of their own: a conversion that fails must not
    // roll back, and so spoil, the reading of the tasks.
    Groups = LoadGroups();
    // One read transaction for the thousands of reads: SQLite then takes its file lock
    // once instead of once per statement, nobody can change the tasks half-way through,
    // and another process that holds the write lock does not keep us from reading. The
    // batch ends (keeping any key that loading created) when it goes out of scope.
    SettingsStore& store = SettingsStore::Instance();
    SettingsReadBatch batch(store);
    Tasks.clear();
    storedDefinitions_.clear();
    TSafeRegistry reg(store);
    if (reg.OpenKeyReadOnly(TasksKey())) {
        const std::vector<std::string> keyNames = reg.GetKeyNames();
        for (const std::string& name : keyNames) {
            auto task = std::make_unique<TTask>();
            task->LoadFromRegistry(TasksKey() + "\\" + name);
            storedDefinitions_[Lower(name)] = DefinitionCopy(*task);
            Tasks.push_back(std::move(task));
        }
        TakeUniqueIds(keyNames);
    }
    return true;
}

bool TMainData::SaveAll(std::string* error) {
    SettingsStore& store = SettingsStore::Instance();
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = Format(
                GetLangString("The tasks could not be saved to %s: %s", "strMainTasksSaveFailed"),
                {store.Path(), reason});
        return false;
    };
    if (!store.IsOpen()) return fail(store.LastError());
    // A task's key is named by its ID: an ID that is no plain name, or one that two tasks
    // share, would write into the wrong key.
    std::unordered_set<std::string> ids;
    for (const auto& task : Tasks)
        if (!IsUsableTaskId(task->ID) || !ids.insert(Lower(task->ID)).second)
            return fail(TaskIdProblem(*task));
    SettingsBatch batch(store);
    TRegistry reg(store);

    if (!reg.OpenKey(GroupsKey(), true)) return fail(store.LastError());
    std::unordered_set<std::string> kept;
    for (std::size_t i = 0; i < Groups.size(); ++i) kept.insert(std::to_string(i));
    for (const std::string& name : reg.GetValueNames())
        if (!kept.count(name) && !reg.DeleteValue(name)) return fail(store.LastError());
    for (std::size_t i = 0; i < Groups.size(); ++i)
        if (!reg.WriteString(std::to_string(i), Groups[i])) return fail(store.LastError());

    if (!reg.OpenKey(TasksKey(), true)) return fail(store.LastError());
    std::unordered_set<std::string> presentKeys;
    for (const std::string& name : reg.GetKeyNames()) {
        const std::string key = Lower(name);
        if (ids.count(key)) presentKeys.insert(key);
        // Only a task this copy loaded or saved and has since deleted goes: one another
        // program (quillbarrow-cli beside the daemon) added meanwhile is not ours to drop.
        else if (storedDefinitions_.count(key) && !reg.DeleteKey(name))
            return fail(store.LastError());
    }
    std::vector<const TTask*> written;
    for (const auto& task : Tasks) {
        const std::string key = Lower(task->ID);
        auto stored = storedDefinitions_.find(key);
        if (presentKeys.count(key) && stored != storedDefinitions_.end() &&
            SameTaskDefinition(*stored->second, *task))
            continue;
        task->SaveToRegistry(TasksKey() + "\\" + task->ID);
        written.push_back(task.get());
    }

    if (!batch.Commit()) return fail(store.LastError());
    // Only now does the store hold what was written.
    for (auto it = storedDefinitions_.begin(); it != storedDefinitions_.end();)
        it = ids.count(it->first) ? std::next(it) : storedDefinitions_.erase(it);
    for (const TTask* task : written) storedDefinitions_[Lower(task->ID)] = DefinitionCopy(*task);
    return true;
}

bool StoreTaskLastRun(const TTask& task) {
    const TaskField* field = FindTaskField("LastRun");
    if (!field) return false;
    std::string key = std::string(kSettingsRoot) + "\\Tasks\\" + task.ID;
    if (!field->Subkey.empty()) key += "\\" + field->Subkey;
    TRegistry registry;
    return registry.OpenKey(key, false) && registry.WriteFloat(field->Name, task.LastRun);
}

}  // namespace qb
