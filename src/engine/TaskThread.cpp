// The worker of a run: its life (creation, start, suspension, end) and the services it
// offers the components of the run. The run sequence itself is in TaskThreadRun*.cpp.
#include "engine/TaskThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <unistd.h>

#include "common/Format.h"
#include "common/language.h"
#include "engine/AppHost.h"
#include "engine/MainThread.h"
#include "engine/TaskRunner.h"
#include "engine/TaskThreadStorage.h"
#include "model/TaskTypes.h"
#include "platform/ChildProcess.h"

namespace qb {

TTaskThread::TTaskThread(TTask& task, MainThread& mainThread, AppHost& host, TaskRunParts parts)
    : task_(task),
      mainThread_(mainThread),
      host_(host),
      parts_(std::move(parts)),
      sourceFiles_(std::make_unique<TFilesList>()),
      destinationFiles_(std::make_unique<TFilesList>()) {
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

void TTaskThread::Resume(std::function<void()> onFinished) {
    onFinished_ = std::move(onFinished);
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
    std::unique_lock lock(suspendMutex_);
    wake_.wait(lock, [this] { return !suspended_ || stop_.load(); });
    return stop_.load();
}

bool TTaskThread::PauseFor(std::int64_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    Clock::duration left = std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0));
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
    std::string line = (level <= llAborted) ? std::string() : text;
    // Lines are queued, not waited for: the main thread takes them in order, before any
    // later question or the end of the run, and the worker goes on with its files.
    mainThread_.post([&task = task_, level, line = std::move(line)] { WriteTaskLog(task, level, line); });
}

std::int32_t TTaskThread::AskUser(TAlertKind kind, const std::string& buttons, const std::string& text) {
    // Most asks (one before every copy) show no dialog by the task's alert settings; the
    // worker can tell that itself without waiting for the main thread.
    if (!task_.ResolveAlertSettings(AlertEventOfKind(kind)).Dialog) return arNoDialog;
    std::int32_t result = arNoDialog;
    mainThread_.synchronize([&] { result = AskTaskUser(host_, task_, kind, buttons, text); });
    return result;
}

void TTaskThread::RefreshStatusBar() {
    if (refreshQueued_->exchange(true)) return;
    mainThread_.post([&host = host_, &task = task_, queued = refreshQueued_] {
        queued->store(false);
        host.UpdateStatusBar(task);
    });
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
