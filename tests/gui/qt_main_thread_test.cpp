// The Qt main loop as the run engine uses it: work from other threads runs on the GUI
// thread, nested waits keep handling events, timers fire on the GUI thread.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/QtMainThread.h"

using namespace qb;

// Each test builds its own QtMainThread on the test's thread. The checks at the end of the first
// test show that this is the thread the loop counts as its own.
class QtMainThreadTest : public QObject {
    Q_OBJECT

  private slots:
    void synchronizeRunsOnTheGuiThreadAndWaits() {
        QtMainThread loop;
        std::thread::id ranOn;
        int value = 0;
        int seenAfterReturn = 0;
        bool workerWasCurrent = true;
        std::atomic<bool> done{false};
        // The worker's calls come from outside the loop's thread. synchronize has to hand its work
        // over to the loop and block until that work has run.
        std::thread worker([&] {
            workerWasCurrent = loop.isCurrent();
            loop.synchronize([&] {
                ranOn = std::this_thread::get_id();
                value = 42;
            });
            seenAfterReturn = value;  // the call returns only after the work was done
            // The stop signal goes through post, so it is handled on the loop's thread after
            // synchronize has already returned.
            loop.post([&] { done = true; });
        });
        // The test thread must keep handling events while it waits. Otherwise the worker's
        // synchronize call would have no one to run its work, and both threads would wait forever.
        loop.processUntil([&] { return done.load(); });
        worker.join();
        QVERIFY(!workerWasCurrent);
        QCOMPARE(seenAfterReturn, 42);
        QVERIFY(ranOn == std::this_thread::get_id());
        QVERIFY(loop.isCurrent());
    }

    void synchronizeOnTheGuiThreadRunsDirectly() {
        QtMainThread loop;
        bool ran = false;
        // No thread switch happens here, so the work must run inline before synchronize returns.
        loop.synchronize([&] { ran = true; });
        QVERIFY(ran);
    }

    void nestedWaitsEndInsideOut() {
        QtMainThread loop;
        QStringList order;
        bool outerDone = false, innerDone = false;
        loop.post([&] {
            loop.post([&] { innerDone = true; });
            // This wait runs inside a posted task, so it is a nested event loop. It has to run the
            // inner post and return before the outer task can finish.
            loop.processUntil([&] { return innerDone; });
            order << "inner";
            outerDone = true;
        });
        loop.processUntil([&] { return outerDone; });
        order << "outer";
        QCOMPARE(order, QStringList({"inner", "outer"}));
    }

    void timersFireOnTheGuiThread() {
        QtMainThread loop;
        int fired = 0;
        auto timer = loop.newTimer([&] { ++fired; });
        timer->start(std::chrono::milliseconds(1), true);
        QVERIFY(timer->isActive());
        // The timer must fire twice before this wait ends, so the start above has to give a
        // repeating timer.
        loop.processUntil([&] { return fired >= 2; });
        timer->stop();
        QVERIFY(!timer->isActive());
    }
};

QTEST_GUILESS_MAIN(QtMainThreadTest)
#include "qt_main_thread_test.moc"
