// Operations with dependencies on queues and on the calling thread.
#include "TestMain.h"
#include "system/OperationQueue.h"

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// Records the order bodies ran in and the threads they ran on.
struct Journal
{
    std::mutex mutex;
    QStringList order;
    QMap<QString, std::thread::id> threads;
    std::shared_ptr<BlockOperation> op(const QString &name)
    {
        return BlockOperation::create([this, name] {
            std::lock_guard<std::mutex> g(mutex);
            order.append(name);
            threads.insert(name, std::this_thread::get_id());
        });
    }
};

} // namespace

class TestOperationQueue : public QObject
{
    Q_OBJECT

private slots:
    void dependenciesOrderTheRun_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("four workers") << 4;
    }
    // c needs b needs a, added last to first: they still run a, b, c.
    void dependenciesOrderTheRun()
    {
        QFETCH(int, workers);
        Journal j;
        auto a = j.op("a"), b = j.op("b"), c = j.op("c");
        b->addDependency(a);
        c->addDependency(b);
        QVERIFY(!c->isReady());
        {
            OperationQueue queue(QStringLiteral("q"), workers);
            queue.addOperations({c, b, a}, true);
            QCOMPARE(queue.operationCount(), 0);
        }
        QCOMPARE(j.order, QStringList({"a", "b", "c"}));
        QVERIFY(a->isFinished() && b->isFinished() && c->isFinished());
    }

    // A dependency started by hand on this thread releases an operation
    // waiting on another queue; start() runs on the caller's thread once.
    void startRunsOnTheCallersThread()
    {
        Journal j;
        auto manual = j.op("manual"), queued = j.op("queued");
        queued->addDependency(manual);
        OperationQueue queue(QStringLiteral("q"), 2);
        queue.addOperation(queued);
        manual->start();
        manual->start();
        queued->waitUntilFinished();
        QCOMPARE(j.order, QStringList({"manual", "queued"}));
        QCOMPARE(j.threads.value("manual"), std::this_thread::get_id());
        QVERIFY(j.threads.value("queued") != std::this_thread::get_id());
        // Queued and then started by hand: it still runs once.
        auto twice = j.op("twice");
        queue.addOperation(twice);
        twice->start();
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(j.order.count("twice"), 1);
    }

    void cancelledOperationFinishesWithoutItsBody()
    {
        Journal j;
        auto skipped = j.op("skipped"), after = j.op("after");
        after->addDependency(skipped);
        skipped->cancel();
        OperationQueue queue;
        queue.addOperations({skipped, after}, true);
        QCOMPARE(j.order, QStringList({"after"}));
        QVERIFY(skipped->isFinished() && skipped->isCancelled());
    }

    // An operation that owns a queue ends on the worker that ran it (the
    // queue held it last): ending its queue there must not stall.
    void operationOwningAQueueEndsOnTheWorker()
    {
        struct Owner : Operation
        {
            std::unique_ptr<OperationQueue> inner = std::make_unique<OperationQueue>(QStringLiteral("inner"), 1);
            void main() override { inner->addOperations({BlockOperation::create([] {})}, true); }
        };
        OperationQueue queue(QStringLiteral("outer"), 2);
        std::weak_ptr<Operation> watch;
        {
            auto owner = std::make_shared<Owner>();
            watch = owner;
            queue.addOperation(owner);
        }
        queue.waitUntilAllOperationsAreFinished();
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 30000);
    }

    // Two queues feeding each other's dependencies do not stall.
    // Queues made for one operation each run it on a kept thread, not on a
    // thread started for them; each queue still ends only after its work.
    void shortLivedQueuesShareKeptThreads()
    {
        int most = 0;
        for (int i = 0; i < 20; ++i) {
            int runs = 0;
            bool ran = false;
            {
                OperationQueue queue(QStringLiteral("one-off"), 1);
                queue.addOperations({BlockOperation::create([&] {
                                        thread_local int onThisThread = 0;
                                        runs = ++onThisThread;
                                        ran = true;
                                    })},
                                    false);
            }
            QVERIFY(ran);
            most = std::max(most, runs);
        }
        QVERIFY2(most > 1, "every queue ran on a new thread");
    }

    void dependenciesAcrossQueues()
    {
        Journal j;
        OperationQueue q1(QStringLiteral("one"), 1), q2(QStringLiteral("two"), 1);
        auto a = j.op("a"), b = j.op("b"), c = j.op("c");
        b->addDependency(a);
        c->addDependency(b);
        q1.addOperation(c);
        q2.addOperation(b);
        q1.addOperation(a);
        c->waitUntilFinished();
        QCOMPARE(j.order, QStringList({"a", "b", "c"}));
    }
};

ORBICON_TEST_MAIN(TestOperationQueue)
#include "tst_operationqueue.moc"
