#include "engine/log/TaskLogger.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/log/LogLevels.h"
#include "engine/log/TaskLogFile.h"
#include "engine/log/TaskLogLine.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// The file's size is looked at after every this many lines plus one.
constexpr int kLinesBetweenChecks = 100;

const char* EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ResolveLogFileName reads the environment and normalises paths, and every line asks for
// it: the last answer is kept while the name and the variables it depends on stay the
// same. A name (or a QUILLBARROW_HOME) relative to the current folder is resolved afresh.
std::string CachedLogFileName(const std::string& configured) {
    struct Resolved {
        std::string configured, home, stateHome, userHome, path;
        bool valid = false;
    };
    thread_local Resolved last;
    const char* home = EnvOrEmpty("QUILLBARROW_HOME");
    const char* stateHome = EnvOrEmpty("XDG_STATE_HOME");
    const char* userHome = EnvOrEmpty("HOME");
    const bool inStateFolder = configured.find('/') == std::string::npos;
    const bool stable = inStateFolder ? (home[0] == 0 || home[0] == '/') : configured[0] == '/';
    if (!stable) return ResolveLogFileName(configured);
    if (last.valid && last.configured == configured && last.home == home &&
        last.stateHome == stateHome && last.userHome == userHome)
        return last.path;
    last.valid = false;
    last.path = ResolveLogFileName(configured);
    last.configured = configured;
    last.home = home;
    last.stateHome = stateHome;
    last.userHome = userHome;
    last.valid = true;
    return last.path;
}

}  // namespace

TTaskLogger::TTaskLogger(TTask* task) : task_(task) {
    CheckLogSize(true);
}

TTaskLogger::~TTaskLogger() {
    try {
        FlushBatch();
    } catch (...) {
        // Out of memory for the warning: the lines themselves were written.
    }
}

void TTaskLogger::EndBatch() {
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ == 0) {
        FlushBatch();
        batchFileName_.clear();
        batchRecordsLimit_ = -1;
    }
}

void TTaskLogger::FlushBatch() {
    if (pending_.empty() || !file_) return;
    std::string lines;
    lines.swap(pending_);
    std::string problem;
    file_->AppendLines(lines, problem);
    if (!problem.empty()) AddItem(llWarning, Now(), "WARNING: " + problem);
}

void TTaskLogger::LogMessage(int level, const std::string& text) {
    if (!task_) return;
    // A run starts here even when its start line is not kept, so that the run's lines
    // (as a finish e-mail sends them) never include those of earlier runs.
    if (level == llStarted) BeginRun();
    // The history's facts of the run do not depend on what the log settings keep.
    if (level == llError) {
        ++run_.Errors;
        if (run_.FirstError.empty()) run_.FirstError = text;
    } else if (level == llWarning) {
        ++run_.Warnings;
    }

    const std::string kept = KeptLogText(*task_, level, DoublePercentSigns(text));
    if (kept.empty()) return;

    if (alertDispatch_) alertDispatch_(*task_, level, kept);

    if (!task_->LogEnabled()) return;
    const TDateTime now = Now();
    std::string problem;
    AppendLine(LogFileLine(task_->Name, now, kept), problem);
    AddItem(level, now, kept);
    // The log file's failure is shown once, after the line it concerns.
    if (!problem.empty()) AddItem(llWarning, now, "WARNING: " + problem);
}

std::string TTaskLogger::LogFileName() const {
    if (!task_) return CachedLogFileName(TTaskDefaults().LogFileName);
    return CachedLogFileName(task_->LogFileName());
}

std::string TTaskLogger::ItemText(int index) const {
    if (index < 0 || index >= ItemCount()) return "";
    const TLogItem& item = items_[static_cast<std::size_t>(index)];
    return LogItemLine(item.Time, item.Text);
}

void TTaskLogger::ClearItems() {
    items_.clear();
    runStarts_.clear();
    runStartIndex_ = 0;
    ++generation_;
    if (itemsChanged_) itemsChanged_();
}

void TTaskLogger::BeginRun() {
    runStartIndex_ = ItemCount();
    if (runStarts_.empty() || runStarts_.back() != runStartIndex_)
        runStarts_.push_back(runStartIndex_);
    run_.Started = Now();
    run_.FirstError.clear();
    run_.Errors = run_.Warnings = 0;
    run_.Lines.Clear();
    LetGoOfOlderRuns();
}

void TTaskLogger::LetGoOfOlderRuns() {
    if (batchDepth_ == 0 || batchRecordsLimit_ < 0)
        batchRecordsLimit_ = Options()->Performance.LogMemoryRecordsPerTask;
    const std::int64_t limit = batchRecordsLimit_;
    if (batchDepth_ == 0) batchRecordsLimit_ = -1;
    if (limit <= 0 || std::int64_t(items_.size()) <= limit) return;
    // Whole runs go, oldest first, never the current one. Lines written between runs
    // belong to the run before them.
    int cut = 0;
    std::size_t firstKept = 0;
    while (firstKept < runStarts_.size() && runStarts_[firstKept] <= runStartIndex_ &&
           std::int64_t(items_.size()) - cut > limit) {
        const int nextStart =
            firstKept + 1 < runStarts_.size() ? runStarts_[firstKept + 1] : runStartIndex_;
        if (runStarts_[firstKept] >= runStartIndex_) break;
        cut = std::max(cut, nextStart);
        ++firstKept;
    }
    if (cut <= 0) return;
    items_.erase(items_.begin(), items_.begin() + cut);
    std::deque<int> kept;
    for (int start : runStarts_)
        if (start >= cut) kept.push_back(start - cut);
    runStarts_.swap(kept);
    runStartIndex_ -= cut;
    ++generation_;
}

void TTaskLogger::AppendLine(const std::string& line, std::string& problem) {
    // Follows the task's settings: when its file name changes, the next line goes to
    // the new file.
    if (batchDepth_ == 0 || batchFileName_.empty()) batchFileName_ = LogFileName();
    const std::string& path = batchFileName_;
    if (!file_ || file_->Path() != path) {
        FlushBatch();
        file_ = SharedLogFile::Of(path);
    }
    if (batchDepth_ > 0 && file_->Working()) {
        pending_ += line;
        pending_ += '\n';
        if (pending_.size() >= kBatchBytes) FlushBatch();
    } else {
        FlushBatch();
        file_->Append(line, problem);
    }
    if (batchDepth_ == 0) batchFileName_.clear();
    if (++linesSinceCheck_ > kLinesBetweenChecks) {
        linesSinceCheck_ = 0;
        // The size is that of the file with every line so far.
        FlushBatch();
        CheckLogSize(false);
    }
}

void TTaskLogger::CheckLogSize(bool atCreation) {
    if (!task_) return;
    if (atCreation) {
        const auto options = Options();
        const TTaskDefaults& defaults = options->TaskDefaults;
        CheckLogFileAtStart(ResolveLogFileName(defaults.LogFileName), defaults.LogMaxSize);
        return;
    }
    if (file_)
        file_->Check(std::int64_t(task_->LogMaxSize()) * 1024,
                     std::int64_t(Options()->Performance.LogFileRotateMB) * 1024 * 1024);
}

void TTaskLogger::AddItem(int level, TDateTime time, std::string text) {
    items_.push_back(TLogItem{static_cast<std::uint8_t>(level), time, std::move(text)});
    run_.Lines.Add(items_.back());
    LetGoOfOlderRuns();
    if (itemsChanged_) itemsChanged_();
}

}  // namespace qb
