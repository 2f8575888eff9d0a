#pragma once
// The text forms of stored values that the command line reads: whole numbers and
// date-times ("YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" with "T" or a blank, "HH:MM[:SS]").

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace qb {

bool ParseInt32Text(const std::string& text, std::int32_t& value);
bool ParseDateTimeText(const std::string& text, TDateTime& value);

}  // namespace qb
