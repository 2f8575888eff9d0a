#pragma once
// Running a system tool to its end (crontab, systemctl, gio): no shell, the given text
// on its standard input, its standard output and error collected.

#include <string>
#include <vector>

namespace qb {

struct ToolResult {
    bool Started = false;  // false: not found or not startable (Output says why)
    int ExitCode = -1;     // -1 when it ended by a signal
    std::string Output;    // standard output
    std::string Errors;    // standard error
    bool Succeeded() const { return Started && ExitCode == 0; }
};

// Runs `arguments` (argv[0] looked up on PATH) and waits for it to end.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& input = {});

// Whether `name` is an executable found on PATH.
bool ToolOnPath(const std::string& name);

}  // namespace qb
