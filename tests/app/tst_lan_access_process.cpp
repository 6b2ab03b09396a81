// The real Orbicon as another machine on the network and a foreign web site
// see it, in a network namespace of the test's own where 192.0.2.1 on the
// loopback interface plays the other machine: the port is closed to it
// until the user opens it on the page, then every API path wants the login
// key the page shows; requests that another site makes through the user's
// browser are refused and move nothing.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "NetNamespace.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

using namespace AppProcess;

namespace {

const QHostAddress kOtherMachine(QStringLiteral("192.0.2.1"));
constexpr int kSettleMs = 1500; // long enough for a move the PTZ thread would start

struct Answer
{
    bool connected = false;
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString reason() const { return json().value("Reason").toString(); }
};

// One request as written, to the address; from the other machine's address
// when remote. The connection closes after the answer.
Answer send(const QHostAddress &to, const QByteArray &request, bool remote = false)
{
    Answer answer;
    QTcpSocket socket;
    if (remote && !socket.bind(kOtherMachine))
        return answer;
    socket.connectToHost(to, kPort);
    if (!socket.waitForConnected(kConnectMs))
        return answer;
    answer.connected = true;
    socket.write(request);
    const Reply reply = readReply(socket);
    answer.status = reply.status.mid(9, 3).toInt();
    answer.body = reply.body;
    return answer;
}

QByteArray getRequest(const QByteArray &target, const QByteArray &host, const QByteArray &headers = QByteArray())
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "Connection: close\r\n\r\n";
}

// What the page on this machine asks.
Answer local(const QByteArray &target)
{
    return send(QHostAddress::LocalHost, getRequest(target, "localhost:36680"));
}

// What a browser on the other machine asks, at this machine's address.
Answer remote(const QByteArray &target)
{
    return send(kOtherMachine, getRequest(target, "192.0.2.1:36680"), true);
}

bool reachableFromOtherMachine()
{
    return send(kOtherMachine, getRequest("/index.html", "192.0.2.1:36680"), true).connected;
}

} // namespace

class TestLanAccessProcess : public QObject
{
    Q_OBJECT

    AppProcess::ChildHome home;
    QString stateFile;
    std::unique_ptr<QProcess, AppProcess::ProcessEnder> app;

    double pan() const
    {
        const QJsonValue value = facetValue(stateFile, QString(), QJsonValue::Double, [](const QJsonObject &facet) -> QJsonValue {
            return facet["position"].toObject()["pan"];
        });
        return value.isDouble() ? value.toDouble() : qQNaN();
    }
    QJsonValue presets() const
    {
        return facetValue(stateFile, QString(), QJsonValue::Object,
                          [](const QJsonObject &facet) -> QJsonValue { return facet["presets"]; });
    }
    QString hotKeySetting() const
    {
        return QSettings(home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini", QSettings::IniFormat)
            .value("SETTING/numericKeyControl")
            .toString();
    }
    // True once the pan stays the same over a settling time.
    bool cameraStandsStill() const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kServingMs) {
            const double before = pan();
            QTest::qWait(kSettleMs);
            if (pan() == before)
                return true;
        }
        return false;
    }
    QString installationId() const
    {
        return QSettings(home.documents() + "/Zolt/Zolt_Tevo/Orbicon.plist", QSettings::NativeFormat)
            .value("uuid")
            .toString();
    }
    QString webAccessFile() const { return home.path() + "/.config/ZoltOrbicon/WebAccess.ini"; }
    QList<QByteArray> shownKeys;

