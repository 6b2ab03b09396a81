/*
 * Checks how getUVCZirInstance() and releaseUVCZirInstance() create, share and give up camera
 * objects, against a simulated world of five cameras. The factory set in initTestCase() records
 * the index of each creation in m_created, and the tests read that list to tell a new object from
 * a shared one. Index 255 is the default object, which is made ahead of the numbered one asked
 * for. Registry and world are singletons, so init() rebuilds the world and empties the slots
 * before each test. The last tests cover locking, return values and the signals that IfCamera
 * passes on.
 */
#include "TestMain.h"

#include "BackEndZir.h"
#include "SimCameraFixture.h"

#include "IfCamera.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QSignalSpy>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// What a call printed on standard output.
QString stdoutOf(const std::function<void()> &call)
{
    // Text already waiting in the stdio buffer goes out first; otherwise it would land in the file
    // and count as output of the call.
    std::fflush(stdout);
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("<no temporary file>");
    const int saved = ::dup(1);
    ::dup2(file.handle(), 1);
    call();
    // This flush has to come while descriptor 1 still leads to the file. After the second dup2 the
    // buffered text would go to the real output and be missing from the result.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // The duplicated descriptor shares its offset with the file, so the printing left the position
    // at the end.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

QByteArray fiveCamerasWorld()
{
    QByteArray json = "[";
    // Camera i gets the serial number SN(i+1): index 0 is SN1, index 4 is SN5.
    for (int i = 0; i < 5; ++i) {
        json += QStringLiteral(R"(%1{"vendorId":"0x34a1","productId":"0x0102","serialNumber":"SN%2",
            "locationId":"0x14%200000","uvc":{"profile":"maker"}})")
                    .arg(i ? "," : "")
                    .arg(i + 1)
                    .toUtf8();
    }
    return json + "]";
}

// Reaches the interface's HID mutexes.
class MutexProbe : public BackEndZir
{
public:
    MutexProbe() : BackEndZir(255) {}
    // The result of locking the read mutex a second time on the same thread.
    int relockRead()
    {
        UVCZirMutexLocker first(&hidReadMutex);
        // A refused lock adds no hold, so no unlock is paired with this call.
        return pthread_mutex_lock(&hidReadMutex);
    }
    bool writeFreeWhileReading()
    {
        UVCZirMutexLocker read(&hidReadMutex);
        UVCZirMutexLocker write(&hidWriteMutex);
        return read.isLocked() && write.isLocked();
    }
};

void frameSink(const unsigned char *, unsigned, unsigned, unsigned, int, int, int) {}

} // namespace

class TestUVCZirRegistry : public QObject
{
    Q_OBJECT

    QList<int> m_created;
    // Atomic because the factory that reads it can run on a worker thread, as in
    // concurrentFetchesShareOneObject().
    std::atomic<bool> m_failCreation{false};

    void releaseAll()
    {
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // An object whose last hold ended on another thread waits for a deferred delete. Sending
        // the events here finishes it at once instead of leaving it to a later pass of the event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        // Flags before anything else touched the registry.
        UVCZirRegistry *r = UVCZirRegistry::instance();
        QCOMPARE(r->currentCameraIndex.load(), 255);
        r->currentCameraIndex = 2;
        QCOMPARE(UVCZirRegistry::instance()->currentCameraIndex.load(), 2);
        r->currentCameraIndex = 255;
        QVERIFY(!r->largeScreen && !r->backgroundMode && !r->firmwareUpdating && !r->hidBlocked);
        QCOMPARE(UVCZirRegistry::instance(), r);
        // The factory keeps a pointer to this test object, so cleanupTestCase() has to replace it.
        // It refuses before it records, which is why a failed creation leaves no entry in
        // m_created.
        UVCZirRegistry::setCameraFactory([this](int index) -> UVCZir * {
            if (m_failCreation)
                return nullptr;
            m_created.append(index);
            return BackEndZir::create(index);
        });
    }

    void init()
    {
        QVERIFY(SimWorld::instance()->resetFromJson(fiveCamerasWorld()));
        releaseAll();
        m_created.clear();
        // A failed check leaves its test function at once, so failedCreationIsRetried() could end
        // with this still set.
        m_failCreation = false;
    }

    void cleanupTestCase()
    {
        releaseAll();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
    }

