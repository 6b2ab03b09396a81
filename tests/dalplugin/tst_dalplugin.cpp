// The plug-in object bin/ZoltVirtualZir.so in a host of this process: its
// factory and function table, the objects it publishes and their
// properties, and its stream on a stepped clock.
#include "LogCapture.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "cmio/CmioDispatch.h"
#include "cmio/CmioPlugInHost.h"
#include "cmio/CmioPropertySelectors.h"
#include "cmio/CmioTypes.h"

#include "xpc/XpcThreads.h"

#include <QFile>
#include <QUuid>
#include <QtTest>

#include <cstring>

#include <sys/prctl.h>

namespace {

// Loads the plug-in object into this process and drives it through its function table as a host
// would, checking reference counts, published objects, property answers, log lines and delivered
// samples. The test functions run in the order they are declared and share one loaded plug-in:
// initializePublishes stores the device and stream ids that the later tests use, and the stream
// started by disconnectedPictureEveryTick is the one the tests after it go on with. Time moves
// only when a test advances the stepped clock, so timer ticks and presentation times can be
// predicted exactly. Tests that read samples empty the queue before they end, because the next one
// counts from an empty queue.
constexpr quint64 kTickNs = 33333333;
constexpr quint64 kStart = 5000000000000ull; // 5000 s

// PR_SET_NAME names the calling thread and keeps at most 15 characters. The plug-in picks its
// fallback picture by this name, so a test can play the application or another host without
// starting a second process.
void setProcessName(const char *name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }

// Gives the bytes in the order they are written in the text: "{01234567-89ab-..." becomes 01 23 45
// 67 89 ab and so on. toRfc4122 returns 16 bytes even for text that does not parse, so the copy
// never reads past the array, but a mistyped id would silently become all zeros.
CmioUUIDBytes uuidOf(const char *text)
{
    CmioUUIDBytes b {};
    const QByteArray raw = QUuid(QString::fromLatin1(text)).toRfc4122();
    std::memcpy(b.byte, raw.constData(), 16);
    return b;
}

} // namespace

// Lets addColumn and QFETCH carry the type in a QVariant. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(CmioUUIDBytes)

class TestDalPlugIn : public QObject
{
    Q_OBJECT

    CmioPlugInHost m_host;
    // Both ids stay 0 until initializePublishes has run; a later test run alone would ask for
    // object 0.
    CMIOObjectID m_device = 0;
    CMIOObjectID m_stream = 0;
    std::unique_ptr<LogCapture> m_log;

    // Reads the count without changing it: the pair of calls cancels out, and the value returned
    // by Release is the count as it was before.
    ULONG refCount()
    {
        m_host.table()->AddRef(m_host.plugIn());
        return m_host.table()->Release(m_host.plugIn());
    }

    // Ticks the stream's timer once, one frame period on.
    void step()
    {
        // The clock has to move first, since a timer is due only once the clock has reached its
        // time. 33333333 ns is 1/30 s cut to whole nanoseconds.
        Cmio::advanceClock(kTickNs);
        Cmio::fireDueTimers();
    }

private slots:
    void initTestCase()
    {
        // Any name other than the application's will do; it makes the plug-in fall back to the
        // disconnected picture rather than to black.
        setProcessName("dalhost");
        // Set before the load, so that the plug-in finds the stepped clock from its first call on.
        Cmio::setSteppedClock(kStart);
        QString error;
        QVERIFY2(m_host.load(TestEnv::program("ZoltVirtualZir.so"), QStringLiteral("ZoltPlugInMain"), &error),
                 qPrintable(error));
        // Buffers stay in the queue until a test calls takeSamples; queueFull relies on this to
        // fill it.
        m_host.takeSamplesOnDemand();
    }

    // The runner sets its own message handler around each test function.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup() { m_log.reset(); }

    void cleanupTestCase()
    {
        // Timers stop first, so that no further tick starts while the threads are being joined.
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
    }

