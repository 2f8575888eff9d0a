#pragma once
// Text access to a schedule rule's stored values by value name, for the command line,
// and the names under which a user picks a rule's kind.

#include <string>

#include "model/task/ScheduleRules.h"

namespace qb {

// The rule's value `name` (as ScheduleItemFields names it, letter case ignored) as text:
// Booleans "0"/"1", numbers in decimal, enumerations by their literal names, date-times
// as "YYYY-MM-DDTHH:MM:SS". False for an unknown name.
bool GetScheduleValue(const TTaskScheduleItem& rule, const std::string& name, std::string& text);
// Sets one value from that text (Booleans also "true"/"false"; date-times also
// "YYYY-MM-DD" or "HH:MM[:SS]"). False with the reason in `error`; the rule is then
// unchanged. Besides the stored names, "At" = "HH:MM" sets the start time of the rule's
// kind and turns its use on, and "Every" = N the count of its kind (minutes, hours,
// days, weeks).
bool SetScheduleValue(TTaskScheduleItem& rule, const std::string& name, const std::string& text,
                      std::string& error);

// A kind from "minutely", "hourly", "daily", "weekly", "monthly", "once",
// "system-startup", "program-startup", "system-shutdown" or its literal ("skDaily").
bool ParseScheduleKind(const std::string& text, TScheduleKind& kind);
// The names ParseScheduleKind takes, joined by ", ".
std::string ScheduleKindNames();

}  // namespace qb
