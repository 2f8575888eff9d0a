/*
 * Expands %name% variables in task text: the task variables (source, destination, archives, names,
 * ids and date and time parts), the numbered source variables, the environment, and then the
 * special folders. For each name only the first occurrence is replaced. Values are computed only
 * when their token is present, and computing one can re-enter expansion through the task's paths.
 * A thread-local counter therefore caps the depth. A thread-local moment makes every date value
 * within one outermost expansion come from the same instant.
 */
#include "model/task/TaskVariables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "common/Text.h"
#include "common/Utils.h"
#include "model/task/Task.h"
#include "model/task/TaskPathParts.h"
#include "model/task/TaskSpecialFolders.h"

extern char** environ;

namespace qb {

// Returned in place of a value the task cannot give, and when nesting is too deep.
const char* const kTaskVariableErrorMarker = "\\\\\\ERROR!\\\\\\";

namespace {

// How deep values may be nested: a destination holding %Source% while the source holds
// %Destination% would otherwise expand for ever. Each thread counts its own chain, so
// a run's expansion never cuts short the user interface's.
constexpr int kMaxNesting = 15;
thread_local int tNesting = 0;
// Set only while an owning ExpansionMoment lives in this thread. Otherwise CurrentMoment reads the
// clock.
thread_local std::optional<TDateTime> tMoment;

TDateTime CurrentMoment() {
    return tMoment ? *tMoment : Now();
}

// The count rises even when the level is too deep and falls on every return, so it is always
// restored. The 16th nested level reports TooDeep.
struct NestingLevel {
    NestingLevel() { ++tNesting; }
    ~NestingLevel() { --tNesting; }
    bool TooDeep() const { return tNesting > kMaxNesting; }
};

// Position of `needle` in `text` with ASCII letters compared without case.
std::size_t FindNoCase(const std::string& text, const std::string& needle) {
    // The bytes go through unsigned char, because std::tolower on a negative char is undefined.
    auto it =
        std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

// Replaces the first "%name%"; the value is only computed when the variable is there.
template <class Value>
void ReplaceFirst(std::string& text, const std::string& name, bool ignoreCase, Value value) {
    // Only the first occurrence is replaced, so "%Date%-%Date%" keeps its second token. An
    // inserted value is searched by every later ReplaceFirst call, so a value holding a later
    // variable's token gets expanded too.
    const std::string token = "%" + name + "%";
    const std::size_t at = ignoreCase ? FindNoCase(text, token) : text.find(token);
    if (at != std::string::npos) text.replace(at, token.size(), value());
}

// Pads with zeros to the width and never cuts: 7 at width 2 gives "07", and 12345 at width 4 gives
// "12345".
std::string Digits(long long value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, value);
    return buf;
}

// Indexed by month - 1 and weekday - 1, with Monday first.
const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char* const kDayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kDayLong[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};

// The four source variables of source `i`; empty when there is no such source.
std::string SourceValue(TTask& task, TaskVariable code, int i) {
    // A missing source gives an empty string for all four variables, not the error marker.
    const std::string path = task.SourcePath(i);
    if (path.empty()) return {};
    switch (code) {
        case TaskVariable::Source:
            return path;
        case TaskVariable::SourceTop:
            return LastFolderName(path) + "/";
        case TaskVariable::SourceExcludeRoot:
            return IncludeTrailingSlash(PathBelowRoot(path));
        case TaskVariable::SourceRoot:
            return PathRoot(path);
        default:
            return {};
    }
}

// %Destination% is given for local, FTP, SFTP and S3 destinations. The Top, ExcludeRoot and Root
// variants only exist for local destinations. Every other combination gives the error marker.
std::string DestinationValue(TTask& task, TaskVariable code) {
    if (code == TaskVariable::Destination) {
        if (task.DestType == dtLocal) return task.DestinationFolder(-1);
        if (task.DestType == dtFtp || task.DestType == dtSftp) return task.FtpDestinationFolder(-1);
        if (task.DestType == dtS3) return task.DestinationText();
        return kTaskVariableErrorMarker;
    }
    if (task.DestType != dtLocal) return kTaskVariableErrorMarker;
    const std::string root = task.DestinationFolder(-1);
    if (root.empty()) return {};
    switch (code) {
        case TaskVariable::DestinationTop:
            return LastFolderName(root) + "/";
        case TaskVariable::DestinationExcludeRoot:
            return IncludeTrailingSlash(PathBelowRoot(root));
        case TaskVariable::DestinationRoot:
            return PathRoot(root);
        default:
            return {};
    }
}

}  // namespace

// The first four entries must stay the source variables, because the numbered loop takes defs[0]
// to defs[3]. Order does not matter for similar names, since tokens are closed by "%": "%Date%"
// never matches inside "%DateTime%".
const std::vector<TFolderVariableDef>& TaskVariableDefs() {
    using V = TaskVariable;
    static const std::vector<TFolderVariableDef> defs = {
        {"Source", V::Source},
        {"SourceTop", V::SourceTop},
        {"SourceExcludeRoot", V::SourceExcludeRoot},
        {"SourceRoot", V::SourceRoot},
        {"Destination", V::Destination},
        {"DestinationTop", V::DestinationTop},
        {"DestinationExcludeRoot", V::DestinationExcludeRoot},
        {"DestinationRoot", V::DestinationRoot},
        {"DeletedArchive", V::DeletedArchive},
        {"VersionsArchive", V::VersionsArchive},
        {"ComputerName", V::ComputerName},
        {"UserName", V::UserName},
        {"ProjectName", V::ProjectName},
        {"ProjectId", V::ProjectId},
        {"DateTime", V::DateTime},
        {"Date", V::Date},
        {"Year", V::Year},
        {"Month", V::Month},
        {"Day", V::Day},
        {"Time", V::Time},
        {"Hour", V::Hour},
        {"Min", V::Min},
        {"Sec", V::Sec},
        {"MonthOfYearStr", V::MonthOfYearStr},
        {"MonthOfYearString", V::MonthOfYearString},
        {"WeekOfYear", V::WeekOfYear},
        {"WeekOfMonth", V::WeekOfMonth},
        {"WeekDayStr", V::WeekDayStr},
        {"WeekDayString", V::WeekDayString},
        {"WeekDayNum", V::WeekDayNum},
        {"DayOfWeek", V::DayOfWeek},
        {"DayOfYear", V::DayOfYear},
        {"HourOfYear", V::HourOfYear},
        {"HourOfWeek", V::HourOfWeek},
        {"HourOfMonth", V::HourOfMonth},
        {"MinuteOfYear", V::MinuteOfYear},
        {"MinuteOfMonth", V::MinuteOfMonth},
        {"MinuteOfWeek", V::MinuteOfWeek},
        {"MinuteOfDay", V::MinuteOfDay},
        {"SecondOfYear", V::SecondOfYear},
        {"SecondOfMonth", V::SecondOfMonth},
        {"SecondOfWeek", V::SecondOfWeek},
        {"SecondOfDay", V::SecondOfDay},
    };
    return defs;
}

// Only the outermost instance in a thread sets and later clears the moment. Nested ones keep the
// outer moment.
ExpansionMoment::ExpansionMoment(TDateTime now) : owner_(!tMoment) {
    if (owner_) tMoment = now;
}

ExpansionMoment::~ExpansionMoment() {
    if (owner_) tMoment.reset();
}

std::string DateVariableValue(TaskVariable code, TDateTime moment) {
    using V = TaskVariable;
    // Example: on day 3 of the month at 02:10:05, HourOfMonth is 2*24+2 = 50, MinuteOfMonth is
    // 50*60+10 = 3010 and SecondOfMonth is 3010*60+5 = 180605.
    const DateParts d = DecodeDate(moment);
    const TimeParts t = DecodeTime(moment);
    const int weekday = DayOfTheWeek(moment);  // Monday = 1
    // Whole units since the start of the year, the month, the (Monday-based) week and
    // the day, counted from the calendar parts so that no rounding creeps in.
    const long long hourOfDay = t.hour;
    // DayOfTheYear counts from 1, so the first day of the year starts at hour 0.
    const long long hourOfYear = (DayOfTheYear(moment) - 1) * 24LL + hourOfDay;
    const long long hourOfMonth = (d.day - 1) * 24LL + hourOfDay;
    const long long hourOfWeek = (weekday - 1) * 24LL + hourOfDay;
    auto minutes = [&](long long hours) { return hours * 60 + t.minute; };
    auto seconds = [&](long long hours) { return minutes(hours) * 60 + t.second; };
    switch (code) {
        case V::DateTime:
            return Digits(d.year, 4) + Digits(d.month, 2) + Digits(d.day, 2) + Digits(t.hour, 2) +
                   Digits(t.minute, 2) + Digits(t.second, 2);
        case V::Date:
            return Digits(d.year, 4) + Digits(d.month, 2) + Digits(d.day, 2);
        case V::Year:
            return Digits(d.year, 4);
        case V::Month:
            return Digits(d.month, 2);
        case V::Day:
            return Digits(d.day, 2);
        case V::Time:
            return Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2);
        case V::Hour:
            return Digits(t.hour, 2);
        case V::Min:
            return Digits(t.minute, 2);
        case V::Sec:
            return Digits(t.second, 2);
        case V::MonthOfYearStr:
            // The month from DecodeDate is 1 to 12, which keeps the index inside the table.
            return kMonthShort[d.month - 1];
        case V::MonthOfYearString:
            return kMonthLong[d.month - 1];
        case V::WeekOfYear:
            return std::to_string(WeekOfTheYear(moment));
        case V::WeekOfMonth:
            return std::to_string(WeekOfTheMonth(moment));
        case V::WeekDayStr:
            return kDayShort[weekday - 1];
        case V::WeekDayString:
            return kDayLong[weekday - 1];
        case V::WeekDayNum:
        case V::DayOfWeek:
            return std::to_string(weekday);
        case V::DayOfYear:
            return std::to_string(DayOfTheYear(moment));
        case V::HourOfYear:
            return std::to_string(hourOfYear);
        case V::HourOfWeek:
            return std::to_string(hourOfWeek);
        case V::HourOfMonth:
            return std::to_string(hourOfMonth);
        case V::MinuteOfYear:
            return std::to_string(minutes(hourOfYear));
        case V::MinuteOfMonth:
            return std::to_string(minutes(hourOfMonth));
        case V::MinuteOfWeek:
            return std::to_string(minutes(hourOfWeek));
        case V::MinuteOfDay:
            return std::to_string(minutes(hourOfDay));
        case V::SecondOfYear:
            return std::to_string(seconds(hourOfYear));
        case V::SecondOfMonth:
            return std::to_string(seconds(hourOfMonth));
        case V::SecondOfWeek:
            return std::to_string(seconds(hourOfWeek));
        case V::SecondOfDay:
            return std::to_string(seconds(hourOfDay));
        // Codes that are not date variables give an empty string.
        default:
            return {};
    }
}