    // Only the plug-in type gets the reference; the factory leaves the count alone.
    void factory()
    {
        const ULONG before = refCount();
        QCOMPARE(m_host.callFactory(uuidOf("{01234567-89ab-cdef-0123-456789abcdef}")), nullptr);
        // The interface id belongs to QueryInterface, not to the factory. The two ids are not
        // interchangeable in either direction: the last row of queryInterface_data offers the type
        // id there and is refused.
        QCOMPARE(m_host.callFactory(kCMIOHardwarePlugInInterfaceID), nullptr);
        void *ref = m_host.callFactory(kCMIOHardwarePlugInTypeID);
        QCOMPARE(ref, static_cast<void *>(m_host.plugIn()));
        // The reference points at a pointer to the table of 24 slots.
        CMIOHardwarePlugInInterface *table = *static_cast<CMIOHardwarePlugInRef>(ref);
        QCOMPARE(table->_reserved, nullptr);
        QVERIFY(table->StreamDeckCueTo != nullptr);
        // 24 pointers make 192 bytes in a 64-bit process. A slot added or removed would shift the
        // ones after it, and a host calling by position would reach the wrong function.
        QCOMPARE(sizeof(CMIOHardwarePlugInInterface), 24 * sizeof(void *));
        QCOMPARE(refCount(), before);
        QVERIFY(LogCapture::contains("ZoltVirtualZir: ZoltPlugInMain "));
    }

    void queryInterface_data()
    {
        QTest::addColumn<CmioUUIDBytes>("uuid");
        QTest::addColumn<bool>("nullOut");
        QTest::addColumn<int>("result");
        // Only a successful query hands out a reference, so only its row has 1 here.
        QTest::addColumn<int>("countChange");
        QTest::newRow("plug-in interface") << kCMIOHardwarePlugInInterfaceID << false << 0 << 1;
        QTest::newRow("null out-pointer") << kCMIOHardwarePlugInInterfaceID << true << int(E_POINTER) << 0;
        QTest::newRow("base interface") << IUnknownUUID << false << int(E_NOINTERFACE) << 0;
        QTest::newRow("plug-in type") << kCMIOHardwarePlugInTypeID << false << int(E_NOINTERFACE) << 0;
    }

    void queryInterface()
    {
        QFETCH(CmioUUIDBytes, uuid);
        QFETCH(bool, nullOut);
        QFETCH(int, result);
        QFETCH(int, countChange);
        const ULONG before = refCount();
        // Starts as a non-null value that is never dereferenced, so a null result afterwards
        // proves that a refused query cleared the pointer itself.
        void *out = reinterpret_cast<void *>(0x1);
        const HRESULT r = m_host.table()->QueryInterface(m_host.plugIn(), uuid, nullOut ? nullptr : &out);
        QCOMPARE(int(r), result);
        QCOMPARE(refCount(), before + ULONG(countChange));
        if (!nullOut)
            QCOMPARE(out, result == 0 ? static_cast<void *>(m_host.plugIn()) : nullptr);
        if (result == int(E_NOINTERFACE))
            QVERIFY(LogCapture::contains("ERR Queried for some weird UUID"));
        if (nullOut)
            QVERIFY(LogCapture::contains("ZoltVirtualZir: HardwarePlugIn_QueryInterface Received an empty interface"));
        // Gives back the reference the successful query took, so each row starts from the same
        // count.
        if (countChange)
            m_host.table()->Release(m_host.plugIn());
    }

    // Release below 0 gives -1 as an unsigned count and frees nothing.
    void releaseAtZero()
    {
        // The count on entry depends on the earlier tests, so the loop takes it down to 0 from
        // wherever it stands.
        ULONG n = refCount();
        while (n > 0)
            n = m_host.table()->Release(m_host.plugIn());
        QCOMPARE(m_host.table()->Release(m_host.plugIn()), ULONG(0xffffffffu));
        QVERIFY(LogCapture::contains("ZoltVirtualZir: HardwarePlugIn_Release sRefCount now = -1"));
        // Climbs back from -1 through 0 to 1. The later tests go on using the same plug-in object,
        // now with a count of 1.
        QCOMPARE(m_host.table()->AddRef(m_host.plugIn()), ULONG(0));
        QCOMPARE(m_host.table()->AddRef(m_host.plugIn()), ULONG(1));
    }

