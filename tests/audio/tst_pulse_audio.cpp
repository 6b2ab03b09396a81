// The sound back end on a PulseAudio server of the test's own: devices and
// the virtual audio driver's null sinks, volume and mute as pactl sees them,
// changes made with pactl reaching the listeners, a tone through the PCM
// streams and the play-through, and a server that is not there.
#include "TestMain.h"

#include "PcmTone.h"
#include "PulseServer.h"
#include "AudioPlayThrough.h"
#include "audio/CAHALAudioDevice.h"
#include "audio/PcmInput.h"
#include "audio/PcmOutput.h"
#include "audio/linux/PulseAudioCapture.h"
#include "audio/linux/PulseAudioSystem.h"
#include "audio/linux/PulsePcmBackend.h"

#include <QDir>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtEndian>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

using namespace AudioCodes;

using namespace PcmTone;

namespace {

// The sink is loaded before the second command names it as the default. The name "spk" becomes the
// device's UID and the description its display name, so the tests look it up by one and expect the
// other.
const QStringList kScript = {
    QStringLiteral("load-module module-null-sink sink_name=spk rate=48000 channels=2 "
                   "sink_properties='device.description=\"Desk Speaker\"'"),
    QStringLiteral("set-default-sink spk"),
};

// A 48 kHz mono 16-bit WAV file of those samples.
QByteArray wavFile(const QByteArray &samples)
{
    // The header is 44 zero bytes, filled in place through p, so its offsets must add up to
    // exactly the point where the samples begin. The numbers are written little-endian whatever
    // the host's byte order, as RIFF demands.
    QByteArray h(44, '\0');
    auto *p = reinterpret_cast<uchar *>(h.data());
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. For 0.75 s
    // at 48 kHz the samples take 36000 * 2 = 72000 bytes, and this field holds 72036.
    qToLittleEndian<quint32>(quint32(36 + samples.size()), p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(kRate, p + 24);
    // Bytes per second and, below, bytes per frame follow from one channel of 2-byte samples.
    // Changing the channel count or sample width means changing these two fields as well.
    qToLittleEndian<quint32>(kRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(samples.size()), p + 40);
    return h + samples;
}

// Collects what a property listener is told, so that a test can ask about it later. Notifications
// arrive on a thread other than the test's, so the address list is touched only under the lock. An
// instance must be built on the test's own thread, because testThread is taken at construction.
struct Heard
{
    std::mutex lock;
    QList<AudioPropertyAddress> addresses;
    // Atomic because the tests read it directly, without taking the lock. It stays true once set:
    // clear() empties the addresses but leaves this flag alone.
    std::atomic<bool> onOtherThread{false};
    Qt::HANDLE testThread = QThread::currentThreadId();

    // Static, since the listener is registered as a plain function plus a data pointer; data must
    // therefore be the Heard that was given at registration. The batch is appended under one lock,
    // so a reader sees all of a call's addresses or none of them.
    static OSStatus proc(AudioObjectID, quint32 count, const AudioPropertyAddress *a, void *data)
    {
        auto *self = static_cast<Heard *>(data);
        std::lock_guard<std::mutex> guard(self->lock);
        if (QThread::currentThreadId() != self->testThread)
            self->onOtherThread = true;
        for (quint32 i = 0; i < count; ++i)
            self->addresses << a[i];
        return NoError;
    }
    // Compares selector and scope but not the element, so a change to the right channel and one to
    // the main element look the same here.
    bool has(quint32 selector, quint32 scope)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const AudioPropertyAddress &a : addresses)
            if (a.selector == selector && a.scope == scope)
                return true;
        return false;
    }
    // An empty list proves nothing while notifications are still on their way, so the callers run
    // waitForNotifications() first.
    bool none()
    {
        std::lock_guard<std::mutex> guard(lock);
        return addresses.isEmpty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        addresses.clear();
    }
};

// A failed read gives -1, which no volume between 0 and 1 comes near: against an expected 0.45 the
// difference is 1.45, and the caller's tolerance check fails as it should.
float floatOf(AudioObjectSystem &s, AudioObjectID id, const AudioPropertyAddress &a)
{
    QVariant v;
    return s.getPropertyData(id, a, &v) == NoError ? v.toFloat() : -1.0f;
}

} // namespace

