#pragma once
// The program tips shown under the task list. Each tip is one line; a line may begin
// with the help topic that tells more (a path starting with "/", up to the first
// blank), followed by the tip's text.

#include <string>
#include <vector>

namespace qb {

struct ProgramTip {
    std::string Topic;  // "/files/schedules.html", or empty
    std::string Text;
};

// The lines of the program's tips, in order.
const std::vector<std::string>& ProgramTipLines();
ProgramTip ParseTipLine(const std::string& line);

// Moving through `count` tips: next wraps from the last to the first, previous from the
// first to the last; an index outside the list starts again at 0.
int NextTipIndex(int index, int count);
int PreviousTipIndex(int index, int count);

}  // namespace qb
