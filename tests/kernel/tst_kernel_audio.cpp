// The sound back end on the guest's real sound driver: PulseAudio over
// snd-aloop's two ends (what is played on the first comes out of the
// second), with Orbicon's play-through, the virtual audio driver's null
// sinks and the server's volume and mute.
#include "TestMain.h"

#include "AudioPlayThrough.h"
#include "KernelGuest.h"
#include "PcmTone.h"
#include "PulseServer.h"
#include "audio/CAHALAudioDevice.h"
#include "audio/linux/PulseAudioSystem.h"
#include "audio/linux/PulsePcmBackend.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <memory>

using namespace AudioCodes;
using namespace PcmTone;

namespace {
// The sink opens device 0 of the Loopback card and the source device 1, both at 48000. The tests
// look the two up by the names aloop and aloopback, and the play-through test compares the
// description Loopback Out. The default lines come last because they name what the load lines
// create.
const QStringList kScript = {
    QStringLiteral("load-module module-alsa-sink device=hw:Loopback,0,0 sink_name=aloop rate=48000 "
                   "sink_properties='device.description=\"Loopback Out\"'"),
    QStringLiteral("load-module module-alsa-source device=hw:Loopback,1,0 source_name=aloopback rate=48000 "
                   "source_properties='device.description=\"Loopback In\"'"),
    QStringLiteral("set-default-sink aloop"),
    QStringLiteral("set-default-source aloopback"),
};

// File scope, as heardMute is registered with a null client pointer and has nowhere else to count.
// Atomic, so the listener may run on another thread than the test that polls it.
std::atomic<int> s_muteHeard{0};
// Counts matching addresses, not calls: one notification can hold several properties, and those
// other than output mute are passed over.
OSStatus heardMute(AudioObjectID, quint32 count, const AudioPropertyAddress *a, void *)
{
    for (quint32 i = 0; i < count; ++i)
        if (a[i].selector == Mute && a[i].scope == ScopeOutput)
            ++s_muteHeard;
    return NoError;
}
} // namespace

// One server and one connection to it serve all the tests, which Qt Test runs in the order they
// are declared. So each test puts back what it changed: a volume left at 30% would fail the level
// check of the tone test.
class TestKernelAudio : public QObject
{
    Q_OBJECT

