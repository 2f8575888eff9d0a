// The worker of a run: its life (creation, start, suspension, end) and the services it
// offers the components of the run. The run sequence itself is in TaskThreadRun*.cpp.
#include "engine/run/TaskThread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <exception>
#include <optional>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunner.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "platform/ChildProcess.h"

namespace qb {

// What the worker has for the main thread. One delivery at a time is queued and takes
// everything that piled up until it runs, so a run over many small files costs a
// wake-up of the main thread per burst rather than one per line and per refresh. Lines
// keep their order, and a delivery queued before a question or the end of the run is
// taken before them.
struct TTaskThread::HandOver {
    // A log line, or (with `isEvent`) an event of the run.
    struct Line {
        TLogLevel level;
        std::string text;
        bool isEvent = false;
        RunEvent event;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    // Set before the worker starts, read on the main thread only.
    std::function<void(const RunEvent&)> eventSink;
    std::function<void(TLogLevel, const std::string&)> dryRunLineSink;
    bool dryRun = false;
    bool refreshStatus = false;
    bool queued = false;
    // Inside a scan: how many ScanBatch objects live, and when the last delivery was
    // queued. The main window needs no more than a few refreshes a second.
    int scanDepth = 0;
    std::int64_t lastQueuedMs = 0;
    static constexpr std::int64_t kScanIntervalMs = 25;

    bool Waiting() const { return !lines.empty() || refreshStatus; }
    bool Due() const { return CoarseMilliseconds() - lastQueuedMs >= kScanIntervalMs; }
    // Asked several times for every file of a scan: the kernel's coarse clock (a few
    // milliseconds' steps) is read without the cost of the precise one, and is fine
    // enough for an interval of 25 ms.
    static std::int64_t CoarseMilliseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
};

TTaskThread::TTaskThread(TTask& task, MainThread& mainThread, AppHost& host, TaskRunParts parts)
    : task_(task),
      mainThread_(mainThread),
      host_(host),
      parts_(std::move(parts)),
      sourceFiles_(std::make_unique<TFilesList>()),
      destinationFiles_(std::make_unique<TFilesList>()),
      handOver_(std::make_shared<HandOver>()) {
    if (parts_.MakeStorage) storage_ = parts_.MakeStorage(task_, *this);
    if (task_.CompressionActive() && parts_.MakeCompressor)
        compressor_ = parts_.MakeCompressor(task_, *this);
    if (task_.EncryptionActive() && parts_.MakeEncryptor)
        encryptor_ = parts_.MakeEncryptor(task_, *this);
}

TTaskThread::~TTaskThread() {
    Terminate();
    SetSuspended(false);
    Join();
    // The parts go before the folder: they may still hold files in it.
    storage_.reset();
    compressor_.reset();
    encryptor_.reset();
    // Only an empty folder is removed: files left behind are the user's to inspect.
    if (!tempFolder_.empty()) ::rmdir(tempFolder_.c_str());
}

void TTaskThread::SetEventSink(std::function<void(const RunEvent&)> sink) {
    handOver_->eventSink = std::move(sink);
}

void TTaskThread::SetDryRunLineSink(std::function<void(TLogLevel, const std::string&)> sink) {
    handOver_->dryRunLineSink = std::move(sink);
}

RunSummary TTaskThread::Summary() const {
    std::lock_guard lock(summaryMutex_);
    RunSummary summary = summary_;
    summary.DurationSeconds = std::chrono::duration<double>(endedAt_ - startedAt_).count();
    return summary;
}

void TTaskThread::Resume(std::function<void()> onFinished) {
    onFinished_ = std::move(onFinished);
    handOver_->dryRun = dryRun_;
    startedAt_ = endedAt_ = std::chrono::steady_clock::now();
    worker_ = std::thread([this] { ThreadBody(); });
}

void TTaskThread::Join() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void TTaskThread::ThreadBody() {
    // Failures inside a run never escape: whatever slipped through the components is
    // reported as an error and ends the run as stopped.
    try {
        ApplyPriority();
        Execute();
    } catch (const std::exception& e) {
        try {
            LogEvent(llError, e.what());
        } catch (...) {
        }
        Terminate();
    } catch (...) {
        Terminate();
    }
    {
        std::lock_guard lock(summaryMutex_);
        endedAt_ = std::chrono::steady_clock::now();
    }
    FlushHandOver();
    // Last act of the worker: the owner may destroy this object from here on.
    mainThread_.post(onFinished_);
}

// ---- Suspension and stop ----

void TTaskThread::SetSuspended(bool suspend) {
    std::lock_guard lock(suspendMutex_);
    if (suspended_ == suspend) return;
    suspended_ = suspend;
    for (pid_t child : children_) SignalChildGroup(child, suspend ? SIGSTOP : SIGCONT);
    wake_.notify_all();
}

bool TTaskThread::Suspended() const {
    std::lock_guard lock(suspendMutex_);
    return suspended_;
}

void TTaskThread::Terminate() {
    {
        std::lock_guard lock(suspendMutex_);
        stop_ = true;
    }
    // A parked worker wakes up to stop: a stopped run does not wait for a resume.
    wake_.notify_all();
}

bool TTaskThread::Checkpoint() {
    {
        // A scan hands over what waits once the interval is over, even in a long copy.
        std::unique_lock lock(handOver_->mutex);
        if (handOver_->scanDepth > 0 && handOver_->Waiting()) QueueHandOver(lock);
    }
    std::unique_lock lock(suspendMutex_);
    // A worker about to park shows first what it did.
    if (suspended_ && !stop_.load()) {
        lock.unlock();
        FlushHandOver();
        lock.lock();
    }
    wake_.wait(lock, [this] { return !suspended_ || stop_.load(); });
    return stop_.load();
}

bool TTaskThread::PauseFor(std::int64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    Clock::duration left = std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0));
    // The lines before a retry pause are not held back for its length.
    FlushHandOver();
    std::unique_lock lock(suspendMutex_);
    // Time spent suspended does not count towards the pause.
    while (!stop_.load()) {
        if (suspended_) {
            wake_.wait(lock, [this] { return !suspended_ || stop_.load(); });
            continue;
        }
        if (left <= Clock::duration::zero()) break;
        const auto began = Clock::now();
        wake_.wait_for(lock, left, [this] { return suspended_ || stop_.load(); });
        left -= Clock::now() - began;
    }
    return stop_.load();
}

