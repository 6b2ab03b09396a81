// The agent side's root: what it builds, the installation identifier it keeps,
// and how it wires the bridge to the web server.
#include "TestMain.h"

#include "Agent.h"
#include "AgentBundle.h"
#include "HttpServer.h"
#include "HttpTestClient.h"
#include "PtzThread.h"
#include "RemoteAccess.h"
#include "RequestMapper.h"
#include "ZirAgent.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtConcurrent>

namespace {

// A bundle with a page of its own.
struct TestBundle : AgentBundle
{
    TestBundle()
    {
        QFile page(etc + "/docroot/index.html");
        page.open(QIODevice::WriteOnly);
        page.write("<p>agent test page</p>\n");
    }
};

const QRegularExpression kUuidForm("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

} // namespace

class TestAgent : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(Agent::installationIdFilePath());
    }

    void installationIdIsMadeOnceAndKept()
    {
        QCOMPARE(Agent::installationIdFilePath(), TestEnv::documents() + "/Zolt/Zolt_Tevo/Orbicon.plist");
        const QString first = Agent::readOrCreateInstallationId();
        QVERIFY2(kUuidForm.match(first).hasMatch(), qPrintable(first));
        QCOMPARE(QSettings(Agent::installationIdFilePath(), QSettings::NativeFormat).value("uuid").toString(),
                 first);
        QCOMPARE(Agent::readOrCreateInstallationId(), first);
    }

    void installationIdFileIsPrivate()
    {
        Agent::readOrCreateInstallationId();
        QCOMPARE(int(QFile::permissions(Agent::installationIdFilePath()) & 0x6077), 0x6000);
        // A file left readable by an older run is closed up too.
        QVERIFY(QFile::setPermissions(Agent::installationIdFilePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        Agent::readOrCreateInstallationId();
        QCOMPARE(int(QFile::permissions(Agent::installationIdFilePath()) & 0x6077), 0x6000);
    }

    void emptyInstallationIdIsReplaced()
    {
        {
            QSettings store(Agent::installationIdFilePath(), QSettings::NativeFormat);
            store.setValue("uuid", "");
        }
        const QString id = Agent::readOrCreateInstallationId();
        QVERIFY(kUuidForm.match(id).hasMatch());
        QCOMPARE(QSettings(Agent::installationIdFilePath(), QSettings::NativeFormat).value("uuid").toString(), id);
    }

    void bringsUpTheAgentSide()
    {
        TestBundle bundle;
        ZirAgent *bridge = ZirAgent::instance();
        // The executor's answers to the first queries.
        QStringList sent;
        const auto answering = connect(bridge, &ZirAgent::sendCmdToManager, this, [&](int cmd, QString) {
            sent << ZirAgent::commandName(cmd);
            if (cmd == ZirAgent::CMD_GET_APP_INFO)
                bridge->receiveCmdFromManager(cmd, "1.2.3");
            else if (cmd == ZirAgent::CMD_GET_VC_INSTALLED)
                bridge->receiveCmdFromManager(cmd, "3");
        });

        Agent agent(nullptr, {bundle.etc});
        disconnect(answering);

        QCOMPARE(agent.bridge(), bridge);
        QCOMPARE(sent, (QStringList{"CMD_GET_APP_INFO", "CMD_GET_VC_INSTALLED", "CMD_GET_ALLCAM_INFO"}));
        QCOMPARE(bridge->getAppInfo(), QString("1.2.3"));
        QCOMPARE(bridge->getVcInstalled(), 3);

        QVERIFY(agent.ptzThread()->isRunning());
        QCOMPARE(agent.ptzThread()->priority(), QThread::InheritPriority);

        // A remote web login presents the key the page shows, never the
        // installation identifier (which pairing hands out).
        QCOMPARE(agent.installationId(), Agent::readOrCreateInstallationId());
        QVERIFY(!bridge->login("not-the-key", "192.0.2.7"));
        QVERIFY(!bridge->login(agent.installationId(), "192.0.2.7"));
        QVERIFY(remoteAccess && remoteAccess->loginKey() != agent.installationId());
        QVERIFY(bridge->login(remoteAccess->loginKey(), "192.0.2.7"));
        QCOMPARE(bridge->getLoginHolder(), QString("192.0.2.7"));
        QVERIFY(!bridge->login("wrong", "192.0.2.7")); // logs the holder out again

        // The server serves the bundle's page.
        QVERIFY(agent.httpServer()->isListening());
        const quint16 port = agent.httpServer()->serverPort();
        auto request = QtConcurrent::run([port] {
            HttpTestClient client;
            if (!client.connectTo(port))
                return RawResponse();
            client.send(getRequest("/index.html", port));
            return client.readResponse();
        });
        QTRY_VERIFY_WITH_TIMEOUT(request.isFinished(), 15000);
        const RawResponse page = request.result();
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, QByteArray("<p>agent test page</p>\n"));

        // The bridge's frames are copied by the server while the emission runs.
        QByteArray frame = "frame-bytes";
        emit bridge->receiveVideoToWeb("CAM7", 0, frame.data(), frame.size(), 1);
        frame.fill('x');
        QCOMPARE(agent.httpServer()->mapper()->storedFrame(0), QByteArray("frame-bytes"));
        QByteArray image = "preset-image";
        emit bridge->receiveImageToWeb("CAM7", 4, image.data(), image.size());
        image.fill('x');
        QCOMPARE(agent.httpServer()->mapper()->storedPresetImage(4), QByteArray("preset-image"));

        // The address watch starts on the GUI thread after the emitting call returned.
        QVERIFY(!bridge->isNetworkWatchRunning());
        emit bridge->checkNetworkInfo();
        QVERIFY(!bridge->isNetworkWatchRunning());
        QTRY_VERIFY(bridge->isNetworkWatchRunning());

        // The objects it made live on after it (the process's life).
        PtzThread *thread = agent.ptzThread();
        HttpServer *server = agent.httpServer();
        thread->requestInterruption();
        thread->wait();
        delete server;
        delete thread;
    }
};

ORBICON_TEST_MAIN(TestAgent)
#include "tst_agent.moc"
