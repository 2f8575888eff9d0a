#pragma once
// A filter rule's stored values as their types hold them, for typed output (JSON); the
// text forms are in TaskFilters.h. Both read the one value table of TaskFiltersStorage.

#include <optional>
#include <string>

#include "model/task/TaskFields.h"
#include "model/task/TaskFilters.h"

namespace qb {

// The value named `name` (one of FilterValueNames()): Booleans, integers, strings and
// date-times as they are, enumerations by their literal names; none for an unknown name.
std::optional<TaskFieldValue> GetFilterValueTyped(const TTaskFilterItem& rule,
                                                  const std::string& name);

}  // namespace qb
