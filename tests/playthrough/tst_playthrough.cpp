// The play-through engine on simulated streams, and the output-device
// control (volume and mute copies, the control sync, the default output).
#include "LogCapture.h"
#include "TestMain.h"

#include "AudioPlayThrough.h"
#include "AudioPlayThroughWrapper.h"
#include "MacAudioControlSync.h"
#include "ZoltAudioDevice.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmInput.h"
#include "audio/sim/SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AudioCodes;

namespace {

const QString kMakerUid = QStringLiteral("maker-out");

// Builds the simulated machine: one device with two output endpoints, the maker's and Quad Out,
// plus the audio driver. Tests shape Quad Out through the two arguments and leave the rest alone.
QByteArray world(const QJsonObject &quadOutput = QJsonObject(), const QJsonObject &quadExtra = QJsonObject())
{
    // A non-empty `quadOutput` replaces the whole output object and is not merged with the
    // default, so a caller that passes one has to give "channels" itself.
    QJsonObject quad{{QStringLiteral("uid"), QStringLiteral("quad")}, {QStringLiteral("name"), QStringLiteral("Quad Out")},
                     {QStringLiteral("output"), quadOutput.isEmpty() ? QJsonObject{{QStringLiteral("channels"), 2}} : quadOutput}};
    // insert() overwrites an existing key, so an entry in `quadExtra` wins over the uid, name or
    // output set above.
    for (auto it = quadExtra.begin(); it != quadExtra.end(); ++it)
        quad.insert(it.key(), it.value());
    const QJsonObject maker{{QStringLiteral("uid"), kMakerUid}, {QStringLiteral("name"), QStringLiteral("Zolt K27")},
                            {QStringLiteral("output"), QJsonObject{{QStringLiteral("channels"), 2}}}};
    const QJsonObject device{{QStringLiteral("vendorId"), QStringLiteral("0x34a1")},
                             {QStringLiteral("productId"), QStringLiteral("0x0201")},
                             {QStringLiteral("serialNumber"), QStringLiteral("SPK1")},
                             {QStringLiteral("modelName"), QStringLiteral("HALO80")},
                             {QStringLiteral("name"), QStringLiteral("Zolt K27")},
                             {QStringLiteral("audio"), QJsonObject{{QStringLiteral("endpoints"), QJsonArray{maker, quad}}}}};
    // The driver flag sits in its own "system" object, which activationNeedsTheDriverAsDefault()
    // removes to get a machine without the driver.
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), QJsonArray{device}},
                                     {QStringLiteral("system"), QJsonObject{{QStringLiteral("audioDriver"), true}}}})
        .toJson();
}

// Test bytes that show loss, reordering or mixing. Neighbours differ by 13 modulo 256 and the seed
// shifts the start: seed 1 begins 7, 20, 33 and seed 2 begins 14, 27, 40. The sequence repeats
// after 256 bytes, and a 1920-byte chunk is 7.5 repeats, so two adjacent chunks of one pattern
// differ.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed * 7) & 0xff);
    return b;
}

// Finds a device by uid among those of one direction. An unknown uid gives a default-constructed
// PcmDeviceInfo and no test failure, so a wrong uid shows up only in later checks.
PcmDeviceInfo deviceOf(SimPcmBackend &pcm, QAudio::Mode mode, const QString &uid)
{
    for (const PcmDeviceInfo &d : pcm.availableDevices(mode))
        if (d.id() == uid)
            return d;
    return PcmDeviceInfo();
}

} // namespace

