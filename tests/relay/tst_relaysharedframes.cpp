// Frames through the real relay service in shared memory: a sender and
// readers in this process (relay client managers of their own) and readers
// in processes of their own (RelayTestClient).
#include "FramePattern.h"
#include "QuietRelayDelegate.h"
#include "RelayServiceProcess.h"
#include "TestClientProcess.h"
#include "TestMain.h"

#include "XPCClientManager.h"

#include <QProcess>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kService = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");
const QString kDevice = QStringLiteral("SN0100");
// Milliseconds, so each wait may take thirty seconds before it counts as a failure.
constexpr int kWait = 30000;
// One 4:2:0 frame: 640 * 360 = 230400 bytes of luma plus half as much chroma, 345600 in all.
constexpr int kFrameSize = 640 * 360 * 3 / 2;
#ifdef __SANITIZE_THREAD__
// ThreadSanitizer runs this some twenty times slower.
constexpr int kLongRun = 1000;
#else
// Also the number of checksums prepared, so a seed at or above it counts as damaged. The other
// tests stay far below it, at 120 frames.
constexpr int kLongRun = 10000;
#endif

qint64 slotsHeld()
{
    return XpcConnection::sharedFrameStats().slotsHeld;
}

// What one reader got: seeds in arrival order and the frames that were not whole.
class Reader : public QuietRelayDelegate
{
public:
    // Keeps a reference, not a copy: the vector must outlive the reader and stay unchanged while
    // frames arrive.
    explicit Reader(const std::vector<quint64> &sums) : m_sums(sums) {}

    // Runs before each frame is looked at (a slow reader waits in it).
    void setBeforeEach(std::function<void(int seed)> f)
    {
        // The hook runs with this mutex held, so replacing it waits for a running call to end.
        // Once this returns, nothing the old hook captured is in use any more.
        std::lock_guard<std::mutex> g(m_hookMutex);
        m_beforeEach = std::move(f);
    }
    std::atomic<bool> registered {false};
    std::atomic<int> count {0};
    // Seed of the newest frame fully dealt with, -1 before the first. sendPaced() paces on it.
    std::atomic<int> last {-1};

    QList<int> seeds()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_seeds;
    }
    int damaged()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_damaged;
    }

    void onReceiveNV12PlannarForMultiStream(const QByteArray &f, const QString &device) override
    {
        const int seed = FramePattern::seedOf(f);
        {
            std::lock_guard<std::mutex> g(m_hookMutex);
            if (m_beforeEach)
                m_beforeEach(seed);
        }
        // The range check must come before the lookup, as a damaged frame can yield any seed. A
        // frame for another device or of another size counts as damaged too.
        const bool whole = device == kDevice && seed >= 0 && size_t(seed) < m_sums.size() && f.size() == kFrameSize &&
                           FramePattern::checksum(f) == m_sums[size_t(seed)];
        // The list and the damage count are written before the two atomics, so a test that sees
        // count reach its target finds both complete. Damaged frames are still listed and counted.
        std::lock_guard<std::mutex> g(m_mutex);
        m_seeds << seed;
        if (!whole)
            ++m_damaged;
        last = seed;
        ++count;
    }
    void onReceiveOpeningUVCCameraByClient(const QString &) override { registered = true; }

private:
    const std::vector<quint64> &m_sums;
    std::mutex m_hookMutex;
    std::function<void(int)> m_beforeEach;
    std::mutex m_mutex;
    QList<int> m_seeds;
    int m_damaged = 0;
};

// A relay client of this process.
struct Member
{
    std::shared_ptr<XPCClientManager> manager;
    std::shared_ptr<Reader> reader;
};

// Returns before the relay has answered. Callers wait with registered() before sending, or the
// first frames could miss this client.
Member join(const QString &name, const std::vector<quint64> &sums)
{
    Member m {XPCClientManager::create(), std::make_shared<Reader>(sums)};
    m.manager->setBundleName(name);
    // The delegate is set before registering, so the callback that marks the reader as registered
    // has somewhere to go.
    m.manager->setDelegate(m.reader);
    m.manager->registerClient();
    return m;
}

