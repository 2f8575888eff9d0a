#include "model/collection/TaskRunControl.h"

#include <atomic>

namespace qb {

namespace {

// Installed once on the user-interface thread; atomic so that a reader on another
// thread never sees a torn pointer.
std::atomic<TaskRunControl*> gRunControl{nullptr};

}  // namespace

void InstallTaskRunControl(TaskRunControl* control) {
    gRunControl.store(control);
}

TaskRunControl* InstalledTaskRunControl() {
    return gRunControl.load();
}

}  // namespace qb
