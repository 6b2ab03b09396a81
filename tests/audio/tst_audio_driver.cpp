// The audio system's controls by element, listeners, default devices, the
// virtual audio driver's devices and the PCM streams of the simulated back end.
#include "TestMain.h"

#include "SimAudioStage.h"
#include "audio/CAHALAudioDevice.h"
#include "audio/PcmInput.h"
#include "audio/PcmOutput.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmInput.h"
#include "audio/sim/SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace AudioCodes;

namespace {
// An output with four channels and no main volume element. In channelVolumes a number gives that
// channel its own control and null means it has none, so channels 1 and 3 have one while 2 and 4
// do not. The audioDriver flag adds the two virtual driver devices.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80", "name": "Zolt K27",
    "locationId": "0x14200000",
    "audio": { "endpoints": [ { "uid": "quad", "name": "Quad Out",
       "output": { "channels": 4, "volume": 0.8, "mainVolume": false, "channelVolumes": [0.5, null, 0.25, null],
                   "balance": 0.3 } } ] } }
], "system": { "audioDriver": true } })";

// Sets all the fields of the format, because QAudioFormat compares them all and a format with one
// left unset is not valid. Byte order is fixed to little-endian here; the big-endian row changes
// it afterwards.
QAudioFormat format(int rate, int channels, int size = 16, QAudioFormat::SampleType type = QAudioFormat::SignedInt)
{
    QAudioFormat f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleSize(size);
    f.setSampleType(type);
    f.setByteOrder(QAudioFormat::LittleEndian);
    return f;
}

// Byte i is (i * 7 + seed) modulo 256, so seed 3 begins 3, 10, 17. As 7 and 256 share no factor,
// the sequence repeats only after 256 bytes, and a dropped, doubled or shifted piece shows in a
// comparison. Different seeds keep separate blocks apart.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xff);
    return b;
}

// What a listener heard, from the notification thread.
struct Heard
{
    // Guards calls, which the notification thread appends to while the test reads it.
    std::mutex lock;
    QStringList calls;
    std::atomic<bool> onCallerThread{false};
    // Has to be set before the listener is added if onCallerThread is to mean anything, as
    // listen() compares against it without further checks.
    Qt::HANDLE caller = nullptr;
};

// Turns one notification into one text entry, such as "42 volm/outp/0" for object 42, main volume,
// output scope, element 0. Several addresses in one call are joined by commas within that entry,
// so the number of entries equals the number of calls. It just records; the comparisons are made
// later on the test's own thread.
OSStatus listen(AudioObjectID object, quint32 count, const AudioPropertyAddress *addresses, void *clientData)
{
    auto *heard = static_cast<Heard *>(clientData);
    QStringList parts;
    for (quint32 i = 0; i < count; ++i)
        parts << QStringLiteral("%1/%2/%3").arg(codeText(addresses[i].selector), codeText(addresses[i].scope)).arg(addresses[i].element);
    std::lock_guard<std::mutex> guard(heard->lock);
    if (QThread::currentThreadId() == heard->caller)
        heard->onCallerThread = true;
    heard->calls << QStringLiteral("%1 %2").arg(object).arg(parts.join(QLatin1Char(',')));
    return NoError;
}

