/*
 * Puts the Linux USB and HID back ends to the test against a camera that a gadget process presents
 * to the kernel. One default world JSON feeds both the gadget and an in-process SimWorld, so a
 * request sent through LinuxUsbBackend can be compared with the same request through
 * SimUsbBackend, by answer and by the bytes each device logged. initTestCase builds this shared
 * state and the later slots use it in order: control values set by one data row are still there
 * for the next, and the unplug test comes last. Refusals are checked through a message handler
 * that collects the back ends' log lines, which takeLog hands out and empties.
 */
#include "TestMain.h"

#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "UsbNodes.h"

#include "hid/linux/LinuxHidDevice.h"
#include "hid/linux/LinuxHidManager.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"
#include "usb/UsbInterface.h"
#include "usb/UsbLocation.h"
#include "usb/linux/LinuxUsbBackend.h"
#include "usb/linux/LinuxUsbDevice.h"
#include "usb/sim/SimUsbBackend.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <linux/usb/video.h>
#include <mutex>

namespace {

// These ids must match the default world: enumerates looks up the camera terminal and the units of
// the simulated control table in the kernel's descriptors, and sameAtTheDevice treats a unit that
// is neither of the first two as an extension unit.
constexpr int kCameraTerminal = 1;
constexpr int kProcessingUnit = 2; // the maker profile's
constexpr int kMotionUnit = 5;     // extension units of the default world (base 1)
constexpr int kTrackingUnit = 9;

// Warnings of the USB and HID back ends, for the tests that expect a refusal.
std::mutex s_logLock;
// Guarded by s_logLock, since Qt calls a message handler on whichever thread logs.
QStringList s_log;
QtMessageHandler s_previous = nullptr;
// Takes messages of every severity under the prefix, not warnings alone, so a debug line from a
// back end would also upset the tests that count exactly one line. The lock is released before the
// message is passed on, and each message is passed on, so the usual test output stays complete.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category).startsWith("orbicon.platform.")) {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log << text;
    }
    if (s_previous)
        s_previous(type, context, text);
}
// Empties the log as it reads it. Tests call it once before the step they watch, dropping the
// result, so that the next call returns just that step's lines.
QStringList takeLog()
{
    std::lock_guard<std::mutex> guard(s_logLock);
    QStringList out;
    out.swap(s_log);
    return out;
}

// Class 14, subclass 1 is USB video control. Gives null for a null device or one without such an
// interface; send turns that null into an Error result, while enumerates dereferences it directly.
UsbInterfacePtr videoControl(const UsbDevicePtr &device)
{
    const QList<UsbInterfacePtr> found = device ? device->findInterfaces(14, 1) : QList<UsbInterfacePtr>();
    return found.isEmpty() ? nullptr : found.first();
}

// One class request as the product makes it, on an interface it opened.
struct Outcome
{
    // Stays Error when there was no interface to send on, which the tests can tell from a refusal
    // (PipeStalled) and from a device that has gone (NoDevice).
    UsbResult result = UsbResults::Error;
    QByteArray answer;
};
// Opens and closes the interface around each request, so no call depends on an earlier one. For
// SET_CUR the size comes from setData and `length` is ignored; for the other requests `length` is
// the size asked for. The answer stays empty after a SET or a failure.
Outcome send(const UsbInterfacePtr &vc, quint8 request, int unit, int selector, const QByteArray &setData, int length)
{
    Outcome o;
    if (!vc)
        return o;
    const UsbResult opened = vc->open();
    if (opened != UsbResults::Success) {
        o.result = opened;
        return o;
    }
    // A copy for SET_CUR: the non-const data() below detaches it, so the caller's bytes are not
    // written to. A GET needs the full size allocated beforehand, as the back end fills it in
    // place.
    QByteArray buffer = request == UVC_SET_CUR ? setData : QByteArray(length, '\0');
    UsbControlRequest r;
    // Both are class requests to an interface; the top bit alone differs and gives the direction,
    // 0x21 towards the device and 0xa1 back to the host.
    r.bmRequestType = request == UVC_SET_CUR ? 0x21 : 0xa1;
    r.bRequest = request;
    // The selector goes in the high byte, and below the unit goes above the interface number.
    // Selector 27 of unit 5 on interface 0 gives wValue 0x1b00 and wIndex 0x0500; the checks on
    // logged requests undo this with >> 8.
    r.wValue = quint16(selector << 8);
    r.wIndex = quint16(unit << 8 | vc->interfaceNumber());
    r.wLength = quint16(buffer.size());
    r.data = buffer.data();
    o.result = vc->controlRequest(0, r);
    // Closed before the result is looked at, so a refused request leaves the interface closed too.
    vc->close();
    if (o.result == UsbResults::Success && request != UVC_SET_CUR)
        o.answer = buffer.left(int(r.lengthDone));
    return o;
}

