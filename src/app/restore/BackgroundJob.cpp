#include "app/restore/BackgroundJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace qb {

bool BackgroundJob::Start(QObject* context, std::function<void()> work,
                          std::function<void()> done) {
    if (Busy()) return false;
    Wait();
    busy_->store(true);
    // Made here, on the context's thread: the worker only carries it back there.
    QPointer<QObject> guard(context);
    thread_ = std::thread([busy = busy_, guard, work = std::move(work), done = std::move(done)] {
        work();
        busy->store(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done] {
                if (guard) done();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void BackgroundJob::Wait() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::Abandon() {
    if (thread_.joinable()) thread_.detach();
    // A new job must not see the old one's flag.
    busy_ = std::make_shared<std::atomic<bool>>(false);
}

}  // namespace qb
