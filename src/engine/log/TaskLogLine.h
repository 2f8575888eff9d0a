#pragma once
// The texts of the task log: which lines a task keeps and how a kept line reads in
// the log file and in a saved or mailed log.

#include <string>

#include "common/DateTime.h"

namespace qb {

class TTask;

// Every "%" doubled. A logged text is later handed to code that fills placeholders,
// so the log shows, writes and sends the doubled form.
std::string DoublePercentSigns(const std::string& text);

// The text a task keeps of a line of `level` after its effective log settings: the
// fixed texts of levels 0 to 2, the prefixes "WARNING: ", "ERROR: " and "Console: " of
// levels 6, 7 and 9, `text` itself for the other levels. Empty when the task's settings
// drop the level, and for levels outside 0..11.
std::string KeptLogText(const TTask& task, int level, const std::string& text);

// One line of the log file without its line end: "<task> - <date time>: <text>", the
// time left out at exactly midnight. Line breaks and other control characters of the
// task name or the text are written as escapes ("\n", "\x1B"), so that one entry is
// always one line of the file whatever a file name holds.
std::string LogFileLine(const std::string& taskName, TDateTime time, const std::string& text);

// One entry of the in-memory log as a line: "<date> <time> <text>", escaped the same
// way.
std::string LogItemLine(TDateTime time, const std::string& text);

// `text` with its control characters (other than the tab) as escapes.
std::string EscapeControlCharacters(const std::string& text);

}  // namespace qb
