#include "app/restore/BackgroundJob.h"

#include <QMetaObject>

namespace qb {

bool BackgroundJob::Start(QObject* context, std::function<void()> work,
                          std::function<void()> done) {
    if (busy_.load()) return false;
    Wait();
    busy_ = true;
    thread_ = std::thread([this, context, work = std::move(work), done = std::move(done)] {
        work();
        busy_ = false;
        // Queued on the context's thread; dropped by Qt when the context is destroyed first.
        QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundJob::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace qb