// Gives each test that needs one a fresh server and a fresh connection to it, so volumes, mutes
// and loaded modules do not carry over. The server is declared before the system, so even plain
// member destruction drops the connection first.
class TestPulseAudio : public QObject
{
    Q_OBJECT

    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<PulseAudioSystem> m_system;

private slots:
    void init()
    {
        // The tests are told apart by the start of their function name. A new test that brings its
        // own server or needs none must begin with one of these prefixes, and m_server and
        // m_system are then null in it.
        const QByteArray name(QTest::currentTestFunction());
        if (name.startsWith("noServer") || name.startsWith("aCardsUsb"))
            return;
        m_server = std::make_unique<PulseServer>(kScript);
        // The skip has to come before the system is made, since there would be no server to
        // connect to.
        ORBICON_SKIP_IF(m_server->whyNot());
        m_system = std::make_unique<PulseAudioSystem>(m_server->server(), 20000);
        QVERIFY(m_system->isConnected());
        // The CAHAL wrappers in the tests are built without being handed a system; the shared one
        // is how they reach this test's server.
        AudioObjectSystem::setShared(m_system.get());
    }

    void cleanup()
    {
        // The shared pointer goes first, so that nothing can find the system through it while it
        // is being taken down. The driver's sinks are unloaded next, while there is still a
        // connection to do it over.
        AudioObjectSystem::setShared(nullptr);
        if (m_system)
            m_system->unloadDriverDevices();
        // The connection closes before its server does. The other way round the system would see
        // the server vanish, which it reports with a warning. Both pointers may already be null
        // here, and reset() accepts that.
        m_system.reset();
        m_server.reset();
    }

    void listsTheServersDevices()
    {
        // idForUid() answers 0 for a UID it does not know, so this check keeps the rest from
        // running on no device at all.
        const AudioObjectID spk = m_system->idForUid(QStringLiteral("spk"));
        QVERIFY(spk);
        CAHALAudioDevice device(spk);
        QCOMPARE(device.CopyName(), QStringLiteral("Desk Speaker"));
        QCOMPARE(device.CopyDeviceUID(), QStringLiteral("spk"));
        QCOMPARE(device.GetTotalNumberChannels(false), 2u);
        QCOMPARE(device.GetTotalNumberChannels(true), 2u); // its monitor
        QVERIFY(device.HasVolumeControl(ScopeOutput, 2));
        // Elements count channels from 1, so on a stereo sink 2 is the right channel and 3 is
        // already past the end.
        QVERIFY(!device.HasVolumeControl(ScopeOutput, 3));
        const CAHALAudioSystemObject system;
        // The whole list is compared: the sink and its monitor source must appear as one device
        // with two directions, not as two devices.
        QCOMPARE(system.GetAudioDevices(), QList<AudioObjectID>{spk});
        QCOMPARE(system.GetDefaultAudioDevice(false), spk);
        QCOMPARE(system.GetDefaultAudioDevice(true), spk); // the server's default source is the monitor
        PulseAudioSystem::Device d;
        QVERIFY(m_system->device(spk, &d));
        QVERIFY(!d.usb.isValid()); // a null sink belongs to no USB device
    }

