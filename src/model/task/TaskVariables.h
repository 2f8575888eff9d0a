#pragma once
// Variables in task paths and names, written between percent signs: "%Date%",
// "%destination%File Versions Archive", "%Source2%", "%HOME%", "%WindowsDesktop%".
// They are replaced by values of the task (its folders, name, ID), of the moment of
// expansion, of the process environment and of the user's special folders.

#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qb {

class TTask;

// The task variables in the order in which they are replaced.
enum class TaskVariable {
    Source,
    SourceTop,
    SourceExcludeRoot,
    SourceRoot,
    Destination,
    DestinationTop,
    DestinationExcludeRoot,
    DestinationRoot,
    DeletedArchive,
    VersionsArchive,
    ComputerName,
    UserName,
    ProjectName,
    ProjectId,
    DateTime,
    Date,
    Year,
    Month,
    Day,
    Time,
    Hour,
    Min,
    Sec,
    MonthOfYearStr,
    MonthOfYearString,
    WeekOfYear,
    WeekOfMonth,
    WeekDayStr,
    WeekDayString,
    WeekDayNum,
    DayOfWeek,
    DayOfYear,
    HourOfYear,
    HourOfWeek,
    HourOfMonth,
    MinuteOfYear,
    MinuteOfMonth,
    MinuteOfWeek,
    MinuteOfDay,
    SecondOfYear,
    SecondOfMonth,
    SecondOfWeek,
    SecondOfDay,
};

struct TFolderVariableDef {
    const char* Name;
    TaskVariable Code;
};

// Every task variable in replacement order.
const std::vector<TFolderVariableDef>& TaskVariableDefs();

// What a variable gives where it has no sensible value: a destination variable of an
// FTP, CD/DVD or e-mail task, or a chain of variables that refer to each other.
extern const char* const kTaskVariableErrorMarker;  // \\\ERROR!\\\ (three backslashes each side)

// The text with its variables replaced: the first occurrence of each task variable
// (letter case ignored), of each numbered source variable (%Source1%, %SourceTop2% ...),
// of each environment variable (exact name, as the environment spells it) and of each
// special folder. Later steps see what earlier ones inserted. Unknown %...% stays.
std::string ExpandTaskVariables(TTask& task, const std::string& text);

// The value of one variable for the source `sourceIndex` (the source variables only
// look at the index).
std::string TaskVariableValue(TTask& task, TaskVariable code, int sourceIndex);

// While an ExpansionMoment lives, every expansion on its thread takes the date and time
// variables from `now` instead of the clock: a run expands all its paths for one moment,
// and tests choose the day. Nested moments keep the outer one.
class ExpansionMoment {
  public:
    explicit ExpansionMoment(TDateTime now);
    ~ExpansionMoment();
    ExpansionMoment(const ExpansionMoment&) = delete;
    ExpansionMoment& operator=(const ExpansionMoment&) = delete;

  private:
    bool owner_;
};

// The date and time variables of `moment` by name (for the variable list in dialogs and
// for tests): "Date" -> "20240307". Empty for a name that is not a date variable.
std::string DateVariableValue(TaskVariable code, TDateTime moment);

}  // namespace qb
