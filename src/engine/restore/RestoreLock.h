#pragma once
// A restore takes the run lock of its task: a restore and a run of the same task never
// overlap, in this program or in any other one of the user, so a restore never reads a
// destination a run is changing, nor writes into the sources a run is reading.

#include <string>

#include "engine/run/TaskRunLock.h"

namespace qb {

// False with a message for the user when the task is running or the lock cannot be
// taken.
bool TakeRestoreLock(const std::string& taskId, const std::string& taskName, TaskRunLock& lock,
                     std::string& message);

}  // namespace qb
