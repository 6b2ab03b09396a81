// The camera-mode answer of "/list" for each form of the executor's mode
// text, over loopback, with a stand-in executor behind the bridge.

#include "TestMain.h"

#include "AgentTestSupport.h"
#include "WebApiFixture.h"

#include "HttpServer.h"
#include "ZirAgent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

class TestListModes : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeExecutor> executor;
    std::unique_ptr<BundleFixture> bundle;
    // Declared after the bundle whose etc path it is given, so on destruction the server goes
    // first and the bundle second.
    std::unique_ptr<HttpServer> server;
    QString modeText;

private slots:
    void initTestCase()
    {
        executor = std::make_unique<FakeExecutor>(ZirAgent::instance());
        // The lambda reads modeText at call time through this, so one registration serves every
        // row.
        executor->answer(ZirAgent::CMD_GET_ZIR_MODE, [this](const QString &) { return modeText; });
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
    }

    void cameraMode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json"); // the answer without its Key, Reason and Result
        QTest::newRow("nothing on") << "0" << QByteArray(R"({"Mode":0,"DevType":"","IpAddress":""})");
        QTest::newRow("virtual stream, one source")
            << "1,OPT47,10.0.0.5,," << QByteArray(R"({"Mode":1,"DevType":"OPT47","IpAddress":"10.0.0.5","DevType2":"","IpAddress2":""})");
        QTest::newRow("virtual stream, two sources")
            << "1,OPT47,10.0.0.5,HALO80,10.0.0.6"
            << QByteArray(R"({"Mode":1,"DevType":"OPT47","IpAddress":"10.0.0.5","DevType2":"HALO80","IpAddress2":"10.0.0.6"})");
        // The bare number: the mode is on with no stored sources.
        QTest::newRow("virtual stream without sources") << "1" << QByteArray(R"({"Mode":1,"DevType":"","IpAddress":""})");
        QTest::newRow("smart gallery, three fields") << "2,OPT47,10.0.0.5"
                                                     << QByteArray(R"({"Mode":2,"DevType":"OPT47","IpAddress":"10.0.0.5","SGMode":0})");
        QTest::newRow("smart gallery") << "2,OPT47,10.0.0.5,3"
                                       << QByteArray(R"({"Mode":2,"DevType":"OPT47","IpAddress":"10.0.0.5","SGMode":3})");
        // Keystone fields are split at the bar, because the vertex list has commas of its own and
        // must come back as one string.
        QTest::newRow("keystone") << "3|OPT47|10.0.0.5|1|0,0;1,0;1,1;0,1"
                                  << QByteArray(R"({"Mode":3,"DevType":"OPT47","IpAddress":"10.0.0.5","KSCMode":1,"KSCVertices":"0,0;1,0;1,1;0,1"})");
        QTest::newRow("smart director") << "4||2,10.0.0.5"
                                        << QByteArray(R"({"Mode":4,"DevType":"","IpAddress":"2,10.0.0.5"})");
    }
    void cameraMode()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        modeText = text;
        const RawResponse r = exchange(server->serverPort(), getRequest("/list?action=getmode", server->serverPort()));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // take() removes Reason and Result as they are checked, so the later comparison covers
        // exactly what is left and an extra member fails the row.
        QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(reply.take("Reason").toString(), QStringLiteral("OK"));
        QCOMPARE(reply.take("Result").toBool(), true);
        // The value of Key is not predicted; it only has to be there, and is then removed so that
        // it does not disturb the comparison.
        QVERIFY(reply.contains("Key"));
        reply.remove("Key");
        QCOMPARE(reply, QJsonDocument::fromJson(json).object());
        QCOMPARE(executor->received.last(), (QPair<int, QString>(ZirAgent::CMD_GET_ZIR_MODE, QString())));
    }

    void aKeystoneTextWithoutFieldsGetsAnEmptyBody()
    {
        // Two fields, where the keystone row above has five. The status and content type stay
        // those of a normal answer, only the body is missing.
        modeText = "3|OPT47";
        const RawResponse r = exchange(server->serverPort(), getRequest("/list?action=getmode", server->serverPort()));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(r.body.isEmpty());
    }
};

ORBICON_TEST_MAIN(TestListModes)
#include "tst_list_modes.moc"
