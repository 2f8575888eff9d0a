#pragma once
// The log of one task. Every line a run or the run control writes comes here with its
// level; the task's log settings decide whether it is kept, and a kept line goes to the
// alert dispatch (balloon, sound, e-mail), to the log file and to the in-memory log the
// main window shows and a finish e-mail includes.
//
// Threads: the user-interface thread only. A run's worker reaches the logger through its
// synchronised LogEvent, so lines are cheap to take and never wait for each other.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "engine/log/RunLineCapture.h"
#include "engine/log/TaskLogItem.h"

namespace qb {

class TTask;
class SharedLogFile;

class TTaskLogger {
  public:
    // Receives every kept line, whether or not the task's log is enabled; picks the
    // alert by level (AlertEventOfLevel).
    using AlertDispatch = std::function<void(TTask& task, int level, const std::string& keptText)>;

    // Without a task the logger writes nothing. Gives the application's default log file
    // its start check: a new task reads its stored settings only after its logger
    // exists, so that check concerns the default file and size.
    explicit TTaskLogger(TTask* task);
    ~TTaskLogger();
    TTaskLogger(const TTaskLogger&) = delete;
    TTaskLogger& operator=(const TTaskLogger&) = delete;

    void SetAlertDispatch(AlertDispatch dispatch) { alertDispatch_ = std::move(dispatch); }
    // Called after an item was added and after ClearItems, so the main window refreshes.
    void SetItemsChangedHandler(std::function<void()> handler) {
        itemsChanged_ = std::move(handler);
    }

    // One line of `level` (TLogLevel). Every "%" of `text` is doubled; levels 0 to 2
    // have fixed texts and ignore `text`; levels from 12 on are dropped.
    void LogMessage(int level, const std::string& text);

    // Between BeginBatch and EndBatch (they nest), the lines for a log file that works
    // are kept and appended together at EndBatch, at most kBatchBytes at a time: one
    // write for a delivery of many lines instead of one per line. Everything else a
    // line does (alerts, the in-memory log) happens at once. A line for a file not yet
    // open, or one that failed before, is written at once, so that its failure is shown
    // after the line it concerns.
    // Inside a batch the settings stay as they are (a delivery runs on the main thread in
    // one go): the log file's name and the records limit are read once per batch.
    void BeginBatch() { ++batchDepth_; }
    void EndBatch();
    static constexpr std::size_t kBatchBytes = 64 * 1024;

    // The full path of the task's log file (ResolveLogFileName of its effective name);
    // the default file for a logger without a task.
    std::string LogFileName() const;

    TTask* Task() const { return task_; }
    const std::vector<TLogItem>& Items() const { return items_; }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    // Item `index` as one line: "<date> <time> <text>"; empty outside the list.
    std::string ItemText(int index) const;
    // The index of the first item of the current (or last) run: its "Task started." line,
    // or the end of the list when the run's lines are not kept in memory. 0 at creation
    // and after ClearItems.
    int RunStartIndex() const { return runStartIndex_; }
    // Empties the in-memory log (the main window's Clear command).
    void ClearItems();
    // Changes whenever items were removed (cleared, or older runs let go), so that a
    // view that follows the count knows its rows are no longer those items.
    std::uint64_t Generation() const { return generation_; }

    // What the run history keeps of the current (or last) run: from its start, whether
    // or not its lines are kept in memory or written to a file.
    struct RunFacts {
        TDateTime Started = 0;
        std::string FirstError;
        std::int32_t Errors = 0, Warnings = 0;
        RunLineCapture Lines;
    };
    const RunFacts& CurrentRun() const { return run_; }

  private:
    void AppendLine(const std::string& line, std::string& problem);
    // Appends the lines kept by a batch; a failure is shown at once.
    void FlushBatch();
    void CheckLogSize(bool atCreation);
    void AddItem(int level, TDateTime time, std::string text);
    void BeginRun();
    void LetGoOfOlderRuns();

    TTask* task_;
    // Whole runs, oldest first; older runs go when the records pass the limit of the
    // options (the run history keeps them).
    std::vector<TLogItem> items_;
    std::deque<int> runStarts_;  // the index in items_ where each run kept begins
    int runStartIndex_ = 0;
    std::uint64_t generation_ = 0;
    RunFacts run_;
    int linesSinceCheck_ = 0;
    std::shared_ptr<SharedLogFile> file_;
    int batchDepth_ = 0;
    std::string pending_;  // whole lines of the batch, each with its line feed
    // The log file's name and the records limit as read in this batch; empty / -1 when
    // not read yet.
    std::string batchFileName_;
    std::int64_t batchRecordsLimit_ = -1;
    AlertDispatch alertDispatch_;
    std::function<void()> itemsChanged_;
};

}  // namespace qb