    // The older entry is refused; the one with an id makes and publishes
    // a device under the system object and a stream under the device.
    void initializePublishes()
    {
        // 32 becomes the object id of the plug-in itself. The literal 32 in later tests, and the
        // value of the "plug-in" row in deviceProperties_data, refer back to this call.
        QCOMPARE(m_host.initialize(32), OSStatus(0));
        QCOMPARE(m_host.initializeStatus(), kCMIOHardwareUnspecifiedError);
        const auto objects = m_host.objects();
        // The order matters to the checks below: the device is created first, so the stream can
        // name it as its owner.
        QCOMPARE(int(objects.size()), 2);
        QCOMPARE(objects[0].owner, kCMIOObjectSystemObject);
        QCOMPARE(objects[0].classId, kCMIODeviceClassID);
        QVERIFY(objects[0].published);
        QCOMPARE(objects[1].owner, objects[0].id);
        QCOMPARE(objects[1].classId, kCMIOStreamClassID);
        QVERIFY(objects[1].published);
        // Kept for all later tests. A failed check above returns from the function before this
        // line and leaves both ids at 0.
        m_device = objects[0].id;
        m_stream = objects[1].id;
        const auto devices = m_host.devices();
        QCOMPARE(int(devices.size()), 1);
        QCOMPARE(devices[0].name, QStringLiteral("Zolt USB VZir"));
        QCOMPARE(devices[0].uid, QStringLiteral("Zolt Device"));
        QCOMPARE(devices[0].modelUid, QStringLiteral("Zolt Model"));
        QCOMPARE(devices[0].streams, std::vector<CMIOObjectID> {m_stream});
        QCOMPARE(m_host.stringProperty(32, kCMIOObjectPropertyName), QStringLiteral("Zolt Virtual Camera Plugin"));
    }

    // Ids the store does not hold.
    void unknownObjects()
    {
        const CMIOObjectID bad = 9999;
        CMIOHardwarePlugInInterface *t = m_host.table();
        CMIOHardwarePlugInRef p = m_host.plugIn();
        const CMIOObjectPropertyAddress a {kCMIOObjectPropertyName, kCMIOObjectPropertyScopeGlobal, 0};
        Boolean settable = 0;
        UInt32 size = 0, used = 0;
        char buffer[8];
        CMSimpleQueueRef q = nullptr;
        // This call returns a plain yes or no and has no status to report, so an unknown object
        // simply has no properties. The calls below return the bad-object error instead.
        QCOMPARE(t->ObjectHasProperty(p, bad, &a), Boolean(0));
        QCOMPARE(t->ObjectIsPropertySettable(p, bad, &a, &settable), kCMIOHardwareBadObjectError);
        QCOMPARE(t->ObjectGetPropertyDataSize(p, bad, &a, 0, nullptr, &size), kCMIOHardwareBadObjectError);
        QCOMPARE(t->ObjectGetPropertyData(p, bad, &a, 0, nullptr, 8, &used, buffer), kCMIOHardwareBadObjectError);
        QCOMPARE(t->ObjectSetPropertyData(p, bad, &a, 0, nullptr, 8, buffer), kCMIOHardwareBadObjectError);
        QCOMPARE(t->DeviceStartStream(p, m_device, bad), kCMIOHardwareBadObjectError);
        QCOMPARE(t->DeviceStopStream(p, m_device, bad), kCMIOHardwareBadObjectError);
        QCOMPARE(t->StreamCopyBufferQueue(p, bad, nullptr, nullptr, &q), kCMIOHardwareBadObjectError);
        // The device's id names no stream either.
        QCOMPARE(t->DeviceStartStream(p, m_device, m_device), kCMIOHardwareBadObjectError);
        QVERIFY(LogCapture::contains("ZoltVirtualZir: HardwarePlugIn_DeviceStartStream ERR nil object"));
    }

    void deckAndCommands()
    {
        CMIOHardwarePlugInInterface *t = m_host.table();
        CMIOHardwarePlugInRef p = m_host.plugIn();
        QCOMPARE(t->StreamDeckPlay(p, m_stream), kCMIOHardwareIllegalOperationError);
        QCOMPARE(t->StreamDeckStop(p, m_stream), kCMIOHardwareIllegalOperationError);
        QCOMPARE(t->StreamDeckJog(p, m_stream, 2), kCMIOHardwareIllegalOperationError);
        QCOMPARE(t->StreamDeckCueTo(p, m_stream, 10.0, 1), kCMIOHardwareIllegalOperationError);
        uchar command[4] = {1, 2, 3, 4};
        // Filled with 9 so that a write by the plug-in would show.
        uchar response[4] = {9, 9, 9, 9};
        CMIODeviceAVCCommand avc {command, 4, response, 4, 0};
        CMIODeviceRS422Command rs {command, 4, response, 4, 0};
        // Both commands are accepted and report success, yet give no answer: the used count stays
        // 0 and the response buffer keeps its bytes.
        QCOMPARE(t->DeviceProcessAVCCommand(p, m_device, &avc), OSStatus(0));
        QCOMPARE(t->DeviceProcessRS422Command(p, m_device, &rs), OSStatus(0));
        QCOMPARE(avc.mResponseUsed, UInt32(0));
        QCOMPARE(response[0], uchar(9));
        QCOMPARE(t->DeviceSuspend(p, m_device), OSStatus(0));
        QCOMPARE(t->DeviceResume(p, m_device), OSStatus(0));
    }

