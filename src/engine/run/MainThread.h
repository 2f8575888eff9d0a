#pragma once
// The user-interface thread as the core sees it. One thread owns every task flag, the
// collection, the loggers and every dialog; worker threads reach it only through
// synchronize() and post(). The Qt event loop implements it in the programs (QtMainThread)
// and a plain loop pumped by its owner serves the command line and the tests
// (ManualMainThread).

#include <chrono>
#include <functional>
#include <memory>

namespace qb {

// A timer whose callback runs on the main thread.
class MainTimer {
  public:
    virtual ~MainTimer() = default;
    // (Re)arms the timer; a periodic timer fires every `interval`, a single-shot one once.
    virtual void start(std::chrono::milliseconds interval, bool periodic) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class MainThread {
  public:
    virtual ~MainThread() = default;

    // Runs `fn` on the main thread and waits until it has returned; runs it directly
    // when called on the main thread. An exception thrown by `fn` reaches the caller.
    virtual void synchronize(const std::function<void()>& fn) = 0;
    // Queues `fn` to run on the main thread later, in posting order; returns at once.
    virtual void post(std::function<void()> fn) = 0;
    // A new, stopped timer whose `callback` runs on the main thread. Destroying the timer
    // stops it.
    virtual std::unique_ptr<MainTimer> newTimer(std::function<void()> callback) = 0;
    // Whether the calling thread is the main thread.
    virtual bool isCurrent() const = 0;
    // Main thread only: handles events (posted work, synchronised calls, timers, and in
    // a GUI the window system) until `done()` holds, blocking while there is nothing to
    // do. `done` is checked before waiting and after each event. A loop may run inside
    // another: an inner wait must end before the outer one can notice its own condition.
    virtual void processUntil(const std::function<bool()>& done) = 0;
};

}  // namespace qb
