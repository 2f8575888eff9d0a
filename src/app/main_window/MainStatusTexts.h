#pragma once
// The texts of the main window's status bar: how many tasks the selected group holds,
// how many of them run, and what the selected running task is doing.

#include <string>

namespace qb {

class TMainData;
class TTask;

struct MainStatusTexts {
    std::string Tasks;     // panel 0
    std::string Running;   // panel 1
    std::string Progress;  // panel 2 while no hint is shown
};

// `group` null: no node of the group tree is selected. `task`: the selected task.
MainStatusTexts ComputeStatusTexts(const TMainData& data, const std::string* group,
                                   const TTask* task);

// "\"Nightly\" task progress: Copying a.txt: 42%", or without a percentage
// "\"Nightly\" task progress: Copying a.txt...".
std::string TaskProgressStatus(const std::string& name, const std::string& status,
                               const std::string& percent);

}  // namespace qb
