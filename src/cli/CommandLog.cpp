// `quillbarrow-cli log ID|NAME [--run N | --last]`: the task's lines of its log file.
// The log file is usually shared by every task, and each line begins with the task's
// name and " - "; when one task's name begins another's ("Docs" and "Docs - Laptop"), a
// line belongs to the task with the longest name that fits. With --run or --last, the
// lines of one recorded run from the run history, written the way the log file has them;
// they are there even when the log file was emptied since.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/HistoryCommands.h"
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

// --run N (0: the last) of the task `idOrName`.
int PrintRecordedRun(const std::string& idOrName, std::int64_t number) {
    RunHistory history;
    if (!OpenRunHistory(history)) return kExitFailure;
    std::string error;
    const std::string taskId = HistoryTaskId(history, idOrName, error);
    if (taskId.empty()) return Fail(error);
    if (number == 0) {
        const std::optional<RunRecord> last = history.LastRun(taskId);
        if (!last) return Fail("the run history holds no run of " + idOrName);
        number = last->Number;
    }
    const std::optional<RunRecord> run = history.Run(taskId, number);
    if (!run)
        return Fail("the run history holds no run " + std::to_string(number) + " of " + idOrName +
                    " (`history` lists the runs it keeps)");
    for (const TLogItem& line : run->Lines)
        std::printf("%s\n", LogFileLine(run->TaskName, line.Time, line.Text).c_str());
    return kExitOk;
}

}  // namespace

int CmdLog(const Args& args) {
    std::string idOrName;
    std::optional<std::int64_t> run;  // 0: the last
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--last") {
            run = 0;
        } else if (arg == "--run" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (value.empty() || value.size() > 15 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoll(value) == 0)
                return UsageError("log: --run takes a run number as `history` lists it");
            run = std::stoll(value);
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("log: unknown option " + arg + " (log ID|NAME [--run N | --last])");
        } else if (idOrName.empty()) {
            idOrName = arg;
        } else {
            return UsageError("log: give one task ID or name");
        }
    }
    if (idOrName.empty()) return UsageError("log: give one task ID or name");
    if (!LoadTaskCollection()) return kExitFailure;
    if (run) return PrintRecordedRun(idOrName, *run);
    std::string error;
    TTask* task = FindTask(idOrName, error);
    if (!task) return Fail(error);

    // Read-only: a logger object is not made here, since making one may start the
    // file afresh.
    const std::string path = ResolveLogFileName(task->LogFileName());
    std::ifstream file(path, std::ios::binary);
    if (!file) return Fail("no log file at " + path);
    // The file rotated at its size ceiling keeps the older lines, which come first.
    std::ifstream older(SharedLogFile::RotatedPath(path), std::ios::binary);

    const std::string own = EscapeControlCharacters(task->Name) + " - ";
    std::vector<std::string> longer;  // prefixes of other tasks that begin with ours
    for (const auto& other : MainData().Tasks) {
        const std::string prefix = EscapeControlCharacters(other->Name) + " - ";
        if (prefix.size() > own.size() && StartsWith(prefix, own)) longer.push_back(prefix);
    }
    std::string line;
    int printed = 0;
    const auto next = [&] {
        if (older && std::getline(older, line)) return true;
        return static_cast<bool>(std::getline(file, line));
    };
    while (next()) {
        if (!StartsWith(line, own)) continue;
        bool other = false;
        for (const std::string& prefix : longer) other = other || StartsWith(line, prefix);
        if (other) continue;
        std::printf("%s\n", line.c_str());
        ++printed;
    }
    if (file.bad()) return Fail("reading " + path + " failed");
    // The file may have been emptied since (a program start, its size rule): the runs
    // are still in the history.
    RunHistory history;
    if (printed == 0 && history.Open(false, nullptr) && history.LastRun(task->ID))
        std::fprintf(stderr,
                     "quillbarrow-cli: the log file holds no line of this task now; `log %s "
                     "--last` prints its last recorded run, `history` lists the others\n",
                     task->ID.c_str());
    return kExitOk;
}

}  // namespace qb::cli