void TTaskThread::RegisterChildProcess(pid_t pid) {
    std::lock_guard lock(suspendMutex_);
    children_.insert(pid);
    if (suspended_) SignalChildGroup(pid, SIGSTOP);
}

void TTaskThread::UnregisterChildProcess(pid_t pid) {
    std::lock_guard lock(suspendMutex_);
    children_.erase(pid);
}

// ---- Reporting ----

void TTaskThread::LogEvent(TLogLevel level, const std::string& text) {
    if (level == llWarning) ++warningCount_;
    if (level == llError) {
        ++retryErrorCount_;
        ++errorCount_;
    }
    // Lines are queued, not waited for: the main thread takes them in order, before any
    // later question or the end of the run, and the worker goes on with its files.
    std::unique_lock lock(handOver_->mutex);
    handOver_->lines.push_back({level, (level <= llAborted) ? std::string() : text});
    if (level == llWarning || level == llError) {
        RunEvent event;
        event.Kind = level == llError ? RunEventKind::Error : RunEventKind::Warning;
        event.Text = text;
        {
            std::lock_guard counting(summaryMutex_);
            summary_.Count(event);
        }
        handOver_->lines.push_back({level, {}, true, std::move(event)});
    }
    QueueHandOver(lock);
}

void TTaskThread::ReportEvent(const RunEvent& event) {
    {
        std::lock_guard counting(summaryMutex_);
        summary_.Count(event);
    }
    std::unique_lock lock(handOver_->mutex);
    handOver_->lines.push_back({llInformation, {}, true, event});
    QueueHandOver(lock);
}

void TTaskThread::QueueHandOver(std::unique_lock<std::mutex>& lock) {
    if (handOver_->queued) return;
    // During a scan what waits goes with a later delivery: the next one that is due, a
    // checkpoint once the interval is over, a question, a pause, or the scan's end.
    if (handOver_->scanDepth > 0 && !handOver_->Due()) return;
    PostHandOver(lock);
}

