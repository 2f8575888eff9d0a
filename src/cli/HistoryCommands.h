#pragma once
// What happened while nobody looked: `history` lists the recorded runs, `status` tells
// for every task how its last run ended, how old its last good run is and whether it
// runs now. Both read the run history the run control writes; `log --run` prints the
// lines of one recorded run.

#include <optional>
#include <string>

#include "cli/CliCommand.h"
#include "cli/JsonOutput.h"
#include "engine/history/RunHistory.h"

namespace qb::cli {

int CmdHistory(const Args& args);
int CmdStatus(const Args& args);

// A recorded run as JSON: typed counts (null where the run did not report them), dates
// with their offset.
Json RunRecordJson(const RunRecord& run);

// Opens the run history for reading (a missing one is empty); false with the reason
// printed.
bool OpenRunHistory(RunHistory& history);

// The task ID that `idOrName` names: a task of the collection (by ID or name), or the ID
// of a task the history still holds runs of. Empty with the reason in `error`.
std::string HistoryTaskId(RunHistory& history, const std::string& idOrName, std::string& error);

// "1 h 05 min", "3 days 4 h": the length of a span of `days`.
std::string SpanText(double days);

}  // namespace qb::cli
