#pragma once
// The task collection: every task, the task groups and the table of registered task hot
// keys. It loads and saves the tasks and groups, finds tasks, starts, stops and
// suspends whole groups through the run engine, dispatches hot keys and media arrivals,
// and makes the changes the user asks for (add, duplicate, delete, group changes).
//
// Groups are only names; a task belongs to a group through its BelongToGroup text. A
// task is a member of group G when its BelongToGroup equals G exactly, or when G is the
// "All Tasks" name (in the loaded language), which selects every task. The empty name
// selects the tasks that belong to no group.
//
// Nothing here shows anything: refusals come back as the message the caller shows.
// Everything runs on the user-interface thread; worker threads never change the
// collection.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DateTime.h"
#include "model/task/Task.h"

namespace qb {

// The tasks, in the order they were loaded or added. The list owns them.
class TTasksList : public std::vector<std::unique_ptr<TTask>> {
  public:
    bool ContainsId(const std::string& id) const;
    // Hands every schedule rule of every task, in list order, to the scheduler's
    // per-rule step (nothing while no run engine is installed).
    void ArmAllSchedules();
};

// A registered task hot key: the number it was registered under and the task it starts.
struct THotKeySlot {
    std::int32_t HotKeyId = 0;
    std::string TaskId;
};

// The outcome of a change the user asked for. Refused: Done is false and Message holds
// the text to show. Some changes also name the task they made.
struct TCollectionChange {
    bool Done = false;
    std::string Message;
    TTask* Task = nullptr;
};

// What a registration pass of the task hot keys did.
struct THotKeyRegistration {
    int Registered = 0;
    std::vector<std::string> RefusedTaskIds;      // the system refused their keys
    std::vector<std::string> BeyondTableTaskIds;  // no slot left for them
    // The texts to show, once each: one per refused key, and one naming every task
    // that found no slot.
    std::vector<std::string> Messages;
};

// What a fired hot key did.
struct THotKeyDispatch {
    bool TaskFound = false;     // a slot named an existing task, which was asked to start
    bool BringToFront = false;  // that task wants the main window shown
};

// Stores only the time of the task's last start below its key. A run's end uses it instead
// of saving the whole collection, which would undo what another program (the CLI beside
// the daemon, say) changed in the meantime. False when the task's key cannot be written.
bool StoreTaskLastRun(const TTask& task);

class TMainData {
  public:
    static constexpr int kHotKeySlotCount = 100;

    TMainData();
    ~TMainData();
    TMainData(const TMainData&) = delete;
    TMainData& operator=(const TMainData&) = delete;

    std::vector<std::string> Groups;  // user's display order; unique, compared exactly
    TTasksList Tasks;
    std::array<THotKeySlot, kHotKeySlotCount> HotKeySlots{};

    // The display name of the pseudo-group that holds every task.
    static std::string AllTasksName();
    static bool IsMember(const TTask& task, const std::string& group);

    // ---- Store ----
    // Replaces groups and tasks by the stored ones. Groups stored in the older form (one
    // value named after each group) are converted to the numbered form in the store in
    // the same step. A task whose stored ID is empty or already taken takes its key name
    // (or a new ID), so that the next save cannot write two tasks into one key.
    // Refused (false, nothing changed) while a task runs: its worker holds the task.
    bool LoadAll();
    // Writes groups and tasks as one transaction: all of it, or (false, with the reason
    // in `error`) nothing, the store keeping what it held. A task whose definition is the
    // one its key holds since the last load or save is not written again: saving after
    // one change writes one task, and a change another program made to a task this one
    // did not touch is kept.
    bool SaveAll(std::string* error = nullptr);

    // ---- Lookups ----
    // Whether `id` can serve as a task ID: 1 to 64 letters, digits, "-" or "_". The ID
    // names the task's settings key, its index file and its scheduler job, so it must
    // never hold a path separator.
    static bool IsUsableTaskId(const std::string& id);
    // Why `task` cannot keep its ID (unusable, or another task of the list has it, letter
    // case ignored as the store ignores it); empty when it can.
    std::string TaskIdProblem(const TTask& task) const;
    // The last task in list order whose ID is `id`; null when none.
    TTask* FindById(const std::string& id) const;
    // Every task whose Name is `name` exactly, in list order.
    std::vector<TTask*> FindByName(const std::string& name) const;
    std::vector<TTask*> Members(const std::string& group) const;
    bool HasRunning(const std::string& group) const;
    int CountRunning(const std::string& group) const;
    int CountTasks(const std::string& group) const;
    bool HasIdleTask(const std::string& group) const;