class TestPlayThrough : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimAudioSystem> m_system;
    // Built on m_system's raw pointer. It is declared after m_system so that it is destroyed
    // first.
    std::unique_ptr<SimPcmBackend> m_pcm;

    // Replaces the whole simulated machine. init() calls it for each test and data row, and a test
    // may call it again to swap in its own world before it makes engines or devices.
    void makeWorld(const QByteArray &json)
    {
        // Taken down in reverse order of building: the PCM back end uses the audio system, and the
        // shared pointer must be cleared before the system it points to goes away.
        m_pcm.reset();
        AudioObjectSystem::setShared(nullptr);
        m_system.reset();
        QString error;
        // The world has to be loaded before the audio system is built on it. If the JSON is
        // refused, the test is marked failed and both back ends stay null.
        QVERIFY2(SimWorld::instance()->resetFromJson(json, &error), qPrintable(error));
        m_system.reset(new SimAudioSystem(SimWorld::instance()));
        AudioObjectSystem::setShared(m_system.get());
        m_pcm.reset(new SimPcmBackend(m_system.get()));
        m_pcm->setFolder(QString());
        PcmBackend::setShared(m_pcm.get());
    }

    // An engine on the virtual speaker, the maker output, the built-in
    // output as default and the virtual microphone, started.
    std::unique_ptr<AudioPlayThrough> startedEngine(bool rtsp, QList<QByteArray> *chunks)
    {
        auto engine = std::make_unique<AudioPlayThrough>();
        // The handler keeps the raw `chunks` pointer, so the caller's list has to outlive the
        // engine. The tests declare the list before the engine for that reason.
        engine->SetAudioBufferHandler([chunks](QByteArray chunk) { chunks->append(chunk); });
        // The mode, the handler and the default output are all in place before SetDevices() and
        // Start(), so the engine never runs with half of its settings.
        engine->SetForRTSPAudio(rtsp);
        engine->SetDefaultOutput(deviceOf(*m_pcm, QAudio::AudioOutput, SimAudioSystem::BuiltInOutputUid));
        engine->SetDevices(deviceOf(*m_pcm, QAudio::AudioInput, SimAudioSystem::DriverDeviceUid),
                           deviceOf(*m_pcm, QAudio::AudioOutput, kMakerUid),
                           deviceOf(*m_pcm, QAudio::AudioOutput, SimAudioSystem::DriverMicrophoneUid));
        engine->Start();
        return engine;
    }
    // Looked up afresh on each call, so a test that stops and restarts the engine feeds the input
    // that exists at that moment. The result is null when nothing records from the virtual
    // speaker.
    SimPcmInput *speakerInput() { return m_pcm->inputsOn(SimAudioSystem::DriverDeviceUid).value(0); }
    // Joins what the outputs on one device received, one output after the other. A device without
    // outputs gives an empty array, so "nothing opened" and "nothing written" look the same here.
    QByteArray writtenOn(const QString &uid)
    {
        QByteArray all;
        for (SimPcmOutput *o : m_pcm->outputsOn(uid))
            all += o->written();
        return all;
    }

