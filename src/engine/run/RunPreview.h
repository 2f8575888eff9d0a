#pragma once
// The dry run of a task: the run's own sequence and decisions, with every write left
// out (TaskRunServices::DryRun), so that what it lists is what a run would do now. It
// writes no log line, stores no time of the last run, takes no run lock, makes no
// temporary folder and asks the user nothing.

#include <functional>
#include <string>

#include "engine/log/LogLevels.h"
#include "engine/run/RunEvents.h"
#include "engine/run/TaskThreadRunParts.h"

namespace qb {

class AppHost;
class MainThread;
class TTask;

struct RunPreviewOutcome {
    bool Started = false;
    std::string Refusal;   // why no dry run took place (Started false)
    bool Stopped = false;  // a guard or a failure ended it early, as it would end the run
    RunSummary Summary;
};

struct RunPreviewWatch {
    // Each decision, on the main thread, in the order the run would take them.
    std::function<void(const RunEvent&)> Event;
    // Each line the run would write, with its level.
    std::function<void(TLogLevel, const std::string&)> Line;
    // Polled on the main thread; true asks the dry run to stop.
    std::function<bool()> Cancelled;
};

// Why `task` cannot be dry run now; empty when it can. A dry run covers tasks whose
// destination is a folder or a server (FTP, SFTP, S3). A task that compresses or encrypts lists the
// files the archiver or encryptor would take and the archives or encrypted files that
// would be stored, without making them: their sizes are unknown (0).
std::string RunPreviewRefusal(TTask& task);

// Main thread: dry-runs `task` and returns when it has ended, handling events meanwhile.
RunPreviewOutcome PreviewRun(TTask& task, MainThread& mainThread, AppHost& host,
                             const RunPreviewWatch& watch,
                             TaskRunParts parts = DefaultTaskRunParts());

}  // namespace qb
