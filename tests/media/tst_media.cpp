/*
 * Tests volume, mute and recording against a simulated audio system instead of real devices. For
 * each test, init loads a device world from JSON, builds a SimAudioSystem on it and makes that the
 * shared system through which KNVolumeControl works. The volume tests call KNVolumeControl and
 * then compare property values and the simulator's write log, which shows the order of the writes
 * as well. The recording tests give MacAudioMgr a simulated capture and a clock of their own, so
 * device choice and file names can be predicted.
 */
#include "TestMain.h"

#include "KNVolumeControl.h"
#include "MacAudioMgr.h"
#include "VolumePercent.h"
#include "audio/sim/SimAudioCapture.h"
#include "audio/sim/SimAudioSystem.h"
#include "sim/SimWorld.h"

#include <QFileInfo>

using namespace AudioCodes;

namespace {

// Five audio devices of one speakerphone (serial SPK9), a camera with a
// microphone, and an output without a mute control.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK9", "name": "Zolt HALO63", "locationId": "0x14200000",
    "audio": { "endpoints": [
      { "uid": "usb:SPK9:out1", "output": { "channels": 2, "volume": 0.30 } },
      { "uid": "usb:SPK9:in1", "input": { "channels": 1, "volume": 0.60 } },
      { "uid": "usb:SPK9:in2", "input": { "channels": 1, "volume": 0.70 } },
      { "uid": "usb:SPK9:out2", "output": { "channels": 2, "volume": 0.40 } },
      { "uid": "usb:SPK9:aux", "output": { "channels": 2, "volume": 0.50 }, "volumeSettable": false } ] } },
  { "vendorId": "0x34a1", "productId": "0x0102", "serialNumber": "CAM1", "name": "Zolt OPT47", "locationId": "0x14100000",
    "audio": { "endpoints": [ { "uid": "AppleUSBAudioEngine:Zolt:Zolt OPT47:CAM1:14100000:1",
                                "input": { "channels": 1, "level": -6 } } ] } },
  { "vendorId": "0x34a1", "productId": "0x0203", "serialNumber": "K27SN", "name": "Zolt K27", "locationId": "0x14300000",
    "audio": true },
  { "vendorId": "0x1111", "productId": "0x0001", "serialNumber": "NOMUTE", "name": "Plain speaker", "locationId": "0x14400000",
    "audio": { "endpoints": [ { "uid": "plain:NOMUTE", "output": { "channels": 2, "volume": 0.8 }, "hasMute": false } ] } }
] })";

// Global because onLevel is a free function with nowhere else to put its values; init empties the
// list so that no test sees the levels of another.
QList<float> g_levels;
void onLevel(float level) { g_levels << level; }

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimAudioSystem> m_system;

    AudioObjectID id(const QString &uid) { return m_system->idForUid(uid); }
    // The scope picks the input or the output side of the device. If the read leaves the variant
    // unset the result is 0, the same as a real volume of 0.
    float volumeOf(const QString &uid, quint32 scope)
    {
        QVariant v;
        m_system->getPropertyData(id(uid), {VirtualMainVolume, scope}, &v);
        return v.toFloat();
    }
    uint muteOf(const QString &uid, quint32 scope)
    {
        QVariant v;
        m_system->getPropertyData(id(uid), {Mute, scope}, &v);
        return v.toUInt();
    }

