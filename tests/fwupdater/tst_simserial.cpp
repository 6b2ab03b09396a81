// A simulated camera of the professional line: the UVC read that switches it
// to its serial port, the port listed with the camera's identifiers, a whole
// update through the library, the reboot and the new version record.
#include "TestMain.h"

#include "FirmwareUpdateTool.h"
#include "Platform.h"
#include "KespaZirFWUpdateManager.h"
#include "SerialUpdater.h"
#include "serial/sim/SimSerialFacet.h"
#include "serial/sim/SimSerialPortCatalogue.h"
#include "sim/SimFirmwareFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The USB request type of a class request to an interface, with data going from device to host.
constexpr quint8 kGet = 0xA1;
// Used both for the control declared in worldJson() and for the index in uvcRead(); the two must
// match or the version record is not found.
constexpr int kIspUnit = 5;

// Takes the id from the library's own table, so the simulated camera is one the library knows.
// T413 has several rows and the first is used; 0 means that the table has none.
quint16 t413Id()
{
    for (const FirmwareUpdateInfo &row : FirmwareUpdateTool().deviceTable()) {
        if (row.key == QLatin1String("T413"))
            return row.productId;
    }
    return 0;
}

// Builds a world with a single camera; the serial object is the part the cases vary.
QByteArray worldJson(const QJsonObject &serial)
{
    // The version record is selector 20: its text is stored as hex and declared 32 bytes long,
    // longer than the text, so a read returns it padded with zeros. Selector 5, the switching
    // read, is deliberately not a declared control.
    const QJsonObject camera{
        {"vendorId", "0x34a1"},
        {"productId", int(t413Id())},
        {"serialNumber", "PRO-0001"},
        {"modelName", "T413"},
        {"uvc",
         QJsonObject{{"controls",
                      QJsonArray{QJsonObject{{"unit", kIspUnit}, {"selector", 20}, {"length", 32},
                                             {"cur", QString::fromLatin1(QByteArray("0.0.0000.9").toHex())}}}}}},
        {"serial", serial},
    };
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
}

// UVC puts the selector in the high byte of the value and the unit in the high byte of the index:
// selector 20 gives 0x1400 and unit 5 gives 0x0500. The data is handed out even when the request
// fails, so callers check the result first.
bool uvcRead(SimUvcFacet *uvc, int selector, int length, QByteArray *out = nullptr)
{
    QByteArray data;
    const bool ok = uvc->handleRequest(kGet, SimUvcFacet::GetCur, quint16(selector << 8), quint16(kIspUnit << 8),
                                       quint16(length), data);
    if (out)
        *out = data;
    return ok;
}

} // namespace

