#pragma once
// The main thread of the Qt programs: the thread that runs QCoreApplication's event
// loop. Work from worker threads is queued to an object living on that thread; nested
// waits (the run queue) spin a local QEventLoop, so the window keeps drawing and
// answering while a start waits.

#include <QObject>

#include "engine/run/MainThread.h"

namespace qb {

class QtMainThread final : public QObject, public MainThread {
    Q_OBJECT
  public:
    // Must be created on the thread that runs the application's event loop, after the
    // application object.
    QtMainThread();
    ~QtMainThread() override;

    void synchronize(const std::function<void()>& fn) override;
    void post(std::function<void()> fn) override;
    std::unique_ptr<MainTimer> newTimer(std::function<void()> callback) override;
    bool isCurrent() const override;
    void processUntil(const std::function<bool()>& done) override;
};

}  // namespace qb