    std::unique_ptr<PulseServer> m_server;
    // Declared after m_server, so that it is destroyed first and the connection never outlives its
    // server.
    std::unique_ptr<PulseAudioSystem> m_system;

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(KernelGuest::moduleLoaded(QStringLiteral("snd_aloop")));
        m_server = std::make_unique<PulseServer>(kScript);
        QVERIFY2(m_server->isUp(), qPrintable(m_server->whyNot()));
        m_system = std::make_unique<PulseAudioSystem>(m_server->server(), 60000);
        QVERIFY(m_system->isConnected());
        // A raw pointer to what m_system owns; cleanupTestCase clears it before the object goes.
        AudioObjectSystem::setShared(m_system.get());
        QVERIFY(m_system->idForUid(QStringLiteral("aloop")));
        QVERIFY(m_system->idForUid(QStringLiteral("aloopback")));
    }

    void cleanupTestCase()
    {
        AudioObjectSystem::setShared(nullptr);
        m_system.reset();
        m_server.reset();
    }

    void theNullSinksComeAndGoWithOrbicon()
    {
        const QStringList ask{QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")};
        // Absent beforehand, so finding the sinks below is the work of loadDriverDevices.
        QVERIFY(!m_server->pactlText(ask).contains(QStringLiteral("ZoltHALDevice")));
        QVERIFY(m_system->loadDriverDevices());
        QString sinks = m_server->pactlText(ask);
        QVERIFY2(sinks.contains(QStringLiteral("ZoltHALDevice")) && sinks.contains(QStringLiteral("ZoltVMicDevice")), qPrintable(sinks));
        QVERIFY(m_system->unloadDriverDevices());
        sinks = m_server->pactlText(ask);
        QVERIFY2(!sinks.contains(QStringLiteral("ZoltHALDevice")) && !sinks.contains(QStringLiteral("ZoltVMicDevice")), qPrintable(sinks));
        // An empty listing would also pass the check above; the card's own sink shows that this
        // one is real.
        QVERIFY(sinks.contains(QStringLiteral("aloop")));
    }

    void volumeAndMuteMeetPactl()
    {
        const AudioObjectID out = m_system->idForUid(QStringLiteral("aloop"));
        CAHALAudioDevice device(out);
        QCOMPARE(device.SetVolumeControlScalarValue(ScopeOutput, ElementMain, 0.30f), NoError);
        const QString volume = m_server->pactlText({QStringLiteral("get-sink-volume"), QStringLiteral("aloop")});
        // The space demanded before 30% keeps 130% from matching. Only the front left channel is
        // read.
        QVERIFY2(volume.contains(QRegularExpression(QStringLiteral("front-left: \\d+ /\\s+30% "))), qPrintable(volume));
        QCOMPARE(device.SetMuteControlValue(ScopeOutput, ElementMain, true), NoError);
        QVERIFY(m_server->pactlText({QStringLiteral("get-sink-mute"), QStringLiteral("aloop")}).contains(QStringLiteral("Mute: yes")));

        // The sink is muted by now and no listener is registered yet, so only the unmute made by
        // pactl below can raise the count from zero.
        s_muteHeard = 0;
        QCOMPARE(device.AddPropertyListener({Mute, ScopeOutput, ElementMain}, heardMute, nullptr), NoError);
        QVERIFY(m_server->pactl({QStringLiteral("set-sink-mute"), QStringLiteral("aloop"), QStringLiteral("0")}, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(s_muteHeard > 0, 60000);
        // Starts as true, so a getter that leaves it untouched fails the check.
        bool mute = true;
        QCOMPARE(device.GetMuteControlValue(ScopeOutput, ElementMain, &mute), NoError);
        QVERIFY(!mute);
        QCOMPARE(device.RemovePropertyListener({Mute, ScopeOutput, ElementMain}, heardMute, nullptr), NoError);
        QCOMPARE(device.SetVolumeControlScalarValue(ScopeOutput, ElementMain, 1.0f), NoError);
    }

    void thePlayThroughCarriesATone_data()
    {
        QTest::addColumn<bool>("muted"); // the default output muted: nothing comes out
        QTest::addColumn<bool>("direct"); // played on the card's output itself, no play-through
        // The baseline: if this row fails too, the trouble lies in the card or the server rather
        // than in the play-through.
        QTest::newRow("direct") << false << true;
        QTest::newRow("through") << false << false;
        QTest::newRow("muted output") << true << false;
    }

    void thePlayThroughCarriesATone()
    {
        QFETCH(bool, muted);
        QFETCH(bool, direct);
        QVERIFY(m_system->loadDriverDevices());
        // The guards also run when a check returns early, in reverse order: the shared back end is
        // cleared, the output unmuted, then the sinks unloaded. The streams and the play-through,
        // declared later still, are gone before any of that.
        const auto unload = qScopeGuard([this] { m_system->unloadDriverDevices(); });
        const AudioObjectID out = m_system->idForUid(QStringLiteral("aloop"));
        QCOMPARE(m_system->setPropertyData(out, {Mute, ScopeOutput, ElementMain}, QVariant(uint(muted))), NoError);
        const auto unmute = qScopeGuard([this, out] { m_system->setPropertyData(out, {Mute, ScopeOutput, ElementMain}, QVariant(0u)); });
        PulsePcmBackend pcm(m_system.get());
        PcmBackend::setShared(&pcm);
        const auto restore = qScopeGuard([] { PcmBackend::setShared(nullptr); });

        AudioPlayThrough through;
        through.SetDefaultOutput(pcm.defaultOutputDevice());
        QCOMPARE(pcm.defaultOutputDevice().deviceName(), QStringLiteral("Loopback Out"));
        through.SetDevices(named(pcm, QAudio::AudioInput, QStringLiteral("Zolt VSpk Device")), PcmDeviceInfo(),
                           named(pcm, QAudio::AudioOutput, QStringLiteral("Auxiliary kit (Zolt VMic Device)")));
        if (!direct)
            through.Start();

        Recorder loopback; // the far end of the sound card
        // Recording starts before the tone is played, so its beginning is not missed.
        QVERIFY(loopback.start(pcm, pcm.defaultInputDevice()));
        std::unique_ptr<PcmOutput> app(
            pcm.createOutput(direct ? pcm.defaultOutputDevice()
                                    : named(pcm, QAudio::AudioOutput, QStringLiteral("Virtual Speaker (Zolt VSpk Device)")),
                             monoFormat()));
        // The duration is in microseconds: half a second of sound.
        app->setBufferSize(monoFormat().bytesForDuration(500000)); // a player that rides out a busy machine
        QIODevice *writer = app->start();
        QVERIFY(writer);
        const double amplitude = 0.4;
        QVERIFY(play(writer, Tone::make(1000, amplitude, kRate, 4.0)));
        // Silence counts towards the size too, so the muted row must also record this much before
        // it is judged.
        QTRY_VERIFY_WITH_TIMEOUT(loopback.bytes.size() >= kRate * 2 * 4, 120000);
        const QVector<double> recorded = Tone::samples(loopback.bytes);
        if (muted) {
            QVERIFY2(Tone::rmsDb(recorded) < -60, qPrintable(QString::number(Tone::rmsDb(recorded))));
            return;
        }
        // A second in: the emulated machine's sound card settles its buffers first.
        const QVector<double> tone = Tone::loudPart(recorded, 0.05, kRate, kRate);
        // Guards the measurements below against a recording with too little tone in it.
        QCOMPARE(tone.size(), kRate);
        const double hz = Tone::frequency(tone, kRate);
        // The dropouts only help to explain a failure; the frequency alone decides.
        QVERIFY2(qAbs(hz - 1000) < 10,
                 qPrintable(QStringLiteral("%1 Hz, %2 dropouts of 1 ms or more").arg(hz).arg(Tone::gaps(tone, 0.02, 48))));
        // The reference goes through the same generator and meter as the recording, so only the
        // path between can differ. Within 1 dB, an amplitude of 0.4 may come back as about 0.36 to
        // 0.45.
        const double sentDb = Tone::rmsDb(Tone::samples(Tone::make(1000, amplitude, kRate, 1.0)));
        QVERIFY2(qAbs(Tone::rmsDb(tone) - sentDb) < 1, qPrintable(QString::number(Tone::rmsDb(tone))));
    }
};

ORBICON_TEST_MAIN(TestKernelAudio)
#include "tst_kernel_audio.moc"
