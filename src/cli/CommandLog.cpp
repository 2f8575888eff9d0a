// `quillbarrow-cli log ID|NAME`: the task's lines of its log file. The log file is
// usually shared by every task, and each line begins with the task's name and " - ";
// when one task's name begins another's ("Docs" and "Docs - Laptop"), a line belongs to
// the task with the longest name that fits.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/RunCommands.h"
#include "cli/TaskCommands.h"
#include "engine/log/TaskLogFile.h"
#include "engine/log/TaskLogLine.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb::cli {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int CmdLog(const Args& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0)
        return UsageError("log: give one task ID or name");
    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(args[0], error);
    if (!task) return Fail(error);

    // Read-only: a logger object is not made here, since making one may start the
    // file afresh.
    const std::string path = ResolveLogFileName(task->LogFileName());
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail("no log file at " + path);

    const std::string own = EscapeControlCharacters(task->Name) + " - ";
    std::vector<std::string> longer;  // prefixes of other tasks that begin with ours
    for (const auto& other : MainData().Tasks) {
        const std::string prefix = EscapeControlCharacters(other->Name) + " - ";
        if (prefix.size() > own.size() && StartsWith(prefix, own)) longer.push_back(prefix);
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!StartsWith(line, own)) continue;
        bool other = false;
        for (const std::string& prefix : longer) other = other || StartsWith(line, prefix);
        if (!other) std::printf("%s\n", line.c_str());
    }
    if (file.bad()) return Fail("reading " + path + " failed");
    return kExitOk;
}

}  // namespace qb::cli
