#pragma once
// The lines that open and close a restore in the task's log, the same from the command
// line and from the desktop program.

#include <optional>
#include <string>

#include "common/DateTime.h"
#include "engine/restore/RestoreJob.h"

namespace qb {

// "Restore started." or "Restore started as of YYYY-MM-DD HH:MM:SS."
std::string RestoreStartedText(const std::optional<TDateTime>& asOf);
// "Restored N file(s), B bytes; U already there, S skipped, E error(s)."
std::string RestoreTotalsText(const RestoreSummary& summary);
// "Restore finished.", "Restore ABORTED!" or "Restore refused."
std::string RestoreEndText(const RestoreSummary& summary);

}  // namespace qb
