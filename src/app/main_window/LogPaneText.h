#pragma once
// What the log pane does with the records of a task's log beyond showing them: the
// clipboard text of selected rows, searching the event texts, and saving the whole log
// as a log file.

#include <QString>
#include <string>
#include <vector>

#include "engine/log/TaskLogger.h"

namespace qb {

// The columns of a record as the pane shows them (the short date, the long time).
QString LogDateText(const TLogItem& item);
QString LogTimeText(const TLogItem& item);

// The rows `rows` (indexes into `items`, in the order given) as "date time: text", each
// row followed by a line feed and a carriage return except the last. Control characters
// of the texts are written as escapes, as in the log file.
QString LogCopyText(const std::vector<TLogItem>& items, const std::vector<int>& rows);

struct LogSearch {
    QString Text;
    bool Down = true;
    bool MatchCase = false;
};

// The first row after `selected` (downwards) or before it (upwards) whose event text
// holds the search text; -1 when the end is reached without a hit or the text is empty.
// `selected` -1 (no row selected) searches from the first or the last row.
int FindLogRow(const std::vector<TLogItem>& items, int selected, const LogSearch& search);

// Writes every record as one line of the log file format, with `taskName`. False with a
// message for the user in `error` when the file cannot be written; a file that was
// there before is then left as it was.
bool SaveLogAs(const std::string& path, const std::string& taskName,
               const std::vector<TLogItem>& items, std::string& error);

}  // namespace qb
