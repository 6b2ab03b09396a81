#include "TestMain.h"

#include "xpc/XpcConnection.h"
#include "xpc/XpcListener.h"
#include "xpc/XpcThreads.h"

#include <atomic>

namespace {

constexpr int kWait = 10000;

// The two ends of one live connection: a listener whose accepted side counts
// what arrives, and the connecting side.
struct Pair
{
    std::unique_ptr<XpcListener> listener;
    std::shared_ptr<XpcConnection> client;
    std::shared_ptr<std::atomic<int>> received = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> invalidated = std::make_shared<std::atomic<int>>(0);

    void open()
    {
        listener = XpcListener::anonymous();
        auto got = received;
        listener->setAcceptHandler([got](const std::shared_ptr<XpcConnection> &c) {
            c->setMessageHandler([got](const XpcMessage &) { ++*got; });
            return true;
        });
        listener->resume();
        client = XpcConnection::toEndpoint(listener->endpoint());
        auto lost = invalidated;
        client->setInvalidationHandler([lost] { ++*lost; });
        client->resume();
        client->send(XpcMessage("ping", {}));
    }
};

} // namespace

// The connection layer's threads are owned, never detached: the shutdown
// of a process stops and joins all of them.
class TestXpcThreads : public QObject
{
    Q_OBJECT
private slots:
    void joinAllEndsEveryLoopOfTheLayer()
    {
        Pair pair;
        pair.open();
        QTRY_COMPARE_WITH_TIMEOUT(pair.received->load(), 1, kWait);
        // Accept loop, and a reader and a writer on either end.
        QCOMPARE(XpcThreads::running(), 5);

        XpcThreads::joinAll();
        QCOMPARE(XpcThreads::running(), 0);
        QVERIFY(pair.client->isInvalid());
        // Shutdown calls no handler: their targets may be going too.
        QCOMPARE(pair.invalidated->load(), 0);
        pair.client->send(XpcMessage("dropped", {}));
        QCOMPARE(pair.received->load(), 1);
    }

    void layerWorksAgainAfterAJoin()
    {
        XpcThreads::joinAll();
        Pair pair;
        pair.open();
        QTRY_COMPARE_WITH_TIMEOUT(pair.received->load(), 1, kWait);
        pair.listener.reset();
        pair.client->invalidate();
        QCOMPARE(pair.invalidated->load(), 1);
        XpcThreads::joinAll();
        QCOMPARE(XpcThreads::running(), 0);
    }
};

ORBICON_TEST_MAIN(TestXpcThreads)
#include "tst_xpcthreads.moc"