// A file that cannot be opened yields an empty object. Lookups on it give empty values, so a
// missing state file shows up as a failed comparison.
QJsonObject readState(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

class TestAudioDriver : public QObject
{
    Q_OBJECT
    SimAudioStage m_audio;

private slots:
    // Runs before every data row as well as every plain test. A volume written for channel 1 is
    // therefore gone when the row for channel 3 starts, and the write log holds the lines of one
    // row.
    void init()
    {
        QString error;
        QVERIFY2(m_audio.start(kWorld, SimAudioStage::Pcm::Own, &error), qPrintable(error));
    }

    void cleanup() { m_audio.stop(); }

    // Element 0 is the main element and the channels count from 1. Where there is no control, the
    // expected value is -1, the number the test puts into its variable before reading.
    void controlsByElement_data()
    {
        QTest::addColumn<quint32>("channel");
        QTest::addColumn<bool>("has");
        QTest::addColumn<double>("value");
        QTest::newRow("main element absent") << 0u << false << -1.0;
        QTest::newRow("channel 1") << 1u << true << 0.5;
        QTest::newRow("channel 2 has none") << 2u << false << -1.0;
        QTest::newRow("channel 3") << 3u << true << 0.25;
        QTest::newRow("channel 4 has none") << 4u << false << -1.0;
        QTest::newRow("channel 5 beyond the device") << 5u << false << -1.0;
    }

    void controlsByElement()
    {
        QFETCH(quint32, channel);
        QFETCH(bool, has);
        QFETCH(double, value);
        CAHALAudioDevice quad(QStringLiteral("quad"));
        QVERIFY(quad.GetObjectID() >= 100);
        QCOMPARE(quad.CopyName(), QStringLiteral("Quad Out"));
        // The argument selects the direction: false counts the outputs, true the inputs, of which
        // this device has none.
        QCOMPARE(quad.GetTotalNumberChannels(false), 4u);
        QCOMPARE(quad.GetTotalNumberChannels(true), 0u);
        QCOMPARE(quad.HasVolumeControl(ScopeOutput, channel), has);
        QCOMPARE(quad.VolumeControlIsSettable(ScopeOutput, channel), has);
        // Preset to a value no volume can have, which shows that a failed read leaves the variable
        // untouched.
        float read = -1;
        const OSStatus status = quad.GetVolumeControlScalarValue(ScopeOutput, channel, &read);
        QCOMPARE(status, has ? NoError : UnknownPropertyError);
        // The float can be compared as a double without a tolerance because 0.5, 0.25 and -1 are
        // exact in both types.
        QCOMPARE(double(read), value);
        QCOMPARE(quad.SetVolumeControlScalarValue(ScopeOutput, channel, 0.75f), has ? NoError : UnknownPropertyError);
        if (has) {
            // Comparing the whole list also proves that one call causes one write and that it goes
            // to the addressed channel: volm:1 for channel 1.
            QCOMPARE(m_audio.system->writeLog(), QStringList{QStringLiteral("set quad volm:%1 outp 0.7500").arg(channel)});
            quad.GetVolumeControlScalarValue(ScopeOutput, channel, &read);
            QCOMPARE(read, 0.75f);
        } else {
            // A refused write leaves no trace in the log.
            QVERIFY(m_audio.system->writeLog().isEmpty());
        }
        // The virtual main volume and balance are there all the same.
        QVariant balance;
        QCOMPARE(m_audio.system->getPropertyData(quad.GetObjectID(), {VirtualMainBalance, ScopeOutput}, &balance), NoError);
        QCOMPARE(balance.toFloat(), 0.3f);
        QVERIFY(!quad.HasVolumeControl(ScopeInput, channel));
        // An unknown uid resolves to object 0. Asking object 0 for a volume then reports a bad
        // object, not an unknown property as for a channel without a control.
        QCOMPARE(CAHALAudioDevice(QStringLiteral("no such uid")).GetObjectID(), 0u);
        QCOMPARE(CAHALAudioDevice(0u).GetVolumeControlScalarValue(ScopeOutput, 0, &read), BadObjectError);
    }

    void listenersHearChangesOnTheirOwnThread()
    {
        Heard heard;
        // Stored before the listeners are added, so that listen() can tell this thread from the
        // one that delivers notifications.
        heard.caller = QThread::currentThreadId();
        CAHALAudioDevice driver(SimAudioSystem::DriverDeviceUid);
        // The driver's device has a fixed id, 42, which appears at the front of the expected calls
        // below.
        QCOMPARE(driver.GetObjectID(), SimAudioSystem::DriverDevice);
        const AudioPropertyAddress volume{VolumeScalar, ScopeOutput, ElementMain};
        const AudioPropertyAddress mute{Mute, ScopeOutput, ElementMain};
        QCOMPARE(driver.AddPropertyListener(volume, listen, &heard), NoError);
        QCOMPARE(driver.AddPropertyListener(mute, listen, &heard), NoError);
        // Function and client data are the same for both registrations; the differing address is
        // what makes them two.
        QCOMPARE(m_audio.system->listenerCount(), 2);

        QCOMPARE(driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.2f), NoError);
        QCOMPARE(driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.2f), NoError); // unchanged: no call
        // Writing the virtual main volume also changes the volume scalar of the main element, so
        // the listener registered for the scalar is called although another property was written.
        QCOMPARE(m_audio.system->setPropertyData(driver.GetObjectID(), {VirtualMainVolume, ScopeOutput}, 0.6f), NoError);
        QCOMPARE(driver.SetMuteControlValue(ScopeOutput, 0, true), NoError);
        QCOMPARE(driver.SetMuteControlValue(ScopeInput, 0, true), NoError); // not listened to
        // Notifications are delivered asynchronously, so the list is complete only after this
        // wait.
        m_audio.system->waitForNotifications();
        {
            // The lock is held just for this block. listen() takes the same lock, and keeping it
            // across a later wait for notifications could block the delivery for good.
            std::lock_guard<std::mutex> guard(heard.lock);
            // Of the five writes three are heard: the change to 0.2, the change to 0.6 through the
            // virtual volume, and the output mute. The repeated 0.2 changes nothing and the input
            // mute has a different address.
            QCOMPARE(heard.calls, (QStringList{QStringLiteral("42 volm/outp/0"), QStringLiteral("42 volm/outp/0"),
                                               QStringLiteral("42 mute/outp/0")}));
        }
        QVERIFY(!heard.onCallerThread);

        QCOMPARE(driver.RemovePropertyListener(volume, listen, &heard), NoError);
        // The registration is already gone, so removing it a second time reports an unknown
        // property and the count stays at one.
        QCOMPARE(driver.RemovePropertyListener(volume, listen, &heard), UnknownPropertyError);
        QCOMPARE(m_audio.system->listenerCount(), 1);
        QCOMPARE(driver.SetVolumeControlScalarValue(ScopeOutput, 0, 0.9f), NoError);
        m_audio.system->waitForNotifications();
        std::lock_guard<std::mutex> guard(heard.lock);
        // The change to 0.9 came after the volume listener was removed, so the count is still the
        // three calls from before.
        QCOMPARE(heard.calls.size(), 3);
    }

    // The third row is the refusal: a device without outputs cannot become the default output, and
    // the built-in one must stay in place.
    void defaultOutputReachesListenersAndTheStateFile_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<OSStatus>("status");
        QTest::addColumn<QString>("defaultAfter");
        QTest::newRow("the driver") << SimAudioSystem::DriverDeviceUid << NoError << SimAudioSystem::DriverDeviceUid;
        QTest::newRow("a device with outputs") << QStringLiteral("quad") << NoError << QStringLiteral("quad");
        QTest::newRow("an input-only device") << SimAudioSystem::BuiltInInputUid << BadObjectError
                                              << SimAudioSystem::BuiltInOutputUid;
    }

    void defaultOutputReachesListenersAndTheStateFile()
    {
        QFETCH(QString, uid);
        QFETCH(OSStatus, status);
        QFETCH(QString, defaultAfter);
        QTemporaryDir dir;
        const QString statePath = dir.filePath(QStringLiteral("state.json"));
        SimWorld::instance()->setStateFile(statePath);
        // Setting the path writes the file at once, so the starting default can be read before
        // anything has changed.
        QCOMPARE(readState(statePath)["audioSystem"].toObject()["defaultOutput"].toString(), SimAudioSystem::BuiltInOutputUid);
        Heard heard;
        const AudioPropertyAddress address{DefaultOutputDevice, ScopeGlobal, ElementMain};
        QCOMPARE(m_audio.system->addPropertyListener(SystemObject, address, listen, &heard), NoError);
        CAHALAudioSystemObject system;
        const AudioObjectID id = m_audio.system->idForUid(uid);
        // The false argument means the output side, here and in the query below.
        QCOMPARE(system.SetDefaultAudioDevice(false, id), status);
        m_audio.system->waitForNotifications();
        // Compares against the device expected afterwards, not the one asked for, so the same line
        // covers the refused row.
        QCOMPARE(system.GetDefaultAudioDevice(false), m_audio.system->idForUid(defaultAfter));
        QCOMPARE(readState(statePath)["audioSystem"].toObject()["defaultOutput"].toString(), defaultAfter);
        {
            std::lock_guard<std::mutex> guard(heard.lock);
            // Object 1 is the system object, on which the default device is a property. A refused
            // change must not notify anyone.
            QCOMPARE(heard.calls, status == NoError ? QStringList{QStringLiteral("1 dOut/glob/0")} : QStringList());
        }
        // The listener holds a pointer to the local Heard, so it is removed before that goes out
        // of scope.
        m_audio.system->removePropertyListener(SystemObject, address, listen, &heard);
        SimWorld::instance()->setStateFile(QString());
    }

    void driverDevicesAndTheStreamLists()
    {
        // Asks the back end again at each call, so the same helper shows the lists before and
        // after the world changes below.
        auto names = [this](QAudio::Mode mode) {
            QStringList out;
            for (const PcmDeviceInfo &d : m_audio.pcm->availableDevices(mode))
                out << d.deviceName();
            return out;
        };
        // The two driver devices appear in both directions because they have inputs and outputs,
        // and the speaker device carries a longer name as an output than as an input. Quad Out has
        // no inputs and is missing from the second list.
        QCOMPARE(names(QAudio::AudioOutput),
                 (QStringList{QStringLiteral("Built-in Output"), QStringLiteral("Virtual Speaker (Zolt VSpk Device)"),
                              QStringLiteral("Auxiliary kit (Zolt VMic Device)"), QStringLiteral("Quad Out")}));
        QCOMPARE(names(QAudio::AudioInput),
                 (QStringList{QStringLiteral("Built-in Microphone"), QStringLiteral("Zolt VSpk Device"),
                              QStringLiteral("Auxiliary kit (Zolt VMic Device)")}));
        QCOMPARE(CAHALAudioDevice(SimAudioSystem::DriverDeviceUid).CopyName(), QStringLiteral("Zolt VSpk Device"));
        QCOMPARE(m_audio.pcm->defaultOutputDevice().id(), SimAudioSystem::BuiltInOutputUid);
        m_audio.system->setDefaultOutputDevice(SimAudioSystem::DriverDevice);
        // The default was set on the audio system, and the PCM back end follows it without being
        // told.
        QCOMPARE(m_audio.pcm->defaultOutputDevice().deviceName(), QStringLiteral("Virtual Speaker (Zolt VSpk Device)"));

        // Without the driver in the world its devices are gone.
        QJsonObject world = QJsonDocument::fromJson(kWorld).object();
        // Taking away the system section drops the audioDriver flag. The world is then reset under
        // the running audio system, which must notice the change by itself.
        world.remove(QStringLiteral("system"));
        QVERIFY(SimWorld::instance()->resetFromJson(QJsonDocument(world).toJson()));
        QCOMPARE(names(QAudio::AudioOutput), (QStringList{QStringLiteral("Built-in Output"), QStringLiteral("Quad Out")}));
        // With the device gone its uid no longer resolves, so the wrapper ends up with object 0
        // like any unknown uid.
        QCOMPARE(CAHALAudioDevice(SimAudioSystem::DriverDeviceUid).GetObjectID(), 0u);
    }

    // A supported format is its own nearest format. Otherwise just the field that does not fit is
    // replaced: 47000 Hz becomes 48000, six channels become two, 24 bits become 16 while the 44100
    // Hz stereo part is kept, and big-endian becomes little-endian.
    void nearestFormat_data()
    {
        QTest::addColumn<QAudioFormat>("wanted");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QAudioFormat>("nearest");
        QTest::newRow("48 kHz mono") << format(48000, 1) << true << format(48000, 1);
        QTest::newRow("unsigned samples") << format(48000, 1, 16, QAudioFormat::UnSignedInt) << true
                                          << format(48000, 1, 16, QAudioFormat::UnSignedInt);
        QTest::newRow("47 kHz") << format(47000, 1) << false << format(48000, 1);
        QTest::newRow("six channels") << format(48000, 6) << false << format(48000, 2);
        QTest::newRow("24-bit") << format(44100, 2, 24) << false << format(44100, 2, 16);
        QAudioFormat big = format(48000, 1);
        big.setByteOrder(QAudioFormat::BigEndian);
        QTest::newRow("big-endian") << big << false << format(48000, 1);
    }

    void nearestFormat()
    {
        QFETCH(QAudioFormat, wanted);
        QFETCH(bool, supported);
        QFETCH(QAudioFormat, nearest);
        const PcmDeviceInfo device = m_audio.pcm->defaultOutputDevice();
        QCOMPARE(device.isFormatSupported(wanted), supported);
        QCOMPARE(device.nearestFormat(wanted), nearest);
        // A device info that stands for no device has no format to offer, so the result is
        // invalid.
        QVERIFY(!PcmDeviceInfo().nearestFormat(wanted).isValid());
        // A stream in a format the device does not take does not start.
        std::unique_ptr<PcmOutput> out(m_audio.pcm->createOutput(device, wanted));
        // The stream is created even for an unsupported format; the refusal comes at start(), as a
        // null device and an open error.
        QCOMPARE(out->start() != nullptr, supported);
        QCOMPARE(out->error(), supported ? QAudio::NoError : QAudio::OpenError);
    }

    // What is written to the driver's speaker comes back on the input of the same device. A second
    // pair on the built-in devices runs alongside to show that the loopback belongs to the driver
    // device alone.
    void loopbackPlaysTheOutputOnTheInput()
    {
        const QAudioFormat f = format(48000, 1);
        const auto inputOf = [this](const QString &uid) {
            for (const PcmDeviceInfo &d : m_audio.pcm->availableDevices(QAudio::AudioInput))
                if (d.id() == uid)
                    return d;
            // An empty device info is returned when the uid is not listed, so a missing device is
            // caught by the null check on the started streams.
            return PcmDeviceInfo();
        };
        const auto outputOf = [this](const QString &uid) {
            for (const PcmDeviceInfo &d : m_audio.pcm->availableDevices(QAudio::AudioOutput))
                if (d.id() == uid)
                    return d;
            return PcmDeviceInfo();
        };
        std::unique_ptr<PcmInput> speakerIn(m_audio.pcm->createInput(inputOf(SimAudioSystem::DriverDeviceUid), f));
        std::unique_ptr<PcmInput> builtInMic(m_audio.pcm->createInput(inputOf(SimAudioSystem::BuiltInInputUid), f));
        std::unique_ptr<PcmOutput> speakerOut(m_audio.pcm->createOutput(outputOf(SimAudioSystem::DriverDeviceUid), f));
        std::unique_ptr<PcmOutput> builtIn(m_audio.pcm->createOutput(outputOf(SimAudioSystem::BuiltInOutputUid), f));
        // Attached before the start, so the start is the first state change it counts and the stop
        // further down the second.
        QSignalSpy states(speakerIn.get(), &PcmInput::stateChanged);
        QIODevice *reader = speakerIn->start();
        QIODevice *micReader = builtInMic->start();
        // Both pointers are used from here on, the first of them as the sender for a signal spy,
        // so they are checked first.
        QVERIFY(reader && micReader);
        QCOMPARE(states.size(), 1);
        QCOMPARE(speakerIn->state(), QAudio::ActiveState);
        QIODevice *writer = speakerOut->start();
        QIODevice *builtInWriter = builtIn->start();
        QSignalSpy ready(reader, &QIODevice::readyRead);

        const QByteArray played = pattern(1920, 3);
        QCOMPARE(writer->write(played), qint64(1920));
        // No event loop runs between the write and this line, so the signal must be emitted during
        // the write itself, once for the whole block. 1920 bytes are 960 mono samples of 16 bits,
        // 20 ms at 48 kHz.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(speakerIn->bytesReady(), 1920);
        QCOMPARE(reader->readAll(), played);
        QCOMPARE(builtInWriter->write(pattern(100, 1)), qint64(100)); // no loopback there
        // The earlier block was taken out by readAll(), so anything found here would have come
        // from the built-in output.
        QCOMPARE(speakerIn->bytesReady(), 0);
        QCOMPARE(micReader->bytesAvailable(), qint64(0));
        QCOMPARE(qobject_cast<SimPcmOutput *>(speakerOut.get())->written(), played);

        qobject_cast<SimPcmOutput *>(speakerOut.get())->setWriteFails(true);
        // A failing output returns -1 and passes nothing on: the input stays empty although it is
        // still running.
        QCOMPARE(writer->write(played), qint64(-1));
        QCOMPARE(speakerIn->bytesReady(), 0);
        qobject_cast<SimPcmOutput *>(speakerOut.get())->setWriteFails(false);

        speakerIn->stop();
        QCOMPARE(speakerIn->state(), QAudio::StoppedState);
        QCOMPARE(states.size(), 2);
        // The writing device is taken anew from start() instead of reusing the pointer from the
        // first run.
        writer = speakerOut->start();
        QCOMPARE(writer->write(played), qint64(1920));
        // The write succeeds because the output does not depend on a listener, but a stopped input
        // collects nothing.
        QCOMPARE(speakerIn->bytesReady(), 0);
        // A stopped input still counts as being on the device as long as its object exists.
        QCOMPARE(m_audio.pcm->inputsOn(SimAudioSystem::DriverDeviceUid).size(), 1);
    }

    // With a folder set, streams are backed by files named after the device uid: an input plays
    // what is appended to its .in.pcm file, and an output adds what it is given to its .out.pcm
    // file. That lets another process feed and observe the streams.
    void pcmFilesForAnotherProcess()
    {
        QTemporaryDir dir;
        // Set before the streams are created and started, so that both work with files in this
        // folder.
        m_audio.pcm->setFolder(dir.path());
        const QString statePath = dir.filePath(QStringLiteral("state.json"));
        SimWorld::instance()->setStateFile(statePath);
        const QString inPath = dir.filePath(SimAudioSystem::DriverDeviceUid + QStringLiteral(".in.pcm"));
        const QString outPath = dir.filePath(SimAudioSystem::DriverMicrophoneUid + QStringLiteral(".out.pcm"));
        {
            QFile before(inPath);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write(pattern(960, 9)); // there before the stream started: not played
        }
        const QAudioFormat f = format(48000, 1);
        PcmDeviceInfo speaker, vmic;
        for (const PcmDeviceInfo &d : m_audio.pcm->availableDevices(QAudio::AudioInput))
            if (d.id() == SimAudioSystem::DriverDeviceUid)
                speaker = d;
        for (const PcmDeviceInfo &d : m_audio.pcm->availableDevices(QAudio::AudioOutput))
            if (d.id() == SimAudioSystem::DriverMicrophoneUid)
                vmic = d;
        std::unique_ptr<PcmInput> in(m_audio.pcm->createInput(speaker, f));
        std::unique_ptr<PcmOutput> out(m_audio.pcm->createOutput(vmic, f));
        QIODevice *reader = in->start();
        QIODevice *writer = out->start();
        // The state file lists the running streams as uid and direction, in the order they were
        // started.
        QCOMPARE(readState(statePath)["pcmStreams"].toArray(),
                 QJsonArray({QStringLiteral("ZoltHALDevice input"), QStringLiteral("ZoltVMicDevice output")}));

        const QByteArray fed = pattern(19200, 4); // 200 ms
        {
            QFile later(inPath);
            // Appending keeps the 960 bytes from before the start in place, so the stream has to
            // begin at the old end of the file. The data expected below is this block alone.
            QVERIFY(later.open(QIODevice::Append));
            later.write(fed);
        }
        QByteArray heard;
        int largestRead = 0;
        // Connected before control returns to the event loop; the reads happen while the wait
        // below lets it run. The largest single read is kept to check the pacing afterwards.
        connect(reader, &QIODevice::readyRead, this, [&] {
            const QByteArray part = reader->readAll();
            largestRead = qMax(largestRead, part.size());
            heard += part;
        });
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), fed.size(), 30000);
        QCOMPARE(heard, fed);
        // At 96000 bytes a second, 960 bytes are 10 ms, so one read may hold at most 3840 bytes or
        // 40 ms. Delivering the whole block at once would give 19200.
        QVERIFY2(largestRead <= 4 * 960, qPrintable(QString::number(largestRead))); // paced, never in one go

        const QByteArray mic = pattern(1920, 5);
        writer->write(mic);
        writer->write(mic);
        QFile written(outPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The output is still open here, so both blocks must have reached the file already, one
        // after the other.
        QCOMPARE(written.readAll(), mic + mic);

        in->stop();
        out.reset();
        // One stream was stopped and the other destroyed; either way takes it off the list. Once
        // the list is empty the key itself is left out of the state.
        QVERIFY(!readState(statePath).contains(QStringLiteral("pcmStreams")));
        // Detaches the shared world from the file before the temporary folder is deleted.
        SimWorld::instance()->setStateFile(QString());
    }
};

ORBICON_TEST_MAIN(TestAudioDriver)
#include "tst_audio_driver.moc"
