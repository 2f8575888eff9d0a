// The task hot keys: registered under the numbers 0 to 99 in task list order, each
// number remembered with the ID of the task it starts.
#include "common/Format.h"
#include "common/language.h"
#include "model/collection/HotKeyRegistrar.h"
#include "model/collection/TaskCollection.h"

namespace qb {

// Every id is released and every slot cleared before assigning again, so each call rebuilds the
// table from the task list.
THotKeyRegistration TMainData::RegisterHotKeys() {
    THotKeyRegistration result;
    HotKeyRegistrar* registrar = InstalledHotKeyRegistrar();
    if (registrar)
        for (int id = 0; id < kHotKeySlotCount; ++id) registrar->Unregister(id);
    // A slot left from an earlier pass would name a task whose key is no longer held.
    HotKeySlots.fill(THotKeySlot{});

    std::string namesBeyond;
    int next = 0;
    for (const auto& task : Tasks) {
        // A HotKey of 0 means the task has no key.
        if (task->HotKey == 0) continue;
        // Once every slot is used, later keyed tasks are only collected: their IDs go to
        // BeyondTableTaskIds and their names into one list like "A", "B".
        if (next == kHotKeySlotCount) {
            result.BeyondTableTaskIds.push_back(task->ID);
            namesBeyond += (namesBeyond.empty() ? "\"" : ", \"") + task->Name + "\"";
            continue;
        }
        const HotKeyChord chord = ShortcutToKeyAndModifiers(task->HotKey);
        // A refused key does not use up the id, so the next task tries the same number. Without a
        // registrar every keyed task is refused and none is beyond the table.
        if (!registrar || !registrar->Register(next, chord.Key, chord.Modifiers)) {
            result.RefusedTaskIds.push_back(task->ID);
            result.Messages.push_back(
                GetLangString("Hoy key registering failed!", "strTaskPropHotKeyRegFail"));
            continue;
        }
        HotKeySlots[next] = THotKeySlot{next, task->ID};
        ++next;
    }
    result.Registered = next;
    if (!namesBeyond.empty())
        result.Messages.push_back(Format(
            GetLangString(
                "Only %d task hot keys can be active at a time. These tasks keep their hot keys, "
                "but the keys do not start them: %s",
                "strMainHotKeyTableFull"),
            {kHotKeySlotCount, namesBeyond}));
    return result;
}

// Probes a chord under kHotKeyProbeId and releases it at once, leaving the task slots alone.
bool TMainData::CanRegisterHotKey(std::uint16_t shortcut) {
    HotKeyRegistrar* registrar = InstalledHotKeyRegistrar();
    if (!registrar || shortcut == 0) return false;
    const HotKeyChord chord = ShortcutToKeyAndModifiers(shortcut);
    if (!registrar->Register(kHotKeyProbeId, chord.Key, chord.Modifiers)) return false;
    registrar->Unregister(kHotKeyProbeId);
    return true;
}

// The task is found by ID, so a slot whose task was deleted is skipped. TaskFound is set even if
// the task already runs and nothing starts. BringToFront holds if any matched task asks for it.
THotKeyDispatch TMainData::HandleHotKey(int id) {
    THotKeyDispatch result;
    for (const THotKeySlot& slot : HotKeySlots) {
        if (slot.HotKeyId != id || slot.TaskId.empty()) continue;
        const std::string taskId = slot.TaskId;  // the start may re-register the slots
        const TTask* task = FindById(taskId);
        if (!task) continue;
        result.TaskFound = true;
        result.BringToFront = result.BringToFront || task->HotKeyBringToFront;
        StartById(taskId, true);
    }
    return result;
}

}  // namespace qb
