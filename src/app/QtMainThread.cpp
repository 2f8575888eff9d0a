/*
 * Implements the engine's main-thread services on Qt: this object lives on the thread that created
 * it, post and synchronize queue functors to it, timers are moved to that thread, and processUntil
 * spins a nested loop there.
 */
#include "app/QtMainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <exception>

namespace qb {

namespace {

class QtMainTimer final : public MainTimer {
  public:
    // No parent: the timer belongs to its MainTimer, which may outlive the loop object.
    QtMainTimer(QThread* mainThread, std::function<void()> callback) {
        // Moving the timer makes its timeout, and so the callback, run on the main thread.
        timer_.moveToThread(mainThread);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(callback));
    }
    void start(std::chrono::milliseconds interval, bool periodic) override {
        timer_.setSingleShot(!periodic);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace

QtMainThread::QtMainThread() = default;

QtMainThread::~QtMainThread() = default;

bool QtMainThread::isCurrent() const {
    return QThread::currentThread() == thread();
}

void QtMainThread::post(std::function<void()> fn) {
    // Queued even from the main thread, so fn never runs inline.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtMainThread::synchronize(const std::function<void()>& fn) {
    // On the main thread a blocking queued call would deadlock, so fn runs directly.
    if (isCurrent()) {
        fn();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<MainTimer> QtMainThread::newTimer(std::function<void()> callback) {
    return std::make_unique<QtMainTimer>(thread(), std::move(callback));
}

void QtMainThread::processUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace qb
