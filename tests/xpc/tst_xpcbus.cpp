/*
 * Exercises the message bus with both ends in this one process, over real sockets. A message goes
 * from send() through the sender's queue and the socket, or for a large frame through a shared
 * memory slot, to the handler on the other side, which files it in an Inbox that the test polls.
 * Holding the Inbox blocks that handler and so plays a slow reader. Handlers and limits are set
 * before resume(), which starts the traffic. Frame statistics and the budget for unfinished frames
 * belong to the whole process, so tests compare differences or put the old values back.
 */
#include "TestMain.h"

#include "LogCapture.h"

#include "system/Paths.h"
#include "xpc/XpcConnection.h"
#include "xpc/XpcFrameRing.h"
#include "xpc/XpcListener.h"
#include "xpc/XpcMainQueue.h"
#include "xpc/XpcSocket.h"
#include "xpc/XpcStreamReader.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets a message be a column of a data table and be fetched by QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(XpcMessage)

namespace {

// Upper limit in milliseconds for the waits. They end as soon as their condition holds, so a
// passing run does not pay for it.
constexpr int kWait = 10000;

// What one side of a connection saw, filled from the connection's threads.
struct Inbox
{
    std::mutex mutex;
    std::condition_variable cv;
    QList<XpcMessage> messages;
    // Counted without the mutex, from whichever thread calls the handlers that watch() sets; hence
    // atomic.
    std::atomic<int> invalidated {0};
    std::atomic<int> interrupted {0};
    // Guarded by the mutex. Only put() heeds it, so the test can still count and copy messages
    // while it is set.
    bool held = false;

    void hold(bool on)
    {
        std::lock_guard<std::mutex> g(mutex);
        held = on;
        cv.notify_all();
    }
    // Blocks the calling handler while the inbox is held, so the connection delivers nothing
    // further and its sender backs up. The wait gives up the mutex, so hold(false) can get in. The
    // blocked message is not counted until then.
    void put(const XpcMessage &m)
    {
        std::unique_lock<std::mutex> l(mutex);
        cv.wait(l, [this] { return !held; });
        messages << m;
    }
    int count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return messages.size();
    }
    // Returns a copy, so the test can walk through it while handlers go on adding to the original.
    QList<XpcMessage> all()
    {
        std::lock_guard<std::mutex> g(mutex);
        return messages;
    }
};

// Makes bytes that look random but are the same for the same seed, so the expected content can be
// made again, and a frame mixed from two others is noticed. Adding 1 keeps seed 0 from starting at
// zero, and unsigned overflow simply wraps. The top byte is taken because the low bits of such a
// generator repeat after a short run.
QByteArray patterned(int seed, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

// The form most tests share: argument 0 is the running number that proves order, argument 1 the
// payload, empty unless given.
XpcMessage numbered(const char *selector, int n, const QByteArray &payload = QByteArray())
{
    return XpcMessage(selector, {XpcValue::int32(n), XpcValue::data(payload)});
}

// An anonymous listener whose accepted connections feed the inbox.
std::unique_ptr<XpcListener> listenInto(const std::shared_ptr<Inbox> &inbox, bool accept = true)
{
    auto listener = XpcListener::anonymous();
    // The message handler is set while the connection is being accepted, so not even the first
    // message can be missed. Both lambdas share ownership of the inbox, since a connection thread
    // may still use it after the test function has returned.
    listener->setAcceptHandler([inbox, accept](const std::shared_ptr<XpcConnection> &c) {
        c->setMessageHandler([inbox](const XpcMessage &m) { inbox->put(m); });
        return accept;
    });
    listener->resume();
    return listener;
}

// True once the peer has closed fd (end of file or a reset), waiting up to ms.
bool closedByPeer(int fd, int ms)
{
    // poll() reports a hang-up or an error even though only POLLIN is asked for, so a reset ends
    // the wait too.
    pollfd p {fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
        char b[4096];
        // Data that still arrives is read and thrown away, and the loop waits again, each time for
        // up to ms. A result of 0 is the end of the stream. An error counts as closed too, except
        // EAGAIN, which only means there is nothing to read.
        const ssize_t got = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (got <= 0)
            return got == 0 || errno != EAGAIN;
    }
    return false;
}

// Call it before resume(): connecting to an endpoint that is gone invalidates the connection
// inside that call, and a handler set later would miss it.
void watch(const std::shared_ptr<XpcConnection> &c, const std::shared_ptr<Inbox> &inbox)
{
    c->setInvalidationHandler([inbox] { ++inbox->invalidated; });
    c->setInterruptionHandler([inbox] { ++inbox->interrupted; });
}

} // namespace

// Each test builds its own listener and connections. Most use anonymous listeners, which need no
// name; the tests of restarts, refusals and socket files use named services instead.
class TestXpcBus : public QObject
{
    Q_OBJECT
private slots:
    void valuesSurviveTheWire_data()
    {
        QTest::addColumn<XpcMessage>("message");
        QVariantMap coords {{"body", QVariantList {QVariantMap {{"x", "1"}, {"y", "2"}, {"width", "3"}, {"height", "4"}}}}};
        QTest::newRow("no arguments") << XpcMessage("disconnectFromServer", {});
        QTest::newRow("no text and empty text stay apart")
            << XpcMessage("receiveOpeningCameraByClient:", {XpcValue::string(QString()), XpcValue::string(QStringLiteral(""))});
        // The lowest int is written as a subtraction because 2147483648 does not fit an int, and
        // its negation would have a wider type.
        QTest::newRow("integers at their limits")
            << XpcMessage("x:", {XpcValue::int32(-2147483647 - 1), XpcValue::int32(2147483647), XpcValue::uint32(4294967295u)});
        // A row of 7680 bytes is 1920 pixels of 4 bytes, and 8294400 / 7680 gives 1080 rows.
        QTest::newRow("full ARGB frame") << XpcMessage("receiveFrameData:andRowByte:",
                                                      {XpcValue::data(QByteArray(8294400, '\x7f')), XpcValue::int32(7680)});
        QTest::newRow("coordinates dictionary") << XpcMessage("broadcastCoordinates:byClient:",
                                                             {XpcValue::dictionary(coords), XpcValue::string("id")});
        QTest::newRow("endpoint and non-ASCII text")
            << XpcMessage("registerClient:withIdentifier:withName:",
                          {XpcValue::endpoint("orbicon-xpc-1"), XpcValue::string(QString::fromUtf8("Büro ✓")), XpcValue::string("Orbicon")});
    }

