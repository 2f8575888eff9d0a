#pragma once
// One piece of slow work (reading a destination, a restore, a copy for the viewer) on a
// thread of its own, so that the window stays responsive; its end is handed back to the
// window's thread. The owner waits for the thread before it goes away.

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

namespace qb {

class BackgroundJob {
  public:
    BackgroundJob() = default;
    ~BackgroundJob() { Wait(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    bool Busy() const { return busy_.load(); }

    // Runs `work` on the job's thread, then `done` on the thread of `context` (unless
    // `context` is gone by then). False when a job is still running.
    bool Start(QObject* context, std::function<void()> work, std::function<void()> done);

    // Waits for the running job, if any.
    void Wait();

  private:
    std::thread thread_;
    std::atomic<bool> busy_{false};
};

}  // namespace qb