std::string TaskVariableValue(TTask& task, TaskVariable code, int sourceIndex) {
    // The level is counted before any value is computed, so each recursive call through the task's
    // paths adds one level.
    NestingLevel level;
    if (level.TooDeep()) return kTaskVariableErrorMarker;
    using V = TaskVariable;
    switch (code) {
        case V::Source:
        case V::SourceTop:
        case V::SourceExcludeRoot:
        case V::SourceRoot:
            return SourceValue(task, code, sourceIndex);
        case V::Destination:
        case V::DestinationTop:
        case V::DestinationExcludeRoot:
        case V::DestinationRoot:
            return DestinationValue(task, code);
        case V::DeletedArchive:
            return task.DeletedFilesArchivePath();
        case V::VersionsArchive:
            return task.VersionsArchivePath();
        case V::ComputerName:
            return Trim(ComputerName());
        case V::UserName:
            return Trim(UserName());
        case V::ProjectName:
            return task.Name;
        case V::ProjectId:
            return task.ID;
        default:
            // Every code without its own case is handled here. Inside an expansion the shared
            // moment is used; a direct call takes the current time.
            return DateVariableValue(code, CurrentMoment());
    }
}

std::string ExpandTaskVariables(TTask& task, const std::string& text) {
    // Blank text comes back unchanged, and no moment is set.
    if (Trim(text).empty()) return text;
    // One moment for the whole expansion, nested ones included.
    ExpansionMoment moment(Now());
    std::string result = text;

    // Task names match without case. Each value lambda runs only when its token is found.
    for (const auto& def : TaskVariableDefs())
        ReplaceFirst(result, def.Name, true, [&] { return TaskVariableValue(task, def.Code, 0); });

    // The four source variables, which open the table, also exist numbered: %Source2%.
    const std::vector<TFolderVariableDef>& defs = TaskVariableDefs();
    // Numbering starts at 1: %Source1% is source 0 like %Source%, and %Source2% is source 1.
    for (int i = 0; i < task.SourceCount(); ++i)
        for (std::size_t v = 0; v < 4; ++v)
            ReplaceFirst(result, defs[v].Name + std::to_string(i + 1), true,
                         [&] { return TaskVariableValue(task, defs[v].Code, i); });

    // Environment names are case-sensitive here, as the shell treats them.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string line = *entry;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = Trim(line.substr(0, eq));
        if (name.empty()) continue;
        ReplaceFirst(result, name, false, [&] { return line.substr(eq + 1); });
    }

    // Special folders come last, so an environment variable with the same exact name replaces the
    // token first.
    for (const std::string& name : SpecialFolderVariableNames())
        ReplaceFirst(result, name, true, [&] { return SpecialFolderPath(name); });
    return result;
}

}  // namespace qb