void TTaskThread::PostHandOver(std::unique_lock<std::mutex>& lock) {
    if (handOver_->queued) return;
    handOver_->queued = true;
    handOver_->lastQueuedMs = HandOver::CoarseMilliseconds();
    lock.unlock();
    mainThread_.post([&task = task_, &host = host_, handOver = handOver_] {
        std::vector<HandOver::Line> lines;
        bool refresh = false;
        {
            std::lock_guard taken(handOver->mutex);
            lines.swap(handOver->lines);
            refresh = handOver->refreshStatus;
            handOver->refreshStatus = false;
            handOver->queued = false;
        }
        // The delivery's lines reach the log file in one write.
        std::optional<TaskLogBatch> batch;
        if (!handOver->dryRun && !lines.empty()) batch.emplace(task);
        for (const HandOver::Line& line : lines) {
            if (line.isEvent) {
                if (handOver->eventSink) handOver->eventSink(line.event);
            } else if (handOver->dryRun) {
                // A dry run writes no log: its lines go to whoever watches it.
                if (handOver->dryRunLineSink) handOver->dryRunLineSink(line.level, line.text);
            } else {
                WriteTaskLog(task, line.level, line.text);
            }
        }
        batch.reset();
        // After the lines: the status bar then shows the run as its log stands.
        if (refresh) host.UpdateStatusBar(task);
    });
}

void TTaskThread::FlushHandOver() {
    std::unique_lock lock(handOver_->mutex);
    if (handOver_->Waiting()) PostHandOver(lock);
}

void TTaskThread::BeginScanBatch() {
    std::lock_guard lock(handOver_->mutex);
    ++handOver_->scanDepth;
}

void TTaskThread::EndScanBatch() noexcept {
    {
        std::lock_guard lock(handOver_->mutex);
        --handOver_->scanDepth;
    }
    try {
        FlushHandOver();
    } catch (...) {
        // Out of memory for the delivery: what waits goes with the run's last one.
    }
}

std::int32_t TTaskThread::AskUser(TAlertKind kind, const std::string& buttons,
                                  const std::string& text) {
    // Most asks (one before every copy) show no dialog by the task's alert settings; the
    // worker can tell that itself without waiting for the main thread.
    if (dryRun_ || !task_.ResolveAlertSettings(AlertEventOfKind(kind)).Dialog) return arNoDialog;
    // The lines that led to the question are shown before it.
    FlushHandOver();
    std::int32_t result = arNoDialog;
    mainThread_.synchronize([&] { result = AskTaskUser(host_, task_, kind, buttons, text); });
    return result;
}

void TTaskThread::RefreshStatusBar() {
    std::unique_lock lock(handOver_->mutex);
    handOver_->refreshStatus = true;
    QueueHandOver(lock);
}

void TTaskThread::SetProgress(const std::string& text, std::uint64_t total) {
    {
        std::lock_guard lock(progressMutex_);
        if (text == statusText_ && progressDone_ == 0 && total == progressTotal_) return;
        statusText_ = text;
        progressDone_ = 0;
        progressTotal_ = total;
    }
    RefreshStatusBar();
}

void TTaskThread::AddProgress(std::uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard lock(progressMutex_);
        progressDone_ += bytes;
        runBytesDone_ += bytes;
    }
    RefreshStatusBar();
}

void TTaskThread::SetProgressDone(std::uint64_t bytes) {
    {
        std::lock_guard lock(progressMutex_);
        if (bytes == progressDone_) return;
        progressDone_ = bytes;
    }
    RefreshStatusBar();
}

void TTaskThread::CountFileDone() {
    std::lock_guard lock(progressMutex_);
    ++runFilesDone_;
}

TTaskThread::RunProgress TTaskThread::Progress() const {
    std::lock_guard lock(progressMutex_);
    return {runFilesDone_, runBytesDone_};
}

TaskRunView::Snapshot TTaskThread::RunSnapshot() const {
    Snapshot snapshot;
    {
        std::lock_guard lock(progressMutex_);
        snapshot.StatusText = statusText_;
        snapshot.ProgressDone = progressDone_;
        snapshot.ProgressTotal = progressTotal_;
    }
    snapshot.Suspended = Suspended();
    return snapshot;
}

std::int32_t TTaskThread::RetriesLeft() const {
    const std::int64_t byRetries = std::int64_t(task_.MaxNumberOfRetries) - retryErrorCount_.load();
    const std::int64_t byErrors = std::int64_t(task_.MaxNumberBeforeStop) - errorCount_.load();
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(byRetries, byErrors)));
}

}  // namespace qb
