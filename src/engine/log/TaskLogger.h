#pragma once
// The log of one task. Every line a run or the run control writes comes here with its
// level; the task's log settings decide whether it is kept, and a kept line goes to the
// alert dispatch (balloon, sound, e-mail), to the log file and to the in-memory log the
// main window shows and a finish e-mail includes.
//
// Threads: the user-interface thread only. A run's worker reaches the logger through its
// synchronised LogEvent, so lines are cheap to take and never wait for each other.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/DateTime.h"

namespace qb {

class TTask;
class SharedLogFile;

// One line of the in-memory log.
struct TLogItem {
    std::uint8_t Kind = 0;  // the TLogLevel of the line; the main window colours by it
    TDateTime Time = 0;
    std::string Text;  // as kept: with its prefix, without the task name and time
};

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

  private:
    void AppendLine(const std::string& line, std::string& problem);
    void CheckLogSize(bool atCreation);
    void AddItem(int level, TDateTime time, std::string text);

    TTask* task_;
    std::vector<TLogItem> items_;
    int runStartIndex_ = 0;
    int linesSinceCheck_ = 0;
    std::shared_ptr<SharedLogFile> file_;
    AlertDispatch alertDispatch_;
    std::function<void()> itemsChanged_;
};

}  // namespace qb
