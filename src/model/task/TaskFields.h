#pragma once
// The stored values of a task, one row each: the subkey of the task key it lives in,
// its value name, its stored kind, what a missing value reads as, and the member it
// holds. Saving, loading, comparing and the command line's get and set of a single
// value ("Bandwidth\Use", "EventAlerts\UseDefault", "Name") all walk this one table,
// so a value is described exactly once. The three item lists (sources, filters,
// schedule rules) are stored by their own code below their list keys.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/DateTime.h"
#include "model/task/TaskEnums.h"

namespace qb {

class TTask;

enum class TaskValueKind {
    String,       // REG_SZ
    Bool,         // REG_DWORD 0 / 1
    Integer,      // REG_DWORD, signed
    DateTime,     // REG_BINARY, 8-byte double
    Byte,         // REG_BINARY, 1 byte (DestType, CpuPerformance)
    Shortcut,     // REG_BINARY, 2 bytes, low byte first (HotKey)
    Enumeration,  // REG_SZ, the literal name
};

// A value as the table hands it around: Booleans as bool, integers, bytes, shortcuts
// and enumerations as int32, strings, date-times as double.
using TaskFieldValue = std::variant<bool, std::int32_t, std::string, TDateTime>;

struct TaskField {
    std::string Subkey;  // below the task key: "" (the key itself), "Compress", "AutoRun\HotKey"
    std::string Name;    // the value name
    TaskValueKind Kind = TaskValueKind::String;
    // What a missing or mistyped value reads as; none: the member keeps its value.
    // Enumerations decide by their own read rule instead.
    std::optional<TaskFieldValue> WhenMissing;
    const TaskEnumeration* Enumeration = nullptr;
    // The numbers a value may take when set from text (the whole type when equal).
    std::int64_t Min = 0, Max = 0;
    bool Secret = false;  // a password, shown masked unless asked for
    std::function<TaskFieldValue(const TTask&)> Get;
    std::function<void(TTask&, const TaskFieldValue&)> Set;

    // "Subkey\Name", or the bare name for a value of the task key itself.
    std::string QualifiedName() const;
};

// Every stored value in the order SaveToRegistry writes it.
const std::vector<TaskField>& TaskFields();

// The subkeys of the task key in the order they are written, "" (the key itself) first;
// the list keys "Source\SourceFolders" and "Filters" included.
const std::vector<std::string>& TaskSubkeys();

// The field named `name`: "Subkey\Name" (either separator "\" or "/"), or a bare name
// that only one subkey holds ("CompressLevel"); letter case is ignored like the store
// does. Null when no value or more than one has that name.
const TaskField* FindTaskField(const std::string& name);

// The value as text: Booleans "0"/"1", numbers in decimal, enumerations by their
// literal names, date-times as "YYYY-MM-DDTHH:MM:SS" (local time), strings as they are.
std::string TaskFieldText(const TTask& task, const TaskField& field);
// Sets the value from text in the form TaskFieldText writes (Booleans also "true" /
// "false", date-times also "YYYY-MM-DD" or with a blank for the "T"). False with a
// message in `error` for a text the value cannot take; the task is then unchanged.
bool SetTaskFieldFromText(TTask& task, const TaskField& field, const std::string& text,
                          std::string& error);

// Whether two tasks hold the same definition: every stored value and the three lists.
// On a difference, `difference` names the first one ("Compress\CompressLevel",
// "Filters\3").
bool SameTaskDefinition(const TTask& a, const TTask& b, std::string* difference = nullptr);

}  // namespace qb
