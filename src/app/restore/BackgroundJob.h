#pragma once
// One piece of slow work (reading a destination, a restore, a copy for the viewer) on a
// thread of its own, so that the window stays responsive; its end is handed back to the
// window's thread. A window may wait for the work, or leave it to finish on its own (a
// listing of a slow server cannot be interrupted): the work then holds everything it
// uses, and its end is dropped once the window is gone.

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qb {

class BackgroundJob {
  public:
    BackgroundJob() = default;
    // Leaves a running job to finish on its own.
    ~BackgroundJob() { Abandon(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    bool Busy() const { return busy_->load(); }

    // Runs `work` on the job's thread, then `done` on the main thread while `context`
    // still exists. False when a job is still running.
    bool Start(QObject* context, std::function<void()> work, std::function<void()> done);

    // Waits for the running job, if any.
    void Wait();
    // Lets the running job, if any, end on its own; its `done` is not called.
    void Abandon();

  private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qb
