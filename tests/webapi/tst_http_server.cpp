/*
 * Checks how the web server is set up: where it looks for its settings file, which objects it
 * builds from it, how the bridge's frames reach it, and what the build tree's own settings hold.
 * The search for the file runs in a separate probe process, because a missing file ends the
 * process. The tests that build a server here each use their own temporary bundle and a free port,
 * so they do not depend on one another.
 */
#include "TestMain.h"

#include "TestFiles.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "PtzThread.h"
#include "RequestMapper.h"
#include "ZirAgent.h"

#include "httpserver/HttpSessionStore.h"
#include "httpserver/StaticFileController.h"
#include "httpserver/TemplateCache.h"

#include <QProcess>

class TestHttpServerSetUp : public QObject
{
    Q_OBJECT
private slots:
    // `place` is relative to the temporary folder, which is also the probe's working folder; an
    // empty one means that no settings file is written. Only "Resources/etc" lets the probe start
    // and exit with 0.
    void settingsFileOnlyFromTheBundle_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("nowhere") << "" << 1;
        QTest::newRow("beside the program") << "bin" << 1;
        QTest::newRow("working folder") << "." << 1;
        QTest::newRow("bundle resources") << "Resources/etc" << 0;
    }

    void settingsFileOnlyFromTheBundle()
    {
        QFETCH(QString, place);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/bin"));
        // The server searches relative to the program's own folder. Running a copy from bin makes
        // the temporary folder the bundle and keeps the build tree's settings out of reach.
        const QString program = dir.path() + "/bin/httpserver_probe";
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/httpserver_probe", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!place.isEmpty()) {
            QVERIFY(TestFiles::writeLoopbackServerSettings(dir.path() + "/" + place));
        }
        QProcess probe;
        probe.setWorkingDirectory(dir.path());
        probe.start(program, QStringList());
        QVERIFY(probe.waitForFinished(20000));
        // A crash has to be ruled out first, as the exit code means something only after a normal
        // exit.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), exitCode);
        const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
        const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
        if (exitCode == 0) {
            // The success message names the canonical path, with "bin/.." and links resolved. The
            // failure message below keeps the path as it was put together, so it is compared
            // without resolving.
            const QString file = QFileInfo(dir.path() + "/Resources/etc/httpSettings.ini").canonicalFilePath();
            QVERIFY2(errors.contains("[agent]Using config file " + file), qPrintable(errors));
            QVERIFY(output.startsWith("listening "));
            // "listening " is 10 characters long, so "listening 51234" leaves 51234. It must be
            // above 0 because the port actually bound is printed, not the configured one.
            QVERIFY(output.mid(10).trimmed().toInt() > 0);
        } else {
            QVERIFY2(errors.contains(dir.path() + "/bin/../Resources/etc/httpSettings.ini not found"), qPrintable(errors));
            QVERIFY(errors.contains("Cannot find config file httpSettings.ini"));
            // The server has to give up before its listener logs anything.
            QVERIFY(!errors.contains("HttpListener"));
            QVERIFY(output.isEmpty());
        }
    }

    void buildsTheKitObjects()
    {
        BundleFixture bundle;
        QSettings settings(bundle.etc + "/httpSettings.ini", QSettings::IniFormat);
        settings.setValue("sessions/cookieName", "orbicon");
        settings.setValue("templates/suffix", ".html");
        settings.setValue("docroot/maxAge", 3000);
        // Writes the added keys to the file before the server reads it.
        settings.sync();
        // Declared outside the inner block, so it outlives the server that holds a pointer to it.
        PtzThread ptzThread;
        {
            HttpServer server(&ptzThread, {bundle.etc}, recordingTable());
            QVERIFY(server.isListening());
            QVERIFY(staticFileController && sessionStore && templateCache);
            // As children of the server, these objects are deleted with it, which the check after
            // the block relies on.
            QCOMPARE(staticFileController->parent(), &server);
            QCOMPARE(server.mapper()->parent(), &server);
            QCOMPARE(staticFileController->docroot(), QFileInfo(bundle.etc + "/docroot").canonicalFilePath());
            QCOMPARE(staticFileController->maxAge(), 3000);
            QCOMPARE(sessionStore->cookieName(), QByteArray("orbicon"));
            QCOMPARE(templateCache->fileSuffix(), QString(".html"));
            // The fixture's settings contain no login data, so a remote login must be impossible.
            QVERIFY(!server.mapper()->accessGuard().remoteLoginPossible());
            const RawResponse page = exchange(server.serverPort(), getRequest("/index.html", server.serverPort()));
            QCOMPARE(page.body, QByteArray("<html>page</html>"));
        }
        // The global pointer must be null once the server is gone, not left pointing at a deleted
        // object.
        QVERIFY(!staticFileController);
    }

    // Wired as the application wires it: the bridge's frame signals, direct.
    void bridgeFramesReachTheMailboxes()
    {
        BundleFixture bundle;
        PtzThread ptzThread;
        HttpServer server(&ptzThread, {bundle.etc}, recordingTable());
        // A separate bridge instead of the shared instance, so no other test's connections hear
        // these signals.
        ZirAgent agent;
        // The signal carries a raw pointer that is valid only during the emit. A direct connection
        // runs the slot within that time; a queued one would read the bytes too late.
        QVERIFY(connect(&agent, &ZirAgent::receiveVideoToWeb, &server, &HttpServer::onReceiveVideo,
                        Qt::DirectConnection));
        QVERIFY(connect(&agent, &ZirAgent::receiveImageToWeb, &server, &HttpServer::onReceiveImage,
                        Qt::DirectConnection));
        QByteArray frame = "jpeg-frame";
        emit agent.receiveVideoToWeb("CAM1", 1, frame.data(), frame.size(), 0);
        frame.fill('x'); // the bridge's bytes are its own again after the call
        QCOMPARE(server.mapper()->storedFrame(1), QByteArray("jpeg-frame"));
        emit agent.receiveVideoToWeb("CAM1", 0, nullptr, 0, 1);
        // Starts as true, so the check below passes only if storedFrame() reports a frame that is
        // empty but present. A null frame of size 0 must count as received, not as missing.
        bool isNull = true;
        QCOMPARE(server.mapper()->storedFrame(0, &isNull), QByteArray());
        QVERIFY(!isNull);
        QByteArray image = "preset-2";
        emit agent.receiveImageToWeb("CAM3", 2, image.data(), image.size());
        QCOMPARE(server.mapper()->storedPresetImage(2), QByteArray("preset-2"));
        QCOMPARE(server.mapper()->storedPresetImageId(2), 2);
        // The image signal also sets the current camera, here replacing whatever the CAM1 frames
        // left.
        QCOMPARE(server.mapper()->getCurrentUvcId(), QString("CAM3"));
    }

    void shippedSettingsFile()
    {
        // The build tree's bundle holds the file the application reads.
        const QString file = HttpServer::findHttpSettingsFile();
        QCOMPARE(file, QFileInfo(QCoreApplication::applicationDirPath() + "/../Resources/etc/httpSettings.ini")
                           .canonicalFilePath());
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(settings.value("listener/port").toInt(), 36680);
        // Uploads of up to 100000000 bytes must fit. The value is read as a 64-bit number, so a
        // larger limit does not overflow.
        QVERIFY(settings.value("listener/maxMultiPartSize").toLongLong() >= 100000000);
        QVERIFY(settings.value("listener/sslKeyFile").toString().isEmpty());
        // The docroot path is relative to the settings file's folder, not to the working folder.
        QVERIFY(QFileInfo(QFileInfo(file).absolutePath() + "/" + settings.value("docroot/path").toString() + "/index.html")
                    .isFile());
    }
};

ORBICON_TEST_MAIN(TestHttpServerSetUp)
#include "tst_http_server.moc"