    void deviceProperties_data()
    {
        QTest::addColumn<quint32>("selector");
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("settable");
        QTest::addColumn<quint32>("size");
        // A row with text here is checked through stringProperty and ends there, so its number and
        // used columns are never compared. Its size of 8 is that of the string reference, not of
        // the characters.
        QTest::addColumn<QString>("text");   // a string value
        QTest::addColumn<qint64>("number");  // a 32-bit value (or 1 byte)
        QTest::addColumn<qint64>("used");    // -1: left as the caller set it
        const QString none;
        QTest::newRow("name") << kCMIOObjectPropertyName << true << false << 8u << "Zolt USB VZir" << 0ll << 8ll;
        QTest::newRow("maker") << kCMIOObjectPropertyManufacturer << true << false << 8u << "Zolt Inc." << 0ll << 8ll;
        QTest::newRow("category") << kCMIOObjectPropertyElementCategoryName << true << false << 8u << "Zolt Category"
                                  << 0ll << 8ll;
        QTest::newRow("number name") << kCMIOObjectPropertyElementNumberName << true << false << 8u
                                     << "Zolt Element Number Name" << 0ll << 8ll;
        QTest::newRow("uid") << kCMIODevicePropertyDeviceUID << true << false << 8u << "Zolt Device" << 0ll << 8ll;
        QTest::newRow("model") << kCMIODevicePropertyModelUID << true << false << 8u << "Zolt Model" << 0ll << 8ll;
        QTest::newRow("plug-in") << kCMIODevicePropertyPlugIn << true << false << 4u << none << 32ll << 4ll;
        QTest::newRow("transport") << kCMIODevicePropertyTransportType << true << false << 4u << none
                                   << qint64(Cmio::code('b', 'l', 't', 'n')) << 4ll;
        QTest::newRow("alive") << kCMIODevicePropertyDeviceIsAlive << true << false << 4u << none << 1ll << 4ll;
        QTest::newRow("changed") << kCMIODevicePropertyDeviceHasChanged << true << false << 4u << none << 0ll << 4ll;
        // Reads 1 although no test has started the stream by this point, so the value does not
        // tell a host whether frames are flowing.
        QTest::newRow("running") << kCMIODevicePropertyDeviceIsRunning << true << false << 4u << none << 1ll << 4ll;
        QTest::newRow("somewhere") << kCMIODevicePropertyDeviceIsRunningSomewhere << true << false << 4u << none << 1ll
                                   << 4ll;
        QTest::newRow("default") << kCMIODevicePropertyDeviceCanBeDefaultDevice << true << false << 4u << none << 1ll
                                 << 4ll;
        // Negative on purpose: the value is a process id, and -1 means that no process holds the
        // device. This is why deviceProperties reads the value as a signed number.
        QTest::newRow("hog") << kCMIODevicePropertyHogMode << true << false << 4u << none << -1ll << 4ll;
        QTest::newRow("latency") << kCMIODevicePropertyLatency << true << false << 4u << none << 0ll << 4ll;
        QTest::newRow("master") << kCMIODevicePropertyDeviceMaster << true << true << 4u << none << 0ll << 4ll;
        QTest::newRow("exclude") << kCMIODevicePropertyExcludeNonDALAccess << true << true << 4u << none << 0ll << 4ll;
        QTest::newRow("avc") << kCMIODevicePropertyCanProcessAVCCommand << true << false << 1u << none << 0ll << 1ll;
        QTest::newRow("rs422") << kCMIODevicePropertyCanProcessRS422Command << true << false << 1u << none << 0ll << 1ll;
        // The property is reported as absent but still has a size, and reading it returns success
        // without touching the buffer or the used count. 0x5a5a5a5a is the test's own filler seen
        // again. The next two rows differ in that their used count is set to 0.
        QTest::newRow("configuration") << kCMIODevicePropertyStreamConfiguration << false << false << 8u << none
                                       << 0x5a5a5a5all << -1ll;
        QTest::newRow("linked audio") << kCMIODevicePropertyLinkedCoreAudioDeviceUID << false << false << 8u << none
                                      << 0x5a5a5a5all << 0ll;
        QTest::newRow("other") << Cmio::code('z', 'z', 'z', 'z') << false << false << 0u << none << 0x5a5a5a5all << 0ll;
    }

