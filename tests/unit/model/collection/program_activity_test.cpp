/*
 * Checks ProgramActivityOf, which reduces a collection's task states and the global suspend switch
 * to one tray state. Each case builds a fresh TMainData whose tasks carry the listed Running and
 * ErrorFlag values. The cases fix the order of precedence: suspend over a run, a run over an error
 * flag, a flag over idle.
 */
#include <gtest/gtest.h>

#include "model/collection/ProgramActivity.h"
#include "model/task/Task.h"

namespace qb {
namespace {

struct TaskState {
    bool running;
    bool flagged;
};

struct ActivityCase {
    const char* name;
    std::vector<TaskState> tasks;
    bool globalSuspend;
    ProgramActivity expected;
};

TEST(ProgramActivity, TheTrayShowsWhatGoesOnNow) {
    const ActivityCase cases[] = {
        {"no tasks", {}, false, ProgramActivity::Idle},
        {"idle tasks", {{false, false}, {false, false}}, false, ProgramActivity::Idle},
        {"a flagged task", {{false, false}, {false, true}}, false, ProgramActivity::Error},
        {"a run outranks a flag", {{false, true}, {true, false}}, false, ProgramActivity::Running},
        {"the global switch pauses everything", {{true, false}}, true, ProgramActivity::Paused},
        {"paused with nothing running", {{false, true}}, true, ProgramActivity::Paused},
    };
    for (const ActivityCase& c : cases) {
        TMainData data;
        for (const TaskState& state : c.tasks) {
            // One new task per listed state, so an empty list gives an empty collection, which
            // must read as Idle.
            TTask& task = data.AddTask(TMainData::NewTask());
            task.Running = state.running;
            task.ErrorFlag = state.flagged;
        }
        EXPECT_EQ(ProgramActivityOf(data, c.globalSuspend), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qb