private slots:
    void init() { makeWorld(world()); }

    void cleanup()
    {
        // Each shared pointer is cleared before its object is destroyed, and the PCM back end goes
        // before the system it was built on.
        PcmBackend::setShared(nullptr);
        m_pcm.reset();
        AudioObjectSystem::setShared(nullptr);
        m_system.reset();
    }

    // --- the engine ---------------------------------------------------

    void chunkLoop_data()
    {
        // Sizes fed in order, then the expected result: whole chunks passed on, bytes left staged
        // and reads dropped. The rows turn on two sizes, the 1920-byte chunk and the limit of
        // 19200 bytes, which is ten chunks.
        QTest::addColumn<bool>("rtsp");
        QTest::addColumn<QList<int>>("reads");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("staged");
        QTest::addColumn<int>("overflows");
        // Both modes get the same rows because staging must not depend on where the chunks go. The
        // prefix keeps the row names distinct.
        for (bool rtsp : {false, true}) {
            const char *mode = rtsp ? "rtsp: " : "play: ";
            // Streams the mode as the first column, so each line below supplies the other four.
            // The temporary string may end with the statement, because newRow() copies the name.
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString::fromLatin1(mode) + QLatin1String(name))) << rtsp; };
            // 1000 + 1000 = 2000 bytes; one chunk takes 1920 and 80 stay staged.
            row("1000 then 1000 give a chunk, 80 kept") << QList<int>{1000, 1000} << 1 << 80 << 0;
            row("19200 at once give ten") << QList<int>{19200} << 10 << 0 << 0;
            // One byte over the limit. The read is dropped as a whole, not cut to fit, so no chunk
            // comes out and nothing is staged.
            row("19201 at once dropped") << QList<int>{19201} << 0 << 0 << 1;
            row("staged and new make 19200: taken") << QList<int>{1000, 18200} << 10 << 0 << 0;
            // 1000 + 18201 = 19201 is over the limit. Only the new read is lost; the 1000 bytes
            // already staged stay and still wait for a full chunk.
            row("staged and new make 19201: new dropped") << QList<int>{1000, 18201} << 0 << 1000 << 1;
            row("1919 then 1") << QList<int>{1919, 1} << 1 << 0 << 0;
        }
    }

    void chunkLoop()
    {
        QFETCH(bool, rtsp);
        QFETCH(QList<int>, reads);
        QFETCH(int, chunks);
        QFETCH(int, staged);
        QFETCH(int, overflows);
        LogCapture log;
        QList<QByteArray> handed;
        auto engine = startedEngine(rtsp, &handed);
        QVERIFY(speakerInput());
        QByteArray taken;
        for (int i = 0; i < reads.size(); ++i) {
            const QByteArray bytes = pattern(reads.at(i), i + 1);
            // Has to be read before feed(), which changes the staged count. The test repeats the
            // engine's limit rule on its own, so `taken` holds just the bytes the engine should
            // have accepted.
            const int before = engine->stagedBytes();
            speakerInput()->feed(bytes);
            if (before + bytes.size() <= AudioPlayThrough::kMostStaged)
                taken += bytes;
        }
        // Cuts off the tail that is still staged: of 2000 bytes taken with one chunk expected, the
        // first 1920 are compared.
        const QByteArray expected = taken.left(chunks * AudioPlayThrough::kChunkBytes);
        QCOMPARE(engine->stagedBytes(), staged);
        QCOMPARE(log.count(QStringLiteral("Buffer overflow, discarding data...")), overflows);
        QCOMPARE(engine->hasMakerOutput(), !rtsp);
        // In RTSP mode the maker output is not merely silent, it is not opened at all.
        QCOMPARE(m_pcm->outputsOn(kMakerUid).isEmpty(), rtsp);
        if (rtsp) {
            QCOMPARE(handed.size(), chunks);
            QCOMPARE(handed.join(), expected);
            // In RTSP mode the chunks go to the handler alone, so the default output must get
            // nothing either.
            QCOMPARE(writtenOn(SimAudioSystem::BuiltInOutputUid), QByteArray());
        } else {
            QVERIFY(handed.isEmpty());
            QCOMPARE(writtenOn(kMakerUid), expected);
            QCOMPARE(writtenOn(SimAudioSystem::BuiltInOutputUid), expected);
            // Checks the size of each write as well as the bytes: one write per chunk, each of
            // full chunk size. With no chunks expected, the list of writes has to be empty.
            for (SimPcmOutput *o : m_pcm->outputsOn(kMakerUid))
                QCOMPARE(o->writes(), QVector<int>(chunks, AudioPlayThrough::kChunkBytes).toList());
        }
        QCOMPARE(log.count(QStringLiteral("Failed to write to specifyOutputIO")), 0);
    }

    void failedWritesAreLoggedPerChunk_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stillHears");
        // Each row breaks one of the two outputs and names the other as the one that must still
        // get everything.
        QTest::newRow("maker output") << kMakerUid << "Failed to write to specifyOutputIO" << SimAudioSystem::BuiltInOutputUid;
        QTest::newRow("default output") << SimAudioSystem::BuiltInOutputUid << "Failed to write to defaultOutputIO" << kMakerUid;
    }

    void failedWritesAreLoggedPerChunk()
    {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QString, stillHears);
        LogCapture log;
        QList<QByteArray> handed;
        auto engine = startedEngine(false, &handed);
        // Possible only after the start, because the output object exists once the engine has
        // opened it.
        m_pcm->outputsOn(failing).value(0)->setWriteFails(true);
        const QByteArray fed = pattern(3 * AudioPlayThrough::kChunkBytes, 2);
        speakerInput()->feed(fed);
        // 5760 bytes are three chunks. Each one is tried and logged by itself, so a failure
        // neither stops the later chunks nor merges their messages.
        QCOMPARE(log.count(message), 3);
        QCOMPARE(writtenOn(stillHears), fed);
        QCOMPARE(writtenOn(failing), QByteArray());
    }

    // Uses RTSP mode, where whole chunks arrive in `handed` and can be compared byte for byte.
    void stopThenStartBeginsEmpty()
    {
        QList<QByteArray> handed;
        auto engine = startedEngine(true, &handed);
        speakerInput()->feed(pattern(1000, 1));
        QCOMPARE(engine->stagedBytes(), 1000);
        engine->Stop();
        QCOMPARE(engine->stagedBytes(), 0);
        speakerInput()->feed(pattern(1000, 2)); // stopped: not recorded
        engine->Start();
        speakerInput()->feed(pattern(1000, 3));
        // Bytes left from before the stop would show here: 1000 old and 1000 new would have made a
        // chunk and left 80 staged.
        QCOMPARE(engine->stagedBytes(), 1000);
        QVERIFY(handed.isEmpty());
        // 1000 + 920 = 1920 completes exactly one chunk. The seeds prove that it holds only bytes
        // fed after the restart, as those with seeds 1 and 2 must be gone.
        speakerInput()->feed(pattern(920, 4));
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first(), pattern(1000, 3) + pattern(920, 4));
    }

    // Walks through the four states in turn: no devices, devices set but not started, started,
    // stopped. Each write has its own seed or size, so bytes that slipped through in the wrong
    // state would be noticed.
    void microphoneBytesReachTheVirtualMicrophoneOnlyWhileStarted()
    {
        AudioPlayThrough engine;
        engine.SetDefaultOutput(deviceOf(*m_pcm, QAudio::AudioOutput, SimAudioSystem::BuiltInOutputUid));
        engine.WriteMicrophoneData(pattern(100, 1)); // no devices yet
        engine.SetDevices(deviceOf(*m_pcm, QAudio::AudioInput, SimAudioSystem::DriverDeviceUid),
                          deviceOf(*m_pcm, QAudio::AudioOutput, kMakerUid),
                          deviceOf(*m_pcm, QAudio::AudioOutput, SimAudioSystem::DriverMicrophoneUid));
        engine.WriteMicrophoneData(pattern(100, 2)); // before Start
        QCOMPARE(writtenOn(SimAudioSystem::DriverMicrophoneUid), QByteArray());
        engine.Start();
        const QByteArray mic = pattern(1920, 3);
        engine.WriteMicrophoneData(mic);
        QCOMPARE(writtenOn(SimAudioSystem::DriverMicrophoneUid), mic);
        // What is played into the virtual microphone is what others record from it.
        engine.Stop();
        engine.WriteMicrophoneData(pattern(100, 4));
        // Compared with the same bytes as before the stop: the simulated output keeps its record,
        // and the last 100 bytes must not have been added.
        QCOMPARE(writtenOn(SimAudioSystem::DriverMicrophoneUid), mic);
    }

    void streamStatesAreLoggedByName()
    {
        // Created before the engine, so that the lines logged by SetDevices() and the first start
        // are caught too.
        LogCapture log;
        QList<QByteArray> handed;
        auto engine = startedEngine(false, &handed);
        engine->Stop();
        engine->Start();
        const QStringList lines = log.lines();
        // startedEngine() starts once and the test once more, which makes two ActiveState lines.
        // The single StoppedState comes from the Stop() between them; the engine is still running
        // when the lines are taken.
        QCOMPARE(lines.count(QStringLiteral("AudioPlayThrough::inputStateChanged: ActiveState")), 2);
        QCOMPARE(lines.count(QStringLiteral("AudioPlayThrough::inputStateChanged: StoppedState")), 1);
        // count() and contains() on a string list compare whole strings, so the texts have to
        // match the engine's log letter for letter, including the space at the end of the Stop
        // line.
        QCOMPARE(lines.count(QStringLiteral("AudioPlayThrough::virtualStateChaned: ActiveState")), 2);
        QVERIFY(lines.contains(QStringLiteral("AudioPlayThrough::SetDevices Output to: Zolt K27")));
        QVERIFY(lines.contains(QStringLiteral("AudioPlayThrough::SetDevices Input to: Zolt VSpk Device")));
        QVERIFY(lines.contains(QStringLiteral("AudioPlayThrough::SetDevices Virtual Audio to: Auxiliary kit (Zolt VMic Device)")));
        QCOMPARE(lines.count(QStringLiteral("AudioPlayThrough::Stop ")), 2); // SetDevices and Stop; Start stops without it
    }

    // --- the output-device control ------------------------------------

    void copyVolume_data()
    {
        QTest::addColumn<QJsonObject>("source"); // the driver's output
        QTest::addColumn<QJsonObject>("target"); // Quad Out's output
        QTest::addColumn<QJsonObject>("targetExtra");
        // The expected log entries, in order. An entry names the device uid, the property code
        // with an optional channel, the scope and the value with four decimals.
        QTest::addColumn<QStringList>("writes");
        const QJsonObject plain{{"channels", 2}, {"volume", 0.4}};
        QTest::newRow("main to main") << plain << QJsonObject{{"channels", 2}, {"volume", 0.9}} << QJsonObject()
                                      << QStringList{"set quad volm outp 0.4000"};
        // The sum is divided by all four channels, not by the two that have a control: (0.5 + 0 +
        // 0.5 + 0) / 4 = 0.25, where the average of the two would be 0.5.
        QTest::newRow("two of four channels at 0.5 give 0.25")
            << QJsonObject{{"channels", 4}, {"mainVolume", false}, {"channelVolumes", QJsonArray{0.5, QJsonValue(), 0.5, QJsonValue()}}}
            << QJsonObject{{"channels", 2}} << QJsonObject() << QStringList{"set quad volm outp 0.2500"};
        QTest::newRow("no control on the source: nothing")
            << QJsonObject{{"channels", 2}, {"mainVolume", false}} << QJsonObject{{"channels", 2}} << QJsonObject()
            << QStringList();
        // The value is above zero, so a plain comparison with zero would let it through and write
        // a near-silent volume to the target.
        QTest::newRow("smallest normal float counts as none")
            << QJsonObject{{"channels", 2}, {"volume", 1.17549435e-38}} << QJsonObject{{"channels", 2}} << QJsonObject()
            << QStringList();
        // Setting the virtual main volume may disturb the balance, so the target's own 0.3 is
        // written again afterwards. The log is compared in order, so the balance has to come
        // second.
        QTest::newRow("no main on the target: virtual main, balance put back")
            << plain << QJsonObject{{"channels", 2}, {"mainVolume", false}, {"balance", 0.3}} << QJsonObject()
            << QStringList{"set quad vmvc outp 0.4000", "set quad vmbc outp 0.3000"};
        // hasVolume false takes the virtual main away as well, which leaves the single channels.
        // Channel 3 is null, so it has no control and gets no write.
        QTest::newRow("neither main nor virtual main: every channel with a control")
            << plain
            << QJsonObject{{"channels", 3}, {"mainVolume", false}, {"channelVolumes", QJsonArray{0.1, 0.1, QJsonValue()}}}
            << QJsonObject{{"hasVolume", false}} << QStringList{"set quad volm:1 outp 0.4000", "set quad volm:2 outp 0.4000"};
        QTest::newRow("nothing settable on the target") << plain << QJsonObject{{"channels", 2}}
                                                        << QJsonObject{{"volumeSettable", false}} << QStringList();
    }

    void copyVolume()
    {
        QFETCH(QJsonObject, source);
        QFETCH(QJsonObject, target);
        QFETCH(QJsonObject, targetExtra);
        QFETCH(QStringList, writes);
        // Replaces the world from init() with one whose Quad Out has this row's shape. The driver
        // is not among the JSON endpoints, so the source side is set on it directly afterwards.
        makeWorld(world(target, targetExtra));
        // The driver takes the source's shape for this row.
        m_system->driver().update(SimAudioSystem::DriverDeviceUid, [&](SimAudioFacet::Endpoint &e) {
            // Keys missing from a row take defaults: a volume of 0.5 and a main volume that is
            // present. A row has to say "mainVolume": false to remove it.
            e.output.channels = source.value("channels").toInt();
            e.output.volume = float(source.value("volume").toDouble(0.5));
            e.output.mainVolume = source.value("mainVolume").toBool(true);
            e.output.channelVolumes.clear();
            // A JSON null becomes -1, the mark for a channel without a control: {0.5, null, 0.5,
            // null} turns into {0.5, -1, 0.5, -1}.
            for (const QJsonValue &v : source.value("channelVolumes").toArray())
                e.output.channelVolumes.append(v.isDouble() ? float(v.toDouble()) : -1.0f);
        });
        ZoltAudioDevice quad(QStringLiteral("quad"));
        quad.CopyVolumeFrom(ZoltAudioDevice::GetHALDriverDevice(), ScopeOutput);
        // The source was shaped through update() and not through the device setters, so the log
        // holds just the writes made by the copy. An empty list means that nothing was even tried.
        QCOMPARE(m_system->writeLog(), writes);
    }

    void copyMute_data()
    {
        QTest::addColumn<QJsonObject>("targetExtra");
        QTest::addColumn<QStringList>("writes");
        // Only a mute that exists and can be set may be written; the other two rows expect no
        // attempt at all.
        QTest::newRow("settable mute") << QJsonObject() << QStringList{"set quad mute outp 1"};
        QTest::newRow("mute not settable") << QJsonObject{{"muteSettable", false}} << QStringList();
        QTest::newRow("no mute") << QJsonObject{{"hasMute", false}} << QStringList();
    }

    void copyMute()
    {
        QFETCH(QJsonObject, targetExtra);
        QFETCH(QStringList, writes);
        makeWorld(world(QJsonObject(), targetExtra));
        ZoltAudioDevice driver = ZoltAudioDevice::GetHALDriverDevice();
        QCOMPARE(driver.SetMuteControlValue(ScopeOutput, 0, true), NoError);
        // Muting the driver goes through the normal setter and is logged, so the log is emptied to
        // leave just what CopyMuteFrom() writes.
        m_system->clearWriteLog();
        ZoltAudioDevice(QStringLiteral("quad")).CopyMuteFrom(driver, ScopeOutput);
        QCOMPARE(m_system->writeLog(), writes);
    }

    // A uid or a name that matches nothing gives the built-in output, not an invalid device. Names
    // must match in full and in case, so "Quad" and "quad out" both fall back.
    void lookupsEndInTheBuiltInOutput_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("uid");
        QTest::newRow("uid") << "uid" << "quad" << "quad";
        QTest::newRow("unknown uid") << "uid" << "unspecified" << SimAudioSystem::BuiltInOutputUid;
        QTest::newRow("name") << "name" << "Quad Out" << "quad";
        QTest::newRow("name is case-sensitive") << "name" << "quad out" << SimAudioSystem::BuiltInOutputUid;
        QTest::newRow("name is whole") << "name" << "Quad" << SimAudioSystem::BuiltInOutputUid;
        QTest::newRow("built-in by name") << "name" << "Built-in Output" << SimAudioSystem::BuiltInOutputUid;
    }

    void lookupsEndInTheBuiltInOutput()
    {
        QFETCH(QString, how);
        QFETCH(QString, key);
        QFETCH(QString, uid);
        // `how` picks the lookup: "uid" searches by uid, any other value by name.
        const ZoltAudioDevice d = how == "uid" ? ZoltAudioDevice::GetDeviceByUID(key) : ZoltAudioDevice::getDeviceByName(key);
        QCOMPARE(d.CopyDeviceUID(), uid);
        QCOMPARE(ZoltAudioDevice::GetHALDriverDevice().GetObjectID(), SimAudioSystem::DriverDevice);
    }

    void syncFollowsTheDriverOnlyWhileActive()
    {
        MacAudioControlSync sync;
        ZoltAudioDevice driver = ZoltAudioDevice::GetHALDriverDevice();
        ZoltAudioDevice quad(QStringLiteral("quad"));
        // Gives the output a known volume first, so that the 0.7 found on the driver after
        // Activate() can only have come from here.
        QCOMPARE(quad.SetVolumeControlScalarValue(ScopeOutput, 0, 0.7f), NoError);
        QVERIFY(!sync.Activate()); // ids 0
        QCOMPARE(m_system->listenerCount(), 0);
        // Setting devices on an inactive sync only stores them; listening starts with Activate().
        sync.SetDevices(driver.GetObjectID(), quad.GetObjectID());
        QVERIFY(!sync.isActive());
        QVERIFY(sync.Activate());
        float v = 0;
        driver.GetVolumeControlScalarValue(ScopeOutput, 0, &v);
        QCOMPARE(v, 0.7f); // the driver starts from the heard device
        QVERIFY(!sync.Activate()); // already active: no second pair of listeners
        QCOMPARE(m_system->listenerCount(), 2);

        QCOMPARE(driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.3f), NoError);
        QCOMPARE(driver.SetMuteControlValue(ScopeOutput, 0, true), NoError);
        // The change reaches the output through a notification. Without this wait the test could
        // read the old 0.7.
        m_system->waitForNotifications();
        quad.GetVolumeControlScalarValue(ScopeOutput, 0, &v);
        QCOMPARE(v, 0.3f);
        bool mute = false;
        quad.GetMuteControlValue(ScopeOutput, 0, &mute);
        // The mute travels by the same route, so one active sync carries both volume and mute.
        QVERIFY(mute);

        sync.Deactivate();
        QCOMPARE(m_system->listenerCount(), 0);
        QCOMPARE(driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.9f), NoError);
        // Needed although nothing should arrive: without it a late notification could be missed
        // and the check would pass for the wrong reason.
        m_system->waitForNotifications();
        quad.GetVolumeControlScalarValue(ScopeOutput, 0, &v);
        // The driver is now at 0.9, but the output keeps the 0.3 it got while the sync was active.
        QCOMPARE(v, 0.3f);
    }

    void setDevicesKeepsTheState_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("active") << true;
        QTest::newRow("inactive") << false;
    }

    // Changes the output of a sync from the built-in one to Quad Out, once while it is active and
    // once while it is not.
    void setDevicesKeepsTheState()
    {
        QFETCH(bool, active);
        MacAudioControlSync sync;
        ZoltAudioDevice driver = ZoltAudioDevice::GetHALDriverDevice();
        const ZoltAudioDevice builtIn(SimAudioSystem::BuiltInOutputUid);
        const ZoltAudioDevice quad(QStringLiteral("quad"));
        sync.SetDevices(driver.GetObjectID(), builtIn.GetObjectID());
        if (active)
            QVERIFY(sync.Activate());
        sync.SetDevices(driver.GetObjectID(), quad.GetObjectID());
        QCOMPARE(sync.isActive(), active);
        QCOMPARE(sync.outputId(), quad.GetObjectID());
        // Two and not four: the listeners of the first pair of devices must be gone after the
        // change.
        QCOMPARE(m_system->listenerCount(), active ? 2 : 0);
        driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.15f);
        m_system->waitForNotifications();
        float q = 0, b = 0;
        quad.GetVolumeControlScalarValue(ScopeOutput, 0, &q);
        builtIn.GetVolumeControlScalarValue(ScopeOutput, 0, &b);
        // One comparison serves both rows: Quad Out follows the driver when active and must not
        // when inactive. Exact equality works because the float is handed on unchanged.
        QCOMPARE(q == 0.15f, active);
        // Holds in both rows: the former output no longer follows the driver, even when the sync
        // was active with it before.
        QVERIFY(b != 0.15f);
    }

    void unsetLeavesTheUsersNewDefault_data()
    {
        QTest::addColumn<bool>("userChoseAnother");
        QTest::newRow("driver still default") << false;
        QTest::newRow("user chose another") << true;
    }

    void unsetLeavesTheUsersNewDefault()
    {
        QFETCH(bool, userChoseAnother);
        ZoltAudioDevice driver = ZoltAudioDevice::GetHALDriverDevice();
        // Remembered before the driver takes over, because UnsetAsDefaultAudioOutput() is later
        // told which device to go back to.
        const ZoltAudioDevice origin = ZoltAudioDevice::GetDefaultOutputDevice();
        QCOMPARE(origin.GetObjectID(), SimAudioSystem::BuiltInOutput);
        QCOMPARE(driver.SetAsDefaultAudioOutput(), NoError);
        QCOMPARE(ZoltAudioDevice::GetDefaultOutputDevice().GetObjectID(), driver.GetObjectID());
        const ZoltAudioDevice quad(QStringLiteral("quad"));
        if (userChoseAnother)
            QCOMPARE(const_cast<ZoltAudioDevice &>(quad).SetAsDefaultAudioOutput(), NoError);
        // Goes back to the origin only while the driver is still the default. If the user has
        // switched to Quad Out in the meantime, that choice stays.
        driver.UnsetAsDefaultAudioOutput(origin.GetObjectID());
        QCOMPARE(ZoltAudioDevice::GetDefaultOutputDevice().GetObjectID(),
                 userChoseAnother ? quad.GetObjectID() : origin.GetObjectID());
    }

    // --- activation ----------------------------------------------------

    void activationNeedsTheDriverAsDefault_data()
    {
        QTest::addColumn<bool>("driver");
        QTest::newRow("driver installed") << true;
        QTest::newRow("no driver") << false;
    }

    void activationNeedsTheDriverAsDefault()
    {
        QFETCH(bool, driver);
        QJsonObject w = QJsonDocument::fromJson(world()).object();
        // Without the "system" object the simulated machine has no driver, while the maker output
        // is still there to play on.
        if (!driver)
            w.remove(QStringLiteral("system"));
        makeWorld(QJsonDocument(w).toJson());
        LogCapture log;
        // The wrapper works on this local state through a pointer, so it is uninstalled at the
        // end, before the state goes out of scope.
        AudioPlayThroughWrapper::State state;
        AudioPlayThroughWrapper::install(&state);
        // Chosen by name, which here is the name of the maker endpoint; the opened output is
        // checked below under kMakerUid.
        AudioPlayThroughWrapper::SetZoltOutputDevice(QStringLiteral("Zolt K27"));
        AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer({});
        // Without the driver the activation has to fail as a whole: no activating flag, no control
        // sync, the default output untouched and no maker output opened.
        QCOMPARE(state.activating, driver);
        QCOMPARE(state.controlSync.isActive(), driver);
        QCOMPARE(ZoltAudioDevice::GetDefaultOutputDevice().CopyDeviceUID(),
                 driver ? SimAudioSystem::DriverDeviceUid : SimAudioSystem::BuiltInOutputUid);
        QCOMPARE(m_pcm->outputsOn(kMakerUid).size(), driver ? 1 : 0);
        // The 0 is the id of the driver that was not found, and '!obj' is the error printed for
        // it. The line must appear once without the driver and not at all with it.
        QCOMPARE(log.count(QStringLiteral("ProcessAudioControlSync: cannot make the driver (0) the default output: '!obj'")),
                 driver ? 0 : 1);
        // Called in both rows. With the driver it has to hand the default output back to the
        // built-in one; without it there is nothing to undo and the default must stay as it was.
        AudioPlayThroughWrapper::Deactivate();
        QVERIFY(!state.activating);
        QCOMPARE(ZoltAudioDevice::GetDefaultOutputDevice().CopyDeviceUID(), SimAudioSystem::BuiltInOutputUid);
        AudioPlayThroughWrapper::install(nullptr);
    }
};

ORBICON_TEST_MAIN(TestPlayThrough)
#include "tst_playthrough.moc"