    void deviceProperties()
    {
        QFETCH(quint32, selector);
        QFETCH(bool, has);
        QFETCH(bool, settable);
        QFETCH(quint32, size);
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QFETCH(qint64, used);
        QCOMPARE(m_host.hasProperty(m_device, selector), has);
        // Starts as the opposite of the expected answer, so a call that leaves it alone fails the
        // check.
        bool isSettable = !settable;
        QCOMPARE(m_host.isSettable(m_device, selector, &isSettable), OSStatus(0));
        QCOMPARE(isSettable, settable);
        UInt32 s = 77;
        QCOMPARE(m_host.dataSize(m_device, selector, &s), OSStatus(0));
        QCOMPARE(s, size);
        if (!text.isEmpty()) {
            QCOMPARE(m_host.stringProperty(m_device, selector), text);
            return;
        }
        quint8 buffer[8];
        std::memset(buffer, 0x5a, sizeof buffer);
        // A marker no real answer here would equal. If it is still there after the call, the count
        // was not written, and the comparison below turns it into the -1 of the table.
        UInt32 u = 0xdead;
        QCOMPARE(m_host.getData(m_device, selector, sizeof buffer, &u, buffer), OSStatus(0));
        QCOMPARE(qint64(u == 0xdead ? -1 : qint64(u)), used);
        if (size == 1)
            QCOMPARE(qint64(buffer[0]), number);
        else {
            // Rows of size 0 and 8 come here too. Nothing is written for them, so the first four
            // filler bytes are what is compared.
            qint32 v;
            std::memcpy(&v, buffer, 4);
            QCOMPARE(qint64(v), number);
        }
    }

