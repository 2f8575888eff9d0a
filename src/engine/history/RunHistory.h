#pragma once
// The run history: one row for every run of every task, whichever program ran it (the
// desktop program, the daemon, `quillbarrow-cli run`), with the run's log lines, in a
// small SQLite database in the state folder. The shared log file may be emptied at a
// program start or by its size rule; the history keeps what happened while nobody looked.
//
// Several programs may write at once (a CLI run beside the desktop program): the
// database is in WAL mode and every write waits a few seconds for another writer's lock.
// Each object holds one connection; use it from one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "engine/log/TaskLogItem.h"

struct sqlite3;

namespace qb {

// How a run ended, and the exit code `quillbarrow-cli run` gives for it.
enum class RunResult { Finished = 0, FinishedWithErrors = 1, Aborted = 2, NotStarted = 3 };

// "finished", "errors", "aborted", "not started".
const char* RunResultName(RunResult result);
int RunResultExitCode(RunResult result);

struct RunRecord {
    std::string TaskId;
    std::string TaskName;     // as it was at the run
    std::int64_t Number = 0;  // per task, counting from 1; given by RunHistory::Add
    TDateTime Started = 0;
    TDateTime Ended = 0;
    std::string Trigger;  // "manual", "scheduled", "command line"
    RunResult Result = RunResult::Finished;
    std::int32_t Errors = 0;
    std::int32_t Warnings = 0;
    std::string FirstError;  // the text of the run's first error line; empty without one
    // What the run did, where the run control reports it; unset until it does.
    std::optional<std::int64_t> FilesCopied, FilesReplaced, FilesUnchanged, FilesDeleted;
    std::optional<std::int64_t> BytesCopied;
    // The run's log lines as kept: its first and last lines, with LinesLeftOut lines
    // between them not kept.
    std::vector<TLogItem> Lines;
    std::int64_t LinesLeftOut = 0;

    // A run that ended as it should: finished without an error line.
    bool Succeeded() const { return Result == RunResult::Finished; }
};

class RunHistory {
  public:
    // <state folder>/history.db
    static std::string DefaultPath();

    explicit RunHistory(std::string path = DefaultPath());
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    const std::string& Path() const { return path_; }

    // Opens the database, creating it (private to the user) and its tables when
    // `create` is set. Without `create` a missing file is an empty history: true, and
    // every read finds nothing. False with the reason in `error`.
    bool Open(bool create, std::string* error);

    // Stores `record` with its lines under the task's next run number (written back
    // into `record`) and drops the task's oldest runs beyond `keepPerTask` (0 keeps
    // all). False with the reason in `error`; nothing is stored then.
    bool Add(RunRecord& record, int keepPerTask, std::string* error);

    // The runs of `taskId` (every task when empty), newest first, at most `limit`
    // (0: all); without their lines.
    std::vector<RunRecord> Runs(const std::string& taskId, int limit = 0);
    // Run `number` of `taskId` with its lines.
    std::optional<RunRecord> Run(const std::string& taskId, std::int64_t number);
    // The newest run of `taskId`, and its newest successful run; without lines.
    std::optional<RunRecord> LastRun(const std::string& taskId);
    std::optional<RunRecord> LastGoodRun(const std::string& taskId);

    // When the "no successful run" warning of `taskId` was last raised; 0 for never.
    TDateTime StaleWarningTime(const std::string& taskId);
    bool SetStaleWarningTime(const std::string& taskId, TDateTime when, std::string* error);

    // The last database error, for messages.
    std::string LastError() const;

  private:
    std::vector<RunRecord> Query(const std::string& where, const std::string& taskId,
                                 std::int64_t number, int limit);
    void LoadLines(std::int64_t rowId, RunRecord& record);

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace qb