// A RelayTestClient process; every line it prints is kept.
class ClientProcess : public TestClientProcess
{
public:
    ClientProcess(const QString &name, const QProcessEnvironment &env)
        : TestClientProcess(name, TestEnv::program(QStringLiteral("RelayTestClient")), {QStringLiteral("--name"), name},
                            env, StandardError::Forwarded)
    {
    }
};

// Sends frames first..last-1, each only once every pacer has the frame
// three before it, so a reader that keeps up never has more queued than
// the relay keeps for it. False when a pacer stopped getting frames.
bool sendPaced(XPCClientManager &sender, const std::vector<Reader *> &pacers, int first, int last,
               const std::function<void(int sent)> &afterEach = {})
{
    for (int i = first; i < last; ++i) {
        // A fresh deadline for each frame, shared by all pacers, so a long run may take far longer
        // than kWait as long as it moves.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
        for (Reader *r : pacers) {
            // Frame 10 waits until frame 7 has been handled, leaving at most 8, 9 and 10 under
            // way. With last at -1, frames 0 to 2 go out at once and frame 3 is the first to wait.
            while (r->last.load() < i - 3) {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        sender.broadcastNV12PlannarFrameForMultiStream(FramePattern::makeQuick(i, kFrameSize), kDevice);
        // Passes the number of frames sent, not the seed: 1 after frame 0.
        if (afterEach)
            afterEach(i + 1);
    }
    return true;
}

// Half open like sendPaced(), so the same two bounds give the seeds a complete reader must have.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i < last; ++i)
        out << i;
    return out;
}

} // namespace

// All tests share one relay process and one sender, while each test joins its own readers and
// starts again at seed 0. Slot counts belong to the whole process, so each test ends by waiting
// for them to return to zero.
class TestRelaySharedFrames : public QObject
{
    Q_OBJECT

private:
    RelayServiceProcess m_relay {QStringLiteral("ZoltXPCService"), kService, RelayServiceProcess::Output::Captured};
    std::vector<quint64> m_sums;
    Member m_sender;

    bool registered(const std::vector<Member *> &members)
    {
        // qWaitFor keeps handling events while it polls, which a plain sleep would not.
        return QTest::qWaitFor([&] {
            for (Member *m : members)
                if (!m->reader->registered)
                    return false;
            return true;
        }, kWait);
    }

private slots:
    void initTestCase()
    {
        // Filled before the first join(), because readers look sums up by seed without a lock.
        m_sums.reserve(kLongRun);
        for (int i = 0; i < kLongRun; ++i)
            m_sums.push_back(FramePattern::checksum(FramePattern::makeQuick(i, kFrameSize)));
        QVERIFY(m_relay.start());
        m_sender = join(QStringLiteral("Orbicon"), m_sums);
        QVERIFY(registered({&m_sender}));
    }

    void cleanupTestCase()
    {
        // The sender leaves while the relay is still running.
        m_sender = Member();
        m_relay.process().terminate();
        QVERIFY(m_relay.process().waitForFinished(kWait));
    }