private slots:
    void init()
    {
        // The order matters: the system is built on the loaded world, and the default devices can
        // be looked up by uid once the system exists. A fresh system also means an empty write
        // log, which the tests that compare the whole log rely on.
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(kWorld, &error), qPrintable(error));
        m_system.reset(new SimAudioSystem(SimWorld::instance()));
        AudioObjectSystem::setShared(m_system.get());
        m_system->setDefaultOutputDevice(id("usb:SPK9:out1"));
        m_system->setDefaultInputDevice(id("usb:SPK9:in1"));
        g_levels.clear();
    }
    // Clears the shared pointer before the next init, or the end of the test object, destroys the
    // system it points to.
    void cleanup() { AudioObjectSystem::setShared(nullptr); }

    void percentConversions_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<int>("percent");
        // The percentage is rounded to the nearest whole number: 49.4 gives 49, 49.5 gives 50 and
        // 99.6 gives 100. Truncation would turn the last two into 49 and 99.
        QTest::newRow("0.494") << 0.494f << 49;
        QTest::newRow("0.495") << 0.495f << 50;
        QTest::newRow("0.996") << 0.996f << 100;
        QTest::newRow("0.3") << 0.3f << 30;
        QTest::newRow("0") << 0.0f << 0;
        QTest::newRow("1") << 1.0f << 100;
    }
    void percentConversions()
    {
        QFETCH(float, volume);
        QFETCH(int, percent);
        QCOMPARE(VolumePercent::fromVolume(volume), percent);
        // Through the device: the default output at that volume reads as that percent.
        m_system->setPropertyData(id("usb:SPK9:out1"), {VirtualMainVolume, ScopeOutput}, volume);
        QCOMPARE(VolumePercent::fromVolume(KNVolumeControl::volume()), percent);
    }

    void setVolumeOnTheDefaultOutput_data()
    {
        QTest::addColumn<float>("requested");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<float>("volumeAfter");
        QTest::addColumn<uint>("muteAfter");
        const QString u = "usb:SPK9:out1";
        // Below 0.001 the request turns into a mute and the stored volume stays at 0.30. From
        // 0.001 on the volume is written first and the mute removed after it, so the output is not
        // heard again at its old level.
        QTest::newRow("0.0005 mutes") << 0.0005f << QStringList({"set " + u + " mute outp 1"}) << 0.30f << 1u;
        QTest::newRow("0.001 sets and unmutes") << 0.001f << QStringList({"set " + u + " vmvc outp 0.0010", "set " + u + " mute outp 0"}) << 0.001f << 0u;
        QTest::newRow("49 percent") << VolumePercent::toVolume(49) << QStringList({"set " + u + " vmvc outp 0.4900", "set " + u + " mute outp 0"}) << 0.49f << 0u;
        // Values outside 0 to 1 are dropped, not clamped: nothing is written and the volume stays
        // at 0.30.
        QTest::newRow("1.5 out of range") << 1.5f << QStringList() << 0.30f << 0u;
        QTest::newRow("-0.1 out of range") << -0.1f << QStringList() << 0.30f << 0u;
    }
    void setVolumeOnTheDefaultOutput()
    {
        QFETCH(float, requested);
        QFETCH(QStringList, writes);
        QFETCH(float, volumeAfter);
        QFETCH(uint, muteAfter);
        // Qt Test fails a test whose announced message does not arrive, so the message is expected
        // for the out-of-range rows alone. It has to be announced before the call and match
        // exactly, for example "(1.50)".
        if (requested < 0 || requested > 1)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QString::asprintf("Requested volume out of range (%.2f)", double(requested))));
        KNVolumeControl::setVolume(requested);
        QCOMPARE(m_system->writeLog(), writes);
        QCOMPARE(volumeOf("usb:SPK9:out1", ScopeOutput), volumeAfter);
        QCOMPARE(muteOf("usb:SPK9:out1", ScopeOutput), muteAfter);
        QCOMPARE(KNVolumeControl::getSpeakerMuteState(), int(muteAfter));
    }

    void outputWithoutMute()
    {
        m_system->setDefaultOutputDevice(id("plain:NOMUTE"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Device 0x[0-9a-f]+ does not support muting$"));
        KNVolumeControl::setVolume(0.5f);
        QCOMPARE(m_system->writeLog(), QStringList({"set plain:NOMUTE vmvc outp 0.5000"}));
        // Empties the log so that the next check sees the writes of the second call alone.
        m_system->clearWriteLog();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Device 0x[0-9a-f]+ does not support volume control$"));
        // This request would mute, which the device cannot do. The small value is not written as a
        // volume instead, so the log stays empty.
        KNVolumeControl::setVolume(0.0005f);
        QVERIFY(m_system->writeLog().isEmpty());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^No mute property for device 0x"));
        QCOMPARE(KNVolumeControl::getSpeakerMuteState(), 0);
    }

    void defaultDevicesReadAndMicMute()
    {
        QCOMPARE(KNVolumeControl::micVolume(), 0.60f);
        QCOMPARE(KNVolumeControl::getMicMuteState(), 0);
        QCOMPARE(KNVolumeControl::setMicMute(1), 1);
        QCOMPARE(KNVolumeControl::getMicMuteState(), 1);
        QCOMPARE(muteOf("usb:SPK9:in1", ScopeInput), 1u);
        // Device id 0 stands for no device. Reading then gives 0 and a message, and the mute call
        // returns 0.
        m_system->setDefaultInputDevice(0);
        QTest::ignoreMessage(QtDebugMsg, "Unknown device");
        QCOMPARE(KNVolumeControl::micVolume(), 0.0f);
        QCOMPARE(KNVolumeControl::setMicMute(0), 0);
    }

    void devicesBySerialNumber()
    {
        const auto five = KNVolumeControl::getDeviceIdWithSn("SPK9");
        QVERIFY(five.has_value());
        QCOMPARE(five->size(), 5);
        // An unknown serial gives an empty list; a missing value is kept for a device list that
        // could not be read. Callers have to tell the two apart.
        QCOMPARE(KNVolumeControl::getDeviceIdWithSn("NOSUCH")->size(), 0);
        m_system->setDeviceListFails(true);
        QVERIFY(!KNVolumeControl::getDeviceIdWithSn("SPK9").has_value());
        // The volume functions return a plain float, so a failed device list looks like volume 0
        // here.
        QCOMPARE(KNVolumeControl::outputVolumeWithSerialNumber("SPK9"), 0.0f);
        m_system->setDeviceListFails(false);

        QCOMPARE(KNVolumeControl::outputVolumeWithSerialNumber("SPK9"), 0.50f); // the last output's
        QCOMPARE(KNVolumeControl::inputVolumeWithSerialNumber("SPK9"), 0.60f);  // the first input's
        // The camera has an input but no output, so there is no volume to report.
        QCOMPARE(KNVolumeControl::outputVolumeWithSerialNumber("CAM1"), 0.0f);
        QVERIFY(KNVolumeControl::deviceSupportsOutput(id("usb:SPK9:out2")));
        QVERIFY(!KNVolumeControl::deviceSupportsInput(id("usb:SPK9:out2")));
        QVERIFY(!KNVolumeControl::deviceSupportsOutput(0));
    }

    void setVolumeBySerialNumber()
    {
        // Walks the outputs in order; the aux output refuses and stops the walk.
        KNVolumeControl::setVolumeWithSN(0.25f, "SPK9");
        // The walk skips the two inputs between the outputs. The aux output adds no line at all:
        // once its volume is refused, its mute is left alone too.
        QCOMPARE(m_system->writeLog(), QStringList({"set usb:SPK9:out1 vmvc outp 0.2500", "set usb:SPK9:out1 mute outp 0",
                                                    "set usb:SPK9:out2 vmvc outp 0.2500", "set usb:SPK9:out2 mute outp 0"}));
        QCOMPARE(volumeOf("usb:SPK9:in1", ScopeInput), 0.60f);
        m_system->clearWriteLog();
        KNVolumeControl::muteSpeakerVolumeWithSerialNumber("SPK9");
        // Muting does not need a settable volume, so this walk reaches the aux output as well.
        QCOMPARE(m_system->writeLog(), QStringList({"set usb:SPK9:out1 mute outp 1", "set usb:SPK9:out2 mute outp 1",
                                                    "set usb:SPK9:aux mute outp 1"}));
    }

    void processMicMute()
    {
        // The flag selects the direction: true writes the pointed-to value to the device, false
        // reads the device's state into it. The return value is 1 when that worked and 0 when it
        // did not.
        int mute = 1;
        QCOMPARE(KNVolumeControl::processMicMute("NOSUCH", true, &mute), 0);
        QVERIFY(m_system->writeLog().isEmpty());
        // The first device of the serial is an output: it has no input mute.
        QCOMPARE(KNVolumeControl::processMicMute("SPK9", true, &mute), 0);
        QCOMPARE(KNVolumeControl::processMicMute("CAM1", true, &mute), 1);
        QCOMPARE(muteOf("AppleUSBAudioEngine:Zolt:Zolt OPT47:CAM1:14100000:1", ScopeInput), 1u);
        // A value that is no mute state, so the 1 found afterwards must have come from the device.
        mute = -5;
        QCOMPARE(KNVolumeControl::processMicMute("CAM1", false, &mute), 1);
        QCOMPARE(mute, 1);
    }

    void recordingDeviceChoice_data()
    {
        QTest::addColumn<QString>("uniqueId");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("chosen");
        // Index 2 is the K27's place in kWorld, so reordering the devices there breaks this row.
        // Its audio entry is just true, without a uid, hence the simulator's default uid.
        const QString k27 = SimAudioFacet::defaultUid(*SimWorld::instance()->devices()[2]);
        // No device has the serial HALO, and the one named Zolt HALO63 is not chosen either: this
        // text leads to the K27.
        QTest::newRow("speakerphone rule") << QString() << "HALO" << k27;
        // The first device with this serial is an output; the choice passes over it to the first
        // input.
        QTest::newRow("by serial") << QString() << "SPK9" << "usb:SPK9:in1";
        // The id is made of location, vendor and product in hex: 14100000, 34a1 and 0102, as
        // kWorld gives them for the camera. The next row is too short to hold these parts and
        // chooses nothing.
        QTest::newRow("by unique id") << "0x1410000034a10102" << QString() << "AppleUSBAudioEngine:Zolt:Zolt OPT47:CAM1:14100000:1";
        QTest::newRow("short unique id") << "0x14" << QString() << "";
        QTest::newRow("neither") << QString() << QString() << "";
        QTest::newRow("no match") << QString() << "ZZZ" << "";
    }
    void recordingDeviceChoice()
    {
        QFETCH(QString, uniqueId);
        QFETCH(QString, serial);
        QFETCH(QString, chosen);
        // The manager keeps a pointer to the capture, so the capture is declared first and
        // destroyed last.
        SimAudioCapture capture(m_system.get());
        MacAudioMgr mgr(&capture);
        mgr.setAudioDeviceByUniqueId(uniqueId, serial);
        QCOMPARE(mgr.audioCaptureDevice().uniqueId, chosen);
        // A later choice that matches nothing keeps the previous device.
        mgr.setAudioDeviceByUniqueId(QString(), "ZZZ");
        QCOMPARE(mgr.audioCaptureDevice().uniqueId, chosen);
    }

    void twoRecordingsInARow()
    {
        SimAudioCapture capture(m_system.get());
        MacAudioMgr mgr(&capture);
        mgr.setAudioCallback(onLevel);
        QDateTime now(QDate(2026, 12, 16), QTime(9, 30, 0));
        // The clock reads the variable by reference, so changing it later moves the manager's
        // time.
        mgr.setClock([&] { return now; });
        mgr.setAudioDeviceByUniqueId("0x1410000034a10102", "CAM1");
        QCOMPARE(mgr.audioCaptureDevice().uniqueId, QStringLiteral("AppleUSBAudioEngine:Zolt:Zolt OPT47:CAM1:14100000:1"));

        mgr.startRecording();
        QVERIFY(mgr.isRecording());
        QVERIFY(mgr.isLevelTimerActive());
        QCOMPARE(mgr.levelTimerInterval(), 100);
        QTRY_VERIFY(QFileInfo::exists(mgr.outputURL()));
        const QString first = mgr.outputURL();
        QVERIFY(first.endsWith("/20261216093000.m4a"));
        mgr.updateAudioLevels();
        QCOMPARE(g_levels.size(), 1);
        // The level of -6 is the one kWorld gives the camera's input: 10^-0.3 is about 0.501,
        // times 5 about 2.506.
        QVERIFY(qAbs(g_levels.first() - 2.5059f) < 0.001f); // 10^(-6 x 0.05) x 5
        mgr.stopRecording();
        QVERIFY(!mgr.isRecording());
        QVERIFY(!mgr.isLevelTimerActive());

        // File names are built from the time down to the second. Moving on by 12 seconds gives the
        // second recording a name of its own, and the first file is still there at the end.
        now = now.addSecs(12);
        mgr.startRecording();
        QTRY_VERIFY(QFileInfo::exists(mgr.outputURL()));
        const QString second = mgr.outputURL();
        QVERIFY(second.endsWith("/20261216093012.m4a"));
        mgr.stopRecording();
        QVERIFY(QFileInfo::exists(first));
        QVERIFY(QFileInfo(second).size() > 44);
        // The folder of the recordings must not be readable for the group or for others.
        QCOMPARE(QFileInfo(QFileInfo(second).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        mgr.playAudio();
        QVERIFY(capture.played().isEmpty()); // on the main queue, not at once
        QTRY_COMPARE(capture.played().size(), 1);
        // Playback takes the latest recording, not the first.
        QCOMPARE(capture.played().first().path, second);
        QCOMPARE(capture.played().first().loops, 0);
        QCOMPARE(capture.played().first().volume, 1.0f);
    }

    void recordingWithoutAnyInput()
    {
        SimWorld::instance()->resetFromJson(R"({ "devices": [] })");
        SimAudioSystem bare(SimWorld::instance());
        // An empty world still has the built-in input. With its channels set to 0 no device is
        // left to record from.
        bare.builtIn().update(SimAudioSystem::BuiltInInputUid, [](SimAudioFacet::Endpoint &e) { e.input.channels = 0; });
        SimAudioCapture capture(&bare);
        MacAudioMgr mgr(&capture);
        // The pattern is anchored at its end alone, as the start of the message is left open.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("set audioCaptureDevice to default\\.$"));
        mgr.startRecording();
        QVERIFY(!mgr.isRecording());
        QVERIFY(!mgr.isLevelTimerActive());
        // Stopping after a start that failed must be possible without a recording to close.
        mgr.stopRecording();
    }
};

ORBICON_TEST_MAIN(TestMedia)
#include "tst_media.moc"
