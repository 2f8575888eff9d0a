/*
 * Builds the fixed log lines that open, total and close a restore from the requested moment and
 * the summary; the end text tests Stopped before Refused, so a stopped restore always reads as
 * aborted.
 */
#include "engine/restore/RestoreReport.h"

namespace qb {

std::string RestoreStartedText(const std::optional<TDateTime>& asOf) {
    if (!asOf) return "Restore started.";
    return "Restore started as of " + FormatDateTime("yyyy-mm-dd hh:nn:ss", *asOf) + ".";
}

std::string RestoreTotalsText(const RestoreSummary& summary) {
    return "Restored " + std::to_string(summary.Written) + " file(s), " +
           std::to_string(summary.Bytes) + " bytes; " + std::to_string(summary.Unchanged) +
           " already there, " + std::to_string(summary.Skipped) + " skipped, " +
           std::to_string(summary.Errors) + " error(s).";
}

std::string RestoreEndText(const RestoreSummary& summary) {
    if (summary.Stopped) return "Restore ABORTED!";
    if (summary.Refused) return "Restore refused.";
    return "Restore finished.";
}

}  // namespace qb
