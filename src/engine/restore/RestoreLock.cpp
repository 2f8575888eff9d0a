/*
 * Turns the three outcomes of trying the task's run lock into true or false with a message for the
 * user: taken means a run or another restore holds it, and a failure passes on the lock's own
 * problem text.
 */
#include "engine/restore/RestoreLock.h"

namespace qb {

bool TakeRestoreLock(const std::string& taskId, const std::string& taskName, TaskRunLock& lock,
                     std::string& message) {
    std::string problem;
    switch (lock.TryAcquire(taskId, problem)) {
        case TaskRunLock::Outcome::Acquired:
            return true;
        case TaskRunLock::Outcome::Taken:
            message = "the task \"" + taskName +
                      "\" is running (or being restored); restore once it has finished";
            return false;
        case TaskRunLock::Outcome::Failed:
            break;
    }
    message = "cannot take the task's run lock (" + problem + ")";
    return false;
}

}  // namespace qb