// Puts a simulated request in the form of the gadget's log entries. Keys and value types have to
// agree with those entries, since the two objects are compared whole; the data is lower-case hex.
QJsonObject logged(const SimUvcFacet::LoggedRequest &r)
{
    return QJsonObject{{"bmRequestType", r.bmRequestType}, {"bRequest", r.bRequest}, {"wValue", r.wValue},
                       {"wIndex", r.wIndex}, {"wLength", r.wLength}, {"data", QString::fromLatin1(r.data.toHex())},
                       {"ok", r.ok}};
}

// Keeps the keys that logged() writes, and the two lists must stay the same. A key the entry lacks
// is not inserted, because inserting an undefined value removes the key, so an empty entry gives
// an empty object and fails the comparison.
QJsonObject withoutExtras(const QJsonObject &gadgetEntry)
{
    QJsonObject o;
    for (const char *key : {"bmRequestType", "bRequest", "wValue", "wIndex", "wLength", "data", "ok"})
        o.insert(key, gadgetEntry.value(key));
    return o;
}

} // namespace

// The Linux USB and HID back ends against the world's default camera
// presented by the gadget: what they enumerate, the UVC requests the product
// makes sent through them and through the simulated back end, refusals, HID
// reports over hidraw, and hot-plug.
class TestKernelUsb : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the process is started with that folder's
    // path.
    GadgetProcess m_gadget;
    // Read from the world in initTestCase, not written here, so the tests follow the default world
    // if its ids change.
    quint16 m_vendor = 0, m_product = 0;
    // Made at the end of initTestCase, once the camera is plugged in and has its capture node.
    std::unique_ptr<LinuxUsbBackend> m_linux;
    std::unique_ptr<SimUsbBackend> m_sim;

    // Searches the back end's current list on each call, so after an unplug it gives null and
    // after a replug the new object. The static cast relies on this back end listing
    // LinuxUsbDevice objects.
    std::shared_ptr<LinuxUsbDevice> linuxCamera() const
    {
        for (const UsbDevicePtr &d : m_linux->devices())
            if (d->vendorId() == m_vendor && d->productId() == m_product)
                return std::static_pointer_cast<LinuxUsbDevice>(d);
        return nullptr;
    }
    // Chosen by its video control interface and not by ids: the first simulated device that has
    // one.
    UsbDevicePtr simCamera() const
    {
        for (const UsbDevicePtr &d : m_sim->devices())
            if (!d->findInterfaces(14, 1).isEmpty())
                return d;
        return nullptr;
    }
    // A borrowed pointer into a device the world holds. It stays good between tests because the
    // world is reset only in initTestCase.
    SimUvcFacet *simFacet() const
    {
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (SimUvcFacet *uvc = d->facet<SimUvcFacet>())
                return uvc;
        return nullptr;
    }