    // ---- Runs (through the installed run control) ----
    // Each returns how many start requests went ahead: none while no engine is installed.
    int StartByName(const std::string& name, bool manual);
    bool StartById(const std::string& id, bool manual);
    int StartGroup(const std::string& group, bool manual);
    void StopGroup(const std::string& group);
    void SuspendGroup(const std::string& group);
    void ApplyGlobalSuspend();
    void ArmAllSchedules();
    void RunAtSystemStartup();
    void RunAtProgramStartup();
    void RunAtSystemShutdown();
    // A volume with this label and serial (8 upper-case hex digits) appeared at
    // `mountPoint`: every task is told.
    void MediaArrived(const std::string& mountPoint, const std::string& label,
                      const std::string& serial);
    // Clears every error flag whose auto-reset time has come; true when any was cleared.
    bool ResetExpiredErrorFlags(TDateTime now = Now());

    // ---- Hot keys (through the installed registrar) ----
    // Releases the numbers 0 to 99 and registers the hot key of every task that has one,
    // in list order, under the next free number. A refused key takes no number. Keys
    // beyond the 100 slots stay unregistered and are reported.
    THotKeyRegistration RegisterHotKeys();
    // Whether the system accepts `shortcut` now (tried under the probe number and released
    // at once). A key the program itself holds already counts as taken.
    bool CanRegisterHotKey(std::uint16_t shortcut);
    // Starts (as a manual run) the task of every slot registered under `id`.
    THotKeyDispatch HandleHotKey(int id);

    // ---- Changes the user makes (the caller then re-registers hot keys and saves) ----
    // A task as "New..." makes it: the task defaults plus one include "*.*" filter.
    static std::unique_ptr<TTask> NewTask();
    TTask& AddTask(std::unique_ptr<TTask> task);
    // Copies the task through the scratch key root\Temp\EditTask; the copy gets a new ID,
    // the name "<name> duplicate" (translated), no hot key, and is appended. Refused when
    // the copy read back differs from the original (the store failed).
    TCollectionChange DuplicateTask(TTask& task);
    // Refused while the task runs. Asking for the task's password and the confirmation
    // (DeleteConfirmationText) are the caller's part, before this.
    TCollectionChange DeleteTask(TTask& task);
    static std::string DeleteConfirmationText(const TTask& task);

    // Groups. Refused: a name another group has (letter case counts), the "All Tasks"
    // name, an empty name.
    TCollectionChange CreateGroup(const std::string& name);
    // Also moves every task of the old group to the new name.
    TCollectionChange RenameGroup(const std::string& oldName, const std::string& newName);
    // The tasks keep their BelongToGroup text. `selectNext` gets the group to select
    // afterwards: the one before it, or the "All Tasks" name for the first.
    TCollectionChange DeleteGroup(const std::string& name, std::string* selectNext = nullptr);
    static std::string DeleteGroupConfirmationText(const std::string& name);
    // `order` must hold exactly the current names.
    TCollectionChange ReorderGroups(const std::vector<std::string>& order);

  private:
    bool Contains(const TTask* task) const;
    bool IdTaken(const std::string& id, const TTask* except) const;
    void GiveUnusedId(TTask& task) const;
    bool HasGroup(const std::string& name) const;
    std::string GroupNameProblem(const std::string& name, const std::string& existsMessage) const;
    void TakeUniqueIds(const std::vector<std::string>& keyNames);

    // What each task key holds, by key name in lower case, as last loaded or saved.
    std::unordered_map<std::string, std::unique_ptr<TTask>> storedDefinitions_;
};

// The program's one collection, created on first use and never replaced.
TMainData& MainData();

}  // namespace qb