    void defaultObjectIsCreatedFirst()
    {
        UVCZirPtr three = getUVCZirInstance(3);
        QVERIFY(three);
        QCOMPARE(m_created, QList<int>({255, 3}));
        UVCZirPtr master = getUVCZirInstance(255);
        QVERIFY(master && master != three);
        QCOMPARE(getUVCZirInstance(3), three);
        QCOMPARE(m_created, QList<int>({255, 3}));
        QCOMPARE(static_cast<BackEndZir *>(three.get())->cameraIndex(), 3);
        QCOMPARE(three->getDeviceInfo().serialNumber, QStringLiteral("SN4"));
    }

    void indexesOutsideTheTableGiveNull_data()
    {
        QTest::addColumn<int>("index");
        // 8 is the first index past the slots 0 to 7; 254 and 256 are the neighbours of the valid
        // 255.
        QTest::newRow("8") << 8;
        QTest::newRow("-1") << -1;
        QTest::newRow("254") << 254;
        QTest::newRow("256") << 256;
    }
    void indexesOutsideTheTableGiveNull()
    {
        QFETCH(int, index);
        UVCZirPtr got;
        const QString out = stdoutOf([&] { got = getUVCZirInstance(index); });
        QVERIFY(!got);
        // The whole output is compared, so the creation of the default object, which happens
        // inside the same call, must print nothing.
        QCOMPARE(out, QStringLiteral("[test getUVCZirInstance] get NULL\n"));
        QCOMPARE(m_created, QList<int>({255}));  // the default object came first all the same
    }

    void indexWithoutCameraGivesNull()
    {
        UVCZirPtr got;
        const QString out = stdoutOf([&] { got = getUVCZirInstance(5); });  // five cameras: 0..4
        QVERIFY(!got);
        QCOMPARE(out, QStringLiteral("[test getUVCZirInstance] get NULL\n"));
        QVERIFY(getUVCZirInstance(4));
    }

    void releaseTwice()
    {
        // The shared pointer is a temporary and is gone after this statement. The registry then
        // has the only hold, so releasing slot 4 destroys the object right away.
        QObject *four = getUVCZirInstance(4).get();
        QSignalSpy destroyed(four, &QObject::destroyed);
        QCOMPARE(stdoutOf([] { releaseUVCZirInstance(4); }), QStringLiteral("[test releaseUVCZirInstance] released: 4\n"));
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(stdoutOf([] { releaseUVCZirInstance(4); }), QString());
        QCOMPARE(stdoutOf([] { releaseUVCZirInstance(9); }), QString());
        m_created.clear();
        QVERIFY(getUVCZirInstance(4));
        QCOMPARE(m_created, QList<int>({4}));
    }

    void releasingTheDefaultObject()
    {
        QObject *master = getUVCZirInstance(255).get();
        QSignalSpy destroyed(master, &QObject::destroyed);
        QCOMPARE(stdoutOf([] { releaseUVCZirInstance(255); }), QString());
        QCOMPARE(destroyed.count(), 1);
        m_created.clear();
        QVERIFY(getUVCZirInstance(0));
        QCOMPARE(m_created, QList<int>({255, 0}));
    }

    void releaseNeverFreesAnObjectInUse()
    {
        UVCZirPtr held = getUVCZirInstance(2);
        QSignalSpy destroyed(held.get(), &QObject::destroyed);
        // The registry gives up its own hold and empties the slot, while held keeps the object
        // alive. A new fetch therefore makes a second object, and the first is destroyed only when
        // held is reset.
        releaseUVCZirInstance(2);
        QCOMPARE(destroyed.count(), 0);
        int zoom = -1;
        QCOMPARE(held->getProperty(9, &zoom), 0);  // still a working camera object
        QCOMPARE(zoom, 0);
        UVCZirPtr fresh = getUVCZirInstance(2);
        QVERIFY(fresh && fresh != held);
        held.reset();
        QCOMPARE(destroyed.count(), 1);
    }

