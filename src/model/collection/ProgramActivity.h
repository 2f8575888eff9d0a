#pragma once
// What the program as a whole is doing, as its tray icon shows it.

#include "model/collection/TaskCollection.h"

namespace qb {

enum class ProgramActivity { Idle, Running, Paused, Error };

// Paused while every task is paused (the global switch, or each run suspended); Running
// while a run proceeds; otherwise Error while a task is flagged; otherwise Idle. A run
// outranks a flag: the icon says what goes on now, the list says which task failed.
ProgramActivity ProgramActivityOf(const TMainData& data, bool globalSuspend);

}  // namespace qb
