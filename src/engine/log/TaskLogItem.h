#pragma once
// One line of a task's in-memory log, and of a run the run history keeps.

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace qb {

struct TLogItem {
    std::uint8_t Kind = 0;  // the TLogLevel of the line; the main window colours by it
    TDateTime Time = 0;
    std::string Text;  // as kept: with its prefix, without the task name and time
};

}  // namespace qb