    void loadsAndUnloadsTheDriversDevices()
    {
        // One of them already there (made by someone else) stays when Orbicon unloads its own.
        QVERIFY(m_server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                 QStringLiteral("sink_name=ZoltVMicDevice")},
                                nullptr));
        // The sink was added behind the system's back with pactl. Refreshing makes it known before
        // the load below, which has to leave it alone and add the missing one.
        QVERIFY(m_system->refresh());
        QVERIFY(m_system->loadDriverDevices());
        QVERIFY(m_system->loadDriverDevices()); // a second load adds nothing
        const QString sinks = m_server->pactlText({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        // The whitespace after the name keeps longer names such as "ZoltHALDevice.monitor" out of
        // the count, so exactly one sink must carry the name itself.
        QCOMPARE(sinks.count(QRegularExpression(QStringLiteral("\\bZoltHALDevice\\s"))), 1);
        QCOMPARE(sinks.count(QRegularExpression(QStringLiteral("\\bZoltVMicDevice\\s"))), 1);
        QVERIFY(m_server->pactlText({QStringLiteral("list"), QStringLiteral("sinks")})
                    .contains(QStringLiteral("Description: Zolt VSpk Device")));

        PulsePcmBackend pcm(m_system.get());
        // The PCM layer shows the same driver device under two names: with a "Virtual Speaker"
        // prefix as an output, and under its bare description as an input.
        const QStringList outputs = names(pcm.availableDevices(QAudio::AudioOutput));
        QVERIFY2(outputs.contains(QStringLiteral("Virtual Speaker (Zolt VSpk Device)")), qPrintable(outputs.join(',')));
        QVERIFY2(names(pcm.availableDevices(QAudio::AudioInput)).contains(QStringLiteral("Zolt VSpk Device")),
                 qPrintable(names(pcm.availableDevices(QAudio::AudioInput)).join(',')));
        const CAHALAudioDevice hal(PulseAudioSystem::DriverDeviceUid);
        QVERIFY(hal.GetObjectID());
        QCOMPARE(hal.CopyName(), QStringLiteral("Zolt VSpk Device"));
        QCOMPARE(hal.GetTotalNumberChannels(false), 2u);

        // Unloading goes by who loaded the module, not by name. The microphone sink has one of the
        // driver's own names, yet it survives because it was there before, and its UID still
        // resolves afterwards.
        QVERIFY(m_system->unloadDriverDevices());
        const QString after = m_server->pactlText({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        QVERIFY2(!after.contains(QStringLiteral("ZoltHALDevice")), qPrintable(after));
        QVERIFY2(after.contains(QStringLiteral("ZoltVMicDevice")), qPrintable(after));
        QVERIFY(after.contains(QStringLiteral("spk")));
        QCOMPARE(m_system->idForUid(PulseAudioSystem::DriverDeviceUid), 0u);
        QVERIFY(m_system->idForUid(PulseAudioSystem::DriverMicrophoneUid));
    }

    void volumeAndMuteAreWhatPactlReads_data()
    {
        QTest::addColumn<quint32>("selector");
        QTest::addColumn<quint32>("scope");
        QTest::addColumn<quint32>("element");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("ask");
        QTest::addColumn<QString>("reads"); // a pattern of pactl's answer
        const QStringList sinkVolume{QStringLiteral("get-sink-volume"), QStringLiteral("spk")};
        // In these patterns only spaces may stand between the slash and the number, so "/ 130%"
        // does not pass for 30%. Both channels are checked because a write to the main element has
        // to move them together.
        QTest::newRow("main volume 30") << VolumeScalar << ScopeOutput << ElementMain << QVariant(0.30f) << sinkVolume
                                        << QStringLiteral("front-left: \\d+ /\\s+30% .*front-right: \\d+ /\\s+30% ");
        QTest::newRow("virtual main 65") << VirtualMainVolume << ScopeOutput << ElementMain << QVariant(0.65f) << sinkVolume
                                         << QStringLiteral("front-left: \\d+ /\\s+65% .*front-right: \\d+ /\\s+65% ");
        // The left channel must still read 100%, which shows that a write to element 2 leaves its
        // neighbour alone.
        QTest::newRow("right channel 50") << VolumeScalar << ScopeOutput << 2u << QVariant(0.50f) << sinkVolume
                                          << QStringLiteral("front-left: \\d+ /\\s+100% .*front-right: \\d+ /\\s+50% ");
        QTest::newRow("output mute") << Mute << ScopeOutput << ElementMain << QVariant(1u)
                                     << QStringList{QStringLiteral("get-sink-mute"), QStringLiteral("spk")}
                                     << QStringLiteral("Mute: yes");
        // The input side of the device is the sink's monitor, a source with a volume and mute of
        // its own, so pactl is asked about "spk.monitor" here.
        QTest::newRow("input volume 40") << VolumeScalar << ScopeInput << ElementMain << QVariant(0.40f)
                                         << QStringList{QStringLiteral("get-source-volume"), QStringLiteral("spk.monitor")}
                                         << QStringLiteral("front-left: \\d+ /\\s+40% ");
        QTest::newRow("input mute") << Mute << ScopeInput << ElementMain << QVariant(1u)
                                    << QStringList{QStringLiteral("get-source-mute"), QStringLiteral("spk.monitor")}
                                    << QStringLiteral("Mute: yes");
    }

    void volumeAndMuteAreWhatPactlReads()
    {
        QFETCH(quint32, selector);
        QFETCH(quint32, scope);
        QFETCH(quint32, element);
        QFETCH(QVariant, value);
        QFETCH(QStringList, ask);
        QFETCH(QString, reads);
        const AudioObjectID spk = m_system->idForUid(QStringLiteral("spk"));
        // The dot also matches line breaks, so a pattern can reach from the left channel to the
        // right one wherever pactl breaks its answer.
        const QRegularExpression pattern(reads, QRegularExpression::DotMatchesEverythingOption);
        // If the pattern matched already, the row would pass even when the write did nothing.
        QVERIFY2(!pattern.match(m_server->pactlText(ask)).hasMatch(), "already so before the write");
        const AudioPropertyAddress a{selector, scope, element};
        QCOMPARE(m_system->setPropertyData(spk, a, value), NoError);
        // There is no waiting here: by the time setPropertyData() returns, the server itself must
        // hold the new value.
        const QString answer = m_server->pactlText(ask);
        QVERIFY2(pattern.match(answer).hasMatch(), qPrintable(answer));
        QVariant back;
        QCOMPARE(m_system->getPropertyData(spk, a, &back), NoError);
        // Mute is compared exactly. Volumes get a tolerance because PulseAudio keeps them as whole
        // steps with 65536 for 100%: 0.30 becomes step 19661, which reads back as about 0.300003.
        if (selector == Mute)
            QCOMPARE(back.toUInt(), value.toUInt());
        else
            QVERIFY2(qAbs(back.toFloat() - value.toFloat()) < 0.001f, qPrintable(back.toString()));
    }

    void changesMadeWithPactlReachTheListeners()
    {
        const AudioObjectID spk = m_system->idForUid(QStringLiteral("spk"));
        Heard device;
        Heard system;
        // One listener takes every selector, scope and element of the device, while the other is
        // bound to the default output alone. That lets the test check both what is reported and
        // what is not.
        QCOMPARE(m_system->addPropertyListener(spk, {fourcc('*', '*', '*', '*'), fourcc('*', '*', '*', '*'), ElementWildcard},
                                               Heard::proc, &device),
                 NoError);
        QCOMPARE(m_system->addPropertyListener(SystemObject, {DefaultOutputDevice, ScopeGlobal, ElementMain}, Heard::proc, &system),
                 NoError);

        QVERIFY(m_server->pactl({QStringLiteral("set-sink-volume"), QStringLiteral("spk"), QStringLiteral("45%")}, nullptr));
        // pactl returns before the system has heard of the change, so the test polls. Once the
        // volume has been reported, the checks that follow read the list without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(device.has(VolumeScalar, ScopeOutput), 30000);
        QVERIFY(device.has(VirtualMainVolume, ScopeOutput));
        QVERIFY(!device.has(Mute, ScopeOutput));
        QVERIFY(qAbs(floatOf(*m_system, spk, {VolumeScalar, ScopeOutput, ElementMain}) - 0.45f) < 0.001f);
        QVERIFY(device.onOtherThread);

        QVERIFY(m_server->pactl({QStringLiteral("set-sink-mute"), QStringLiteral("spk"), QStringLiteral("1")}, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(device.has(Mute, ScopeOutput), 30000);
        CAHALAudioDevice hal(spk);
        bool mute = false;
        QCOMPARE(hal.GetMuteControlValue(ScopeOutput, ElementMain, &mute), NoError);
        QVERIFY(mute);
        // Waits until pending notifications are delivered; without it the next check could pass
        // just because a wrong one had not arrived yet.
        m_system->waitForNotifications();
        QVERIFY(system.none()); // the default did not move

        QVERIFY(m_server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=other")},
                                nullptr));
        QVERIFY(m_server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("other")}, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(system.has(DefaultOutputDevice, ScopeGlobal), 30000);
        QCOMPARE(CAHALAudioSystemObject().GetDefaultAudioDevice(false), m_system->idForUid(QStringLiteral("other")));

        // Removed listeners hear nothing more.
        QCOMPARE(m_system->removePropertyListener(spk, {fourcc('*', '*', '*', '*'), fourcc('*', '*', '*', '*'), ElementWildcard},
                                                  Heard::proc, &device),
                 NoError);
        // Cleared after the removal, so whatever was heard up to then does not count. The refresh
        // then takes in the new volume and the wait lets any notification through before the list
        // is judged.
        device.clear();
        QVERIFY(m_server->pactl({QStringLiteral("set-sink-volume"), QStringLiteral("spk"), QStringLiteral("20%")}, nullptr));
        QVERIFY(m_system->refresh());
        m_system->waitForNotifications();
        QVERIFY(device.none());
    }

    void aToneGoesThroughTheDriver_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("open") << false;
        QTest::newRow("muted") << true;
    }

    void aToneGoesThroughTheDriver()
    {
        QFETCH(bool, muted);
        QVERIFY(m_system->loadDriverDevices());
        const AudioObjectID hal = m_system->idForUid(PulseAudioSystem::DriverDeviceUid);
        // Both rows write the mute, so the open case does not lean on whatever state a new sink
        // starts in.
        QCOMPARE(m_system->setPropertyData(hal, {Mute, ScopeOutput, ElementMain}, QVariant(uint(muted))), NoError);
        PulsePcmBackend pcm(m_system.get());
        Recorder recorder;
        // Recording starts before the tone is played, so its beginning cannot be missed. What is
        // played into the driver's output comes back on its input.
        QVERIFY(recorder.start(pcm, named(pcm, QAudio::AudioInput, QStringLiteral("Zolt VSpk Device"))));
        std::unique_ptr<PcmOutput> out(
            pcm.createOutput(named(pcm, QAudio::AudioOutput, QStringLiteral("Virtual Speaker (Zolt VSpk Device)")), monoFormat()));
        // The duration is in microseconds: half a second, which is 48000 bytes of 16-bit mono at
        // 48 kHz. It is set before start(), when the stream is opened.
        out->setBufferSize(monoFormat().bytesForDuration(500000)); // a player that rides out a busy machine
        QIODevice *writer = out->start();
        QVERIFY(writer);
        QCOMPARE(out->state(), QAudio::ActiveState);
        const double amplitude = 0.5;
        QVERIFY(play(writer, Tone::make(1000, amplitude, kRate, 1.5)));
        // At 2 bytes a sample this is 144000 bytes, or 1.5 s of recording. It may begin with
        // silence, which is why a loud part is cut out further down.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.bytes.size() >= kRate * 2 * 3 / 2, 60000);
        const QVector<double> recorded = Tone::samples(recorder.bytes);
        const double sentDb = Tone::rmsDb(Tone::samples(Tone::make(1000, amplitude, kRate, 1.0)));
        // The muted case is judged on the whole recording, since there is no loud stretch to cut
        // out.
        if (muted) {
            QVERIFY2(Tone::rmsDb(recorded) < -60, qPrintable(QString::number(Tone::rmsDb(recorded))));
            return;
        }
        const QVector<double> tone = Tone::loudPart(recorded, 0.05, kRate / 10, kRate / 2);
        // Confirms that a full half second of tone was found before it is measured. After that the
        // pitch may be off by 1% and the level by 1 dB, roughly 12% in amplitude.
        QCOMPARE(tone.size(), kRate / 2);
        const double hz = Tone::frequency(tone, kRate);
        QVERIFY2(qAbs(hz - 1000) < 10, qPrintable(QString::number(hz)));
        QVERIFY2(qAbs(Tone::rmsDb(tone) - sentDb) < 1, qPrintable(QString::number(Tone::rmsDb(tone))));
    }

    void thePlayThroughCarriesTheToneToTheDefaultOutput_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << true;
        QTest::newRow("stopped") << false;
    }

    void thePlayThroughCarriesTheToneToTheDefaultOutput()
    {
        QFETCH(bool, running);
        QVERIFY(m_system->loadDriverDevices());
        PulsePcmBackend pcm(m_system.get());
        // The play-through is given devices but no back end, so the shared one has to be set
        // before it is made.
        PcmBackend::setShared(&pcm);
        // A failed check returns from the function at once, so the restoring is left to a guard.
        // The play-through is declared after it and is destroyed before it, while the back end is
        // still shared.
        const auto restore = qScopeGuard([] { PcmBackend::setShared(nullptr); });
        AudioPlayThrough through;
        through.SetDefaultOutput(pcm.defaultOutputDevice());
        QCOMPARE(pcm.defaultOutputDevice().deviceName(), QStringLiteral("Desk Speaker"));
        through.SetDevices(named(pcm, QAudio::AudioInput, QStringLiteral("Zolt VSpk Device")), PcmDeviceInfo(),
                           named(pcm, QAudio::AudioOutput, QStringLiteral("Auxiliary kit (Zolt VMic Device)")));
        // The stopped row is the control: with the same devices set and the same tone played, a
        // silent speaker shows that nothing but the play-through carries the sound across.
        if (running)
            through.Start();

        Recorder speaker; // what the desk speaker plays
        // Listens on the desk speaker's monitor while the tone is played into the driver, so the
        // sound has to cross from one sink to the other to be heard.
        QVERIFY(speaker.start(pcm, named(pcm, QAudio::AudioInput, QStringLiteral("Desk Speaker"))));
        std::unique_ptr<PcmOutput> app(
            pcm.createOutput(named(pcm, QAudio::AudioOutput, QStringLiteral("Virtual Speaker (Zolt VSpk Device)")), monoFormat()));
        app->setBufferSize(monoFormat().bytesForDuration(500000)); // a player that rides out a busy machine
        QIODevice *writer = app->start();
        QVERIFY(writer);
        const double amplitude = 0.4;
        QVERIFY(play(writer, Tone::make(1000, amplitude, kRate, 3.0)));
        QTRY_VERIFY_WITH_TIMEOUT(speaker.bytes.size() >= kRate * 2 * 3, 60000);
        const QVector<double> recorded = Tone::samples(speaker.bytes);
        if (!running) {
            QVERIFY2(Tone::rmsDb(recorded) < -60, qPrintable(QString::number(Tone::rmsDb(recorded))));
            return;
        }
        const QVector<double> tone = Tone::loudPart(recorded, 0.05, kRate / 2, kRate / 2);
        QCOMPARE(tone.size(), kRate / 2);
        const double hz = Tone::frequency(tone, kRate);
        QVERIFY2(qAbs(hz - 1000) < 10, qPrintable(QString::number(hz)));
        const double sentDb = Tone::rmsDb(Tone::samples(Tone::make(1000, amplitude, kRate, 1.0)));
        QVERIFY2(qAbs(Tone::rmsDb(tone) - sentDb) < 1, qPrintable(QString::number(Tone::rmsDb(tone))));
    }

    void aRecordingHoldsWhatTheInputHears_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("open") << false;
        QTest::newRow("muted") << true;
    }

    void aRecordingHoldsWhatTheInputHears()
    {
        QFETCH(bool, muted);
        QVERIFY(m_system->loadDriverDevices());
        const AudioObjectID hal = m_system->idForUid(PulseAudioSystem::DriverDeviceUid);
        QCOMPARE(m_system->setPropertyData(hal, {Mute, ScopeOutput, ElementMain}, QVariant(uint(muted))), NoError);
        PulseAudioCapture capture(m_system.get());
        QStringList uids;
        for (const AudioCaptureDeviceInfo &d : capture.audioCaptureDevices())
            uids << d.uniqueId;
        QVERIFY2(uids.contains(PulseAudioSystem::DriverDeviceUid), qPrintable(uids.join(',')));
        // Loading the driver's sinks must not move the default, which is still the desk speaker.
        QCOMPARE(capture.defaultAudioCaptureDevice().uniqueId, QStringLiteral("spk"));

        std::unique_ptr<AudioRecordingSession> session(capture.createSession());
        QString error;
        // A refused input must leave the session usable, since a real one is added to it straight
        // after.
        QVERIFY(!session->addInput(QStringLiteral("nothing"), &error));
        QVERIFY(session->addInput(PulseAudioSystem::DriverDeviceUid, &error));
        QVERIFY(!session->addInput(QStringLiteral("spk"), &error)); // one input a session
        QVERIFY(session->addFileOutput());
        // The spy is attached before the session starts, so the signal is counted however early it
        // comes.
        QSignalSpy started(session.get(), &AudioRecordingSession::didStartRunning);
        session->startRunning();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 30000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("take.m4a"));
        QString finished;
        QVERIFY(session->startRecordingToFile(path, QStringLiteral("m4a"), [&](const QString &p, const QString &) { finished = p; }));

        PulsePcmBackend pcm(m_system.get());
        std::unique_ptr<PcmOutput> out(
            pcm.createOutput(named(pcm, QAudio::AudioOutput, QStringLiteral("Virtual Speaker (Zolt VSpk Device)")), monoFormat()));
        out->setBufferSize(monoFormat().bytesForDuration(500000)); // a player that rides out a busy machine
        QIODevice *writer = out->start();
        QVERIFY(writer);
        const double amplitude = 0.5;
        const QByteArray tone = Tone::make(1000, amplitude, kRate, 2.0);
        const double sentDb = Tone::rmsDb(Tone::samples(tone));
        // The levels while the tone still plays.
        QVERIFY(play(writer, tone.left(tone.size() / 2)));
        const QList<float> levels = session->averagePowerLevels();
        QCOMPARE(levels.size(), 2); // the driver's two channels
        if (muted)
            QVERIFY2(levels.first() < -60, qPrintable(QString::number(levels.first())));
        else
            QVERIFY2(qAbs(levels.first() - sentDb) < 1, qPrintable(QString::number(levels.first())));
        QVERIFY(play(writer, tone.mid(tone.size() / 2)));
        session->stopRecording();
        // Checked without waiting: the callback has to run before stopRecording() returns. It
        // writes to a local variable by reference, so it must not come later than this function
        // lives.
        QCOMPARE(finished, path);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        // The file holds WAV data even though its name and the requested type say m4a.
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE");
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(wav.constData()) + 24), quint32(kRate));
        // The data length in the header must match the finished file, so it has to be brought up
        // to date by the time recording stops.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(wav.constData()) + 40), quint32(wav.size() - 44));
        // The bytes are read as a single channel although the driver has two. The pitch check
        // relies on that: two equal channels interleaved would measure as 500 Hz, not 1000.
        const QVector<double> recorded = Tone::samples(wav.mid(44));
        QVERIFY(recorded.size() > kRate);
        if (muted) {
            QVERIFY(Tone::rmsDb(recorded) < -60);
            return;
        }
        const QVector<double> part = Tone::loudPart(recorded, 0.05, kRate / 10, kRate / 2);
        QCOMPARE(part.size(), kRate / 2);
        QVERIFY2(qAbs(Tone::frequency(part, kRate) - 1000) < 10, qPrintable(QString::number(Tone::frequency(part, kRate))));
    }

    void aFilePlaysOnTheDefaultOutput()
    {
        PulsePcmBackend pcm(m_system.get());
        Recorder speaker;
        QVERIFY(speaker.start(pcm, named(pcm, QAudio::AudioInput, QStringLiteral("Desk Speaker"))));
        QTemporaryDir dir;
        const double amplitude = 0.5;
        QFile wav(dir.filePath(QStringLiteral("chime.wav")));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(wavFile(Tone::make(1000, amplitude, kRate, 0.75)));
        wav.close();
        // A WAV file in name alone. At 59 bytes it is longer than a 44-byte header, so it has to
        // be turned down for its contents and not for being short.
        QFile text(dir.filePath(QStringLiteral("notes.wav")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a sound at all, but long enough to have a header's size");
        text.close();

        PulseAudioCapture capture(m_system.get());
        QString error;
        QVERIFY(!capture.playFile(text.fileName(), 0, 1.0f, &error));
        QVERIFY2(error.contains(QStringLiteral("not a WAV file")), qPrintable(error));
        QVERIFY(!capture.playFile(dir.filePath(QStringLiteral("absent.wav")), 0, 1.0f, &error));
        // Twice (one loop) at half the level.
        QVERIFY2(capture.playFile(wav.fileName(), 1, 0.5f, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(speaker.bytes.size() >= kRate * 2 * 3, 60000);
        const QVector<double> recorded = Tone::samples(speaker.bytes);
        // The threshold is lower than in the other tests because the tone is played at half level,
        // with an amplitude of 0.25. The file holds 750 whole cycles, so the repeat joins on
        // without a break in the wave.
        const QVector<double> part = Tone::loudPart(recorded, 0.02, kRate / 10, kRate);
        QCOMPARE(part.size(), kRate); // 1.5 s of tone: longer than the file once
        QVERIFY2(qAbs(Tone::frequency(part, kRate) - 1000) < 10, qPrintable(QString::number(Tone::frequency(part, kRate))));
        const double sentDb = Tone::rmsDb(Tone::samples(Tone::make(1000, amplitude * 0.5, kRate, 1.0)));
        QVERIFY2(qAbs(Tone::rmsDb(part) - sentDb) < 1, qPrintable(QString::number(Tone::rmsDb(part))));
    }

    void aServerThatGoesAwayLeavesNoDevices()
    {
        Heard system;
        QCOMPARE(m_system->addPropertyListener(SystemObject, {Devices, ScopeGlobal, ElementMain}, Heard::proc, &system), NoError);
        // The expected warning is announced before the kill, as it may come at any moment after
        // it. Qt Test also fails the test if the message never appears.
        QTest::ignoreMessage(QtWarningMsg, "audio: the PulseAudio server went away: no sound devices");
        m_server->kill();
        // The loss is noticed in the background, so both the state and the notification are polled
        // for. Only then are the device lists expected to be empty.
        QTRY_VERIFY_WITH_TIMEOUT(!m_system->isConnected(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(system.has(Devices, ScopeGlobal), 30000);
        QVERIFY(CAHALAudioSystemObject().GetAudioDevices().isEmpty());
        PulsePcmBackend pcm(m_system.get());
        QVERIFY(pcm.availableDevices(QAudio::AudioOutput).isEmpty());
        // With the server gone a write is an error, unlike a read of the device list, which
        // succeeds and gives an empty one.
        QCOMPARE(m_system->setPropertyData(SystemObject, {DefaultOutputDevice, ScopeGlobal, ElementMain}, QVariant(100u)),
                 BadObjectError);
    }

    void aCardsUsbDeviceComesFromSysfs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("vendor");
        QTest::addColumn<uint>("product");
        QTest::addColumn<QString>("serial");
        // The vendor and product are the hexadecimal text of the files written below. In the other
        // rows 0 stands for no USB device.
        QTest::newRow("usb card") << QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1") << 0x34a1u
                                  << 0x0201u << QStringLiteral("SPK1");
        QTest::newRow("pci card") << QStringLiteral("/devices/pci0000:00/0000:00:1f.3/sound/card0") << 0u << 0u << QString();
        QTest::newRow("out of sysfs") << QStringLiteral("/../outside/sound/card2") << 0u << 0u << QString();
        QTest::newRow("no such path") << QStringLiteral("/devices/gone/sound/card9") << 0u << 0u << QString();
    }

    void aCardsUsbDeviceComesFromSysfs()
    {
        QFETCH(QString, path);
        QFETCH(uint, vendor);
        QFETCH(uint, product);
        QFETCH(QString, serial);
        QTemporaryDir base;
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("sys"))));
        const QDir sys(base.filePath(QStringLiteral("sys")));
        // The ids lie in this folder, three levels above the card: card1, sound, 1-2:1.0, then
        // 1-2. The lookup has to climb from the card to find them.
        const QString usbDevice = sys.filePath(QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2"));
        // A folder beside the sysfs root that looks like a USB device: never read.
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("outside/sound/card2"))));
        // "dead" is valid hexadecimal, so following the path out of the root would give vendor
        // 0xdead where the row expects 0.
        QFile stray(base.filePath(QStringLiteral("outside/idVendor")));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("dead\n");
        stray.close();
        QVERIFY(QDir().mkpath(usbDevice + QStringLiteral("/1-2:1.0/sound/card1")));
        QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("devices/pci0000:00/0000:00:1f.3/sound/card0"))));
        // The PCI controller above the USB one has ids of its own in other files.
        QFile(sys.filePath(QStringLiteral("devices/pci0000:00/0000:00:1f.3/vendor"))).open(QIODevice::WriteOnly);
        // The values end in a newline, as sysfs files do, so the lookup has to strip it for the
        // serial to equal "SPK1".
        for (const auto &file : {std::make_pair("idVendor", "34a1\n"), std::make_pair("idProduct", "0201\n"),
                                 std::make_pair("serial", "SPK1\n")}) {
            QFile f(usbDevice + QLatin1Char('/') + QLatin1String(file.first));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        // The root is a parameter, which lets the test supply its own tree instead of reading the
        // machine's devices.
        const PulseAudioSystem::UsbDevice usb = PulseAudioSystem::usbDeviceOf(sys.path(), path);
        QCOMPARE(uint(usb.vendorId), vendor);
        QCOMPARE(uint(usb.productId), product);
        QCOMPARE(usb.serialNumber, serial);
        QCOMPARE(usb.isValid(), vendor != 0);
    }

    // Without a server: no devices, one message, streams that do not start.
    void noServerMeansNoDevices_data()
    {
        QTest::addColumn<bool>("silent"); // a socket that takes the connection and never answers
        QTest::newRow("no socket") << false;
        QTest::newRow("a silent socket") << true;
    }

    void noServerMeansNoDevices()
    {
        QFETCH(bool, silent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("native"));
        // It listens but nobody handles the connection, so connecting succeeds and no reply
        // follows. The constructor has to give up by itself in that case, or the row would hang.
        QLocalServer mute;
        if (silent)
            QVERIFY(mute.listen(path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^audio: no PulseAudio server reachable \\(.+\\): no sound devices$")));
        PulseAudioSystem system(QStringLiteral("unix:") + path, 1500);
        QVERIFY(!system.isConnected());
        QVariant list;
        // Having no server is not an error for reads: the list comes back empty and the default
        // device is 0.
        QCOMPARE(system.getPropertyData(SystemObject, {Devices, ScopeGlobal, ElementMain}, &list), NoError);
        QVERIFY(list.toList().isEmpty());
        QVariant def;
        QCOMPARE(system.getPropertyData(SystemObject, {DefaultOutputDevice, ScopeGlobal, ElementMain}, &def), NoError);
        QCOMPARE(def.toUInt(), 0u);
        QVERIFY(!system.loadDriverDevices());
        PulsePcmBackend pcm(&system);
        QVERIFY(pcm.defaultOutputDevice().isNull());
        // With no devices to choose from, the description is made by hand. This checks that a
        // stream for a device from earlier fails at start(), with a null writer and OpenError, and
        // not at creation.
        std::unique_ptr<PcmOutput> out(pcm.createOutput(PcmDeviceInfo(QStringLiteral("spk"), QStringLiteral("x"), QAudio::AudioOutput),
                                                        monoFormat()));
        QVERIFY(!out->start());
        QCOMPARE(out->error(), QAudio::OpenError);
    }
};

ORBICON_TEST_MAIN(TestPulseAudio)
#include "tst_pulse_audio.moc"
