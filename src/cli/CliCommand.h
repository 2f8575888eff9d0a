#pragma once
// The commands of quillbarrow-cli: each is a function over its own arguments that
// returns the process exit code. Errors are printed to standard error plainly.

#include <string>
#include <vector>

namespace qb::cli {

// Exit codes shared by every command (run outcomes have their own, see `run`).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

using Args = std::vector<std::string>;

struct CliCommand {
    const char* name;
    const char* synopsis;  // arguments, shown in --help
    const char* summary;   // one line, shown in --help
    int (*run)(const Args& args);
};

// Every command, in the order --help lists them.
const std::vector<CliCommand>& Commands();

// Prints "quillbarrow-cli: <message>" to standard error and returns `code`.
int Fail(const std::string& message, int code = kExitFailure);
int UsageError(const std::string& message);

// Opens the settings store and reports a damaged file once; false when unusable.
bool OpenSettings();

// After a saved change of tasks or options: asks a running copy to load them again. A
// failure is one line on standard error and never fails the command, whose change is
// saved; a copy that was not told picks it up at its next start.
void TellRunningCopy();

}  // namespace qb::cli