private slots:
    // The order matters: the log handler goes in before a back end exists, the ids are read before
    // the nodes are looked for, and the Linux back end is made last.
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        s_previous = qInstallMessageHandler(collect);
        QVERIFY(m_dir.isValid());
        // The test's own copy of the world the gadget runs: same file, same start.
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(SimWorld::defaultWorldJson(), &error), qPrintable(error));
        // There is no break, so with several UVC devices the last one's ids would be kept, while
        // enumerates compares with the world's first device. The default world has to have its
        // camera first.
        for (const SimDevicePtr &d : SimWorld::instance()->devices())
            if (d->facet<SimUvcFacet>()) {
                m_vendor = d->vendorId();
                m_product = d->productId();
            }
        m_sim.reset(new SimUsbBackend);
        QVERIFY2(m_gadget.start(m_dir.path(), SimWorld::defaultWorldJson()), m_gadget.lastLine().constData());
        QVERIFY(m_gadget.plug());
        const UsbNodes nodes(m_vendor, m_product);
        // The kernel binds its drivers some time after the plug. enumerates asks for the camera at
        // once, without waiting, so the node has to be there before the back end is made.
        QTRY_VERIFY_WITH_TIMEOUT(!nodes.captureNode().isEmpty(), 120000);
        m_linux.reset(new LinuxUsbBackend);
    }

    // The gadget camera with the world's ids, serial number and name, its
    // location from the kernel's device name, and the nodes the kernel made.
    void enumerates()
    {
        const SimDevicePtr world = SimWorld::instance()->devices().first();
        const std::shared_ptr<LinuxUsbDevice> camera = linuxCamera();
        QVERIFY(camera);
        QCOMPARE(camera->productString(), world->name());
        const QString kernelName = QFileInfo(camera->sysPath()).fileName();
        QCOMPARE(camera->locationId(), UsbLocation::fromKernelName(kernelName));
        // Without this the comparison above could pass with both sides at 0, the case where
        // neither found a location.
        QVERIFY(camera->locationId() != 0);
        QCOMPARE(camera->uniqueId(), UsbLocation::uniqueId(camera->locationId(), m_vendor, m_product));
        const UsbNodes nodes(m_vendor, m_product);
        QCOMPARE(camera->videoNode(), nodes.captureNode());
        QCOMPARE(camera->hidrawNodes(), nodes.hidrawNodes());
        QVERIFY(!camera->hidrawNodes().isEmpty());

        // The serial number through the string request the product makes.
        quint8 index = 0;
        // The index is the device's own choice, and 0 means it has no serial number string, so it
        // is asked for and checked before the string itself is requested.
        QCOMPARE(camera->serialNumberStringIndex(&index), UsbResults::Success);
        QVERIFY(index != 0);
        quint8 buffer[256] = {};
        UsbControlRequest r;
        r.bmRequestType = 0x80;
        r.bRequest = 6;
        // A standard GET_DESCRIPTOR: type 3 (string) in the high byte and the index in the low
        // one, so index 3 gives 0x0303. wIndex carries the language, 0x0409 for US English.
        r.wValue = quint16(0x0300 | index);
        r.wIndex = 0x0409;
        r.wLength = sizeof buffer;
        r.data = buffer;
        QCOMPARE(camera->deviceRequest(r), UsbResults::Success);
        QString serial;
        // Skips the two header bytes (length and type) and joins UTF-16 little-endian pairs. With
        // 6 bytes done, i takes 2 and 4 and gives two characters; the i + 1 bound drops an odd
        // last byte.
        for (int i = 2; i + 1 < int(r.lengthDone); i += 2)
            serial.append(QChar(ushort(buffer[i] | (buffer[i + 1] << 8))));
        QCOMPARE(serial, world->serialNumber());
        // The units uvcvideo knows are the world's.
        const UvcDescriptors &d = camera->descriptors();
        QVERIFY(d.unit(videoControl(camera)->interfaceNumber(), kCameraTerminal));
        // Goes through each control of the simulated camera, so a unit added to the world but
        // missing from the kernel's descriptors fails here with its number.
        for (const SimUvcFacet::ControlInfo &c : simFacet()->controlTable())
            QVERIFY2(d.unit(videoControl(camera)->interfaceNumber(), c.unit), qPrintable(QString::number(c.unit)));
    }

    // The rows build on one another. A "GET_CUR after" row reads what the SET_CUR row before it
    // stored, and the focus and white balance SET_CUR rows need the "automatic off" row first. A
    // row picked out on its own may therefore fail.
    void sameAtTheDevice_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("set");
        // False: the kernel refuses what the simulated back end takes: a
        // manual value while the control's automatic mode is on (uvcvideo
        // answers EACCES before asking the device).
        QTest::addColumn<bool>("kernelTakes");
        // Runs in step with names below, and the loop that makes the GET rows goes up to 5: a
        // request added here needs both changed.
        const int gets[] = {UVC_GET_CUR, UVC_GET_MIN, UVC_GET_MAX, UVC_GET_RES, UVC_GET_DEF};
        const char *names[] = {"GET_CUR", "GET_MIN", "GET_MAX", "GET_RES", "GET_DEF"};
        struct Control
        {
            const char *name;
            int unit, selector, length;
            QByteArray set;
            bool kernelTakes;
        };
        // The values are little-endian: 2c010000 is 300 and b80b0000 is 3000. For pan/tilt the two
        // 32-bit values 4 and 2 are followed by zeros up to this control's 60 bytes.
        const Control controls[] = {
            {"CT exposure", kCameraTerminal, UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL, 4, QByteArray::fromHex("2c010000"), true},
            {"CT focus", kCameraTerminal, UVC_CT_FOCUS_ABSOLUTE_CONTROL, 2, QByteArray::fromHex("6400"), true},
            {"CT zoom", kCameraTerminal, UVC_CT_ZOOM_ABSOLUTE_CONTROL, 4, QByteArray::fromHex("0a000000"), true},
            {"CT pan/tilt absolute", kCameraTerminal, UVC_CT_PANTILT_ABSOLUTE_CONTROL, 60,
             QByteArray::fromHex("0400000002000000").leftJustified(60, '\0'), true},
            {"PU brightness", kProcessingUnit, UVC_PU_BRIGHTNESS_CONTROL, 2, QByteArray::fromHex("5a00"), true},
            {"PU contrast", kProcessingUnit, UVC_PU_CONTRAST_CONTROL, 2, QByteArray::fromHex("6e00"), true},
            {"PU saturation", kProcessingUnit, UVC_PU_SATURATION_CONTROL, 2, QByteArray::fromHex("0300"), true},
            {"PU sharpness", kProcessingUnit, UVC_PU_SHARPNESS_CONTROL, 2, QByteArray::fromHex("0a00"), true},
            {"PU white balance", kProcessingUnit, UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL, 4,
             QByteArray::fromHex("b80b0000"), true},
        };
        // The refused value is the one both already hold, so the two worlds
        // stay alike for the rows after it.
        struct AutoMode
        {
            // The link to a Control entry: the names must match exactly, or the control gets no
            // automatic-mode rows.
            const char *name;
            int unit, selector, length, manualSelector;
            QByteArray manualValue, off;
        };
        // Here f8110000 is 4600, the white balance value both worlds hold at that point. A
        // different value would be taken by the simulated world alone and make the later GET_CUR
        // rows differ.
        const AutoMode autoModes[] = {
            {"CT focus", kCameraTerminal, UVC_CT_FOCUS_AUTO_CONTROL, 1, UVC_CT_FOCUS_ABSOLUTE_CONTROL,
             QByteArray::fromHex("0000"), QByteArray::fromHex("00")},
            {"PU white balance", kProcessingUnit, UVC_PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL, 4,
             UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL, QByteArray::fromHex("f8110000"), QByteArray(4, '\0')},
        };
        for (const Control &c : controls) {
            // These rows come before the control's own ones: first the refusal while the automatic
            // mode is still on, then switching it off, after which uvcvideo accepts the manual
            // SET_CUR further down.
            for (const AutoMode &a : autoModes) {
                if (qstrcmp(a.name, c.name) != 0)
                    continue;
                QTest::addRow("%s SET_CUR while automatic", c.name)
                    << int(UVC_SET_CUR) << c.unit << a.manualSelector << c.length << a.manualValue << false;
                QTest::addRow("%s automatic off", c.name)
                    << int(UVC_SET_CUR) << a.unit << a.selector << a.length << a.off << true;
            }
            for (int i = 0; i < 5; ++i)
                QTest::addRow("%s %s", c.name, names[i]) << gets[i] << c.unit << c.selector << c.length << QByteArray()
                                                         << c.kernelTakes;
            QTest::addRow("%s SET_CUR", c.name) << int(UVC_SET_CUR) << c.unit << c.selector << c.length << c.set
                                                << c.kernelTakes;
            // Reads the value back in both worlds, which shows that the SET had the same effect
            // and was not just accepted.
            QTest::addRow("%s GET_CUR after", c.name) << int(UVC_GET_CUR) << c.unit << c.selector << c.length
                                                      << QByteArray() << c.kernelTakes;
        }
        QTest::newRow("CT AE priority SET_CUR") << int(UVC_SET_CUR) << kCameraTerminal << int(UVC_CT_AE_PRIORITY_CONTROL)
                                                << 1 << QByteArray::fromHex("01") << true;
        QTest::newRow("CT AE priority GET_CUR") << int(UVC_GET_CUR) << kCameraTerminal << int(UVC_CT_AE_PRIORITY_CONTROL)
                                                << 1 << QByteArray() << true;
        // The maker's extension units: motion stopped, a preset stored,
        // the tracking settings.
        QTest::newRow("XU pan/tilt stop") << int(UVC_SET_CUR) << kMotionUnit << 27 << 4 << QByteArray(4, '\0') << true;
        QTest::newRow("XU zoom stop") << int(UVC_SET_CUR) << kMotionUnit << 28 << 3 << QByteArray(3, '\0') << true;
        QTest::newRow("XU preset store") << int(UVC_SET_CUR) << kMotionUnit << 18 << 3 << QByteArray::fromHex("000300")
                                         << true;
        // Both ask about the selector and not its value, so the lengths are those of the answers:
        // two bytes for GET_LEN, one for GET_INFO, though the control itself takes 4 bytes in the
        // stop row above.
        QTest::newRow("XU pan/tilt GET_LEN") << int(UVC_GET_LEN) << kMotionUnit << 27 << 2 << QByteArray() << true;
        QTest::newRow("XU pan/tilt GET_INFO") << int(UVC_GET_INFO) << kMotionUnit << 27 << 1 << QByteArray() << true;
        QTest::newRow("XU tracking GET_CUR") << int(UVC_GET_CUR) << kTrackingUnit << 5 << 16 << QByteArray() << true;
        QTest::newRow("XU sensitivity SET_CUR") << int(UVC_SET_CUR) << kTrackingUnit << 6 << 1
                                                << QByteArray::fromHex("02") << true;
        QTest::newRow("XU sensitivity GET_CUR") << int(UVC_GET_CUR) << kTrackingUnit << 6 << 1 << QByteArray() << true;
        QTest::newRow("XU state GET_CUR") << int(UVC_GET_CUR) << kTrackingUnit << 7 << 60 << QByteArray() << true;
    }
    // One request through the simulated back end (the test's world) and
    // through the kernel (the gadget's): the same answer, and a SET or an
    // extension-unit request reaches the device with the same bytes.
    // uvcvideo answers camera-terminal and processing-unit GETs from its
    // cache once it has read them, so those may not reach the device again.
    void sameAtTheDevice()
    {
        QFETCH(int, request);
        QFETCH(int, unit);
        QFETCH(int, selector);
        QFETCH(int, length);
        QFETCH(QByteArray, set);
        QFETCH(bool, kernelTakes);
        SimUvcFacet *facet = simFacet();
        // Empties the simulated log, so the count of 1 below covers this request alone and
        // simLog.first() is the one to compare with.
        facet->clearRequests();
        const Outcome sim = send(videoControl(simCamera()), quint8(request), unit, selector, set, length);
        QCOMPARE(sim.result, UsbResults::Success);
        const QList<SimUvcFacet::LoggedRequest> simLog = facet->requests();
        QCOMPARE(simLog.size(), 1);

        // The gadget's log is not cleared between rows. Its size now marks where this row's
        // entries start, so an identical request from an earlier row is not mistaken for this one.
        const int before = m_gadget.requests().size();
        // Drops lines left by earlier rows, which would otherwise count as this request's.
        takeLog();
        const Outcome kernel = send(videoControl(linuxCamera()), quint8(request), unit, selector, set, length);
        // Extension-unit requests are passed through to the device each time, so even their GETs
        // can be looked for in the gadget's log.
        const bool extension = unit != kCameraTerminal && unit != kProcessingUnit;
        if (!kernelTakes) {
            QCOMPARE(kernel.result, UsbResults::PipeStalled);
            const QStringList log = takeLog();
            QCOMPARE(log.size(), 1);
            QVERIFY2(log.first().contains(linuxCamera()->videoNode())
                         && log.first().contains(QStringLiteral("selector %1").arg(selector))
                         && log.first().contains(QStringLiteral("errno")),
                     qPrintable(log.first()));
            // The device took no such request: uvcvideo's own length stalled.
            for (const QJsonObject &r : m_gadget.requests().mid(before))
                QVERIFY(!(r.value("ok").toBool() && r.value("bRequest").toInt() == request
                          && r.value("wIndex").toInt() >> 8 == unit && r.value("wValue").toInt() >> 8 == selector));
            // The refused row ends here: there is no answer to compare and no request at the
            // device to wait for.
            return;
        }
        QCOMPARE(kernel.result, UsbResults::Success);
        QCOMPARE(kernel.answer.toHex(), sim.answer.toHex());
        QVERIFY2(takeLog().isEmpty(), "a request that succeeded was logged as refused");
        if (request == UVC_SET_CUR || extension) {
            const QJsonObject expected = logged(simLog.first());
            // Waits, as the gadget is another process and its entry may show up after the request
            // has returned. The match uses request, unit and selector; the comparison that follows
            // also covers the interface number, length, data and outcome.
            const QJsonObject atDevice = m_gadget.waitForRequest(before, [&](const QJsonObject &r) {
                return r.value("bRequest").toInt() == request && r.value("wValue").toInt() >> 8 == selector
                    && r.value("wIndex").toInt() >> 8 == unit;
            });
            QCOMPARE(withoutExtras(atDevice), expected);
        }
    }

    // What the kernel refuses gives the stand-in's failure and one log line
    // naming the node, the selector and errno; nothing is sent again.
    void refusals_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("length");
        // One byte too many: the tracking row of sameAtTheDevice reads this same selector with 16.
        QTest::newRow("XU GET_CUR of the wrong length") << int(UVC_GET_CUR) << kTrackingUnit << 5 << 17;
        QTest::newRow("XU selector the unit lacks") << int(UVC_GET_CUR) << kTrackingUnit << 63 << 4;
        QTest::newRow("CT selector uvcvideo does not map") << int(UVC_GET_CUR) << kCameraTerminal
                                                           << int(UVC_CT_ROLL_ABSOLUTE_CONTROL) << 4;
        QTest::newRow("a unit the camera lacks") << int(UVC_GET_CUR) << 77 << 1 << 4;
    }
    void refusals()
    {
        QFETCH(int, request);
        QFETCH(int, unit);
        QFETCH(int, selector);
        QFETCH(int, length);
        // Taken ahead of the refused request, so the count at the end covers it and anything sent
        // because of it.
        const int before = m_gadget.requests().size();
        takeLog();
        const Outcome o = send(videoControl(linuxCamera()), quint8(request), unit, selector, QByteArray(), length);
        QCOMPARE(o.result, UsbResults::PipeStalled);
        QVERIFY(o.answer.isEmpty());
        const QStringList log = takeLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(linuxCamera()->videoNode())
                     && log.first().contains(QStringLiteral("unit %1 selector %2").arg(unit).arg(selector))
                     && log.first().contains(QStringLiteral("errno")),
                 qPrintable(log.first()));
        // A request still works right after: the interface was not left open.
        QCOMPARE(send(videoControl(linuxCamera()), UVC_GET_INFO, kMotionUnit, 27, QByteArray(), 1).result,
                 UsbResults::Success);
        // Counts on the refused unit and selector alone. The GET_INFO just sent has unit 5, which
        // no row here uses, so it does not count.
        int reached = 0;
        for (const QJsonObject &r : m_gadget.requests().mid(before))
            reached += r.value("wIndex").toInt() >> 8 == unit && r.value("wValue").toInt() >> 8 == selector;
        QCOMPARE(reached, 0);
    }

    // The camera's vendor HID interface through the Linux HID manager: an
    // output report reaches the world's responder, its answer comes back as
    // an input report on the thread the device is scheduled on; feature
    // reports go as SET_REPORT and GET_REPORT.
    void hidVendorReport()
    {
        LinuxHidManager manager;
        // Matches on the vendor alone; the loop below then picks the camera by its product id.
        manager.setDeviceMatching(m_vendor);
        QCOMPARE(manager.open(), HidReturn::Success);
        std::shared_ptr<LinuxHidDevice> hid;
        for (const HidDevicePtr &d : manager.copyDevices())
            if (d->property(HidKey::ProductID).toInt() == m_product)
                hid = std::static_pointer_cast<LinuxHidDevice>(d);
        QVERIFY(hid);
        QCOMPARE(hid->property(HidKey::VendorID).toInt(), int(m_vendor));
        QCOMPARE(hid->property(HidKey::SerialNumber).toString(), SimWorld::instance()->devices().first()->serialNumber());
        QCOMPARE(hid->property(HidKey::LocationID).toLongLong(), qlonglong(linuxCamera()->locationId()));
        QCOMPARE(hid->node(), UsbNodes(m_vendor, m_product).hidrawNodes().first());
        QVERIFY(!hid->reportDescriptor().isEmpty());
        QCOMPARE(hid->open(), HidReturn::Success);
        int bus = 0, vendor = 0, product = 0;
        QVERIFY(hid->rawInfo(&bus, &vendor, &product));
        QCOMPARE(vendor, int(m_vendor));
        QCOMPARE(product, int(m_product));

        // The callback writes to these two by reference, on the thread that runs this test's event
        // loop, so neither needs a lock.
        QList<QByteArray> replies;
        QThread *deliveredOn = nullptr;
        hid->registerInputReportCallback([&](const unsigned char *r, int n) {
            replies << QByteArray(reinterpret_cast<const char *>(r), n);
            deliveredOn = QThread::currentThread();
        }, 512);
        // Input reports are delivered through this thread's event loop, which the QTRY waits below
        // keep running.
        hid->scheduleWithRunLoop();
        QByteArray report(512, 0);
        // The layout of a request: report id 8, a type byte (240 here), then JSON from byte 2 and
        // zeros up to 512. The answer has id 9 and the same type byte.
        report[0] = 8;
        report[1] = char(240);
        const QByteArray json = R"({"optName":"sys_keystone_en","optData":1})";
        // Replaces as many bytes as the JSON has, so the report stays 512 long.
        report.replace(2, json.size(), json);
        QCOMPARE(hid->setReport(0, reinterpret_cast<const unsigned char *>(report.constData()), report.size()),
                 HidReturn::Success);
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 60000);
        QCOMPARE(deliveredOn, QThread::currentThread());
        QCOMPARE(int(quint8(replies.first().at(0))), 9);
        QCOMPARE(int(quint8(replies.first().at(1))), 240);
        QVERIFY2(replies.first().contains(R"("result":"OK")"), replies.first().constData() + 2);
        // The answer alone would not prove that the option was stored, so the gadget's own state
        // is read as well. It is polled, being in another process.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_gadget.deviceState().value("hid").toObject().value("options").toObject().value("sys_keystone_en").toInt(), 1,
            30000);

        // A feature report goes to the device as a SET_REPORT of that id;
        // one the device stalls answers nothing and says so once.
        const int logBefore = m_gadget.requests().size();
        // The same layout with type byte 241, which here asks for the option's value.
        QByteArray feature(512, 0);
        feature[0] = 8;
        feature[1] = char(241);
        const QByteArray ask = R"({"optName":"sys_keystone_en"})";
        feature.replace(2, ask.size(), ask);
        QCOMPARE(hid->setFeatureReport(feature), HidReturn::Success);
        const QJsonObject atDevice = m_gadget.waitForRequest(logBefore, [](const QJsonObject &r) { return r.contains("hid"); });
        QCOMPARE(atDevice.value("report").toString(), QString::fromLatin1(feature.toHex()));
        // The answer to a feature report also arrives as an input report, the second one after
        // that of the set. It reads 1 because the first report stored 1.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 60000);
        QVERIFY2(replies.at(1).mid(2).startsWith(R"({"optData":1})"), replies.at(1).constData() + 2);
        takeLog();
        QVERIFY(hid->getFeatureReport(8, 512).isEmpty());
        const QStringList log = takeLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(hid->node()) && log.first().contains(QStringLiteral("errno")), qPrintable(log.first()));

        QCOMPARE(hid->close(), HidReturn::Success);
        // A second close is reported and does no harm, and a write after it is refused without
        // reopening the device.
        QCOMPARE(hid->close(), HidReturn::NotOpen);
        QCOMPARE(hid->setReport(0, reinterpret_cast<const unsigned char *>(report.constData()), report.size()),
                 HidReturn::NotOpen);
    }

    // The benchmark of the kernel path runs here, where the camera is; its
    // figures go to the log, nothing is asserted of them.
    void benchFigure()
    {
        // The benchmark is a separate program, so a build without it skips this test and does not
        // fail.
        const QString bench = TestEnv::program(QStringLiteral("bench_usbcontrol"));
        if (!QFileInfo::exists(bench))
            QSKIP("bench_usbcontrol not built");
        QByteArray output;
        QCOMPARE(KernelGuest::run(QFileInfo(bench).absoluteFilePath(), {QStringLiteral("--requests"), QStringLiteral("50")},
                                  &output, 120000),
                 0);
        // Looks for the headings only, to tell that the kernel path was really measured; a run
        // that left it out would not have them.
        QVERIFY2(output.contains("kernel path:") && output.contains("us per request (uvcvideo"), output.constData());
        qInfo("%s", output.constData());
    }

    // Unplugged, the camera leaves the USB list and the HID manager's within
    // 2 s and an open HID device's reader ends; plugged again, it is back.
    void unplugAndReplug()
    {
        // With direct connections the lambdas run on whichever thread emits the signal, hence the
        // atomics. A queued connection would add event loop time to the 2 s limit.
        std::atomic<int> arrived{0}, removed{0};
        connect(m_linux.get(), &UsbBackend::deviceArrived, this, [&](UsbDevicePtr d) {
            if (d->vendorId() == m_vendor && d->productId() == m_product)
                ++arrived;
        }, Qt::DirectConnection);
        connect(m_linux.get(), &UsbBackend::deviceRemoved, this, [&](UsbDevicePtr d) {
            if (d->vendorId() == m_vendor && d->productId() == m_product)
                ++removed;
        }, Qt::DirectConnection);
        LinuxHidManager manager;
        manager.setDeviceMatching(m_vendor);
        QCOMPARE(manager.open(), HidReturn::Success);
        QCOMPARE(manager.copyDevices().size(), 1);
        const HidDevicePtr hid = manager.copyDevices().first();
        QCOMPARE(hid->open(), HidReturn::Success);
        bool hidGone = false;
        hid->registerRemovalCallback([&] { hidGone = true; });
        // Held through the unplug, so the old object can be asked about its state and later
        // compared with the new one.
        const std::shared_ptr<LinuxUsbDevice> before = linuxCamera();
        QVERIFY(before && before->isConnected());

        QVERIFY(m_gadget.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(removed == 1, 2000);
        QVERIFY(!linuxCamera());
        QVERIFY(!before->isConnected());
        // The old object still lists its interfaces: had videoControl found none, send would have
        // given Error and not NoDevice.
        QCOMPARE(send(videoControl(before), UVC_GET_INFO, kMotionUnit, 27, QByteArray(), 1).result, UsbResults::NoDevice);
        QTRY_VERIFY_WITH_TIMEOUT(hidGone, 2000);
        QVERIFY(manager.copyDevices().isEmpty());
        // The device is gone but not yet closed by this test, so the failure is NoDevice and not
        // the NotOpen that a closed device gives.
        QCOMPARE(hid->setReport(0, reinterpret_cast<const unsigned char *>("\x08\x01"), 2), HidReturn::NoDevice);
        QCOMPARE(hid->close(), HidReturn::NotOpen); // the reader ended with the removal

        QVERIFY(m_gadget.plug());
        const UsbNodes nodes(m_vendor, m_product);
        QTRY_VERIFY_WITH_TIMEOUT(arrived == 1, 120000);
        // A replug makes a new object and does not revive the old one. The unique id below is
        // equal all the same, as it comes from the location, vendor and product, and the port has
        // not changed.
        QVERIFY(linuxCamera() && linuxCamera() != before);
        QCOMPARE(linuxCamera()->uniqueId(), before->uniqueId());
        QTRY_COMPARE_WITH_TIMEOUT(manager.copyDevices().size(), 1, 120000);
        const HidDevicePtr again = manager.copyDevices().first();
        // Unlike the USB unique id, HID identity does not carry over a replug, so a holder of the
        // old device has to take the new one from the manager.
        QVERIFY(!again->sameDevice(*hid));
        QCOMPARE(again->open(), HidReturn::Success);
        QCOMPARE(again->close(), HidReturn::Success);
        // The replug must not report a second removal.
        QCOMPARE(removed.load(), 1);
        // The lambdas refer to local counters and m_linux outlives this function, so a later
        // signal would write to variables that are gone.
        disconnect(m_linux.get(), nullptr, this, nullptr);
    }

    // Qt Test also calls this when initTestCase skipped or failed, so the gadget may never have
    // been started and m_linux may still be null.
    void cleanupTestCase()
    {
        m_gadget.stop();
        m_linux.reset();
    }
};

ORBICON_TEST_MAIN(TestKernelUsb)
#include "tst_kernel_usb.moc"