// Runs a simulated camera through switch, update and reboot, with the library's manager on one
// side and the facets of SimWorld on the other. The world is a singleton with a manual clock, so
// port delay and reboot pass through advanceTime(), while the manager's own intervals run in real
// time. Cases that need a camera load their own world first. The port list reaches the library
// through the SerialPortCatalogue override, which must be in place before an update starts.
class TestSimSerial : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Created in initTestCase() and kept so that a case which lifts the override can put it back.
    SimSerialPortCatalogue *m_catalogue = nullptr;

    // Null for a world without devices. Ask again after a world is loaded, since a reset replaces
    // the devices.
    SimDevicePtr camera() const
    {
        const QList<SimDevicePtr> devices = SimWorld::instance()->devices();
        return devices.isEmpty() ? nullptr : devices.first();
    }

    // Writes the package and runs a whole update of the camera through the
    // library, fast intervals, to its Completed status.
    void updateThroughTheLibrary(const QString &file, const QByteArray &image)
    {
        {
            // The inner block closes the file, so its contents are written out before the library
            // opens it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(image);
        }
        // These are real milliseconds of the library's manager; the rebootMs here is separate from
        // the one in the camera's serial script.
        FirmwareIntervals iv;
        iv.portCheckMs = 20;
        iv.md5ToTriggerMs = iv.triggerToPollMs = iv.pollMs = 5;
        iv.rebootMs = 50;
        iv.autoResetMs = 50;
        KespaZirFWUpdateManager manager(iv);
        // Connected before the start, so that no early status is missed.
        QSignalSpy statuses(&manager, &KespaZirFWUpdateManager::statusChanged);
        QVERIFY(manager.setCameraInfo({0x34a1, t413Id(), false}));
        QVERIFY(manager.startUpdateFirmware(file));
        // Keeps the event loop running for up to two minutes. Completed is the third status;
        // waiting for the fourth lets the manager, a local object, get past it before it is
        // destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 4, 120000);
        QCOMPARE(statuses.at(2).at(0).toInt(), int(KespaZirFWUpdater::Completed));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // On Unix, Qt takes its temporary directory from this variable, so temporary files made
        // through it land in m_dir and go away with it.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        // From here on simulated time stands still unless a case calls advanceTime().
        SimWorld::instance()->setManualClock(true);
        m_catalogue = new SimSerialPortCatalogue;
        SerialPortCatalogue::setOverride(m_catalogue);
    }

    void cleanupTestCase()
    {
        // The catalogue and the world are process-wide, so both are set back at the end.
        SerialPortCatalogue::setOverride(nullptr);
        SimWorld::instance()->resetToDefault();
    }

    void switchUpdateAndReboot()
    {
        SimWorld *world = SimWorld::instance();
        // The port takes 300 ms to appear and the reboot 500 ms, both in simulated time; the steps
        // below are chosen around these two numbers.
        QVERIFY(world->resetFromJson(worldJson(QJsonObject{{"progress", QJsonArray{0, 50, 100}},
                                                           {"portDelayMs", 300},
                                                           {"rebootMs", 500},
                                                           {"newVersion", "0.0.0001.2"}})));
        SimDevicePtr cam = camera();
        QVERIFY(cam);
        SimUvcFacet *uvc = cam->facet<SimUvcFacet>();
        SimSerialFacet *serial = cam->facet<SimSerialFacet>();
        QVERIFY(uvc && serial);
        QVERIFY(m_catalogue->availablePorts().isEmpty());
        QCOMPARE(world->stateJson().value("devices").toArray().at(0).toObject().value("serial").toObject().value("mode"),
                 QJsonValue("camera"));

        // Another length of the same selector is no switch (and no control here).
        QVERIFY(!uvcRead(uvc, 5, 60));
        QVERIFY(!serial->serialDevice());
        QVERIFY(uvcRead(uvc, 5, 4));
        QVERIFY(serial->serialDevice());
        // Listed once the port has come up.
        QVERIFY(m_catalogue->availablePorts().isEmpty());
        // 200 of the 300 ms: the device exists already, but the port is not listed. The next step
        // of 100 reaches the delay.
        world->advanceTime(200);
        QVERIFY(m_catalogue->availablePorts().isEmpty());
        world->advanceTime(100);
        const QList<SerialPortEntry> ports = m_catalogue->availablePorts();
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.at(0).vendorIdentifier, quint16(0x34a1));
        QCOMPARE(ports.at(0).productIdentifier, t413Id());
        QCOMPARE(ports.at(0).systemLocation, serial->serialDevice()->portPath());
        QCOMPARE(world->stateJson().value("devices").toArray().at(0).toObject().value("serial").toObject().value("mode"),
                 QJsonValue("serial"));
        // A second switching read keeps the same port.
        const auto device = serial->serialDevice();
        QVERIFY(uvcRead(uvc, 5, 4));
        QCOMPARE(serial->serialDevice(), device);

        const QString file = m_dir.path() + QStringLiteral("/fw.tar");
        // 753017 bytes. The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0
        // is 0 and byte 256 is 1, so blocks that were swapped or sent twice would show in the
        // comparison.
        QByteArray image(3000 * 251 + 17, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + i / 251);
        updateThroughTheLibrary(file, image);
        // A failed check inside the helper only leaves the helper, so the caller has to stop by
        // itself.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(device->flashed());
        QVERIFY(device->received() == image);
        QVERIFY2(device->violations().isEmpty(), qPrintable(device->violations().join('\n')));

        // The reboot: the port goes, the version record holds the new version.
        QByteArray version;
        // The update did not move the world's clock, so the camera has not restarted and still
        // reports the old version.
        QVERIFY(uvcRead(uvc, 20, 32, &version));
        QVERIFY(version.startsWith("0.0.0000.9"));
        // One step to enter the reboot, then 500 ms for its length.
        world->advanceTime(100);
        QCOMPARE(world->stateJson().value("devices").toArray().at(0).toObject().value("serial").toObject().value("mode"),
                 QJsonValue("rebooting"));
        world->advanceTime(500);
        QVERIFY(m_catalogue->availablePorts().isEmpty());
        QVERIFY(!serial->serialDevice());
        QVERIFY(uvcRead(uvc, 20, 32, &version));
        // The record keeps its declared length: 10 characters of version and 22 zero bytes.
        QCOMPARE(version, QByteArray("0.0.0001.2").leftJustified(32, '\0'));
        QCOMPARE(world->stateJson().value("devices").toArray().at(0).toObject().value("serial").toObject().value("mode"),
                 QJsonValue("camera"));
        // Back in camera mode the read switches again.
        QVERIFY(uvcRead(uvc, 5, 4));
        QVERIFY(serial->serialDevice());
        // The reboot ended the old port, so switching again must create a new one rather than
        // bring back the flashed device.
        QVERIFY(serial->serialDevice() != device);
    }

    // A camera that also has the firmware facet: that facet answers the
    // switching read and holds the version record the reboot writes.
    void firmwareFacetCameraSwitchesAndTakesTheVersion()
    {
        SimWorld *world = SimWorld::instance();
        QJsonObject doc = QJsonDocument::fromJson(worldJson(QJsonObject{{"rebootMs", 100},
                                                                        {"newVersion", "0.0.0001.3"}}))
                              .object();
        // Qt's JSON getters return copies, so the changed camera has to go back into the array and
        // the array into the document; without both steps the firmware object would be lost.
        QJsonArray devices = doc.value("devices").toArray();
        QJsonObject cam = devices.at(0).toObject();
        cam.insert("firmware", QJsonObject{{"version", "0.0.0000.9"}});
        devices[0] = cam;
        doc.insert("devices", devices);
        QVERIFY(world->resetFromJson(QJsonDocument(doc).toJson()));
        SimDevicePtr device = camera();
        SimFirmwareFacet *firmware = device->facet<SimFirmwareFacet>();
        SimSerialFacet *serial = device->facet<SimSerialFacet>();
        QVERIFY(firmware && serial);

        QVERIFY(uvcRead(device->facet<SimUvcFacet>(), 5, 4));
        // Shows that the firmware facet took the read, while the port itself still comes from the
        // serial facet.
        QCOMPARE(firmware->serialSwitches(), 1);
        const auto port = serial->serialDevice();
        QVERIFY(port);
        world->advanceTime(1000);
        QCOMPARE(m_catalogue->availablePorts().size(), 1);

        const QString file = m_dir.path() + QStringLiteral("/small.tar");
        const QByteArray image(5000, 'z');
        updateThroughTheLibrary(file, image);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(port->received() == image);

        // As in the case above, the version changes only with simulated time: one step to enter
        // the reboot and one for its 100 ms.
        QCOMPARE(firmware->version(), QStringLiteral("0.0.0000.9"));
        world->advanceTime(100);
        world->advanceTime(100);
        QVERIFY(!serial->serialDevice());
        QCOMPARE(firmware->version(), QStringLiteral("0.0.0001.3"));
    }

    void unpluggedCameraLeavesTheList()
    {
        SimWorld *world = SimWorld::instance();
        QVERIFY(world->resetFromJson(worldJson(QJsonObject{{"unplugAtDataPacket", 0}})));
        SimSerialFacet *serial = camera()->facet<SimSerialFacet>();
        // Calls the facet directly instead of going through a UVC read; the port is expected in
        // the list without moving the clock.
        serial->switchToSerialPort();
        QCOMPARE(m_catalogue->availablePorts().size(), 1);
        serial->serialDevice()->unplug();
        QVERIFY(m_catalogue->availablePorts().isEmpty());
    }

    // The program's start-up lists the simulated world's ports.
    void platformInstallsTheSimulatedList()
    {
        Platform::install();
        // With the override lifted, instance() returns what the start-up installed. The override
        // is put back before the first check, because a failed check leaves the function and later
        // cases would run without it.
        SerialPortCatalogue::setOverride(nullptr);
        SerialPortCatalogue *installed = SerialPortCatalogue::instance();
        SerialPortCatalogue::setOverride(m_catalogue);
        QVERIFY(dynamic_cast<SimSerialPortCatalogue *>(installed));
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson(QJsonObject{})));
        camera()->facet<SimSerialFacet>()->switchToSerialPort();
        // Asks the installed catalogue itself, not m_catalogue; both look at the same world.
        const QList<SerialPortEntry> ports = installed->availablePorts();
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.at(0).productIdentifier, t413Id());
    }

    void badScriptIsRefused()
    {
        QString error;
        // A refused script gives a null facet, and the error text quotes the offending value.
        QVERIFY(!SimSerialFacet::fromJson(QJsonObject{{"md5", "sometimes"}}, &error));
        QVERIFY(error.contains("sometimes"));
        QVERIFY(!SimSerialFacet::fromJson(QJsonObject{{"packetSize", 64}}, &error));
    }
};

ORBICON_TEST_MAIN(TestSimSerial)
#include "tst_simserial.moc"
