/*
 * Checks the USB backend against a simulated world of two devices, of which only the first has a
 * camera facet. The world is rebuilt from JSON before each test, so no test depends on what
 * another left behind. Tests work from two sides: they send requests and read device lists through
 * UsbBackend, and they attach, detach or inspect the same devices through SimWorld. Comparing the
 * two sides shows which requests reached the camera and which the backend refused itself.
 */
#include "TestMain.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"
#include "usb/UsbBackend.h"
#include "usb/UsbDevice.h"
#include "usb/UsbInterface.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// Doubles as the camera check: a device without a video control interface gives null, so callers
// must test the result unless they know the device is a camera.
UsbInterfacePtr videoControl(const UsbDevicePtr &d)
{
    // Class 14 is USB video and subclass 1 its control interface.
    const QList<UsbInterfacePtr> list = d->findInterfaces(14, 1);
    return list.isEmpty() ? nullptr : list.first();
}

} // namespace

class TestUsbBackend : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The first serial has a non-ASCII letter, so its byte count differs between UTF-8 and
        // UTF-16. The second is empty to cover a device without a serial.
        QVERIFY(SimWorld::instance()->resetFromJson(R"([
            {"vendorId":"0x34a1","productId":"0x0102","serialNumber":"ZS47-Ü1","locationId":"0x14100000",
             "uvc":{"profile":"maker"}},
            {"vendorId":"0x34a1","productId":"0x0204","serialNumber":"","locationId":"0x14200000"}])"));
    }

    void devicesAndInterfaces()
    {
        const QList<UsbDevicePtr> devices = UsbBackend::instance()->devices();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0)->vendorId(), quint16(0x34a1));
        QCOMPARE(devices.at(0)->productId(), quint16(0x0102));
        QCOMPARE(devices.at(0)->locationId(), quint32(0x14100000));
        // -1 matches any subclass, so this finds two interfaces.
        QCOMPARE(devices.at(0)->findInterfaces(14, -1).size(), 2);
        QVERIFY(videoControl(devices.at(0)));
        QVERIFY(!videoControl(devices.at(1)));  // no UVC facet: not a camera
        // The same device object each time, so an interface's open state is shared.
        QCOMPARE(UsbBackend::instance()->devices().first(), devices.first());
    }

    void ownVirtualCameraIsNoUsbDevice()
    {
        // Both spies exist before the attach, so a signal from either the attach or the detach
        // would be counted.
        QSignalSpy arrived(UsbBackend::instance(), &UsbBackend::deviceArrived);
        QSignalSpy removed(UsbBackend::instance(), &UsbBackend::deviceRemoved);
        SimDevicePtr v = SimWorld::instance()->createDevice(QJsonDocument::fromJson(R"({"ownVirtualCamera":true})").object());
        SimWorld::instance()->attach(v);
        // The world holds the third device while the backend still lists two: the backend does the
        // filtering.
        QCOMPARE(SimWorld::instance()->devices().size(), 3);
        QCOMPARE(UsbBackend::instance()->devices().size(), 2);
        QVERIFY(SimWorld::instance()->detach(v->uniqueId()));
        QCOMPARE(arrived.count(), 0);
        QCOMPARE(removed.count(), 0);
    }

    void serialNumberDescriptor()
    {
        const UsbDevicePtr cam = UsbBackend::instance()->devices().at(0);
        quint8 index = 0;
        QCOMPARE(cam->serialNumberStringIndex(&index), UsbResults::Success);
        QVERIFY(index != 0);
        quint8 buf[256] = {};
        UsbControlRequest r;
        // A standard device-to-host request; request 6 is GET_DESCRIPTOR.
        r.bmRequestType = 0x80;
        r.bRequest = 6;
        // The high byte is the descriptor type, 3 for a string, and the low byte the index: index
        // 2 would give 0x0302.
        r.wValue = quint16(0x0300 + index);
        r.wIndex = 0x0409;
        r.wLength = 256;
        r.data = buf;
        QCOMPARE(cam->deviceRequest(r), UsbResults::Success);
        // Two header bytes plus seven UTF-16 units of two bytes make 16; the umlaut is a single
        // unit.
        QCOMPARE(int(buf[0]), 2 + 2 * 7);
        QCOMPARE(int(buf[1]), 3);
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(buf + 2), (buf[0] - 2) / 2),
                 QStringLiteral("ZS47-Ü1"));
        const UsbDevicePtr other = UsbBackend::instance()->devices().at(1);
        // A missing serial is a success with index 0, not an error. The variable still holds the
        // camera's non-zero index, so the call must overwrite it.
        QCOMPARE(other->serialNumberStringIndex(&index), UsbResults::Success);
        QCOMPARE(int(index), 0);
    }

    void classRequestsReachTheCamera()
    {
        const UsbDevicePtr cam = UsbBackend::instance()->devices().at(0);
        SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
        UsbInterfacePtr vc = videoControl(cam);
        quint8 value[2] = {};
        UsbControlRequest get;
        // A class request to an interface, device to host; 0x81 is GET_CUR. The control selector
        // goes in the high byte of wValue, the unit in the high byte of wIndex.
        get.bmRequestType = 0xA1;
        get.bRequest = 0x81;
        get.wValue = 2 << 8;
        get.wIndex = 2 << 8;
        get.wLength = 2;
        get.data = value;
        QCOMPARE(vc->controlRequest(0, get), UsbResults::NotOpen);  // closed interface
        QCOMPARE(vc->open(), UsbResults::Success);
        QCOMPARE(vc->open(), UsbResults::ExclusiveAccess);
        QCOMPARE(vc->controlRequest(0, get), UsbResults::Success);
        QCOMPARE(get.lengthDone, 2u);
        QCOMPARE(int(value[0]), 128);

        // Values travel low byte first: 200 is 0xC8, so the log must show c800.
        quint8 newValue[2] = {200, 0};
        UsbControlRequest setReq = get;
        setReq.bmRequestType = 0x21;
        setReq.bRequest = 0x01;
        setReq.data = newValue;
        QCOMPARE(vc->controlRequest(0, setReq), UsbResults::Success);
        QCOMPARE(uvc->value("brightness"), 200);

        UsbControlRequest stall = get;
        // The camera has no control 77, so it stalls the request, yet still logs it as not ok.
        stall.wValue = 77 << 8;
        QCOMPARE(vc->controlRequest(0, stall), UsbResults::PipeStalled);
        QCOMPARE(vc->close(), UsbResults::Success);

        const QList<SimUvcFacet::LoggedRequest> log = uvc->requests();
        // The get, the set and the stalled get. The get on the closed interface is absent, as it
        // was refused before reaching the camera.
        QCOMPARE(log.size(), 3);
        QCOMPARE(int(log.at(1).bmRequestType), 0x21);
        QCOMPARE(log.at(1).data, QByteArray::fromHex("c800"));
        QVERIFY(!log.at(2).ok);
    }

    void unpluggedDeviceTakesNoRequest()
    {
        QSignalSpy removed(UsbBackend::instance(), &UsbBackend::deviceRemoved);
        QSignalSpy arrived(UsbBackend::instance(), &UsbBackend::deviceArrived);
        const UsbDevicePtr cam = UsbBackend::instance()->devices().at(0);
        // Keeps the simulated device alive after the detach, so its log can be read and the same
        // device attached again.
        SimDevicePtr sim = SimWorld::instance()->devices().first();
        UsbInterfacePtr vc = videoControl(cam);
        QCOMPARE(vc->open(), UsbResults::Success);
        QVERIFY(SimWorld::instance()->detach(sim->uniqueId()));
        QCOMPARE(removed.count(), 1);
        // The removed device can still be asked for its location.
        QCOMPARE(removed.first().first().value<UsbDevicePtr>()->locationId(), quint32(0x14100000));
        QVERIFY(!cam->isConnected());
        quint8 value[2] = {};
        UsbControlRequest get;
        get.bmRequestType = 0xA1;
        get.bRequest = 0x81;
        get.wValue = 2 << 8;
        get.wIndex = 2 << 8;
        get.wLength = 2;
        get.data = value;
        // The interface was opened before the unplugging, so the answer is NoDevice rather than
        // NotOpen, and the camera logs nothing.
        QCOMPARE(vc->controlRequest(0, get), UsbResults::NoDevice);
        QVERIFY(sim->facet<SimUvcFacet>()->requests().isEmpty());
        QCOMPARE(UsbBackend::instance()->devices().size(), 1);

        SimWorld::instance()->attach(sim);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(UsbBackend::instance()->devices().size(), 2);
    }
};

ORBICON_TEST_MAIN(TestUsbBackend)
#include "tst_usbbackend.moc"