    void longRunReachesThreeReadersWholeAndInOrder()
    {
        const int frames = int(m_sums.size());
        Member fast1 = join(QStringLiteral("ZoltVirtualZir"), m_sums);
        Member fast2 = join(QStringLiteral("ZoltVirtualZir"), m_sums);
        Member slow = join(QStringLiteral("ZoltVirtualZir"), m_sums);
        QVERIFY(registered({&fast1, &fast2, &slow}));

        // The slow reader stays forty frames behind the sender until it is done.
        std::mutex mutex;
        std::condition_variable cv;
        int sent = 0;
        // Seed 100 is held until 140 frames are sent. The cap at frames matters at the end: seed
        // 9980 of 10000 would otherwise wait for 10020, which never comes. After kWait the frame
        // goes through regardless.
        slow.reader->setBeforeEach([&](int seed) {
            std::unique_lock<std::mutex> l(mutex);
            cv.wait_for(l, std::chrono::milliseconds(kWait), [&] { return sent >= qMin(seed + 40, frames); });
        });
        const XpcConnection::SharedFrameStats before = XpcConnection::sharedFrameStats();
        bool paced = false;
        // Sending has its own thread so that this one can go on handling events. The slow reader
        // must not be a pacer: the sender would wait for it while it waits for the sender.
        std::thread sender([&] {
            paced = sendPaced(*m_sender.manager, {fast1.reader.get(), fast2.reader.get()}, 0, frames, [&](int n) {
                std::lock_guard<std::mutex> g(mutex);
                sent = n;
                cv.notify_all();
            });
            // Releases the slow reader even when sendPaced() gave up early; otherwise its hook
            // would sit out kWait for frame after frame.
            std::lock_guard<std::mutex> g(mutex);
            sent = frames;
            cv.notify_all();
        });
        // The slow reader is judged by its last seed, since its count falls short by the frames it
        // lost.
        const bool arrived = QTest::qWaitFor([&] {
            return fast1.reader->count == frames && fast2.reader->count == frames && slow.reader->last == frames - 1;
        }, 200000);
        // Joined before any QVERIFY, which returns on failure: destroying a thread that is still
        // joinable ends the program. It also makes paced safe to read.
        sender.join();
        // The hook refers to locals of this test that are destroyed before the reader is, so it is
        // removed before any check can return.
        slow.reader->setBeforeEach(nullptr);
        QVERIFY(paced);
        QVERIFY(arrived);

        QCOMPARE(fast1.reader->damaged(), 0);
        QCOMPARE(fast2.reader->damaged(), 0);
        QCOMPARE(slow.reader->damaged(), 0);
        QCOMPARE(fast1.reader->seeds(), range(0, frames));
        QCOMPARE(fast2.reader->seeds(), range(0, frames));
        // The slow one lost frames, oldest first: what it got is in order and ends with the newest.
        const QList<int> got = slow.reader->seeds();
        QVERIFY2(got.size() < frames, "a reader forty frames behind lost nothing");
        // Strictly rising, so a frame delivered twice fails as well.
        for (int i = 1; i < got.size(); ++i)
            QVERIFY(got.at(i) > got.at(i - 1));
        QCOMPARE(got.last(), frames - 1);
        // The relay said what it dropped, and for whom.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The readers live in this process, so the relay's log names this program and its pid.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay.log().contains(QStringLiteral("frames dropped for the slow client %1 (pid %2)")
                                                             .arg(program)
                                                             .arg(QCoreApplication::applicationPid())),
                                 kWait);

        // The counters only prove that some frames went through shared memory, not that all did.
        const XpcConnection::SharedFrameStats after = XpcConnection::sharedFrameStats();
        QVERIFY(after.sentShared > before.sentShared);
        QVERIFY(after.receivedShared > before.receivedShared);
        // Every slot came back.
        QTRY_COMPARE_WITH_TIMEOUT(slotsHeld(), qint64(0), kWait);
    }

    void readerKilledWhileHoldingSlotsFreesThem()
    {
        ClientProcess doomed(QStringLiteral("ZoltVirtualZir"), QProcessEnvironment::systemEnvironment());
        QVERIFY(doomed.waitForLineStartingWith(QStringLiteral("cb receiveOpeningUVCCameraByClient")));
        // The pause must be confirmed before the first frame is sent, or the client might still
        // handle some and give their slots back.
        doomed.command(QStringLiteral("pause"));
        QVERIFY(doomed.waitForLineStartingWith(QStringLiteral("done pause")));
        Member other = join(QStringLiteral("ZoltVirtualZir"), m_sums);
        QVERIFY(registered({&other}));

        QVERIFY(sendPaced(*m_sender.manager, {other.reader.get()}, 0, 20));
        // sendPaced() returns once frame 16 is handled, so the last three may still be on their
        // way.
        QTRY_COMPARE_WITH_TIMEOUT(other.reader->count.load(), 20, kWait);
        // The paused reader holds slots of ours: the relay passed them on to it.
        QTRY_VERIFY_WITH_TIMEOUT(slotsHeld() >= 2, kWait);
        // A killed process cannot give anything back itself, so the slots must come free without
        // its help.
        doomed.kill();
        QTRY_COMPARE_WITH_TIMEOUT(slotsHeld(), qint64(0), kWait);

        // Seeds go on from 20, so the list checked below spans the kill and shows that the other
        // reader missed nothing.
        QVERIFY(sendPaced(*m_sender.manager, {other.reader.get()}, 20, 120));
        QTRY_COMPARE_WITH_TIMEOUT(other.reader->count.load(), 120, kWait);
        QCOMPARE(other.reader->seeds(), range(0, 120));
        QCOMPARE(other.reader->damaged(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(slotsHeld(), qint64(0), kWait);
    }

    void readerThatRefusesTheMappingGetsEveryFrameOverTheSocket()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process only; the reader in this process still takes shared frames.
        env.insert(QStringLiteral("ORBICON_XPC_SHARED_FRAMES"), QStringLiteral("0"));
        ClientProcess refusing(QStringLiteral("ZoltVirtualZir"), env);
        QVERIFY(refusing.waitForLineStartingWith(QStringLiteral("cb receiveOpeningUVCCameraByClient")));
        Member mapping = join(QStringLiteral("ZoltVirtualZir"), m_sums);
        QVERIFY(registered({&mapping}));
        const quint64 sharedBefore = XpcConnection::sharedFrameStats().receivedShared;

        const QString head = QStringLiteral("cb receiveNV12PlannarForMultiStream ") + kDevice + QLatin1Char(' ');
        QStringList expected;
        constexpr int kFrames = 120;
        // The refusing client has no Reader to pace on, so its printed lines do that job: three
        // frames, then wait until it has printed them all.
        for (int batch = 0; batch < kFrames / 3; ++batch) {
            QVERIFY(sendPaced(*m_sender.manager, {mapping.reader.get()}, batch * 3, batch * 3 + 3));
            for (int i = batch * 3; i < batch * 3 + 3; ++i) {
                const QByteArray frame = FramePattern::makeQuick(i, kFrameSize);
                // The rest of the line after head: the size, 345600, a space and the digest.
                expected << QString::number(frame.size()) + QLatin1Char(' ') + QString::fromLatin1(FramePattern::digest(frame));
            }
            QVERIFY(QTest::qWaitFor([&] { return refusing.linesStartingWith(head).size() >= expected.size(); }, kWait));
        }
        QCOMPARE(refusing.linesStartingWith(head), expected);
        QTRY_COMPARE_WITH_TIMEOUT(mapping.reader->count.load(), kFrames, kWait);
        QCOMPARE(mapping.reader->seeds(), range(0, kFrames));
        QCOMPARE(mapping.reader->damaged(), 0);

        // The refusing reader got every frame over the socket, the other through slots.
        const int from = refusing.mark();
        refusing.command(QStringLiteral("stats"));
        QVERIFY(refusing.waitForLineStartingWith(QStringLiteral("stats "), from));
        QCOMPARE(refusing.lineAfter(QStringLiteral("stats "), from),
                 QStringLiteral("received 0 shared %1 inline").arg(kFrames));
        QVERIFY(XpcConnection::sharedFrameStats().receivedShared > sharedBefore);
        QTRY_COMPARE_WITH_TIMEOUT(slotsHeld(), qint64(0), kWait);
    }
};

ORBICON_TEST_MAIN(TestRelaySharedFrames)
#include "tst_relaysharedframes.moc"
