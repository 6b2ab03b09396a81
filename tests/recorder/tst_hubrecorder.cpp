/*
 * Drives the hub's recorder from start to stop and checks the files it leaves behind: their names,
 * the folders it refuses, the switch to a follow-on file, and sound that travels from a simulated
 * microphone through the static record callback. The simulated audio system and its PCM backend
 * are built once and shared by the slots, while each test makes its own recorder. A fixed clock
 * and a replaceable size and free-space probe make names and roll-over decisions repeatable. The
 * tests call the timeout handler themselves, so no real waiting decides when a file is checked.
 */
#include "TestMain.h"

#include "HubRecorder.h"
#include "IfConvertAVI.h"
#include "IfLoadAndDecode.h"
#include "RecorderTestSupport.h"
#include "audio/AudioObjectSystem.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmInput.h"
#include "sim/SimWorld.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

using namespace RecorderTest;

namespace {
// With this fixed time the first file of a recording is named 20240102_030405.mov, so two
// recordings started in one folder would collide. Tests that start more than once use a folder of
// their own.
const QDateTime kStart(QDate(2024, 1, 2), QTime(3, 4, 5));
}

// The hub's recording: names, folder test, roll-over, the microphone road.
class TestHubRecorder : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // pcm is built over system and must go first. cleanupTestCase keeps that order, and reverse
    // destruction of the members gives the same order if cleanup never runs.
    std::unique_ptr<SimAudioSystem> system;
    std::unique_ptr<SimPcmBackend> pcm;

    // The simulated microphone, read as the audio source would and handed
    // to the recorder with its format block.
    void speak(SimPcmInput *mic, QIODevice *reader, int samples, qint64 from)
    {
        mic->feed(tone(samples, 44100, from));
        const QByteArray bytes = reader->readAll();
        // Two bytes per sample, as the input is opened as 16-bit mono: 4410 samples must give 8820
        // bytes. On a mismatch QCOMPARE returns from this helper only, so the block is not handed
        // on, but the calling test continues.
        QCOMPARE(bytes.size(), samples * 2);
        const QByteArray format = formatBlock(bytes.size(), mic->format().channelCount(), mic->format().sampleRate());
        // No recorder is passed in: the static callback has to find the running recording by
        // itself, and must cope with there being none.
        HubRecorder::recordFrameCallback(nullptr, reinterpret_cast<const unsigned char *>(format.constData()),
                                         reinterpret_cast<const unsigned char *>(bytes.constData()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        // The world is loaded first, since the audio system is built from it and the backend from
        // the audio system.
        QVERIFY2(SimWorld::instance()->resetFromJson(SimWorld::defaultWorldJson(), &error), qPrintable(error));
        system.reset(new SimAudioSystem(SimWorld::instance()));
        AudioObjectSystem::setShared(system.get());
        pcm.reset(new SimPcmBackend(system.get()));
        pcm->setFolder(QString());
    }
    void cleanupTestCase()
    {
        pcm.reset();
        // The shared pointer is cleared before system is destroyed, so nobody can reach the dead
        // object through it.
        AudioObjectSystem::setShared(nullptr);
        system.reset();
    }

    // Both start and stop answer 0 on success, and stop needs no folder. Checking must rise and
    // fall together with recording, and the file stays even though nothing was fed.
    void namesTheFileFromTheLocalTime()
    {
        HubRecorder hub;
        hub.setNow([] { return kStart; });
        QCOMPARE(hub.setRecording(1, dir.path()), 0);
        QCOMPARE(hub.currentPath(), dir.filePath(QStringLiteral("20240102_030405.mov")));
        QCOMPARE(hub.controller()->getSourceName(), QStringLiteral("20240102_030405"));
        QVERIFY(hub.isChecking());
        QCOMPARE(hub.setRecording(0, QString()), 0);
        QVERIFY(!hub.isRecording());
        QVERIFY(!hub.isChecking());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("20240102_030405.mov"))));
    }

    void refusesAFolderThatCannotTakeTheFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("sameNameExists");
        QTest::newRow("missing") << dir.filePath(QStringLiteral("missing")) << false;
        QTest::newRow("a file") << dir.filePath(QStringLiteral("plainfile")) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("same second taken") << dir.filePath(QStringLiteral("taken")) << true;
    }
    void refusesAFolderThatCannotTakeTheFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, sameNameExists);
        QFile plain(dir.filePath(QStringLiteral("plainfile")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // Exactly the name the fixed clock yields, so the start finds its target occupied. The
        // text is read back afterwards to prove the earlier file was neither truncated nor
        // replaced.
        const QString taken = dir.filePath(QStringLiteral("taken/20240102_030405.mov"));
        if (sameNameExists) {
            QVERIFY(QDir().mkpath(QFileInfo(taken).absolutePath()));
            QFile f(taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier recording");
        }
        HubRecorder hub;
        hub.setNow([] { return kStart; });
        QCOMPARE(hub.setRecording(1, folder), -1);
        QVERIFY(!hub.isRecording());
        QVERIFY(!hub.isChecking());
        if (sameNameExists) {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("an earlier recording"));
        }
    }

    void rollOverThreshold_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("rolls");
        // Rolling over needs a file of at least 2147483648 bytes and at least 4000000000 free
        // bytes. One byte less of either keeps the current file, even with ten times the room.
        QTest::newRow("2 GiB, room") << 2147483648LL << 4000000000LL << true;
        QTest::newRow("2 GiB, one byte short") << 2147483648LL << 3999999999LL << false;
        QTest::newRow("one byte under 2 GiB") << 2147483647LL << 40000000000LL << false;
    }
    void rollOverThreshold()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, freeBytes);
        QFETCH(bool, rolls);
        // A folder for each row: the clock gives them the same name, which a second start in one
        // folder would refuse.
        QTemporaryDir folder;
        HubRecorder hub;
        hub.setNow([] { return kStart; });
        QStringList probed;
        hub.setProbe({[&](const QString &p) { probed << p; return size; }, [&](const QString &) { return freeBytes; }});
        QCOMPARE(hub.setRecording(1, folder.path()), 0);
        const QString first = hub.currentPath();
        hub.onRecordTimeout();
        // One timeout asks for one size, that of the file being written at that moment, also when
        // it then rolls over.
        QCOMPARE(probed, QStringList{first});
        QCOMPARE(hub.currentPath(), rolls ? folder.filePath(QStringLiteral("20240102_030405-1.mov")) : first);
        QCOMPARE(hub.setRecording(0, QString()), 0);
    }

    // The microphone through the record callback; a forced roll-over
    // continues in "-1.mov" and both files are whole movies.
    void rollOverKeepsBothFiles()
    {
        QTemporaryDir folder;
        HubRecorder hub;
        hub.setNow([] { return kStart; });
        bool large = false;
        // large is captured by reference, so setting it later makes the next timeout see a full
        // file. The free space sits exactly on the lower limit, which still counts as enough.
        hub.setProbe({[&](const QString &) { return large ? HubRecorder::kRollOverBytes : 0; },
                      [](const QString &) { return HubRecorder::kMinFreeBytes; }});
        QAudioFormat f;
        f.setCodec(QStringLiteral("audio/pcm"));
        f.setSampleRate(44100);
        f.setChannelCount(1);
        f.setSampleSize(16);
        f.setSampleType(QAudioFormat::SignedInt);
        f.setByteOrder(QAudioFormat::LittleEndian);
        PcmDeviceInfo microphone;
        for (const PcmDeviceInfo &d : pcm->availableDevices(QAudio::AudioInput))
            if (d.id() == SimAudioSystem::BuiltInInputUid)
                microphone = d;
        std::unique_ptr<PcmInput> input(pcm->createInput(microphone, f));
        QIODevice *reader = input->start();
        QVERIFY(reader);
        auto *mic = static_cast<SimPcmInput *>(input.get());

        QCOMPARE(hub.setRecording(1, folder.path()), 0);
        // Sound sent before the intake runs would be lost and shorten the file, hence this wait
        // and the second one after the roll-over.
        QTRY_VERIFY_WITH_TIMEOUT(hub.controller()->intake()->isStarted(), 60000);
        const QString first = hub.currentPath();
        qint64 fed = 0;
        // 4410 samples are 100 ms: ten blocks make the first file 1.0 s long, the five after the
        // roll-over make the second 0.5 s. fed counts on across both files.
        for (int i = 0; i < 10; ++i, fed += 4410)
            speak(mic, reader, 4410, fed);
        hub.onRecordTimeout();
        QCOMPARE(hub.currentPath(), first); // still small
        large = true;
        hub.onRecordTimeout();
        const QString second = folder.filePath(QStringLiteral("20240102_030405-1.mov"));
        QCOMPARE(hub.currentPath(), second);
        QTRY_VERIFY_WITH_TIMEOUT(hub.controller()->intake()->isStarted(), 60000);
        for (int i = 0; i < 5; ++i, fed += 4410)
            speak(mic, reader, 4410, fed);
        QCOMPARE(hub.setRecording(0, QString()), 0);
        // With no recording nothing is taken.
        speak(mic, reader, 4410, fed);

        const struct
        {
            QString path;
            double seconds;
        } files[] = {{first, 1.0}, {second, 0.5}};
        for (const auto &file : files) {
            const QJsonObject audio = streamOf(probe(file.path), 0);
            QCOMPARE(audio.value("codec_name").toString(), QStringLiteral("pcm_s16le"));
            QCOMPARE(audio.value("sample_rate").toString(), QStringLiteral("44100"));
            const double seconds = audio.value("duration").toString().toDouble();
            // One lost or surplus block would shift a length by 0.1 s, ten times the tolerance, so
            // this also catches sound taken after the stop.
            QVERIFY2(std::abs(seconds - file.seconds) < 0.01, qPrintable(file.path + QLatin1Char(' ') + QString::number(seconds)));
        }
    }
};

ORBICON_TEST_MAIN_GUI(TestHubRecorder)
#include "tst_hubrecorder.moc"