    void lastUserOnAnotherThread()
    {
        UVCZirPtr held = getUVCZirInstance(1);
        QSignalSpy destroyed(held.get(), &QObject::destroyed);
        std::atomic<bool> released{false};
        std::atomic<int> result{-2};
        std::thread worker([&, p = std::move(held)]() mutable {
            // The worker waits until the registry has let go; otherwise its reset might not be the
            // last one, and the main thread would destroy the object.
            while (!released)
                std::this_thread::yield();
            int v = 0;
            result = p->getProperty(1, &v);
            p.reset();  // the last hold ends on this thread
        });
        releaseUVCZirInstance(1);
        released = true;
        worker.join();
        QCOMPARE(result.load(), 0);
        // The object lives on the main thread and is deleted there.
        QCOMPARE(destroyed.count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(destroyed.count(), 1);
    }

    void concurrentFetchesShareOneObject()
    {
        getUVCZirInstance(255);
        m_created.clear();
        std::vector<std::thread> threads;
        // Each thread writes its own element, so the vector needs no lock. The raw pointers stay
        // valid after the threads drop their holds because the registry keeps the object.
        std::vector<UVCZir *> seen(8, nullptr);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t, &seen] { seen[t] = getUVCZirInstance(1).get(); });
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(m_created, QList<int>({1}));
        for (UVCZir *p : seen)
            QCOMPARE(p, seen.front());
    }

    void failedCreationIsRetried()
    {
        m_failCreation = true;
        UVCZirPtr got;
        QCOMPARE(stdoutOf([&] { got = getUVCZirInstance(0); }), QStringLiteral("[test getUVCZirInstance] get NULL\n"));
        QVERIFY(!got);
        // Without a default object every command answers -1 and the stop slots do nothing.
        IfCamera camera;
        // 77 is a marker: it must survive the failed getBrightness(), which shows that a failure
        // leaves the output argument alone.
        int value = 77;
        QCOMPARE(camera.panRight(0), -1);
        QCOMPARE(camera.getBrightness(&value), -1);
        QCOMPARE(camera.setPTZValue(1, 2, 3, 0), -1);
        QCOMPARE(value, 77);
        camera.stopPan();
        camera.stopZoom(0);
        QCOMPARE(camera.commandList().size(), 9);
        QVERIFY(m_created.isEmpty());
        m_failCreation = false;
        QVERIFY(getUVCZirInstance(0));
        QCOMPARE(m_created, QList<int>({255, 0}));
    }

    void interfaceConventions()
    {
        MutexProbe probe;
        // Error-checking mutexes: a second lock on one thread is refused, not a hang.
        QCOMPARE(probe.relockRead(), EDEADLK);
        QVERIFY(probe.writeFreeWhileReading());
        QCOMPARE(probe.setVideoCallback(nullptr, 3), -1);
        QCOMPARE(probe.setVideoCallback(&frameSink, 3), 0);
        QCOMPARE(probe.setVirtualCameraCallback(nullptr, 3), -1);
        // The flag of setProperty plays no part.
        QCOMPARE(probe.setProperty(9, 10, 0), 0);
        QCOMPARE(probe.setProperty(9, 11, 1), 0);
        int zoom = 0;
        QCOMPARE(probe.getProperty(9, &zoom), 0);
        QCOMPARE(zoom, 11);
        QCOMPARE(probe.getProperty(15, &zoom), -1);
        QCOMPARE(probe.setProperty(-1, 1, 1), -1);
        // The percentage is rounded, not cut off: 0.494 gives 49.4 and so 49, 0.996 gives 99.6 and
        // so 100.
        QCOMPARE(UVCZir::volumeToPercent(0.494), 49);
        QCOMPARE(UVCZir::volumeToPercent(0.996), 100);
        QCOMPARE(UVCZir::volumeToPercent(0.0), 0);
    }

    void ifCameraForwardsTheDefaultObjectsSignals()
    {
        IfCamera camera;
        QSignalSpy added(&camera, &IfCamera::deviceAdd);
        QSignalSpy keys(&camera, &IfCamera::keyPressed);
        UVCZirPtr master = getUVCZirInstance(255);
        QSignalSpy changed(master.get(), SIGNAL(deviceChange()));
        QSignalSpy removed(master.get(), SIGNAL(deviceRemove(QString)));
        SimDevicePtr cam = SimWorld::instance()->devices().at(2);
        QVERIFY(SimWorld::instance()->detach(cam->uniqueId()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("OPT47"));
        SimWorld::instance()->attach(cam);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(added.count(), 1);
        // Calling the signal by name takes the place of a real key press; the argument types have
        // to match its signature.
        QVERIFY(QMetaObject::invokeMethod(master.get(), "keyPressed", Q_ARG(int, 0x01000012), Q_ARG(bool, true)));
        QCOMPARE(keys.count(), 1);
        QCOMPARE(keys.first().at(0).toInt(), 0x01000012);
        QCOMPARE(keys.first().at(1).toBool(), true);
    }
};

ORBICON_TEST_MAIN(TestUVCZirRegistry)
#include "tst_uvczirregistry.moc"
