/*
 * Reads the tasks of a settings backup file, lets the caller pick some, and adds those to the
 * collection. ReadTasksFromSettingsFile parses the file and copies only the keys below the
 * settings root's Tasks key into a scratch key. It does this inside a batch that is never
 * committed, then loads one TTask per scratch subkey. SelectImportTasks moves the chosen tasks out
 * of the TTaskImportFile and leaves the rest for a later pick. ImportTasks renames clashing names,
 * creates missing groups, adds, checks and saves the tasks, and on failure restores the task list
 * and groups it began with.
 */
#include "model/collection/TaskImport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "model/collection/TaskChangeChecks.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"
#include "platform/SettingsStore.h"

namespace qb {

namespace {

// ASCII-only lowering keeps the length, so a prefix length measured on the lowered key also fits
// the original key.
std::string AsciiLowerCopy(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The store path of a key below the settings root: "Software\...\1.0" + suffix.
std::string StorePath(const std::string& suffix) {
    // Direct SettingsStore calls take this form, while LoadFromRegistry takes the full
    // kSettingsRoot form.
    return std::string(kSettingsRoot).substr(1) + suffix;
}

// The file's tasks are parked here, inside a transaction that is always rolled back.
const char kScratchSuffix[] = "\\Temp\\ImportTasks";

// Names already given in this import count as taken, so two file tasks called "Backup" become
// "Backup" and "Backup (2)".
bool NameTaken(const TMainData& data, const std::string& name,
               const std::vector<std::string>& alsoTaken) {
    return !data.FindByName(name).empty() ||
           std::find(alsoTaken.begin(), alsoTaken.end(), name) != alsoTaken.end();
}

}  // namespace

TTaskImportFile ReadTasksFromSettingsFile(const std::string& fileName) {
    TTaskImportFile result;
    std::ifstream in(fileName, std::ios::binary);
    // An empty or blank name is reported as not found, as is a file that cannot be opened.
    if (Trim(fileName).empty() || !in) {
        result.Error = "File \"" + fileName + "\" not found!";
        return result;
    }
    std::stringstream text;
    text << in.rdbuf();
    RegFileContents contents = ParseRegFile(text.str());
    if (!contents.error.empty()) {
        result.Error =
            "\"" + fileName + "\" is not a settings backup file (" + contents.error + ")";
        return result;
    }

    const std::string tasksKey = AsciiLowerCopy(StorePath("\\Tasks"));
    const std::string scratch = StorePath(kScratchSuffix);
    SettingsStore& store = SettingsStore::Instance();
    // Nothing of the file may stay in the store: the batch is never committed.
    SettingsBatch batch(store);
    // Removes scratch keys left in the store so their tasks cannot mix with this file's.
    if (store.KeyExists(scratch)) store.DeleteKey(scratch);
    for (const RegFileChange& change : contents.changes) {
        const std::string lower = AsciiLowerCopy(change.key);
        // Only keys strictly below Tasks are kept: "...\Tasks" itself fails the length test and
        // "...\TasksOld\X" fails the backslash test.
        if (lower.size() <= tasksKey.size() || lower.compare(0, tasksKey.size(), tasksKey) != 0 ||
            lower[tasksKey.size()] != '\\')
            continue;
        // The file's letter case is kept after the prefix: "...\tasks\Abc\Filters" becomes scratch
        // + "\Abc\Filters".
        const std::string key = scratch + change.key.substr(tasksKey.size());
        bool ok = true;
        switch (change.kind) {
            case RegFileChange::Kind::CreateKey:
                ok = store.CreateKey(key);
                break;
            case RegFileChange::Kind::SetValue:
                ok = store.WriteValue(key, change.name, change.value);
                break;
            case RegFileChange::Kind::DeleteKey:
            case RegFileChange::Kind::DeleteValue:
                break;  // a backup only adds; deletions concern this machine's settings
        }
        // The first failed write ends the read, and no tasks are returned.
        if (!ok) {
            result.Error = "line " + std::to_string(change.line) +
                           ": the task cannot be read: " + store.LastError();
            return result;
        }
    }
    // The tasks are loaded while the batch is open, because its rollback at scope end drops the
    // parked keys.
    for (const std::string& key : store.SubKeys(scratch)) {
        auto task = std::make_unique<TTask>();
        task->LoadFromRegistry(std::string(kSettingsRoot) + kScratchSuffix + "\\" + key);
        result.Tasks.push_back(std::move(task));
    }
    return result;
}

std::vector<std::unique_ptr<TTask>> SelectImportTasks(TTaskImportFile& file,
                                                      const std::vector<std::string>& names,
                                                      std::vector<std::string>* unknown) {
    std::vector<std::unique_ptr<TTask>> picked;
    if (names.empty()) {
        picked = std::move(file.Tasks);
        // Cleared so that the moved-from file.Tasks is certainly empty.
        file.Tasks.clear();
        return picked;
    }
    std::vector<bool> take(file.Tasks.size(), false);
    for (const std::string& name : names) {
        bool found = false;
        // One name may take several tasks, for example when it is one task's name and another's
        // ID. A task named twice is still taken once.
        for (std::size_t i = 0; i < file.Tasks.size(); ++i)
            if (file.Tasks[i]->Name == name || file.Tasks[i]->ID == name) take[i] = found = true;
        if (!found && unknown) unknown->push_back(name);
    }
    std::vector<std::unique_ptr<TTask>> rest;
    // Both the picked tasks and the rest keep the file's order.
    for (std::size_t i = 0; i < file.Tasks.size(); ++i)
        (take[i] ? picked : rest).push_back(std::move(file.Tasks[i]));
    file.Tasks = std::move(rest);
    return picked;
}

TTaskImportResult ImportTasks(TMainData& data, std::vector<std::unique_ptr<TTask>> tasks) {
    TTaskImportResult result;
    const std::vector<std::string> groupsBefore = data.Groups;
    const std::size_t countBefore = data.Tasks.size();

    std::vector<std::string> newNames;
    for (auto& task : tasks) {
        // Another machine's task is not this machine's: no run state, no error flag.
        task->Running = false;
        task->ErrorFlag = false;
        std::string name = task->Name;
        // Each suffix is built from the original name. With "Backup" and "Backup (2)" taken, the
        // task becomes "Backup (3)", never "Backup (2) (2)".
        for (int n = 2; NameTaken(data, name, newNames); ++n)
            name = task->Name + " (" + std::to_string(n) + ")";
        task->Name = name;
        newNames.push_back(name);

        const std::string& group = task->BelongToGroup;
        // `group` refers to the task's own field. A missing group is created once, since a later
        // task naming it finds it in Groups. A task naming the All Tasks group ends up in no
        // group.
        if (!group.empty() &&
            std::find(data.Groups.begin(), data.Groups.end(), group) == data.Groups.end()) {
            if (group == TMainData::AllTasksName()) {
                task->BelongToGroup.clear();
            } else {
                data.Groups.push_back(group);
                result.CreatedGroups.push_back(group);
            }
        }
    }
    for (auto& task : tasks) data.AddTask(std::move(task));  // gives colliding IDs new ones

    // The imported tasks meet the checks a task edited here meets; one that fails them
    // stops the whole import. Folders missing on this machine are no reason to.
    std::string error;
    // Only the tasks added here are reviewed, and the loop stops at the first problem. A problem
    // means SaveAll is never called.
    for (std::size_t i = countBefore; i < data.Tasks.size() && error.empty(); ++i) {
        const TaskChangeReview review = ReviewTaskChange(data, *data.Tasks[i]);
        if (!review.Problem.empty()) error = "\"" + data.Tasks[i]->Name + "\": " + review.Problem;
    }
    if (!error.empty() || !data.SaveAll(&error)) {
        // Cutting the list back to countBefore drops the added tasks. The fallback text covers a
        // failed save that left error empty.
        data.Tasks.resize(countBefore);
        data.Groups = groupsBefore;
        result.Error = error.empty() ? std::string("the tasks could not be saved") : error;
        result.CreatedGroups.clear();
        return result;
    }
    result.Done = true;
    result.ImportedNames = std::move(newNames);
    return result;
}

}  // namespace qb
