#include "model/collection/ProgramActivity.h"

namespace qb {

namespace {

// The indices of TTask::StateImageIndex.
constexpr int kRunningImage = 3;
constexpr int kSuspendedImage = 4;
constexpr int kFlaggedImage = 7;

}  // namespace

ProgramActivity ProgramActivityOf(const TMainData& data, bool globalSuspend) {
    if (globalSuspend) return ProgramActivity::Paused;
    bool suspended = false, flagged = false;
    for (const TTask* task : data.Members(TMainData::AllTasksName())) {
        switch (task->StateImageIndex()) {
            case kRunningImage:
                return ProgramActivity::Running;
            case kSuspendedImage:
                suspended = true;
                break;
            case kFlaggedImage:
                flagged = true;
                break;
            default:
                break;
        }
    }
    if (suspended) return ProgramActivity::Paused;
    return flagged ? ProgramActivity::Error : ProgramActivity::Idle;
}

}  // namespace qb
