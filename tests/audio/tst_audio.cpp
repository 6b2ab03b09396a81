/*
 * Runs the simulated audio system and its recording sessions against a small JSON world with a
 * speakerphone and a camera microphone. Before each test the world is reset and a fresh audio
 * system is built on it, so object ids, volumes and the write log start anew. Property reads and
 * writes go through the audio system to the devices of the shared world, which also mirrors them
 * to a state file when one is set. The recording test adds a capture object on top of the same
 * system and checks the samples that end up in the file.
 */
#include "TestMain.h"

#include "audio/sim/SimAudioCapture.h"
#include "audio/sim/SimAudioSystem.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

using namespace AudioCodes;

namespace {
// The first device takes the default audio endpoint. The second spells out one: two input
// channels, no outputs, no mute and a volume that can be read but not set, which gives the tests a
// case for each refusal.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80", "name": "Zolt K27",
    "locationId": "0x14200000", "audio": true },
  { "vendorId": "0x34a1", "productId": "0x0102", "serialNumber": "CAM1", "modelName": "OPT47", "name": "Zolt OPT47",
    "locationId": "0x14100000",
    "audio": { "endpoints": [ { "uid": "cam-mic-CAM1", "input": { "channels": 2, "volume": 0.25, "level": -6 },
                                "hasMute": false, "volumeSettable": false } ] } }
] })";
}

class TestAudio : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimAudioSystem> m_system;

