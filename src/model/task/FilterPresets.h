#pragma once
// The ready-made file-name rules a user can put on top of a task's filter list: common
// kinds of documents to include and temporary or executable files to leave out.

#include <string>
#include <vector>

#include "model/task/TaskFilters.h"

namespace qb {

struct TFilterPreset {
    const char* Key;      // the short name the command line takes ("temporary")
    const char* Caption;  // the menu text
    const char* CaptionId;
    TFilterType Type;
    const char* Masks;
};

// The include presets first, then the exclude presets, in menu order.
const std::vector<TFilterPreset>& FilterPresets();
// The preset whose Key is `key` (letter case ignored); null when none.
const TFilterPreset* FindFilterPreset(const std::string& key);
// The rule a preset stands for: an enabled file-name rule with its masks.
TTaskFilterItem PresetRule(const TFilterPreset& preset);
// A new rule goes on top of the list, where it has the last word.
void InsertFilterOnTop(TTaskFiltersList& list, const TTaskFilterItem& rule);

}  // namespace qb