    void valuesSurviveTheWire()
    {
        // Each accessor is asked for each argument, whatever its type. The types are compared
        // first, and an accessor that does not fit the type has to give the same result on both
        // sides.
        QFETCH(XpcMessage, message);
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        c->send(message);
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 1, kWait);
        const XpcMessage got = inbox->all().first();
        QCOMPARE(got.selector(), message.selector());
        QCOMPARE(got.count(), message.count());
        for (int i = 0; i < got.count(); ++i) {
            QCOMPARE(got.at(i).type(), message.at(i).type());
            // Qt treats a null string and an empty one as equal, so the comparison on the next
            // line could not tell them apart.
            QCOMPARE(got.at(i).toString().isNull(), message.at(i).toString().isNull());
            QCOMPARE(got.at(i).toString(), message.at(i).toString());
            QCOMPARE(got.at(i).toInt32(), message.at(i).toInt32());
            QCOMPARE(got.at(i).toData(), message.at(i).toData());
            QCOMPARE(got.at(i).toDictionary(), message.at(i).toDictionary());
        }
    }

    void brokenBodiesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray good = XpcMessage("m:", {XpcValue::string("abc"), XpcValue::data("xyz")}).encode();
        QTest::newRow("cut short") << good.left(good.size() - 1);
        QTest::newRow("bytes after the end") << good + 'x';
        QByteArray unknownType = good;
        // Index 5 is where the type of the first argument stands, after five bytes that include
        // the two of "m:". No argument type has the number 42.
        unknownType[2 + 2 + 1] = char(42);
        QTest::newRow("unknown argument type") << unknownType;
        QByteArray hugeLength = XpcMessage("m:", {XpcValue::data("xyz")}).encode();
        // The four bytes after the type hold the length of the data, 3 for "xyz". With the low
        // byte first, setting the last one makes it 0x7f000003: far beyond the body, but still
        // positive as a signed int, so a check for negative lengths alone would not catch it.
        hugeLength[2 + 2 + 1 + 1 + 3] = char(0x7f);
        QTest::newRow("data longer than the body") << hugeLength;
        QByteArray notJson = XpcMessage("m:", {XpcValue::dictionary({{"k", "v"}})}).encode();
        // Overwrites the closing brace. All lengths still fit, so only the parsing of the JSON can
        // refuse this body.
        notJson[notJson.size() - 1] = 'x';
        QTest::newRow("dictionary that is not JSON") << notJson;
    }

    void brokenBodiesAreRefused()
    {
        QFETCH(QByteArray, body);
        XpcMessage out;
        // Calls decode() directly, so the refusal is seen without a connection or its threads.
        QVERIFY(!XpcMessage::decode(body, &out));
    }

    void callsKeepTheirOrderPerSender()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([c, t] {
                // Every seventh call is sent as a frame, the rest as texts. If the two kinds were
                // queued apart without regard to order, one could overtake the other.
                for (int i = 0; i < 500; ++i)
                    c->send(XpcMessage("n:", {XpcValue::int32(t), XpcValue::int32(i)}), i % 7 == 0);
            });
        for (auto &s : senders)
            s.join();
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 2000, kWait);
        // The number expected next from each thread. Messages of different threads may mix freely,
        // but those of one thread have to come as 0, 1, 2 and so on without a gap.
        int next[4] = {0, 0, 0, 0};
        for (const XpcMessage &m : inbox->all()) {
            const int t = m.at(0).toInt32();
            QCOMPARE(m.at(1).toInt32(), next[t]);
            ++next[t];
        }
    }

    void lentBytesAreCopiedBeforeSendReturns()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        // The held reader keeps the sockets full. Otherwise the lent message could leave at once,
        // and a view kept in the queue would go unnoticed.
        inbox->hold(true);
        std::vector<char> buffer(1 << 20, 'a');
        // Fill the socket so that the next call waits in the queue.
        for (int i = 0; i < 4; ++i)
            c->send(numbered("filler:", i, QByteArray(1 << 20, 'f')));
        // fromRawData() makes a QByteArray that only points into the buffer. Had send() queued it
        // like that, the reader would get the "z" bytes written on the next line.
        c->send(XpcMessage("lent:", {XpcValue::data(QByteArray::fromRawData(buffer.data(), int(buffer.size())))}));
        std::fill(buffer.begin(), buffer.end(), 'z'); // the caller reuses its buffer at once
        inbox->hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 5, kWait);
        QCOMPARE(inbox->all().last().at(0).toData(), QByteArray(1 << 20, 'a'));
    }

    void receivedFrameBuffersAreReusedButNeverUnderAHolder()
    {
        // Frames of two sizes, texts between them; the handler keeps every
        // fourth frame and lets the others go.
        struct Seen
        {
            std::mutex mutex;
            QList<QByteArray> kept;
            QList<QByteArray> keptDigests;
            QStringList log;
        };
        auto seen = std::make_shared<Seen>();
        auto listener = XpcListener::anonymous();
        listener->setAcceptHandler([seen](const std::shared_ptr<XpcConnection> &c) {
            c->setMessageHandler([seen](const XpcMessage &m) {
                // The handler runs on a thread of the connection, while the test reads the same
                // lists.
                std::lock_guard<std::mutex> g(seen->mutex);
                if (m.selector() == "text:") {
                    seen->log << QStringLiteral("text %1").arg(m.at(0).toInt32());
                    return;
                }
                const QByteArray frame = m.at(1).toData();
                // The digest is taken on arrival. Comparing the log with the expected lines
                // therefore checks order, size and content of all 40 frames, including those that
                // are let go.
                seen->log << QStringLiteral("frame %1 %2 %3")
                                 .arg(m.at(0).toInt32())
                                 .arg(frame.size())
                                 .arg(QString::fromLatin1(QCryptographicHash::hash(frame, QCryptographicHash::Md5).toHex()));
                if (m.at(0).toInt32() % 4 == 0) {
                    // Keeps a reference to the received bytes, not a deep copy. This holder is
                    // what must stop the connection from using the buffer again. Numbers 0, 4 and
                    // so on up to 36 make the ten frames checked at the end.
                    seen->kept << frame;
                    seen->keptDigests << QCryptographicHash::hash(frame, QCryptographicHash::Md5).toHex();
                }
            });
            return true;
        });
        listener->resume();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            // Every third frame is large, so a buffer that is used again often meets a frame of
            // another size than the one before.
            const QByteArray frame = patterned(i, i % 3 == 0 ? 3110400 : 700000);
            c->send(numbered("frame:", i, frame), true);
            expected << QStringLiteral("frame %1 %2 %3")
                            .arg(i)
                            .arg(frame.size())
                            .arg(QString::fromLatin1(QCryptographicHash::hash(frame, QCryptographicHash::Md5).toHex()));
            if (i % 5 == 0) {
                c->send(numbered("text:", i));
                expected << QStringLiteral("text %1").arg(i);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT([&] { std::lock_guard<std::mutex> g(seen->mutex); return seen->log.size(); }(),
                                  expected.size(), kWait);
        std::lock_guard<std::mutex> g(seen->mutex);
        QCOMPARE(seen->log, expected);
        // Kept frames were not written over by the frames after them.
        QCOMPARE(seen->kept.size(), 10);
        // The digest is computed afresh from the kept bytes and compared with the one from their
        // arrival, so any later write into the buffer shows.
        for (int i = 0; i < seen->kept.size(); ++i)
            QCOMPARE(QCryptographicHash::hash(seen->kept.at(i), QCryptographicHash::Md5).toHex(), seen->keptDigests.at(i));
    }

    void framesGoThroughSharedSlotsWhereThePeerMapsThem_data()
    {
        QTest::addColumn<bool>("senderShares");
        QTest::addColumn<bool>("readerShares");
        QTest::newRow("both share") << true << true;
        QTest::newRow("reader refuses the rings") << true << false;
        QTest::newRow("sender keeps to the socket") << false << true;
    }

    void framesGoThroughSharedSlotsWhereThePeerMapsThem()
    {
        QFETCH(bool, senderShares);
        QFETCH(bool, readerShares);
        auto inbox = std::make_shared<Inbox>();
        auto listener = XpcListener::anonymous();
        listener->setAcceptHandler([inbox, readerShares](const std::shared_ptr<XpcConnection> &c) {
            // Each side decides for itself. The reader's choice is made while it accepts, before a
            // ring can be offered to it.
            c->setSharedFrames(readerShares);
            c->setMessageHandler([inbox](const XpcMessage &m) { inbox->put(m); });
            return true;
        });
        listener->resume();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->setSharedFrames(senderShares);
        // Two frames at most wait, and the sender blocks instead of dropping, so all 60 have to
        // arrive although the reader may be slower.
        c->setFrameQueueLimit(2, XpcConnection::OverflowPolicy::Block);
        c->resume();
        // The counters run on over all connections of the process, so only the difference from
        // here on belongs to this test.
        const XpcConnection::SharedFrameStats before = XpcConnection::sharedFrameStats();
        QList<QByteArray> sent;
        for (int i = 0; i < 60; ++i) {
            // Sizes change, so rings are replaced on the way.
            sent << patterned(i, i < 20 ? 300000 : (i < 40 ? 1200000 : 400000));
            c->send(numbered("frame:", i, sent.last()), true);
            if (i % 10 == 0)
                c->send(numbered("text:", i));
        }
        // 60 frames and the six texts that follow frames 0, 10, 20, 30, 40 and 50.
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 66, kWait);
        int frame = 0;
        int text = 0;
        for (const XpcMessage &m : inbox->all()) {
            if (m.selector() == "text:") {
                // Texts and frames are counted apart: the nth text carries ten times its index,
                // and each frame the next number.
                QCOMPARE(m.at(0).toInt32(), 10 * text++);
                continue;
            }
            QCOMPARE(m.at(0).toInt32(), frame);
            QVERIFY2(m.at(1).toData() == sent.at(frame), qPrintable(QString::number(frame)));
            ++frame;
        }
        const XpcConnection::SharedFrameStats after = XpcConnection::sharedFrameStats();
        // Each frame is counted once per side, as shared or as inline, and texts are not counted
        // at all. The two differences together must be exactly 60.
        QCOMPARE(after.receivedShared - before.receivedShared + after.receivedInline - before.receivedInline, quint64(60));
        QCOMPARE(after.sentShared - before.sentShared + after.sentInline - before.sentInline, quint64(60));
        // Not all 60 need to be shared: frames may go through the socket until the reader has
        // mapped the ring. When either side declines, the shared count must not move.
        if (senderShares && readerShares)
            QVERIFY(after.receivedShared > before.receivedShared);
        else
            QCOMPARE(after.receivedShared, before.receivedShared);
        // The reader gave every slot back.
        QTRY_COMPARE_WITH_TIMEOUT(XpcConnection::sharedFrameStats().slotsHeld, before.slotsHeld, kWait);
    }

    void onlySealedRingsOfTheirFullSizeAreMapped()
    {
        auto ring = XpcFrameRing::create(100000);
        QVERIFY(ring);
        quint64 sequence = 0;
        const int slot = ring->acquire(&sequence);
        QCOMPARE(slot, 0);
        std::memcpy(ring->writableSlot(0), "frame bytes", 11);
        // map() gets a duplicate here and in the calls below, so the ring's own descriptor stays
        // usable. The slot count and capacity come from the ring itself.
        auto mapped = XpcMappedRing::map(::dup(ring->fd()), ring->slotCount(), ring->capacity());
        QVERIFY(mapped);
        // Written through the ring and read through the mapping: the same bytes show that both
        // refer to the same memory.
        QCOMPARE(QByteArray(mapped->slotData(0), 11), QByteArray("frame bytes"));
        ring->release(0);
        // Larger than it is, no slots, too many slots.
        QVERIFY(!XpcMappedRing::map(::dup(ring->fd()), ring->slotCount() + 1, ring->capacity()));
        QVERIFY(!XpcMappedRing::map(::dup(ring->fd()), 0, ring->capacity()));
        QVERIFY(!XpcMappedRing::map(::dup(ring->fd()), 4096, 4096));
        // A memfd its sender could still shrink under our reads.
        const int loose = ::memfd_create("loose", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        QVERIFY(loose >= 0);
        // Exactly the four slots of 65536 bytes claimed below, so the size gives no reason to
        // refuse it. What is left is that the file was never sealed.
        QCOMPARE(::ftruncate(loose, 4 * 65536), 0);
        QVERIFY(!XpcMappedRing::map(loose, 4, 65536));
        QVERIFY(!XpcMappedRing::map(-1, 4, 65536));
    }

    void slotsPassedOnStayHeldUntilTheLastReaderGivesThemBack()
    {
        // A sends to B, whose handler sends each frame on to C, as the relay does.
        auto toC = std::make_shared<std::shared_ptr<XpcConnection>>();
        auto atC = std::make_shared<Inbox>();
        auto listenerC = listenInto(atC);
        auto listenerB = XpcListener::anonymous();
        listenerB->setAcceptHandler([toC](const std::shared_ptr<XpcConnection> &c) {
            // Set for B's side only, the one that passes frames on. The arguments are forwarded as
            // received, so a slot of A's has to stay taken until C is done with it too.
            c->setFrameViews(true);
            c->setMessageHandler([toC](const XpcMessage &m) {
                // toC is a pointer to a pointer, so the handler can be set before the connection
                // to C exists and finds it later.
                if (*toC)
                    (*toC)->send(XpcMessage(m.selector(), m.arguments()), true);
            });
            return true;
        });
        listenerB->resume();
        *toC = XpcConnection::toEndpoint(listenerC->endpoint());
        (*toC)->setSharedFrameLimit(2);
        (*toC)->resume();
        // Created last, when the connection to C is in place, so no frame can reach B's handler
        // before it can be passed on.
        auto a = XpcConnection::toEndpoint(listenerB->endpoint());
        a->setFrameQueueLimit(2, XpcConnection::OverflowPolicy::Block);
        a->resume();
        const qint64 heldBefore = XpcConnection::sharedFrameStats().slotsHeld;
        const XpcConnection::SharedFrameStats before = XpcConnection::sharedFrameStats();

        QList<QByteArray> sent;
        for (int i = 0; i < 6; ++i) {
            sent << patterned(100 + i, 500000);
            a->send(numbered("frame:", i, sent.last()), true);
        }
        // The first six go through without hindrance, so both stretches of the way have had the
        // time to set up their rings before C is held.
        QTRY_COMPARE_WITH_TIMEOUT(atC->count(), 6, kWait);
        // C holds its next frames: the ones passed on to it keep A's slots.
        atC->hold(true);
        for (int i = 6; i < 12; ++i) {
            sent << patterned(100 + i, 500000);
            a->send(numbered("frame:", i, sent.last()), true);
        }
        // Taken slots above the starting value show that frames waiting for C still occupy shared
        // memory.
        QTRY_VERIFY_WITH_TIMEOUT(XpcConnection::sharedFrameStats().slotsHeld > heldBefore, kWait);
        atC->hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(atC->count(), 12, kWait);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(atC->all().at(i).at(0).toInt32(), i);
            QVERIFY2(atC->all().at(i).at(1).toData() == sent.at(i), qPrintable(QString::number(i)));
        }
        // Frames are received twice, at B and at C, so up to 24 can be counted for the 12 sent.
        // More than 6 have to have come through slots.
        QVERIFY(XpcConnection::sharedFrameStats().receivedShared - before.receivedShared > 6);
        QTRY_COMPARE_WITH_TIMEOUT(XpcConnection::sharedFrameStats().slotsHeld, heldBefore, kWait);
        (*toC)->invalidate();
        // B's handler shares the outer pointer, so the connection inside is let go here by hand
        // instead of living as long as that handler.
        toC->reset();
    }

    void peerGoneWhileHoldingSlotsFreesThem()
    {
        auto inbox = std::make_shared<Inbox>();
        std::shared_ptr<XpcConnection> accepted;
        std::mutex m;
        auto listener = XpcListener::anonymous();
        listener->setAcceptHandler([&, inbox](const std::shared_ptr<XpcConnection> &c) {
            c->setMessageHandler([inbox](const XpcMessage &msg) { inbox->put(msg); });
            // The accept handler runs on a thread of the listener, while the test uses accepted
            // from its own.
            std::lock_guard<std::mutex> g(m);
            accepted = c;
            return true;
        });
        listener->resume();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        const qint64 heldBefore = XpcConnection::sharedFrameStats().slotsHeld;
        // The first frame offers the ring; once it is mapped, frames wait
        // unread in slots while the reader is stuck in its handler.
        c->send(numbered("frame:", 0, patterned(0, 200000)), true);
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 1, kWait);
        inbox->hold(true);
        // Twelve frames are sent while the first of them is stuck in put(). At least six are
        // expected to occupy slots; the others may wait elsewhere.
        for (int i = 1; i < 13; ++i)
            c->send(numbered("frame:", i, patterned(i, 200000)), true);
        QTRY_VERIFY_WITH_TIMEOUT(XpcConnection::sharedFrameStats().slotsHeld >= heldBefore + 6, kWait);
        {
            std::lock_guard<std::mutex> g(m);
            // Closes the reader's end while its handler is still blocked in put(). Neither the
            // sender's loss of the connection nor the return of the slots may wait for that
            // handler.
            accepted->invalidate();
        }
        QTRY_VERIFY_WITH_TIMEOUT(c->isInvalid(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(XpcConnection::sharedFrameStats().slotsHeld, heldBefore, kWait);
        // Only now can the blocked handler return and its thread come to an end.
        inbox->hold(false);
    }

    void slowReaderLosesOldestFramesNeverTexts()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        // Three waiting frames are the limit. A further one pushes out the oldest, so the reader
        // ends up with the newest pictures.
        c->setFrameQueueLimit(3, XpcConnection::OverflowPolicy::DropOldest);
        c->resume();
        inbox->hold(true);
        const QByteArray megabyte(1 << 20, 'f');
        for (int i = 0; i < 60; ++i) {
            c->send(numbered("frame:", i, megabyte), true);
            // A text follows frames 5, 11, 17 and so on up to 59, ten in all. They wait in the
            // same queue but do not count as frames to drop.
            if (i % 6 == 5)
                c->send(numbered("text:", i));
        }
        QVERIFY(c->droppedFrames() > 0);
        inbox->hold(false);
        QVERIFY(c->waitUntilSent(kWait));
        // The drop count is read again on each try, and it must account exactly for each frame
        // that is missing.
        QTRY_VERIFY_WITH_TIMEOUT(inbox->count() == 60 + 10 - int(c->droppedFrames()), kWait);
        QList<int> texts;
        QList<int> frames;
        for (const XpcMessage &m : inbox->all())
            (m.selector() == "text:" ? texts : frames) << m.at(0).toInt32();
        QCOMPARE(texts, QList<int>({5, 11, 17, 23, 29, 35, 41, 47, 53, 59}));
        QVERIFY(frames.size() < 60);
        // Dropping the oldest means that the last frame sent always survives.
        QCOMPARE(frames.last(), 59);
        // Gaps are allowed, but a later frame may not come before an earlier one.
        for (int i = 1; i < frames.size(); ++i)
            QVERIFY(frames.at(i) > frames.at(i - 1));
    }

    // With a wait for room, a reader that pauses for less than the wait gets
    // every frame, in order: its sender goes at its pace instead.
    void readerThatKeepsUpGetsEveryFrame()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->setFrameQueueLimit(2, XpcConnection::OverflowPolicy::DropOldest);
        // Far longer than the 300 ms pause below, so the wait never runs out and the drop policy
        // has no reason to act.
        c->setSlowReaderWait(kWait);
        c->resume();
        inbox->hold(true);
        // The loop below blocks this thread once the queue is full, so another thread has to let
        // the reader go.
        std::thread release([inbox] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            inbox->hold(false);
        });
        for (int i = 0; i < 40; ++i)
            c->send(numbered("frame:", i, QByteArray(1 << 20, 'k')), true);
        release.join();
        QVERIFY(c->waitUntilSent(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 40, kWait);
        QCOMPARE(c->droppedFrames(), quint64(0));
        const QList<XpcMessage> got = inbox->all();
        for (int i = 0; i < 40; ++i)
            QCOMPARE(got.at(i).at(0).toInt32(), i);
    }

    // A reader that makes a send wait the whole while is slow: the sender
    // waits that once, then its frames for that reader are dropped at once
    // (each drop told with the count so far) until the reader has caught up.
    void slowReaderHoldsUpItsSenderOnce()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->setFrameQueueLimit(2, XpcConnection::OverflowPolicy::DropOldest);
        c->setSlowReaderWait(200);
        c->setSharedFrameLimit(1); // the queue fills at once, not the ring
        std::mutex m;
        QList<quint64> told;
        // The handler is told the total so far, not the number of this drop, so the values have to
        // rise and the last one must equal droppedFrames().
        c->setFrameDropHandler([&](quint64 total) {
            std::lock_guard<std::mutex> g(m);
            told << total;
        });
        c->resume();
        inbox->hold(true);
        // A failed check must not leave the reader stuck.
        const auto release = qScopeGuard([inbox] { inbox->hold(false); });
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 30; ++i)
            c->send(numbered("frame:", i, QByteArray(1 << 20, 's')), true);
        // Waiting for every frame would take 6 s.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // Stays the reference for the rest of the test: the later frames must not add to it.
        const quint64 dropped = c->droppedFrames();
        QVERIFY(dropped > 0);
        {
            std::lock_guard<std::mutex> g(m);
            QVERIFY(!told.isEmpty());
            QCOMPARE(told.last(), dropped);
            for (int i = 1; i < told.size(); ++i)
                QVERIFY(told.at(i) > told.at(i - 1));
        }
        inbox->hold(false);
        QVERIFY(c->waitUntilSent(kWait));
        // What was not dropped arrives, and the last frame, 29, is among it.
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 30 - int(dropped), kWait);
        QCOMPARE(inbox->all().last().at(0).toInt32(), 29);
        // Caught up, it keeps up again: a short pause loses nothing.
        inbox->hold(true);
        std::thread resume([inbox] {
            // 50 ms lies well under the wait of 200 ms. Were the reader still marked as slow from
            // before, its frames would be dropped at once instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            inbox->hold(false);
        });
        for (int i = 30; i < 36; ++i)
            c->send(numbered("frame:", i, QByteArray(1 << 20, 's')), true);
        resume.join();
        QVERIFY(c->waitUntilSent(kWait));
        // Six more frames were sent, none of them lost, so only the earlier drops are missing from
        // the 36.
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 36 - int(dropped), kWait);
        QCOMPARE(c->droppedFrames(), dropped);
    }

    void blockingSenderLosesNothing()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->setFrameQueueLimit(2, XpcConnection::OverflowPolicy::Block);
        c->resume();
        inbox->hold(true);
        std::atomic<int> sent {0};
        // send() is meant to block here, so it runs on its own thread; this one has to stay free
        // to release the reader.
        std::thread sender([&] {
            for (int i = 0; i < 30; ++i) {
                c->send(numbered("frame:", i, QByteArray(1 << 20, 'b')), true);
                // Counts calls that have returned, so it stands still while the sender is blocked.
                ++sent;
            }
        });
        // The sender waits for the reader instead of dropping.
        QTRY_VERIFY_WITH_TIMEOUT(sent.load() >= 2, kWait);
        // With the reader held, 30 frames of 1 MiB do not fit into a queue of two and the buffers
        // behind it, so the sender must be stuck part of the way.
        QVERIFY(sent.load() < 30);
        inbox->hold(false);
        sender.join();
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 30, kWait);
        QCOMPARE(c->droppedFrames(), quint64(0));
        for (int i = 0; i < 30; ++i)
            QCOMPARE(inbox->all().at(i).at(0).toInt32(), i);
    }

    void peerThatStopsReadingIsGivenUpNotBufferedForEver()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        watch(c, events);
        c->setBacklogLimit(50);
        c->resume();
        // With the handler blocked the texts pile up on the sender's side. Texts are not dropped
        // like frames, so giving up the peer is what bounds the queue.
        inbox->hold(true);
        LogCapture log;
        const QByteArray text(64 * 1024, 't');
        // 200 is well above the limit of 50 because the socket takes some texts before any has to
        // wait. The loop ends once the connection is given up.
        for (int i = 0; i < 200 && !c->isInvalid(); ++i)
            c->send(numbered("text:", i, text));
        QVERIFY(c->isInvalid());
        // The reason is in the log: a reader dropped during a burst is not a mystery.
        QVERIFY(log.contains("XpcConnection: peer dropped: 50 texts left unread (limit 50)"));
        // Checked without waiting: the handler has run by the time the connection shows as
        // invalid, and it has run once, although several calls may have found the queue full.
        QCOMPARE(events->invalidated.load(), 1);
        inbox->hold(false);
    }

    void peerThatLeavesHugeTextsUnreadIsGivenUp()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        watch(c, events);
        c->setBacklogLimit(20000); // far from reached by count
        // 8 MiB hold about 32 texts of 256 KiB, so the byte limit is reached long before 20000
        // texts wait.
        c->setBacklogByteLimit(8 * 1024 * 1024);
        c->resume();
        inbox->hold(true);
        const QByteArray text(256 * 1024, 't');
        LogCapture log;
        int sent = 0;
        for (; sent < 1000 && !c->isInvalid(); ++sent)
            c->send(numbered("text:", sent, text));
        QVERIFY(c->isInvalid());
        QVERIFY(log.contains("XpcConnection: peer dropped:"));
        QVERIFY(log.contains("more would go over 8388608"));
        QVERIFY2(sent < 1000, "every text was queued");
        QCOMPARE(events->invalidated.load(), 1);
        inbox->hold(false);
    }

    void readerWithinTheByteBudgetKeepsItsTexts()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->setBacklogByteLimit(8 * 1024 * 1024);
        c->resume();
        const QByteArray text(256 * 1024, 'r');
        for (int i = 0; i < 100; ++i) {
            c->send(numbered("text:", i, text));
            // Waits for each text before sending the next. 100 texts make 25 MiB, three times the
            // limit, so this passes only if the limit counts what is still unread and not what was
            // ever sent.
            QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), i + 1, kWait);
        }
        QVERIFY(!c->isInvalid());
    }

    void unfinishedFramesShareOneBudget()
    {
        // Both settings are static and apply to every reader in the process, so they are
        // remembered here and put back at the end.
        const qint64 budgetBefore = XpcStreamReader::unfinishedFrameBudget();
        const qint64 allowanceBefore = XpcStreamReader::perClientFrameAllowance();
        XpcStreamReader::setUnfinishedFrameBudget(1024 * 1024);
        // A frame up to 512 KiB is covered by its reader's own allowance. A larger one draws on
        // the 1 MiB that all readers share.
        XpcStreamReader::setPerClientFrameAllowance(512 * 1024);
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        // Builds a frame as it stands on the wire, a length of four bytes, low byte first, and
        // then the body. The raw sockets below need this, as XpcConnection would not stop in the
        // middle of a frame.
        auto frame = [](int n, int size = 700 * 1024) {
            const QByteArray body = numbered("big:", n, patterned(n, size)).encode();
            QByteArray out(4, Qt::Uninitialized);
            qToLittleEndian(quint32(body.size()), out.data());
            return out + body;
        };
        // send() may take only part of the bytes, so it loops. MSG_NOSIGNAL turns a peer that has
        // closed into an error result instead of a signal that would end the test process.
        auto sendAll = [](int fd, const QByteArray &bytes) {
            for (int done = 0; done < bytes.size();) {
                const ssize_t put = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (put <= 0)
                    return false;
                done += int(put);
            }
            return true;
        };
        // The first peer starts a frame and stops half-way: its size is held.
        const int first = XpcSocket::connectTo(listener->endpoint().name());
        QVERIFY(first >= 0);
        const QByteArray firstFrame = frame(1);
        // 1000 bytes are enough to carry the length, so the reader knows the full size and
        // reserves it although most of the frame is missing.
        QVERIFY(sendAll(first, firstFrame.left(1000)));
        QTRY_VERIFY_WITH_TIMEOUT(XpcStreamReader::unfinishedFrameBytes() > 0, kWait);
        // A second one over what is left is dropped; the first stays.
        const int second = XpcSocket::connectTo(listener->endpoint().name());
        QVERIFY(second >= 0);
        LogCapture log;
        // 700 KiB more on top of the 700 KiB already held would exceed 1024 KiB. The result is not
        // checked, since the reader may close the socket while bytes are still being written.
        sendAll(second, frame(2).left(1000));
        QVERIFY(closedByPeer(second, kWait));
        QVERIFY(log.contains("XpcStreamReader: connection dropped: a frame of"));
        // Frames within a reader's own allowance pass all the while, from
        // any number of peers.
        int ordinary[3];
        for (int i = 0; i < 3; ++i) {
            ordinary[i] = XpcSocket::connectTo(listener->endpoint().name());
            QVERIFY(ordinary[i] >= 0);
            // 400 KiB stays under the allowance. Three of these beside the held 700 KiB would be
            // too much for the shared budget, so their arrival shows that they do not draw on it.
            QVERIFY(sendAll(ordinary[i], frame(10 + i, 400 * 1024)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 3, kWait);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(inbox->all().at(i).at(1).toData(), patterned(10 + i, 400 * 1024));
        QVERIFY(XpcStreamReader::unfinishedFrameBytes() > 0);
        // The first peer was only waiting. With its remaining bytes the frame is complete, arrives
        // whole, and its reservation goes back to zero.
        QVERIFY(sendAll(first, firstFrame.mid(1000)));
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 4, kWait);
        QCOMPARE(inbox->all().at(3).at(0).toInt32(), 1);
        QCOMPARE(inbox->all().at(3).at(1).toData(), patterned(1, 700 * 1024));
        QTRY_COMPARE_WITH_TIMEOUT(XpcStreamReader::unfinishedFrameBytes(), qint64(0), kWait);
        // Once it is finished, its share is free for the next peer.
        const int third = XpcSocket::connectTo(listener->endpoint().name());
        QVERIFY(third >= 0);
        QVERIFY(sendAll(third, frame(3)));
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 5, kWait);
        QCOMPARE(inbox->all().at(4).at(0).toInt32(), 3);
        ::close(first);
        ::close(second);
        ::close(third);
        for (const int fd : ordinary)
            ::close(fd);
        XpcStreamReader::setUnfinishedFrameBudget(budgetBefore);
        XpcStreamReader::setPerClientFrameAllowance(allowanceBefore);
    }

    // Beyond the limit a connection is closed as it comes, before it has
    // threads of its own; once one goes, there is room again.
    void listenerCapsItsOpenConnections()
    {
        auto inbox = std::make_shared<Inbox>();
        auto listener = listenInto(inbox);
        // Set before the first connection, so that all three below are counted against it.
        listener->setConnectionLimit(3);
        std::vector<std::shared_ptr<XpcConnection>> held;
        for (int i = 0; i < 3; ++i) {
            auto c = XpcConnection::toEndpoint(listener->endpoint());
            c->resume();
            c->send(numbered("held:", i, QByteArray("x")));
            held.push_back(c);
        }
        // A message from each shows that all three have been accepted. Without this wait an extra
        // connection below might take one of the places.
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 3, kWait);
        LogCapture log;
        for (int i = 0; i < 5; ++i) {
            const int extra = XpcSocket::connectTo(listener->endpoint().name());
            // Connecting succeeds even beyond the limit, because the kernel completes it before
            // the listener decides. The refusal shows only as the close that follows.
            QVERIFY(extra >= 0);
            QVERIFY(closedByPeer(extra, kWait));
            ::close(extra);
        }
        // Five refusals in a row leave a single line, so a burst of connections does not fill the
        // log.
        QCOMPARE(log.count("XpcListener: connection refused, 3 connections already open"), 1);
        QCOMPARE(inbox->count(), 3);

        held.front()->invalidate();
        bool served = false;
        // The listener may learn of the freed place a little later, so an attempt can still be
        // refused. Each one waits until its message arrives or the connection is invalid, and only
        // the second case leads to another try.
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            auto c = XpcConnection::toEndpoint(listener->endpoint());
            c->resume();
            c->send(numbered("late:", attempt, QByteArray("y")));
            served = QTest::qWaitFor([&] { return inbox->count() == 4 || c->isInvalid(); }, kWait)
                     && inbox->count() == 4;
            if (served)
                held.push_back(c);
        }
        QVERIFY(served);
    }

    void serviceThatIsNotThereInvalidates()
    {
        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toService(QStringLiteral("com.example.nobody"));
        watch(c, events);
        c->resume();
        c->send(XpcMessage("m:", {}));
        QTRY_COMPARE_WITH_TIMEOUT(events->invalidated.load(), 1, kWait);
        // Interruption is for a service that was reached and then went away. One that was never
        // there gives an invalidation only.
        QCOMPARE(events->interrupted.load(), 0);
        QVERIFY(c->isInvalid());
    }

    void serviceThatGoesAwayInterruptsAndComesBack()
    {
        const QString name = QStringLiteral("com.example.restarting");
        auto first = std::make_shared<Inbox>();
        std::shared_ptr<XpcConnection> accepted;
        std::mutex m;
        auto listener = XpcListener::forService(name);
        QVERIFY(listener);
        listener->setAcceptHandler([&](const std::shared_ptr<XpcConnection> &c) {
            c->setMessageHandler([first](const XpcMessage &msg) { first->put(msg); });
            std::lock_guard<std::mutex> g(m);
            accepted = c;
            return true;
        });
        listener->resume();

        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toService(name);
        watch(c, events);
        c->resume();
        c->send(numbered("m:", 1));
        // The connection has to be in use before the service goes away; otherwise this would be
        // the case of a service that is not there.
        QTRY_COMPARE_WITH_TIMEOUT(first->count(), 1, kWait);
        QCOMPARE(c->peer().pid(), qint64(::getpid()));

        // The service process ends: its listener and connections close.
        listener.reset();
        {
            std::lock_guard<std::mutex> g(m);
            // Connections live on without their listener, so dropping the listener is not enough
            // and the accepted one is closed as well.
            accepted->invalidate();
            accepted.reset();
        }
        // A named service may come back, so its loss is told as an interruption and the connection
        // object stays valid.
        QTRY_COMPARE_WITH_TIMEOUT(events->interrupted.load(), 1, kWait);
        QCOMPARE(events->invalidated.load(), 0);
        QVERIFY(!c->isInvalid());

        // A new instance of the service gets the next call on the same connection.
        auto second = std::make_shared<Inbox>();
        auto again = XpcListener::forService(name);
        QVERIFY(again);
        again->setAcceptHandler([second](const std::shared_ptr<XpcConnection> &a) {
            a->setMessageHandler([second](const XpcMessage &msg) { second->put(msg); });
            return true;
        });
        again->resume();
        // No second resume(): the next send() on the interrupted connection is enough to reach the
        // new listener.
        c->send(numbered("m:", 2));
        QTRY_COMPARE_WITH_TIMEOUT(second->count(), 1, kWait);
        QCOMPARE(second->all().first().at(0).toInt32(), 2);
        QCOMPARE(events->invalidated.load(), 0);
    }

    void refusedConnectionIsInvalidNotInterrupted()
    {
        const QString name = QStringLiteral("com.example.picky");
        auto inbox = std::make_shared<Inbox>();
        auto listener = XpcListener::forService(name);
        listener->setAcceptHandler([inbox](const std::shared_ptr<XpcConnection> &c) {
            // Set although the connection is then refused, so that the empty inbox proves that
            // nothing was delivered, not just that nobody listened.
            c->setMessageHandler([inbox](const XpcMessage &m) { inbox->put(m); });
            return false;
        });
        listener->resume();
        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toService(name);
        watch(c, events);
        c->resume();
        c->send(numbered("m:", 1));
        // The listener is there but says no, so trying again would not help and the connection
        // ends for good, unlike after a restart.
        QTRY_COMPARE_WITH_TIMEOUT(events->invalidated.load(), 1, kWait);
        QCOMPARE(events->interrupted.load(), 0);
        QCOMPARE(inbox->count(), 0);
    }

    void endpointPeerGoingAwayInvalidates()
    {
        auto inbox = std::make_shared<Inbox>();
        std::shared_ptr<XpcConnection> accepted;
        std::mutex m;
        auto listener = XpcListener::anonymous();
        listener->setAcceptHandler([&](const std::shared_ptr<XpcConnection> &a) {
            a->setMessageHandler([inbox](const XpcMessage &msg) { inbox->put(msg); });
            std::lock_guard<std::mutex> g(m);
            accepted = a;
            return true;
        });
        listener->resume();
        auto events = std::make_shared<Inbox>();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        watch(c, events);
        c->resume();
        c->send(numbered("m:", 1));
        // Makes sure the connection is established and accepted is set before the peer is taken
        // away.
        QTRY_COMPARE_WITH_TIMEOUT(inbox->count(), 1, kWait);
        // The client process behind the endpoint ends: no coming back.
        listener.reset();
        {
            std::lock_guard<std::mutex> g(m);
            accepted->invalidate();
        }
        // Nobody can take over an anonymous endpoint, so the same loss that interrupts a
        // connection to a named service is final here.
        QTRY_COMPARE_WITH_TIMEOUT(events->invalidated.load(), 1, kWait);
        QCOMPARE(events->interrupted.load(), 0);

        // Connecting to an endpoint that no longer exists fails at once.
        auto late = XpcConnection::toEndpoint(XpcEndpoint(QStringLiteral("orbicon-xpc-gone")));
        auto lateEvents = std::make_shared<Inbox>();
        watch(late, lateEvents);
        late->resume();
        // Both checks come straight after resume() without a wait: the failed connect and its one
        // call of the handler happen inside it.
        QVERIFY(late->isInvalid());
        QCOMPARE(lateEvents->invalidated.load(), 1);
    }

    void peerIsTheKernelsWord()
    {
        auto inbox = std::make_shared<Inbox>();
        XpcPeer seen;
        std::mutex m;
        auto listener = XpcListener::anonymous();
        listener->setAcceptHandler([&](const std::shared_ptr<XpcConnection> &c) {
            std::lock_guard<std::mutex> g(m);
            seen = c->peer();
            return true;
        });
        listener->resume();
        auto c = XpcConnection::toEndpoint(listener->endpoint());
        c->resume();
        // The accept handler fills seen on another thread, so each look at it takes the lock.
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard<std::mutex> g(m); return seen.isValid(); }(), kWait);
        // Both ends are in this process, so the peer has to be the test itself: its process id,
        // its effective user id, and the program file behind /proc/self/exe.
        QCOMPARE(seen.pid(), qint64(::getpid()));
        QCOMPARE(seen.uid(), qint64(::geteuid()));
        QCOMPARE(seen.executablePath(), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    }

    void serviceSocketIsPrivateAndStaleOnesAreReplaced()
    {
        const QString name = QStringLiteral("com.example.stale");
        const QString path = Paths::serviceSocketPath(name);
        {
            // A socket file whose listener died without removing it.
            const int fd = XpcSocket::listenOn(path);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo::exists(path));
        // Has to tell a file with nobody behind it from one in use: the first is replaced here,
        // while the second makes the call further down fail.
        auto listener = XpcListener::forService(name);
        QVERIFY(listener);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask strips the file type from the mode. What is left lets the owner read and write
        // and nobody else do anything.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // A second live instance of the same service is refused.
        QVERIFY(!XpcListener::forService(name));
        listener.reset();
        // An orderly end removes the file, so the next start finds nothing stale.
        QVERIFY(!QFileInfo::exists(path));
    }

    void mainQueueRunsOnTheMainThread()
    {
        std::atomic<QThread *> ranOn {nullptr};
        // The calling thread has no event loop and has ended before the 50 ms are over, so the
        // call cannot depend on it. ranOn outlives the delayed call because the test waits for it
        // below.
        std::thread([&] { XpcMainQueue::dispatchAfter(50, [&] { ranOn = QThread::currentThread(); }); }).join();
        // The wait also runs the main thread's event loop, without which the queued call would not
        // be carried out.
        QTRY_VERIFY_WITH_TIMEOUT(ranOn.load() != nullptr, kWait);
        QCOMPARE(ranOn.load(), QCoreApplication::instance()->thread());
    }
};

ORBICON_TEST_MAIN(TestXpcBus)
#include "tst_xpcbus.moc"