private slots:
    void init()
    {
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(kWorld, &error), qPrintable(error));
        // Built after the world has been reset, since it takes its devices from there.
        m_system.reset(new SimAudioSystem(SimWorld::instance()));
    }

    void devicesAndProperties()
    {
        QVariant list;
        QCOMPARE(m_system->getPropertyData(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, &list), NoError);
        // Two built-in devices and one endpoint for each of the two USB devices. At four bytes an
        // id, the size query below must give 4 * 4 = 16.
        QCOMPARE(list.toList().size(), 4);
        quint32 size = 0;
        QCOMPARE(m_system->getPropertyDataSize(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, &size), NoError);
        QCOMPARE(size, 16u);
        const AudioObjectID spk = m_system->idForUid(SimAudioFacet::defaultUid(*SimWorld::instance()->devices()[0]));
        // Ids of attached devices start at 100, apart from the low fixed ids such as that of the
        // system object.
        QVERIFY(spk >= 100);
        QVariant uid;
        QCOMPARE(m_system->getPropertyData(spk, {DeviceUID}, &uid), NoError);
        QCOMPARE(uid.toString(), QStringLiteral("AppleUSBAudioEngine:Zolt:Zolt K27:SPK1:14200000:1"));

        const AudioObjectID cam = m_system->idForUid(QStringLiteral("cam-mic-CAM1"));
        QVERIFY(m_system->hasProperty(cam, {VirtualMainVolume, ScopeInput}));
        QVERIFY(!m_system->hasProperty(cam, {VirtualMainVolume, ScopeOutput}));
        QVERIFY(!m_system->hasProperty(cam, {Mute, ScopeInput}));
        bool settable = true;
        QCOMPARE(m_system->isPropertySettable(cam, {VirtualMainVolume, ScopeInput}, &settable), NoError);
        QVERIFY(!settable);
        // The errors tell the cases apart: a property that exists but cannot be set is an illegal
        // operation, one the device lacks is unknown, and an id without a device, 999 below, is a
        // bad object.
        QCOMPARE(m_system->setPropertyData(cam, {VirtualMainVolume, ScopeInput}, 0.9f), IllegalOperationError);
        QCOMPARE(m_system->setPropertyData(cam, {Mute, ScopeInput}, 1u), UnknownPropertyError);
        QVariant layout;
        QCOMPARE(m_system->getPropertyData(cam, {StreamConfiguration, ScopeInput, ElementWildcard}, &layout), NoError);
        // The list has one entry per stream, holding its channel count: here one stream with two
        // channels. For the output scope the query still succeeds but the list is empty.
        QCOMPARE(layout.toList(), QVariantList({2}));
        QCOMPARE(m_system->getPropertyData(cam, {StreamConfiguration, ScopeOutput, ElementWildcard}, &layout), NoError);
        QVERIFY(layout.toList().isEmpty());
        QCOMPARE(m_system->getPropertyData(999, {DeviceUID}, &uid), BadObjectError);
    }

    void writesReachTheDeviceAndTheStateFile()
    {
        QTemporaryDir dir;
        const QString statePath = dir.filePath("state.json");
        SimWorld::instance()->setStateFile(statePath);
        const AudioObjectID spk = m_system->idForUid(SimAudioFacet::defaultUid(*SimWorld::instance()->devices()[0]));
        QCOMPARE(m_system->setPropertyData(spk, {VirtualMainVolume, ScopeOutput}, 0.49f), NoError);
        // Volume is written on the output and mute on the input, so a write that landed in the
        // wrong scope would show up in the state file below.
        QCOMPARE(m_system->setPropertyData(spk, {Mute, ScopeInput}, 1u), NoError);
        QVariant v;
        m_system->getPropertyData(spk, {VirtualMainVolume, ScopeOutput}, &v);
        QCOMPARE(v.toFloat(), 0.49f);
        // The log keeps the order of the writes and prints volumes with four decimals, so 0.49
        // becomes 0.4900, while mute is a plain integer.
        QCOMPARE(m_system->writeLog(), QStringList({QStringLiteral("set %1 vmvc outp 0.4900").arg(SimAudioFacet::defaultUid(*SimWorld::instance()->devices()[0])),
                                                    QStringLiteral("set %1 mute inpt 1").arg(SimAudioFacet::defaultUid(*SimWorld::instance()->devices()[0]))}));
        QFile f(statePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject audio = state["devices"].toArray()[0].toObject()["audio"].toArray()[0].toObject();
        // The stored value went through a float, and 0.49f widened to double is not equal to 0.49,
        // so the expected value takes the same route.
        QCOMPARE(audio["output"].toObject()["volume"].toDouble(), double(0.49f));
        QCOMPARE(audio["input"].toObject()["mute"].toBool(), true);
        // The world is a singleton and outlives this test, whereas the temporary folder is removed
        // at its end.
        SimWorld::instance()->setStateFile(QString());
    }

    void defaultsAndDetach()
    {
        QVariant out;
        m_system->getPropertyData(SystemObject, {DefaultOutputDevice}, &out);
        // Attaching a speakerphone does not move the default output away from the built-in one.
        QCOMPARE(out.toUInt(), uint(SimAudioSystem::BuiltInOutput));
        SimWorld::instance()->detach(SimWorld::instance()->devices()[0]->uniqueId());
        QVariant list;
        m_system->getPropertyData(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, &list);
        QCOMPARE(list.toList().size(), 3);
        // Forces the list query to fail although the devices are still there, so callers can be
        // tested against a system that gives an error.
        m_system->setDeviceListFails(true);
        QCOMPARE(m_system->getPropertyData(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, &list), UnspecifiedError);
    }

    void recordingWritesAToneAtTheInputLevel()
    {
        SimAudioCapture capture(m_system.get());
        QCOMPARE(capture.audioCaptureDevices().size(), 3); // built-in mic, speakerphone, camera mic
        std::unique_ptr<AudioRecordingSession> session(capture.createSession());
        QString error;
        // A refused input leaves the session usable: the valid microphone is added to the same
        // session next.
        QVERIFY(!session->addInput(QStringLiteral("nope"), &error));
        QVERIFY(session->addInput(QStringLiteral("cam-mic-CAM1"), &error));
        QVERIFY(session->addFileOutput());
        QSignalSpy started(session.get(), &AudioRecordingSession::didStartRunning);
        session->startRunning();
        QVERIFY(started.isEmpty()); // posted, as a notification
        QVERIFY(started.wait(1000));
        QTemporaryDir dir;
        QString finishedPath;
        QVERIFY(session->startRecordingToFile(dir.filePath("a.m4a"), "m4a",
                                              [&](const QString &p, const QString &) { finishedPath = p; }));
        // One value per channel: the camera microphone has two, both at the level of -6 given in
        // its endpoint.
        QCOMPARE(session->averagePowerLevels(), (QList<float>{-6.0f, -6.0f}));
        session->averagePowerLevels();
        session->stopRecording();
        QCOMPARE(finishedPath, dir.filePath("a.m4a"));
        QFile f(finishedPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray wav = f.readAll();
        // The file has the m4a name it was asked for, but its content is a WAV container.
        QVERIFY(wav.startsWith("RIFF"));
        // A 44-byte header plus 19200 bytes of samples, 19244 in total, which is 9600 values of 16
        // bits.
        QCOMPARE(wav.size(), 44 + 2 * 4800 * 2);
        qint16 peak = 0;
        // Starts behind the header and steps one 16-bit sample at a time. The peak begins at zero,
        // so negative samples never raise it and the positive crest is measured.
        for (int i = 44; i < wav.size(); i += 2)
            peak = qMax(peak, qFromLittleEndian<qint16>(reinterpret_cast<const uchar *>(wav.constData()) + i));
        // 10^(-6/20) is about 0.5012, and 0.5012 * 32767 gives about 16422. The margin of 200
        // allows for samples that do not fall exactly on the crest.
        QVERIFY(qAbs(peak - 16422) < 200); // -6 dB of full scale
        QVERIFY(capture.playFile(finishedPath, 0, 1.0f, &error));
        QVERIFY(!capture.playFile(dir.filePath("missing.m4a"), 0, 1.0f, &error));
        // The failed attempt with the missing file is not entered in the list of played files.
        QCOMPARE(capture.played().size(), 1);
    }
};

ORBICON_TEST_MAIN(TestAudio)
#include "tst_audio.moc"
