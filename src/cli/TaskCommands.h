#pragma once
// The task commands of quillbarrow-cli: list, show, add, set, duplicate, delete and
// groups. Each loads the task collection, and every change is saved through the
// collection's SaveAll in one transaction, so a refused command changes nothing.

#include <cstddef>
#include <string>

#include "cli/CliCommand.h"

namespace qb {
class TTask;
struct TaskField;
}  // namespace qb

namespace qb::cli {

int CmdList(const Args& args);
int CmdShow(const Args& args);
int CmdAdd(const Args& args);
int CmdSet(const Args& args);
int CmdDuplicate(const Args& args);
int CmdDelete(const Args& args);
int CmdGroups(const Args& args);
int CmdSchedule(const Args& args);
int CmdFilters(const Args& args);
int CmdSources(const Args& args);

// ---- Shared by the task commands ----

// Opens the settings, loads the options and the task collection (MainData()). False,
// with the reason printed, when the settings cannot be used.
bool LoadTaskCollection();
// Saves the collection; the exit code, with the reason printed on failure.
int SaveTaskCollection();
// The task whose ID is `idOrName`, else the one task of that name. Null with the reason
// in `error` when there is none, or when several tasks have that name (their IDs listed).
TTask* FindTask(const std::string& idOrName, std::string& error);
// For a task protected by a password (its effective Password is not empty): whether the
// password read from standard input (one line) matches. `fromStdin` says whether the
// user offered it there; without it a protected task is refused.
bool UnlockTask(const TTask& task, bool fromStdin, std::string& error);
// `all` without "--password-stdin" goes to `rest`; true when the flag was given.
bool TakePasswordStdinFlag(const Args& all, Args& rest);

// The stored value `name` names: "Subkey\Name" with its full key below the task key, or
// fewer trailing components when those fit one value only ("Use" is ambiguous,
// "FolderMonitor\Use" and "Bandwidth\Use" are not). Null with the reason in `error`.
const TaskField* ResolveTaskField(const std::string& name, std::string& error);
// Applies "Name=Value" to `task`: the value in the form `show` prints it (Booleans 0/1,
// enumerations by their literal names, date-times as YYYY-MM-DDTHH:MM:SS). A password is
// refused here (only emptied): it comes on standard input with --secret.
bool ApplyAssignment(TTask& task, const std::string& assignment, std::string& error);
// Reads the value of each secret task value in `names` (as ResolveTaskField takes them)
// from standard input, one line each in that order, and sets it. A value that is no
// secret is refused: it belongs on the command line as Name=Value.
bool ReadTaskSecrets(TTask& task, const std::vector<std::string>& names, std::string& error);
// `text` as the number of one of `count` list items (1 = the first); false with the
// reason in `error` otherwise.
bool ParseItemNumber(const std::string& text, std::size_t count, std::size_t& index,
                     std::string& error);
// Loads the collection and finds the task to change, asking for its password (from
// standard input with --password-stdin) when it has one. Null with the reason printed;
// `exitCode` then holds the code to return.
TTask* TaskToChange(const std::string& idOrName, bool passwordFromStdin, int& exitCode);
// Puts the changed task through the checks every editor of a task uses (see
// ReviewTaskChange) and saves the collection; the exit code. A refused change is not
// saved.
int SaveChangedTask(TTask& task);

// `text` as a JSON string literal (quoted, escaped; bytes that are not UTF-8 become
// U+FFFD, since file names are bytes and JSON is text). For the JSON written by hand;
// new JSON goes through JsonOutput.h.
std::string JsonString(const std::string& text);

}  // namespace qb::cli
