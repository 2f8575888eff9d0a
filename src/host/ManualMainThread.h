#pragma once
// A main loop without a window system: a queue of work that its owner pumps. The
// command line runs a task in the foreground on it, and tests drive the run engine with
// it without sleeping. The thread that creates it is its main thread.
//
// Timers run on a clock the owner may move forward (advanceClock), so a test can make a
// timer due without waiting for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/run/MainThread.h"

namespace qb {

class ManualMainThread final : public MainThread {
  public:
    ManualMainThread();
    ~ManualMainThread() override;

    void synchronize(const std::function<void()>& fn) override;
    void post(std::function<void()> fn) override;
    std::unique_ptr<MainTimer> newTimer(std::function<void()> callback) override;
    bool isCurrent() const override;
    void processUntil(const std::function<bool()>& done) override;

    // Main thread only: runs the work queued so far and the timers that are due, without
    // waiting. Returns how many items ran.
    int pump();
    // Moves the timers' clock forward; due timers run at the next pump or wait.
    void advanceClock(std::chrono::milliseconds by);

  private:
    using Clock = std::chrono::steady_clock;
    class Timer;
    struct TimerSlot {
        std::uint64_t id = 0;
        std::function<void()> callback;
        Clock::time_point due;
        std::chrono::milliseconds interval{0};
        bool periodic = false;
        bool active = false;
    };

    Clock::time_point now() const;
    // Runs one queued item or one due timer; false when nothing was ready.
    bool runOne(std::unique_lock<std::mutex>& lock);
    std::uint64_t addTimer(std::function<void()> callback);
    void startTimer(std::uint64_t id, std::chrono::milliseconds interval, bool periodic);
    void stopTimer(std::uint64_t id);
    void removeTimer(std::uint64_t id);
    bool timerActive(std::uint64_t id) const;
    TimerSlot* findTimer(std::uint64_t id);
    const TimerSlot* findTimer(std::uint64_t id) const;

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<TimerSlot> timers_;
    std::uint64_t nextTimerId_ = 1;
    std::chrono::milliseconds clockOffset_{0};
};

}  // namespace qb