    // A buffer smaller than the value gets nothing and 0 bytes used.
    void smallBuffer()
    {
        // The name needs 8 bytes for its reference and only 4 are offered. The status is still 0,
        // so a caller can tell that it got nothing only from the used count.
        quint8 buffer[4] = {1, 2, 3, 4};
        UInt32 used = 99;
        QCOMPARE(m_host.getData(m_device, kCMIOObjectPropertyName, 4, &used, buffer), OSStatus(0));
        QCOMPARE(used, UInt32(0));
        QCOMPARE(buffer[0], quint8(1));
        used = 99;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyFrameRateRanges, 8, &used, buffer), OSStatus(0));
        QCOMPARE(used, UInt32(0));
    }

    void streamsForEveryScope()
    {
        // The device has one stream and lists it under both scopes, so a host searching either one
        // finds it.
        for (CMIOObjectPropertyScope scope : {kCMIODevicePropertyScopeInput, kCMIODevicePropertyScopeOutput}) {
            CMIOObjectID id = 0;
            UInt32 used = 0;
            QCOMPARE(m_host.getData(m_device, kCMIODevicePropertyStreams, 4, &used, &id, scope), OSStatus(0));
            QCOMPARE(id, m_stream);
        }
        // The stream configuration leaves the caller's count as it was, and says so.
        UInt32 used = 12345;
        quint8 buffer[8] = {};
        QCOMPARE(m_host.getData(m_device, kCMIODevicePropertyStreamConfiguration, 8, &used, buffer), OSStatus(0));
        QCOMPARE(used, UInt32(12345));
        QVERIFY(LogCapture::contains("ZoltVirtualZir: TODO kCMIODevicePropertyStreamConfiguration"));
    }

    void deviceSets_data()
    {
        QTest::addColumn<quint32>("selector");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<qint32>("readBack");
        // Any non-zero value is stored as 1. The next row sets it back to 0.
        QTest::newRow("exclude 2 reads 1") << kCMIODevicePropertyExcludeNonDALAccess << 2 << 4u << 1;
        QTest::newRow("exclude 0") << kCMIODevicePropertyExcludeNonDALAccess << 0 << 4u << 0;
        QTest::newRow("master -1") << kCMIODevicePropertyDeviceMaster << -1 << 4u << -1;
        // Three bytes are too few for a 32-bit value, so the set is ignored and the -1 of the row
        // before is still there. This row therefore depends on running after "master -1".
        QTest::newRow("master short data") << kCMIODevicePropertyDeviceMaster << 1234 << 3u << -1;
        QTest::newRow("alive not settable") << kCMIODevicePropertyDeviceIsAlive << 0 << 4u << 1;
    }

    void deviceSets()
    {
        QFETCH(quint32, selector);
        QFETCH(qint32, value);
        QFETCH(quint32, size);
        QFETCH(qint32, readBack);
        // A set returns 0 even when it is ignored, so only reading the value back shows whether it
        // took effect. The master value stays -1 after this test, while deviceProperties expects 0
        // and so has to run earlier.
        QCOMPARE(m_host.setData(m_device, selector, size, &value), OSStatus(0));
        qint32 v = 0;
        UInt32 used = 0;
        QCOMPARE(m_host.getData(m_device, selector, 4, &used, &v), OSStatus(0));
        QCOMPARE(v, readBack);
    }

    // The plug-in object answers only its name; every other call, and any
    // set, is logged with the selector's name.
    void plugInObject()
    {
        // Drops the lines logged so far, so the matches below can come only from this test's own
        // calls.
        LogCapture::clear();
        const qint32 v = 1;
        QCOMPARE(m_host.setData(32, kCMIOObjectPropertyName, 4, &v), OSStatus(0));
        QVERIFY(LogCapture::contains(
            "ZoltVirtualZir: PlugIn unhandled setPropertyDataWithAddress for kCMIOObjectPropertyName"));
        QCOMPARE(m_host.stringProperty(32, kCMIOObjectPropertyName), QStringLiteral("Zolt Virtual Camera Plugin"));
        QVERIFY(!m_host.hasProperty(32, kCMIOObjectPropertyManufacturer));
        QVERIFY(LogCapture::contains(
            "ZoltVirtualZir: PlugIn unhandled hasPropertyWithAddress for kCMIOObjectPropertyManufacturer"));
        // Four characters outside the list read back from the lowest byte up.
        quint8 buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        UInt32 used = 55;
        // The selector is 0x41424344 with 'D' in its lowest byte, which is why the log line below
        // ends in DCBA. The call reports success but leaves both the used count and the buffer as
        // they were.
        QCOMPARE(m_host.getData(32, Cmio::code('A', 'B', 'C', 'D'), 8, &used, buffer), OSStatus(0));
        QCOMPARE(used, UInt32(55));
        QCOMPARE(buffer[0], quint8(7));
        QVERIFY(LogCapture::contains("ZoltVirtualZir: PlugIn unhandled getPropertyDataWithAddress for Unknown selector: DCBA"));
    }

    void streamProperties_data()
    {
        QTest::addColumn<quint32>("selector");
        QTest::addColumn<bool>("has");
        QTest::addColumn<quint32>("size");
        QTest::newRow("name") << kCMIOObjectPropertyName << true << 8u;
        QTest::newRow("element name") << kCMIOObjectPropertyElementName << true << 8u;
        // Two doubles, the lowest and the highest rate of the one range.
        QTest::newRow("rate ranges") << kCMIOStreamPropertyFrameRateRanges << true << 16u;
        QTest::newRow("minimum rate") << kCMIOStreamPropertyMinimumFrameRate << true << 8u;
        QTest::newRow("rates") << kCMIOStreamPropertyFrameRates << true << 8u;
        QTest::newRow("rate") << kCMIOStreamPropertyFrameRate << true << 8u;
        QTest::newRow("format") << kCMIOStreamPropertyFormatDescription << true << 8u;
        QTest::newRow("formats") << kCMIOStreamPropertyFormatDescriptions << true << 8u;
        QTest::newRow("clock") << kCMIOStreamPropertyClock << true << 8u;
        // Having a property and answering for it are separate: this one is reported as absent, yet
        // it has a size, and streamValues reads a value from it.
        QTest::newRow("direction") << kCMIOStreamPropertyDirection << false << 4u;
        QTest::newRow("maker") << kCMIOObjectPropertyManufacturer << false << 8u;
        QTest::newRow("latency") << kCMIOStreamPropertyLatency << false << 4u;
        QTest::newRow("terminal") << kCMIOStreamPropertyTerminalType << false << 4u;
        // 24 bytes is the size of one CMTime: a 64-bit value, a 32-bit timescale, 32 bits of flags
        // and a 64-bit epoch.
        QTest::newRow("linked audio stamp") << kCMIOStreamPropertyInitialPresentationTimeStampForLinkedAndSyncedAudio
                                            << false << 24u;
        QTest::newRow("other") << Cmio::code('q', 'q', 'q', 'q') << false << 0u;
    }

    void streamProperties()
    {
        QFETCH(quint32, selector);
        QFETCH(bool, has);
        QFETCH(quint32, size);
        QCOMPARE(m_host.hasProperty(m_stream, selector), has);
        bool settable = true;
        QCOMPARE(m_host.isSettable(m_stream, selector, &settable), OSStatus(0));
        QVERIFY(!settable);
        UInt32 s = 0;
        QCOMPARE(m_host.dataSize(m_stream, selector, &s), OSStatus(0));
        QCOMPARE(s, size);
    }

    void streamValues()
    {
        QCOMPARE(m_host.stringProperty(m_stream, kCMIOObjectPropertyName), QStringLiteral("ZoltVirtualZir Stream"));
        double range[2] = {0, 0};
        UInt32 used = 0;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyFrameRateRanges, 16, &used, range), OSStatus(0));
        QCOMPARE(used, UInt32(16));
        // Lowest and highest are equal, so 30 frames a second is the only rate offered.
        QCOMPARE(range[0], 30.0);
        QCOMPARE(range[1], 30.0);
        double rate = 0;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyFrameRate, 8, &used, &rate), OSStatus(0));
        QCOMPARE(rate, 30.0);
        UInt32 direction = 0;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyDirection, 4, &used, &direction), OSStatus(0));
        QCOMPARE(direction, UInt32(1));
        // A new description, owned by the caller: '2vuy' 1920 x 1080.
        const CmioTypeRef *ref = nullptr;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyFormatDescription, 8, &used, &ref), OSStatus(0));
        const auto *format = dynamic_cast<const CmioFormatDescription *>(ref);
        QVERIFY(format);
        // This is the format the stream announces. The samples in the tests below carry their own,
        // '420v' or 32, so the format of a picture has to be read from its sample.
        QCOMPARE(format->codecType(), Cmio::code('2', 'v', 'u', 'y'));
        QCOMPARE(format->width(), 1920);
        QCOMPARE(format->height(), 1080);
        // A count of 1 means the caller holds the only reference, so the release below frees the
        // description; format must not be used after it.
        QCOMPARE(format->retainCount(), 1);
        CmioRelease(ref);
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyFormatDescriptions, 8, &used, &ref), OSStatus(0));
        const auto *array = dynamic_cast<const CmioArray *>(ref);
        QVERIFY(array);
        QCOMPARE(array->count(), 1);
        QVERIFY(dynamic_cast<const CmioFormatDescription *>(array->at(0)));
        // The array is what the caller owns; its element was only borrowed through at(0) and gets
        // no release of its own.
        CmioRelease(ref);
        // The clock, made by the first read, retained once for each caller.
        const CmioTypeRef *clock1 = nullptr, *clock2 = nullptr;
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyClock, 8, &used, &clock1), OSStatus(0));
        QCOMPARE(m_host.getData(m_stream, kCMIOStreamPropertyClock, 8, &used, &clock2), OSStatus(0));
        QVERIFY(clock1);
        QCOMPARE(clock1, clock2);
        const auto *clock = dynamic_cast<const CmioStreamClock *>(clock1);
        QVERIFY(clock);
        QCOMPARE(clock->name(), QStringLiteral("ZoltVirtualCamera::Stream::clock"));
        // One reference for each of the two reads above and one that the stream keeps. After the
        // two releases the clock lives on with the stream's.
        QCOMPARE(clock->retainCount(), 3);
        CmioRelease(clock1);
        CmioRelease(clock2);
    }

    // No source, a host that is not the application: the disconnected
    // picture at every tick, 100/3000 s apart from a base of the first
    // delivery's host time.
    void disconnectedPictureEveryTick()
    {
        QFile warn(TestEnv::binDir() + "/../Resources/ZoltVirtualZir/warn_nv12.yuv");
        QVERIFY(warn.open(QIODevice::ReadOnly));
        const QByteArray picture = warn.readAll();
        // 1920 x 1080 luma bytes and half as many for chroma: 2073600 + 1036800.
        QCOMPARE(picture.size(), 3110400);

        QCOMPARE(m_host.copyBufferQueue(m_stream), OSStatus(0));
        QVERIFY(m_host.queue());
        QCOMPARE(CMSimpleQueueGetCapacity(m_host.queue()), 30);
        // Seven ticks past kStart gives 5000.233333331 s, which is 15000699.99 in units of 1/3000
        // s and is cut to a base of 15000699. A base taken from the load time instead of the first
        // delivery would be 15000000 and fail.
        const quint64 startNs = kStart + 7 * kTickNs;
        // The difference is unsigned, so the clock must not have passed startNs yet. No earlier
        // test moves it.
        Cmio::advanceClock(startNs - Cmio::hostTimeNs());
        QCOMPARE(m_host.startStream(m_device, m_stream), OSStatus(0));
        QCOMPARE(Cmio::fireDueTimers(), 1); // at once on start
        step();
        step();
        QCOMPARE(m_host.takeSamples(), 3);
        const auto samples = m_host.recentSamples();
        const qint64 base = qint64(double(startNs) / 1e9 * 3000);
        for (int i = 0; i < 3; ++i) {
            const auto &s = samples[size_t(i)];
            QCOMPARE(s.pixelFormat, Cmio::code('4', '2', '0', 'v'));
            QCOMPARE(s.width, 1920);
            QCOMPARE(s.timing.presentationTime.timescale, 3000);
            QCOMPARE(s.timing.duration.value, qint64(100));
            // Sequence numbers start at 1, so number 1 falls on the base, number 2 at base + 100
            // and number 3 at base + 200. The times come from counting, not from the clock at each
            // tick.
            QCOMPARE(s.timing.presentationTime.value, base + (qint64(s.sequence) - 1) * 100);
            QCOMPARE(s.timing.decodeTime.value, s.timing.presentationTime.value);
            // Luma followed by chroma, with no row padding, has to equal the file byte for byte.
            QCOMPARE(s.planes[0] + s.planes[1], picture);
        }
        QCOMPARE(samples[1].sequence, samples[0].sequence + 1);
        QCOMPARE(samples[2].sequence, samples[0].sequence + 2);
        // The host is told of each of these deliveries.
        QVERIFY(m_host.alteredCallCount() >= 3);
    }

    // Inside the application the fallback is black: opaque ARGB.
    void blackInsideTheApplication()
    {
        // The name is changed long after the load, so this passes only if the plug-in looks at it
        // again when it chooses the picture.
        setProcessName("Orbicon");
        step();
        // Put back before the first check, because a failed check returns at once and would leave
        // the application's name to the tests that follow.
        setProcessName("dalhost");
        QCOMPARE(m_host.takeSamples(), 1);
        const auto s = m_host.recentSamples().back();
        QCOMPARE(s.pixelFormat, quint32(32));
        QCOMPARE(s.formatCodec, quint32(32));
        // 8294400 bytes, four for each pixel and no padding at the row ends. ARGB is packed, so
        // the second plane is empty.
        QCOMPARE(s.planes[0].size(), 1920 * 4 * 1080);
        QVERIFY(s.planes[1].isEmpty());
        // The bytes of one pixel in the order A, R, G, B: alpha ff, then no colour.
        const QByteArray black = QByteArray::fromHex("ff000000").repeated(1920 * 1080);
        QVERIFY(s.planes[0] == black);
    }

    // 30 unread buffers fill the queue: the next tick is dropped with its line.
    void queueFull()
    {
        LogCapture::clear();
        // Needs the empty queue the previous test left, so that exactly 30 ticks reach the
        // capacity without a drop.
        for (int i = 0; i < 30; ++i)
            step();
        QCOMPARE(CMSimpleQueueGetCount(m_host.queue()), 30);
        QVERIFY(!LogCapture::contains("Queue is full"));
        step();
        QCOMPARE(CMSimpleQueueGetCount(m_host.queue()), 30);
        QCOMPARE(LogCapture::count("ZoltVirtualZir: Queue is full, bailing out"), 1);
        // Taking all 30 makes room again, as the next test expects its first tick to be the only
        // sample.
        QCOMPARE(m_host.takeSamples(), 30);
    }

    // A stop and a new start: presentation times from a new base, the
    // sequence numbers go on; while stopped nothing is delivered.
    void restartTakesNewBase()
    {
        // One delivery just before the stop gives the last sequence number to count on from.
        step();
        QCOMPARE(m_host.takeSamples(), 1);
        const quint64 lastSequence = m_host.recentSamples().back().sequence;
        QCOMPARE(m_host.stopStream(m_device, m_stream), OSStatus(0));
        for (int i = 0; i < 10; ++i)
            step();
        QCOMPARE(m_host.takeSamples(), 0);
        // The stepped clock stands still between here and the fired timer, so this is exactly the
        // host time of the first delivery after the restart.
        const quint64 restartNs = Cmio::hostTimeNs();
        QCOMPARE(m_host.startStream(m_device, m_stream), OSStatus(0));
        Cmio::fireDueTimers();
        QCOMPARE(m_host.takeSamples(), 1);
        const auto s = m_host.recentSamples().back();
        QCOMPARE(s.sequence, lastSequence + 1);
        // The base is new but the count is not: with a last sequence of 40, the first new sample
        // is number 41 and lies 40 x 100 units, or 1.33 s, after the restart time.
        QCOMPARE(s.timing.presentationTime.value,
                 qint64(double(restartNs) / 1e9 * 3000) + qint64(lastSequence) * 100);
    }
};

ORBICON_TEST_MAIN(TestDalPlugIn)
#include "tst_dalplugin.moc"
