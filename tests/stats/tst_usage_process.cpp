// The running application's usage statistics, posted to a loopback collector.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace AppProcess;

namespace {

const QByteArray kLookupPath = "/json/?fields=61439";
// Built from the measurementId and apiSecret that configure() writes, so the two must change
// together.
const QByteArray kEventPath = "/mp/collect?measurement_id=G-PROCESS01&api_secret=ProcessSecret";

// A malformed body or an empty "events" array gives an empty object, which events() then passes
// over.
QJsonObject eventParams(const QByteArray &body)
{
    return QJsonDocument::fromJson(body)
        .object()
        .value("events")
        .toArray()
        .at(0)
        .toObject()
        .value("params")
        .toObject();
}

} // namespace

class TestUsageProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock {kPort};
    std::unique_ptr<LoopbackHttpServer> collector;

    // Prepares the child's settings before it starts, pointing all three addresses at the loopback
    // collector. The collector must already be listening, because its URL is written into the
    // file.
    void configure(const ChildHome &home, int enable)
    {
        const QString folder = home.documents() + "/Zolt/Zolt_Tevo";
        QDir().mkpath(folder);
        QSettings ini(folder + "/bigdataApp.ini", QSettings::IniFormat);
        ini.setValue("Collect/Enable", QString::number(enable));
        const QString base = collector->url(QString()).toString();
        ini.setValue("Analytics/pageViewAddress", base);
        ini.setValue("Analytics/eventAddress", base);
        ini.setValue("Analytics/geolocationAddress", base);
        ini.setValue("Analytics/trackingId", "UA-00000000-1");
        ini.setValue("Analytics/measurementId", "G-PROCESS01");
        ini.setValue("Analytics/apiSecret", "ProcessSecret");
        ini.sync();
    }

    // The event posts named name, decoded.
    QList<QJsonObject> events(const QString &name) const
    {
        // Builds the list anew on each call, so the polling macros see posts that arrived since
        // the last try.
        QList<QJsonObject> out;
        for (const auto &r : collector->requestsTo(kEventPath)) {
            const QJsonObject params = eventParams(r.body);
            if (params.value("EC").toString() == name)
                out << params;
        }
        return out;
    }

    // Asks the running application over HTTP. The result is empty while no camera is listed, which
    // lets callers poll until one appears.
    static QString firstCameraId()
    {
        const QJsonArray cameras =
            QJsonDocument::fromJson(get("/list?action=getlist").body).object().value("List").toArray();
        return cameras.at(0).toObject().value("UvcId").toString();
    }

private slots:
    void initTestCase()
    {
        // The application is reached on one shared port, so the tests are skipped when that port
        // cannot be used.
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void init()
    {
        collector = std::make_unique<LoopbackHttpServer>();
        QVERIFY(collector->listen());
        collector->setFile("/collect", "");
        collector->setFile(QString::fromLatin1(kEventPath), "");
        // Differs from the country in the other test program's answers, and must come back as "UL"
        // in the events.
        collector->setFile(QString::fromLatin1(kLookupPath), R"({"country":"Austria","countryCode":"AT"})");
    }

    void cleanup() { collector.reset(); }

    void withConsent()
    {
        ChildHome home;
        configure(home, 1);
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(collector->requestsTo(kLookupPath).size(), 1, kServingMs);
        QTRY_COMPARE_WITH_TIMEOUT(collector->requestsTo("/collect").size(), 1, kServingMs);
        const QByteArray start = collector->requestsTo("/collect").first().body;
        // The raw body is still encoded: %3F is the question mark and %3D the equals sign of
        // "MainPage?Country=".
        QVERIFY2(start.contains("dp=MainPage%3FCountry%3D"), start.constData());

        QString camera;
        // The macro evaluates its condition repeatedly, so the assignment inside it keeps the id
        // from the successful try.
        QTRY_VERIFY_WITH_TIMEOUT(!(camera = firstCameraId()).isEmpty(), kServingMs);
        QVERIFY(get("/ptz?action=setpreset&index=3").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(events("setpreset").size(), 1, kServingMs);
        const QJsonObject params = events("setpreset").first();
        QCOMPARE(params.value("EA").toString(), QStringLiteral("Preset=3"));
        QCOMPARE(params.value("EL").toString(), QStringLiteral("DeviceID=") + camera);
        // The lookup was seen at the server earlier, and the event then carries its answer.
        QCOMPARE(params.value("UL").toString(), QStringLiteral("Austria"));
        QVERIFY(!home.appLog().contains("ProcessSecret"));
        terminate(*app);
    }

    void withoutConsentUntilAllowed()
    {
        ChildHome home;
        configure(home, 0);
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        // Waiting for a camera makes the preset request below a real command, so silence at the
        // collector is due to the missing consent.
        QTRY_VERIFY_WITH_TIMEOUT(!firstCameraId().isEmpty(), kServingMs);
        QVERIFY(get("/ptz?action=setpreset&index=3").status.contains(" 200"));
        QCOMPARE(QJsonDocument::fromJson(get("/setting?action=getallowusagedata").body).object().value("Agree").toInt(),
                 0);
        // Even an opened connection would count, so this also covers requests that never
        // completed.
        QCOMPARE(collector->connectionCount(), 0);

        QVERIFY(get("/setting?action=setallowusagedata&agree=1").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(collector->requestsTo(kLookupPath).size(), 1, kServingMs);
        // Polls, because the HTTP reply to the set request may come before the choice has taken
        // effect.
        QTRY_COMPARE_WITH_TIMEOUT(
            QJsonDocument::fromJson(get("/setting?action=getallowusagedata").body).object().value("Agree").toInt(), 1,
            kServingMs);
        // Uses a different index from the request made before consent. A single event with
        // "Preset=4" then proves that the one with 3 was dropped and not sent late.
        QVERIFY(get("/ptz?action=setpreset&index=4").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(events("setpreset").size(), 1, kServingMs);
        QCOMPARE(events("setpreset").first().value("EA").toString(), QStringLiteral("Preset=4"));
        // What came before the consent stayed on the machine.
        QCOMPARE(collector->requestsTo("/collect").size(), 0);
        // Reads the child's own file, to show that the choice would outlast the process.
        const QSettings stored(home.documents() + "/Zolt/Zolt_Tevo/bigdataApp.ini", QSettings::IniFormat);
        QCOMPARE(stored.value("Collect/Enable").toString(), QStringLiteral("1"));
        terminate(*app);
    }
};

ORBICON_TEST_MAIN(TestUsageProcess)
#include "tst_usage_process.moc"
