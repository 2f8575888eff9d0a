/*
 * Runs posted work and timers on the thread that created the object, and only when that thread
 * calls pump or processUntil. Every other thread reaches it through post or synchronize, which
 * append to a deque guarded by mutex_ and signal wake_. Timers are slots in a vector keyed by an
 * id that is never reused; each Timer handle only forwards to the loop by that id, so a destroyed
 * or repeated call on a stale id does nothing. Due times use the steady clock plus an offset that
 * advanceClock raises, so the loop must outlive every timer it hands out.
 */
#include "host/ManualMainThread.h"

#include <algorithm>
#include <exception>

namespace qb {

class ManualMainThread::Timer final : public MainTimer {
  public:
    // The handle keeps a reference to the loop and only the slot id, so all its state lives in
    // timers_ under mutex_.
    Timer(ManualMainThread& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~Timer() override { loop_.removeTimer(id_); }
    void start(std::chrono::milliseconds interval, bool periodic) override {
        loop_.startTimer(id_, interval, periodic);
    }
    void stop() override { loop_.stopTimer(id_); }
    bool isActive() const override { return loop_.timerActive(id_); }

  private:
    ManualMainThread& loop_;
    std::uint64_t id_;
};

ManualMainThread::ManualMainThread() : owner_(std::this_thread::get_id()) {}

ManualMainThread::~ManualMainThread() = default;

// The owner is fixed at construction; there is no way to hand the loop to another thread.
bool ManualMainThread::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

ManualMainThread::Clock::time_point ManualMainThread::now() const {
    return Clock::now() + clockOffset_;
}

// The notify comes after the lock is released, waking a processUntil that sleeps in wake_.
void ManualMainThread::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    wake_.notify_all();
}

// On the owner thread the work runs inline, because waiting there for its own queue would never
// end.
void ManualMainThread::synchronize(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    // The caller's frame outlives the wait, so the queued work may refer to it.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    post([&] {
        try {
            fn();
        } catch (...) {
            // The exception is carried back and rethrown on the calling thread after the wait.
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

bool ManualMainThread::runOne(std::unique_lock<std::mutex>& lock) {
    if (!queue_.empty()) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
        return true;
    }
    // Queued work always goes before timers, and one call runs at most one item.
    const auto current = now();
    for (auto& timer : timers_) {
        if (!timer.active || timer.due > current) continue;
        // A periodic timer counts its next interval from when it ran, not from when it was due:
        // interval 100 ms, due at 1000, run at 1130, next due 1230.
        if (timer.periodic)
            timer.due = current + timer.interval;
        else
            timer.active = false;
        // The callback may destroy its own timer, which erases the slot.
        auto callback = timer.callback;
        lock.unlock();
        callback();
        lock.lock();
        return true;
    }
    return false;
}

int ManualMainThread::pump() {
    std::unique_lock lock(mutex_);
    int ran = 0;
    // Work posted while pumping runs too; a periodic timer already run waits for the
    // next call, so a pump always ends.
    std::size_t budget = queue_.size() + timers_.size() + 1;
    while (budget-- > 0 && runOne(lock)) ++ran;
    while (!queue_.empty() && runOne(lock)) ++ran;
    return ran;
}

void ManualMainThread::processUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        // done is evaluated without the lock, so it may itself post or touch timers.
        const bool finished = done();
        lock.lock();
        if (finished) return;
        if (runOne(lock)) continue;
        auto next = Clock::time_point::max();
        for (const auto& timer : timers_)
            if (timer.active) next = std::min(next, timer.due);
        // Without an active timer only post, startTimer or advanceClock wakes the wait; otherwise
        // it sleeps until the earliest due time, never a negative span.
        if (next == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_for(lock, std::max(next - now(), Clock::duration::zero()));
    }
}

void ManualMainThread::advanceClock(std::chrono::milliseconds by) {
    {
        std::lock_guard lock(mutex_);
        clockOffset_ += by;
    }
    wake_.notify_all();
}

std::unique_ptr<MainTimer> ManualMainThread::newTimer(std::function<void()> callback) {
    return std::make_unique<Timer>(*this, addTimer(std::move(callback)));
}

std::uint64_t ManualMainThread::addTimer(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    TimerSlot slot;
    slot.id = nextTimerId_++;
    slot.callback = std::move(callback);
    timers_.push_back(std::move(slot));
    return timers_.back().id;
}

// Callers hold mutex_; the pointer is valid only until timers_ next grows or shrinks.
ManualMainThread::TimerSlot* ManualMainThread::findTimer(std::uint64_t id) {
    for (auto& timer : timers_)
        if (timer.id == id) return &timer;
    return nullptr;
}

const ManualMainThread::TimerSlot* ManualMainThread::findTimer(std::uint64_t id) const {
    for (const auto& timer : timers_)
        if (timer.id == id) return &timer;
    return nullptr;
}

void ManualMainThread::startTimer(std::uint64_t id, std::chrono::milliseconds interval,
                                  bool periodic) {
    {
        std::lock_guard lock(mutex_);
        TimerSlot* timer = findTimer(id);
        if (!timer) return;
        // A negative interval is clamped to zero, which makes the timer due at the next runOne.
        timer->interval = std::max(interval, std::chrono::milliseconds(0));
        timer->periodic = periodic;
        // Starting an active timer again restarts it from now with the new interval and mode.
        timer->due = now() + timer->interval;
        timer->active = true;
    }
    wake_.notify_all();
}

void ManualMainThread::stopTimer(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (TimerSlot* timer = findTimer(id)) timer->active = false;
}

// Called from the handle's destructor, including from inside its own callback, which runOne allows
// by copying the callback first.
void ManualMainThread::removeTimer(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [id](const TimerSlot& t) { return t.id == id; }),
                  timers_.end());
}

bool ManualMainThread::timerActive(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    const TimerSlot* timer = findTimer(id);
    return timer && timer->active;
}

}  // namespace qb
