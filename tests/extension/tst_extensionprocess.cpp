// The real extension between the real relay and stand-in video
// applications: what the application sends through the relay is what the
// applications read, the sink only takes the application, and a stalled
// reader holds no more than the pool's threshold.
#include "CameraHost.h"
#include "ExtensionInfo.h"
#include "LineProcess.h"
#include "PlistFile.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

namespace {

constexpr int kWaitMs = 60000;
const QByteArray kA = "60 70 80";
const QByteArray kB = "160 170 180";

QByteArray percent(const QString &text) { return text.toUtf8().toPercentEncoding(); }

QString settingsMessage(const QVariantMap &settings)
{
    return Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist=" +
           QString::fromLatin1(PlistFile::toXml(settings).toBase64());
}

QVariantMap dualSettings()
{
    return {{"smart_director_setting",
             QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", 0},
                          {"smart_director_type_sequence", QStringList {"uvc://A", "uvc://B"}}}}};
}

bool waitForFile(const QString &path)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < kWaitMs)
        QThread::msleep(20);
    return QFileInfo::exists(path);
}

} // namespace

class TestExtensionProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_relay;
    std::unique_ptr<QProcess> m_extension;
    QByteArray m_extensionLog;
    QString m_hostProgram;

    void readExtensionLog()
    {
        if (m_extension)
            m_extensionLog += m_extension->readAllStandardError();
    }

    static void stop(std::unique_ptr<QProcess> &p)
    {
        if (!p)
            return;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
        p.reset();
    }

    std::unique_ptr<LineProcess> host(const QString &program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", TestEnv::binDir());
        return std::make_unique<LineProcess>(program, QStringList {"--extension"}, env);
    }

    // A copy of the host program elsewhere: another executable, so another
    // signing identifier.
    QString foreignHostProgram()
    {
        const QString copy = TestEnv::home() + "/foreign/cmio-host";
        if (!QFileInfo::exists(copy)) {
            QDir().mkpath(TestEnv::home() + "/foreign");
            QFile::copy(m_hostProgram, copy);
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return copy;
    }

    // Sends the settings and one frame of each camera until the host shows
    // A on the left and B on the right (the extension registers with the
    // relay once the application's host connected).
    bool dualReaches(LineProcess &orbicon, LineProcess &app)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWaitMs) {
            orbicon.ask("msg " + percent(settingsMessage(dualSettings())), "done msg");
            orbicon.ask("frame multisolid " + kA + " A", "done frame");
            orbicon.ask("frame multisolid " + kB + " B", "done frame");
            const QList<QByteArray> c = CameraHost::colours(app.ask("probe 480 540 1440 540 100 100", "probe"));
            if (c.size() == 3 && c.at(0) == kA && c.at(1) == kB && c.at(2) == "0 128 128")
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private slots:
    void init()
    {
        stop(m_extension); // after a failed cleanup
        stop(m_relay);
        m_hostProgram = QFileInfo(TestEnv::program("cmio-host")).canonicalFilePath();
        m_relay = std::make_unique<QProcess>();
        m_relay->setProcessChannelMode(QProcess::ForwardedChannels);
        m_relay->start(TestEnv::program("ZoltXPCService"), QStringList());
        QVERIFY(m_relay->waitForStarted());
        QVERIFY(waitForFile(Paths::serviceSocketPath("com.Zolt.VirtualCamera.ZoltXPCService")));

        // The application is played by the host program.
        const QString infoPath = TestEnv::home() + "/Info.plist";
        QVERIFY(ExtensionInfo::write(infoPath, m_hostProgram));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORBICON_EXTENSION_INFO", infoPath);
        env.insert("QT_LOGGING_RULES", "orbicon.extension.info=true");
        m_extensionLog.clear();
        m_extension = std::make_unique<QProcess>();
        m_extension->setProcessEnvironment(env);
        QObject::connect(m_extension.get(), &QProcess::readyReadStandardError, m_extension.get(),
                         [this] { readExtensionLog(); });
        m_extension->start(TestEnv::program("OrbiconExtension"), QStringList());
        QVERIFY(m_extension->waitForStarted());
        QVERIFY(waitForFile(Paths::serviceSocketPath("com.Zolt.Orbicon.CameraExtension")));
    }

    void cleanup()
    {
        // The extension ends cleanly on SIGTERM and takes its socket along.
        QVERIFY(m_extension);
        m_extension->terminate();
        QVERIFY(m_extension->waitForFinished(kWaitMs));
        readExtensionLog();
        QCOMPARE(m_extension->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_extension->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(Paths::serviceSocketPath("com.Zolt.Orbicon.CameraExtension")));
        m_extension.reset();
        stop(m_relay);
    }

    // The application's settings (Dual) and camera frames through the
    // relay: the host reads A on the left, B on the right, black around.
    void applicationFramesReachTheHost()
    {
        auto app = host(m_hostProgram);
        QVERIFY(app->ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(app->ask("start 0", "start"), QByteArray("start 0 1"));
        LineProcess orbicon(TestEnv::program("RelayTestClient"), {"--name", "Orbicon"});
        QVERIFY(dualReaches(orbicon, *app));
        QTRY_VERIFY_WITH_TIMEOUT(m_extensionLog.contains("connectClient: clientId:"), kWaitMs);
        QVERIFY(m_extensionLog.contains(m_hostProgram.toUtf8()));
    }

    // Another program reads the camera, but its sink start is refused;
    // the application's is taken and its buffer reaches the readers.
    void foreignHostReadsButCannotFeed()
    {
        auto foreign = host(foreignHostProgram());
        QVERIFY(foreign->ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(foreign->ask("start 0", "start"), QByteArray("start 0 1"));
        // Nothing told the extension that the application runs: the warning picture.
        QCOMPARE(CameraHost::colours(foreign->ask("probe 100 100", "probe")).value(0), QByteArray("48 128 128"));
        QCOMPARE(foreign->ask("start 1", "start"), QByteArray("start 1 0"));
        QVERIFY(!m_extensionLog.contains("connectClient: clientId:"));

        auto app = host(m_hostProgram);
        QVERIFY(app->ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(app->ask("start 1", "start"), QByteArray("start 1 1"));
        // The sink's buffer goes on to the source stream's readers.
        // A reader that falls behind on a loaded machine may pass over the
        // one frame that carried it, so the search starts again a few times.
        QByteArray found;
        for (int round = 0; round < 3 && found != "seek 1"; ++round) {
            foreign->send("seek 100 100 200 90 100");
            found.clear();
            for (int i = 0; i < 20 && found.isEmpty(); ++i) {
                app->ask("sink 200 90 100", "sink"); // again, should the reader have been late
                found = foreign->waitFor("seek", 2000);
            }
        }
        QCOMPARE(found, QByteArray("seek 1"));
        QTRY_VERIFY_WITH_TIMEOUT(app->ask("scheduled", "scheduled") != "scheduled 0", kWaitMs);
    }

    // Two readers start the stream, one stops: frames go on for the other.
    void oneStopOfTwoKeepsFramesFlowing()
    {
        auto app = host(m_hostProgram);
        auto foreign = host(foreignHostProgram());
        QVERIFY(app->ask("connect", "connected").startsWith("connected 1"));
        QVERIFY(foreign->ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(app->ask("start 0", "start"), QByteArray("start 0 1"));
        QCOMPARE(foreign->ask("start 0", "start"), QByteArray("start 0 1"));
        QCOMPARE(foreign->ask("stop 0", "stop"), QByteArray("stop 0 1"));
        const quint64 before = app->ask("frames", "frames").split(' ').value(1).toULongLong();
        const QByteArray after = app->ask("wait " + QByteArray::number(before + 30), "frames");
        QVERIFY2(after.split(' ').value(1).toULongLong() >= before + 30, after.constData());
        // A stop without a start changes nothing for the reader.
        QCOMPARE(foreign->ask("stop 0", "stop"), QByteArray("stop 0 1"));
        const quint64 later = app->ask("frames", "frames").split(' ').value(1).toULongLong();
        QVERIFY(app->ask("wait " + QByteArray::number(later + 10), "frames").split(' ').value(1).toULongLong() >= later + 10);
    }

    // A reader that stops giving its frames back holds at most the
    // threshold of five; the extension says it is out of buffers and goes
    // on once the frames come back.
    void stalledReaderHoldsAtMostFive()
    {
        auto app = host(m_hostProgram);
        QVERIFY(app->ask("connect", "connected").startsWith("connected 1"));
        app->ask("read off", "read");
        QCOMPARE(app->ask("start 0", "start"), QByteArray("start 0 1"));
        QTRY_VERIFY_WITH_TIMEOUT(m_extensionLog.contains("out of pixel buffers"), kWaitMs);
        const int held = app->ask("held", "held").split(' ').value(1).toInt();
        QVERIFY2(held > 0 && held <= 5, QByteArray::number(held).constData());
        const quint64 frames = app->ask("frames", "frames").split(' ').value(1).toULongLong();
        QVERIFY(frames <= 5);
        app->ask("read on", "read");
        QVERIFY(app->ask("wait " + QByteArray::number(frames + 20), "frames").split(' ').value(1).toULongLong() >= frames + 20);
    }
};

ORBICON_TEST_MAIN(TestExtensionProcess)
#include "tst_extensionprocess.moc"
