// Starting, stopping and suspending tasks of the collection through the run engine.
//
// A start may wait in the run queue while the user interface goes on processing events,
// and the user may then delete or edit tasks. So every walk over several tasks takes a
// snapshot first and checks, before each request, that the task is still in the list.
#include <algorithm>

#include "model/collection/TaskCollection.h"
#include "model/collection/TaskRunControl.h"

namespace qb {

namespace {

std::vector<TTask*> Snapshot(const TTasksList& tasks) {
    std::vector<TTask*> all;
    for (const auto& task : tasks) all.push_back(task.get());
    return all;
}

}  // namespace

int TMainData::StartByName(const std::string& name, bool manual) {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return 0;
    int started = 0;
    for (TTask* task : FindByName(name))
        if (Contains(task) && !task->Running && engine->Start(*task, manual)) ++started;
    return started;
}

bool TMainData::StartById(const std::string& id, bool manual) {
    TaskRunControl* engine = InstalledTaskRunControl();
    TTask* task = FindById(id);
    return engine && task && !task->Running && engine->Start(*task, manual);
}

int TMainData::StartGroup(const std::string& group, bool manual) {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return 0;
    int started = 0;
    for (TTask* task : Members(group))
        if (Contains(task) && !task->Running && engine->Start(*task, manual)) ++started;
    return started;
}

void TMainData::StopGroup(const std::string& group) {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Members(group))
        if (Contains(task) && task->Running) engine->Stop(*task);
}

void TMainData::SuspendGroup(const std::string& group) {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Members(group))
        if (Contains(task)) engine->SetSuspended(*task, true);
}

void TMainData::ApplyGlobalSuspend() {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Snapshot(Tasks))
        if (Contains(task)) engine->FollowGlobalSuspend(*task);
}

void TMainData::ArmAllSchedules() {
    Tasks.ArmAllSchedules();
}

void TMainData::RunAtSystemStartup() {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Snapshot(Tasks))
        if (Contains(task) && !task->Running) engine->StartAtSystemStartup(*task);
}

void TMainData::RunAtProgramStartup() {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Snapshot(Tasks))
        if (Contains(task) && !task->Running) engine->StartAtProgramStartup(*task);
}

void TMainData::RunAtSystemShutdown() {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Snapshot(Tasks))
        if (Contains(task) && !task->Running) engine->StartAtSystemShutdown(*task);
}

void TMainData::MediaArrived(const std::string& mountPoint, const std::string& label,
                             const std::string& serial) {
    TaskRunControl* engine = InstalledTaskRunControl();
    if (!engine) return;
    for (TTask* task : Snapshot(Tasks))
        if (Contains(task)) engine->OnMediaArrival(*task, mountPoint, label, serial);
}

}  // namespace qb