private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        QString error;
        QVERIFY2(NetNamespace::run({"ip", "addr", "add", "192.0.2.1/32", "dev", "lo"}, &error), qPrintable(error));
        stateFile = home.useStateFile();
        app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!cameraList().isEmpty(), kServingMs);
        QVERIFY(openSession());
        QTRY_VERIFY_WITH_TIMEOUT(!qIsNaN(pan()), kServingMs);
    }

    void cleanupTestCase()
    {
        if (app && app->state() != QProcess::NotRunning)
            terminate(*app);
    }

    void byDefaultOnlyThisMachineConnects()
    {
        QVERIFY(!reachableFromOtherMachine());
        QVERIFY(local("/list?action=getappstate").json().value("Result").toBool());
        // Browsers try localhost on both loopback addresses.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHostIPv6)) {
            const Answer v6 = send(QHostAddress::LocalHostIPv6, getRequest("/list?action=getappstate", "[::1]:36680"));
            QCOMPARE(v6.status, 200);
            QVERIFY(v6.json().value("Result").toBool());
        }
    }

    void http11WithoutHostIsRefused()
    {
        const Answer noHost = send(QHostAddress::LocalHost, "GET /list?action=getappstate HTTP/1.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(noHost.status, 400);
        const Answer http10 = send(QHostAddress::LocalHost, "GET /list?action=getappstate HTTP/1.0\r\n\r\n");
        QCOMPARE(http10.status, 200);
    }

    void anotherSiteDrivesNothing_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        const QList<QPair<QByteArray, QByteArray>> from = {
            {"Origin", "Origin: http://evil.example\r\n"},
            {"Referer", "Referer: http://evil.example/page.html\r\n"},
            {"Referer of this port on another name", "Referer: http://evil.example:36680/\r\n"},
            {"Sec-Fetch-Site", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"},
        };
        for (const QByteArray &target : {QByteArray("/ptz?action=right1"), QByteArray("/ptz?action=setpreset&index=3"),
                                        QByteArray("/setting?action=sethotkey&enable=0")}) {
            for (const auto &row : from)
                QTest::newRow((row.first + " " + target).constData()) << target << row.second;
        }
    }
    void anotherSiteDrivesNothing()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        const double panBefore = pan();
        const QJsonValue presetsBefore = presets();
        const QString hotKeyBefore = hotKeySetting();
        const Answer answer = send(QHostAddress::LocalHost, getRequest(target, "localhost:36680", headers));
        QCOMPARE(answer.status, 403);
        QTest::qWait(kSettleMs);
        QCOMPARE(pan(), panBefore);
        QCOMPARE(presets(), presetsBefore);
        QCOMPARE(hotKeySetting(), hotKeyBefore);
    }

    void thePagesOwnRequestsMoveTheCamera_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("Origin") << QByteArray("localhost:36680") << QByteArray("Origin: http://localhost:36680\r\n");
        QTest::newRow("Referer and Sec-Fetch-Site")
            << QByteArray("127.0.0.1:36680")
            << QByteArray("Referer: http://127.0.0.1:36680/index.html\r\nSec-Fetch-Site: same-origin\r\n");
    }
    void thePagesOwnRequestsMoveTheCamera()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, headers);
        const double panBefore = pan();
        QCOMPARE(send(QHostAddress::LocalHost, getRequest("/ptz?action=right1", host, headers)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(pan() != panBefore, kServingMs);
        QCOMPARE(send(QHostAddress::LocalHost, getRequest("/ptz?action=right0", host, headers)).status, 200);
        // The stop goes through the PTZ thread: still before the next check.
        QVERIFY(cameraStandsStill());
    }

    void withNetworkAccessEveryPathWantsTheKey()
    {
        const Answer opened = local("/setting?action=setnetworkaccess&enable=1");
        const QJsonObject access = opened.json().value("NetworkAccess").toObject();
        QVERIFY2(opened.json().value("Result").toBool(), opened.body.constData());
        QVERIFY(access.value("Enabled").toBool());
        const QByteArray key = access.value("LoginKey").toString().toLatin1();
        QVERIFY(QRegularExpression("^[A-Za-z2-9]{20}$").match(QString::fromLatin1(key)).hasMatch());
        QVERIFY(!installationId().isEmpty());
        QVERIFY(key != installationId().toLatin1());
        // Kept for the user alone.
        QCOMPARE(int(QFile::permissions(webAccessFile()) & 0x6077), 0x6000);
        QTRY_VERIFY_WITH_TIMEOUT(reachableFromOtherMachine(), kServingMs);

        // Nothing of the API before the login, the page's files are open.
        const QList<QByteArray> paths = {
            "/list?action=getappstate", "/list?action=checksession&session=0123456789abcdef", "/list?action=getlist",
            "/ptz?action=right1", "/video?action=show&streamindex=0", "/video?action=getvideostate",
            "/audio?action=getvolume", "/setting?action=getnetworkaccess", "/setting?action=gethotkey",
            "/update?action=getfwupdatestate", "/diag?action=getlog", "/diag"};
        const double panBefore = pan();
        for (const QByteArray &path : paths) {
            const Answer answer = remote(path);
            QVERIFY2(answer.status == 200 && answer.reason() == "NOT_LOGIN", (path + ": " + answer.body).constData());
            QVERIFY(!answer.body.contains(key));
        }
        QCOMPARE(remote("/index.html").status, 200);
        // The installation id, which discovery once gave away, is no key.
        QCOMPARE(remote("/list?action=login&key=" + installationId().toLatin1()).reason(), QStringLiteral("ERROR_KEY"));
        QCOMPARE(remote("/list?action=getlist").reason(), QStringLiteral("NOT_LOGIN"));
        QTest::qWait(kSettleMs);
        QCOMPARE(pan(), panBefore);

        QVERIFY(remote("/list?action=login&key=" + key).json().value("Result").toBool());
        const Answer list = remote("/list?action=getlist");
        QVERIFY2(list.json().value("List").toArray().size() > 0, list.body.constData());
        // Logged in or not, the key and its settings stay with this machine's page.
        const Answer askedForKey = remote("/setting?action=getnetworkaccess");
        QCOMPARE(askedForKey.reason(), QStringLiteral("NOT_LOCAL"));
        QVERIFY(!askedForKey.body.contains(key));
        QCOMPARE(remote("/setting?action=renewloginkey").reason(), QStringLiteral("NOT_LOCAL"));

        // While the remote browser holds the controls this machine's page
        // is refused until it takes them back, which tells that browser.
        QCOMPARE(local("/list?action=getlist").reason(), QStringLiteral("KICKED"));
        QVERIFY(openSession());
        QCOMPARE(remote("/list?action=getlist").reason(), QStringLiteral("KICKED"));

        // A renewed key: the old one logs in no more.
        const Answer renewed = local("/setting?action=renewloginkey");
        const QByteArray newKey = renewed.json().value("NetworkAccess").toObject().value("LoginKey").toString().toLatin1();
        QVERIFY2(newKey.size() == 20 && newKey != key, renewed.body.constData());
        QCOMPARE(remote("/list?action=login&key=" + key).reason(), QStringLiteral("ERROR_KEY"));
        QCOMPARE(remote("/list?action=getlist").reason(), QStringLiteral("KICKED"));
        QVERIFY(remote("/list?action=login&key=" + newKey).json().value("Result").toBool());
        QVERIFY(remote("/list?action=getlist").json().value("List").toArray().size() > 0);
        QVERIFY(!QSettings(webAccessFile(), QSettings::IniFormat).value("network/loginKey").toString().isEmpty());

        shownKeys << key << newKey;
    }

    void turnedOffThePortClosesAgain()
    {
        QVERIFY(openSession()); // back from the remote browser
        const Answer closed = local("/setting?action=setnetworkaccess&enable=0");
        QVERIFY2(closed.json().value("Result").toBool(), closed.body.constData());
        QVERIFY(!closed.json().value("NetworkAccess").toObject().value("Enabled").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!reachableFromOtherMachine(), kServingMs);
        QTRY_VERIFY_WITH_TIMEOUT(local("/list?action=getlist").json().value("List").toArray().size() > 0, kServingMs);
        QVERIFY(!QSettings(webAccessFile(), QSettings::IniFormat).value("network/access").toBool());
    }

    // Only the settings file holds a key: no log, no output of the program.
    void noKeyIsWrittenAnywhereElse()
    {
        QVERIFY(!shownKeys.isEmpty());
        QVERIFY(sendSignal(*app, SIGTERM));
        QVERIFY(app->waitForFinished(kExitMs));
        QByteArray everything = app->readAll();
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (path != webAccessFile() && file.open(QIODevice::ReadOnly))
                everything += file.readAll();
        }
        QVERIFY(everything.contains("login is ok!"));
        for (const QByteArray &key : shownKeys)
            QVERIFY2(!everything.contains(key), key.constData());
    }
};

ORBICON_NETNS_TEST_MAIN(TestLanAccessProcess)
#include "tst_lan_access_process.moc"
