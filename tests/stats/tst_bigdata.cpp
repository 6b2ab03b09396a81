/*
 * Runs the statistics collector against an HTTP server on the loopback address and checks what is
 * sent, stored and logged. A typical test writes the consent value to an INI file first, then
 * builds a BigData, which reads it and starts a country lookup when collection is on. Commands
 * given to receiveCommand() then reach the server as form posts for page views or as JSON posts
 * for user events. Machine facts come from a fixture and log lines from a message handler, so both
 * can be compared with exact values. Network replies arrive asynchronously, so most traffic checks
 * poll with a time limit.
 */
#include "TestMain.h"

#include "AnalyticsEndpoints.h"
#include "BigData.h"
#include "ComputerInfo.h"
#include "GoogleAnalytic.h"
#include "IniSettings.h"
#include "LoopbackHttpServer.h"
#include "system/MachineFacts.h"
#include "system/linux/ProcMachineFacts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace {

const QByteArray kLookupPath = "/json/?fields=61439";
// The query repeats the measurementId and apiSecret set in endpoints(). Change them together, or
// event posts no longer match this path.
const QByteArray kEventPath = "/mp/collect?measurement_id=G-TESTMEASURE&api_secret=TestSecret22";

// Every log line of the run, in order; chained to the test's own handler.
QStringList g_lines;
// Null until initTestCase() has installed recordLine(), which therefore tests it before chaining.
QtMessageHandler g_previous = nullptr;
void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_lines << text;
    // Debug lines are kept for linesWith() but not passed on to the earlier handler.
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, text);
}
// Counts lines, not occurrences: a line holding the text twice adds one. init() empties the list,
// so the count covers the current test.
int linesWith(const QString &text)
{
    int count = 0;
    for (const QString &line : qAsConst(g_lines))
        count += line.contains(text) ? 1 : 0;
    return count;
}

// Fixed machine facts in place of the host's. The fields are public so that a test can change them
// before the code under test reads them; cleanup() puts the defaults back.
class FixtureMachine : public MachineFacts
{
public:
    // The space and the plus sign are characters that URL encoding treats specially, so a slip in
    // encoding shows up in the CPUType check.
    QString brand = QStringLiteral("Fixture CPU+ 3.0GHz");
    // The LL suffix makes the product 64-bit: 17179869184 bytes would overflow a 32-bit int.
    qint64 memory = 16LL * 1024 * 1024 * 1024;
    // Differs from the configured count, so a reported 6 or 8 tells which source was used.
    int online = 6;
    int configured = 8;
    QString cpuBrand() override { return brand; }
    qint64 physicalMemoryBytes() override { return memory; }
    int onlineProcessors() override { return online; }
    int configuredProcessors() override { return configured; }
};

QString iniPath(const QString &name) { return IniSettings::filePath(name); }

// Stores the consent flag as text, creating the folder if needed. Call it before building a
// BigData, whose constructor acts on the stored flag; sync() puts the value on disk by then.
void writeEnable(const QString &name, const QString &value)
{
    QDir().mkpath(IniSettings::folderPath());
    QSettings ini(iniPath(name), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Collect/Enable"), value);
    ini.sync();
}

// Reads through a new QSettings object. A missing file or key gives an empty string, which is
// distinct from a stored "0".
QString storedEnable()
{
    return QSettings(iniPath(QStringLiteral("bigdataApp")), QSettings::IniFormat)
        .value(QStringLiteral("Collect/Enable"))
        .toString();
}

// The items of a form body, decoded, in their order.
QList<QPair<QString, QString>> formItems(const QByteArray &body)
{
    // Splitting comes before decoding, so an encoded & or = inside a value cannot break an item
    // apart. For example, "dp=MainPage%3FCountry%3DX" gives the key "dp" and the value
    // "MainPage?Country=X". A literal plus sign stays a plus sign, because fromPercentEncoding()
    // does not turn it into a space.
    QList<QPair<QString, QString>> items;
    for (const QByteArray &pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        items << qMakePair(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return items;
}

QStringList keysOf(const QList<QPair<QString, QString>> &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys << item.first;
    return keys;
}

// Returns the first match. A missing key and an empty value compare equal here, so tests that care
// about presence compare keysOf() as well.
QString valueOf(const QList<QPair<QString, QString>> &items, const QString &key)
{
    for (const auto &item : items) {
        if (item.first == key)
            return item.second;
    }
    return QString();
}

} // namespace

class TestBigData : public QObject
{
    Q_OBJECT

private:
    // Replaced for each test. A BigData local to a test is destroyed before cleanup() drops the
    // server it talks to.
    std::unique_ptr<LoopbackHttpServer> server;
    // MachineFacts holds a pointer to this member for the whole run, so it is reset by assignment
    // and keeps its address.
    FixtureMachine machine;

    // Reads the port of the current server, so the server must already be listening.
    AnalyticsEndpoints endpoints() const
    {
        AnalyticsEndpoints e;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        e.pageViewAddress = base;
        // The trailing slash is deliberate input: the event post must still arrive at kEventPath,
        // which begins with a single slash.
        e.eventAddress = base + QLatin1Char('/');
        e.geolocationAddress = base;
        e.trackingId = QStringLiteral("UA-12345678-1");
        e.measurementId = QStringLiteral("G-TESTMEASURE");
        e.apiSecret = QStringLiteral("TestSecret22");
        return e;
    }

    // A collector with collection on whose country lookup has been answered.
    std::unique_ptr<BigData> enabledCollector()
    {
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        auto data = std::make_unique<BigData>(endpoints());
        // Waits up to 20 seconds, since events carry the country and would otherwise depend on
        // timing. A timeout only warns, because the QtTest check macros cannot return from a
        // function with a result; callers compare country() themselves.
        if (!QTest::qWaitFor([&data] { return !data->analytic()->country().isEmpty(); }, 20000))
            qWarning("the collector's country lookup got no answer");
        return data;
    }

    // Gives the "params" object of the newest event post. With no post, a body that is not JSON or
    // an empty "events" array, the result is an empty object, so a caller's comparison fails
    // without a crash.
    QJsonObject lastEventParams()
    {
        const auto posts = server->requestsTo(kEventPath);
        if (posts.isEmpty())
            return QJsonObject();
        const QJsonObject doc = QJsonDocument::fromJson(posts.last().body).object();
        return doc.value(QStringLiteral("events")).toArray().at(0).toObject().value(QStringLiteral("params")).toObject();
    }

private slots:
    void initTestCase()
    {
        // Installed once for all tests. The returned handler is kept so that warnings still reach
        // the QtTest output.
        g_previous = qInstallMessageHandler(recordLine);
        MachineFacts::setOverride(&machine);
    }

    void init()
    {
        // Each test begins like a first launch: no log lines, no current or older consent file,
        // and a server with no recorded requests. The three answers cover page views, events and
        // the country lookup; a test can replace one or queue a fault before it builds the
        // collector.
        g_lines.clear();
        QFile::remove(iniPath(QStringLiteral("bigdataApp")));
        QFile::remove(iniPath(QStringLiteral("bigdata")));
        server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->listen());
        server->setFile(QStringLiteral("/collect"), "ok");
        server->setFile(QString::fromLatin1(kEventPath), "");
        server->setFile(QString::fromLatin1(kLookupPath), R"({"status":"success","country":"Germany","countryCode":"DE"})");
    }

    void cleanup()
    {
        // Runs after failed tests too, so changed machine values do not leak into the next test.
        server.reset();
        machine = FixtureMachine();
    }

    // Without consent nothing reaches the collector and nothing is logged,
    // until the user allows it: then the lookup and the next post arrive.
    void consentOffSendsNothing()
    {
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("0"));
        BigData data(endpoints());
        // A mix of page, event and other values, so the consent check is shown to come before any
        // handling that depends on the command.
        const int commands[] = {BigData::Program_start,  BigData::Page_PTZContrl, BigData::Page_Audio,
                                BigData::Program_UserProcessEvent, BigData::Program_exit, BigData::DesktopOnly,
                                BigData::Zoom, 0x7};
        for (int command : commands)
            data.receiveCommand(command, QStringLiteral("gopreset"), QStringLiteral("SN123"), 3, -1, -1, -1, -1);
        // Even a command that would be reported as an error is dropped silently while collection
        // is off.
        QCOMPARE(linesWith(QStringLiteral("BigData Command Error")), 0);

        data.setCollectEnable(1);
        // The choice is written at once, not when the collector is destroyed.
        QCOMPARE(storedEnable(), QStringLiteral("1"));
        data.receiveCommand(BigData::Page_Setting, QStringLiteral("X"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/collect").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kLookupPath).size(), 1, 20000);
        QCOMPARE(valueOf(formItems(server->requestsTo("/collect").first().body), "dp"), QStringLiteral("Setting"));
        QCOMPARE(server->requestsTo(kEventPath).size(), 0);
        // One page post and one lookup make two requests in total. The eight commands sent before
        // consent were therefore dropped, not queued for later.
        QCOMPARE(server->requests().size(), 2);

        data.setCollectEnable(0);
        QCOMPARE(storedEnable(), QStringLiteral("0"));
        data.receiveCommand(BigData::Program_exit);
        QCOMPARE(linesWith(QStringLiteral("BigData Command Error")), 0);
    }

    void firstStart_data()
    {
        QTest::addColumn<QString>("appFile");
        QTest::addColumn<QString>("oldFile");
        QTest::addColumn<QString>("stored");
        // A null string means that the file is not created at all. With neither file the flag
        // starts as "0", and that value is written out.
        QTest::newRow("no file") << QString() << QString() << "0";
        // The older file counts only when the newer one is absent: its "1" is then carried over to
        // bigdataApp.
        QTest::newRow("old file with 1") << QString() << "1" << "1";
        QTest::newRow("old file with 0") << QString() << "0" << "0";
        // The two files disagree in both of the last rows, so the result shows which one was read.
        QTest::newRow("app file wins") << "0" << "1" << "0";
        QTest::newRow("app file with 1") << "1" << "0" << "1";
    }

    void firstStart()
    {
        QFETCH(QString, appFile);
        QFETCH(QString, oldFile);
        QFETCH(QString, stored);
        // Tests for null, not for empty, to tell an absent file from one with an empty value.
        if (!appFile.isNull())
            writeEnable(QStringLiteral("bigdataApp"), appFile);
        if (!oldFile.isNull())
            writeEnable(QStringLiteral("bigdata"), oldFile);
        BigData data(endpoints());
        QCOMPARE(storedEnable(), stored);
        QCOMPARE(data.collectEnable(), stored.toInt());
        if (stored == QLatin1String("1")) {
            QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kLookupPath).size(), 1, 20000);
        } else {
            // A post after the lookup would have started shows nothing went.
            data.setCollectEnable(1);
            QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kLookupPath).size(), 1, 20000);
            // Counts connections, not requests, so a connection opened before consent would be
            // noticed even if no request had been completed on it.
            QCOMPARE(server->connectionCount(), 1);
        }
    }

    void pageview_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QVariant>("data1");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("platform");
        // The empty page name sends this row to its own branch in pageview(), because its "dp"
        // holds a query built from machine facts.
        QTest::newRow("start") << int(BigData::Program_start) << QVariant(-1) << QString() << QString();
        // An invalid QVariant stands for a missing value; the post must then leave out "ua" and
        // "sc".
        QTest::newRow("audio without data1") << int(BigData::Page_Audio) << QVariant() << "Audio" << QString();
        // The byte array holds UTF-8, so the two bytes c3 a9 must come out as one character.
        QTest::newRow("setting with bytes") << int(BigData::Page_Setting) << QVariant(QByteArray("Caf\xc3\xa9"))
                                            << "Setting" << QString::fromUtf8("Caf\xc3\xa9");
        QTest::newRow("ptz") << int(BigData::Page_PTZContrl) << QVariant(QStringLiteral("web")) << "PTZControl"
                             << "web";
    }

    void pageview()
    {
        QFETCH(int, command);
        QFETCH(QVariant, data1);
        QFETCH(QString, page);
        QFETCH(QString, platform);
        auto data = enabledCollector();
        QCOMPARE(data->analytic()->country(), QStringLiteral("Germany"));
        data->receiveCommand(command, data1, -1, -1, -1, -1, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/collect").size(), 1, 20000);
        const LoopbackHttpServer::Request post = server->requestsTo("/collect").first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        const auto items = formItems(post.body);
        const ComputerInfo &info = *data->computerInfo();
        // The form's client id is the stored user id, the same value userIdKept() examines.
        QCOMPARE(valueOf(items, "cid"), BigData::loadUserId());
        QCOMPARE(valueOf(items, "tid"), QStringLiteral("UA-12345678-1"));
        QCOMPARE(valueOf(items, "ul"), QLocale().name());
        if (command == BigData::Program_start) {
            // Compares the whole key list, so an added, missing or moved item fails.
            QCOMPARE(keysOf(items), QStringList({"v", "tid", "cid", "ua", "sc", "t", "dh", "dp", "dt", "ul"}));
            QVERIFY(valueOf(items, "ua").contains(info.userAgentPlatform()));
            QCOMPARE(valueOf(items, "dt"), QStringLiteral("MainPage"));
            // formItems() has removed the encoding of the form body, which leaves a page name
            // followed by a query of its own. That query is parsed separately below.
            const QString dp = valueOf(items, "dp");
            QVERIFY2(dp.startsWith(QStringLiteral("MainPage?Country=")), qPrintable(dp));
            // The page's own query, each part from the machine.
            const QUrlQuery inner(dp.mid(dp.indexOf('?') + 1));
            QCOMPARE(inner.queryItemValue("Country"), QLocale::countryToString(QLocale().country()));
            QCOMPARE(inner.queryItemValue("CPUType"), machine.brand);
            // Expects the online count, 6 by default, and not the configured 8.
            QCOMPARE(inner.queryItemValue("Cores"), QString::number(machine.online));
            // Shifting right by 20 divides by 1048576, so 17179869184 bytes become "16384MB".
            QCOMPARE(inner.queryItemValue("RAM"), QStringLiteral("%1MB").arg(machine.memory >> 20));
            QVERIFY(inner.queryItemValue("OS").startsWith(QStringLiteral("MAC ")));
            // Only presence is checked, since the value depends on the screen the test runs on.
            QVERIFY(inner.hasQueryItem("ScreenResolution"));
        } else if (platform.isEmpty()) {
            QCOMPARE(keysOf(items), QStringList({"v", "tid", "cid", "t", "dh", "dp", "dt", "ul"}));
        } else {
            QCOMPARE(keysOf(items), QStringList({"v", "tid", "cid", "ua", "sc", "t", "dh", "dp", "dt", "ul"}));
            // The first data value appears in parentheses in the user agent, for example "(web)"
            // in the ptz row.
            QVERIFY(valueOf(items, "ua").contains(QStringLiteral("(") + platform + QStringLiteral(")")));
        }
        if (!page.isEmpty()) {
            QCOMPARE(valueOf(items, "dp"), page);
            QCOMPARE(valueOf(items, "dt"), page);
        }
        // The server records the request before the client has handled the reply, so the success
        // line needs a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(linesWith(QStringLiteral("sendPage Success.")) == 1, 20000);
    }

    // The online count is preferred, then the configured one, and 1 is the floor: 4 and 8 give 4,
    // 0 and 8 give 8, 0 and 0 give 1.
    void coreCount_data()
    {
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("configured");
        QTest::addColumn<int>("cores");
        QTest::newRow("online") << 4 << 8 << 4;
        QTest::newRow("configured only") << 0 << 8 << 8;
        QTest::newRow("none known") << 0 << 0 << 1;
    }

    void coreCount()
    {
        QFETCH(int, online);
        QFETCH(int, configured);
        QFETCH(int, cores);
        // Set before ComputerInfo is built, so the values are in place whenever it asks for them.
        machine.online = online;
        machine.configured = configured;
        QCOMPARE(ComputerInfo().coreCount(), QString::number(cores));
    }

    void procCpuBrand()
    {
        // Two processors with different names show that the first "model name" line wins. The text
        // after the colon is kept whole, with its parentheses and @.
        const QByteArray cpuInfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Example(R) CPU @ 2.10GHz\n"
                                   "processor\t: 1\nmodel name\t: Other\n";
        QCOMPARE(ProcMachineFacts::modelName(cpuInfo), QStringLiteral("Example(R) CPU @ 2.10GHz"));
        // Without a "model name" line the result is empty.
        QCOMPARE(ProcMachineFacts::modelName("processor\t: 0\n"), QString());
        // Reads the host itself, whose values vary, so the checks ask only for positive numbers.
        ProcMachineFacts real;
        QVERIFY(real.physicalMemoryBytes() > 0);
        QVERIFY(real.onlineProcessors() > 0);
    }

    void event_data()
    {
        // Each list has six items: the event name, two values, two placeholders and the label.
        // event() sends a fixed model and version in place of items 3 and 4, but they must stay so
        // that the label keeps index 5.
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("logged");
        const QVariant none(-1);
        QTest::newRow("gopreset") << QVariantList {"gopreset", "SN123", 3, none, none, none} << "Preset=3"
                                  << "DeviceID=SN123" << QString();
        // The same kind of command with byte arrays: the number 7 as text must give "Preset=7",
        // just as an integer would.
        QTest::newRow("setpreset bytes") << QVariantList {QByteArray("setpreset"), QByteArray("SN9"), QByteArray("7"),
                                                          none, none, none}
                                         << "Preset=7" << "DeviceID=SN9" << QString();
        QTest::newRow("tracking 16") << QVariantList {"Tracking Mode", "SN1", 16, none, none, none}
                                     << "Smart Compostion" << "DeviceID=SN1" << QString();
        QTest::newRow("tracking 4") << QVariantList {"Tracking Mode", "SN1", 4, none, none, none} << "Audio Tracking"
                                    << "DeviceID=SN1" << QString();
        // A mode without a name falls back to the second value, so the action becomes "SN1".
        // Unlike the speed and mirror rows, no log line is expected.
        QTest::newRow("tracking 9") << QVariantList {"Tracking Mode", "SN1", 9, none, none, none} << "SN1"
                                    << "DeviceID=SN1" << QString();
        QTest::newRow("speed 3") << QVariantList {"Framing Speed", "SN2", 3, none, none, none} << "Slow"
                                 << "DeviceID=SN2" << QString();
        // Index 3 is accepted in the row above, while 0 is refused: the action falls back to "SN2"
        // and one line reports the index and the limit 3.
        QTest::newRow("speed 0") << QVariantList {"Framing Speed", "SN2", 0, none, none, none} << "SN2"
                                 << "DeviceID=SN2" << "BigData about Framing Speed index: 0 out of range: 3";
        QTest::newRow("flip 1") << QVariantList {"Image Flip", "SN3", 1, none, none, none} << "On" << "DeviceID=SN3"
                                << QString();
        QTest::newRow("mirror 5") << QVariantList {"Image Mirror", "SN3", 5, none, none, none} << "SN3"
                                  << "DeviceID=SN3" << "BigData about Image Mirror index: 5 out of range: 2";
        // This event has no device, so the label is the sixth value as passed, here -1 turned into
        // text.
        QTest::newRow("hotkey") << QVariantList {"sethotkey", "1", none, none, none, none} << "enable=1" << "-1"
                                << QString();
        QTest::newRow("startvc") << QVariantList {"startvc", "10.0.0.9", none, none, none, "lbl"} << "ip=10.0.0.9"
                                 << "lbl" << QString();
        // For this event the action comes from the third value, not the second.
        QTest::newRow("firmware") << QVariantList {"Firmware Update", "SN4", "1.2.3", none, none, none} << "1.2.3"
                                  << "DeviceID=SN4" << QString();
        // An event name without special handling passes its second value and label through
        // unchanged. The quotes and Chinese characters show that JSON escaping and UTF-8 survive
        // the trip.
        QTest::newRow("other, non-ASCII label")
            << QVariantList {"system", "Start", none, none, none, QString::fromUtf8("会议室 \"A\"")} << "Start"
            << QString::fromUtf8("会议室 \"A\"") << QString();
    }

    void event()
    {
        QFETCH(QVariantList, values);
        QFETCH(QString, action);
        QFETCH(QString, label);
        QFETCH(QString, logged);
        auto data = enabledCollector();
        QCOMPARE(data->analytic()->country(), QStringLiteral("Germany"));
        data->receiveCommand(BigData::Program_UserProcessEvent, values.at(0), values.at(1), values.at(2), "Model X",
                             "1.0.5", values.at(5), -1);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kEventPath).size(), 1, 20000);
        const LoopbackHttpServer::Request post = server->requestsTo(kEventPath).first();
        QCOMPARE(post.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject doc = QJsonDocument::fromJson(post.body).object();
        // Events carry a fixed client id, unlike page views, whose "cid" is the stored user id.
        QCOMPARE(doc.value("client_id").toString(), QStringLiteral("Orbicon2"));
        const QJsonObject event = doc.value("events").toArray().at(0).toObject();
        const QJsonObject params = event.value("params").toObject();
        // Byte arrays are decoded as UTF-8 here, to match the text expected in the post.
        const QString name = values.at(0).userType() == QMetaType::QByteArray
                                 ? QString::fromUtf8(values.at(0).toByteArray())
                                 : values.at(0).toString();
        QCOMPARE(event.value("name").toString(), name);
        QCOMPARE(params.value("EC").toString(), name);
        QCOMPARE(params.value("EA").toString(), action);
        QCOMPARE(params.value("EL").toString(), label);
        QCOMPARE(params.value("SN").toString(), QStringLiteral("Model X"));
        QCOMPARE(params.value("FWVer").toString(), QStringLiteral("1.0.5"));
        QCOMPARE(params.value("UL").toString(), QStringLiteral("Germany"));
        // Members in their fixed order.
        int at = 0;
        // Searches the raw body, because a parsed QJsonObject does not keep the order of its
        // members. Each search starts at the previous match. The body opens with a brace, so even
        // the first key lies beyond 0, and a missing key gives -1 and fails.
        for (const char *key : {"\"SN\"", "\"DevType\"", "\"FWVer\"", "\"SWVer\"", "\"EC\"", "\"EA\"", "\"EL\"", "\"UL\""}) {
            const int next = post.body.indexOf(key, at);
            QVERIFY2(next > at, key);
            at = next;
        }
        if (!logged.isEmpty())
            QCOMPARE(linesWith(logged), 1);
        // Also catches a range message in rows that expect none, and a second one in rows that
        // expect one.
        QCOMPARE(linesWith(QStringLiteral("out of range")), logged.isEmpty() ? 0 : 1);
        // The secret belongs in the request address alone, so it must appear neither in the body
        // nor in any log line.
        QVERIFY(!post.body.contains("TestSecret22"));
        QCOMPARE(linesWith(QStringLiteral("TestSecret22")), 0);
    }

    // "UL" is empty until the country is known, then carries it.
    void eventCountryArrivesLater()
    {
        // Queued before the collector exists, so the fault hits its first request, the lookup.
        server->queueFault(LoopbackHttpServer::Fault::Hold);
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        BigData data(endpoints());
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kLookupPath).size(), 1, 20000);
        data.receiveCommand(BigData::Program_UserProcessEvent, "gopreset", "SN1", 1, -1, -1, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kEventPath).size(), 1, 20000);
        QCOMPARE(lastEventParams().value("UL").toString(), QString());
        // value() gives an empty string for a missing member too, so presence is checked
        // separately.
        QVERIFY(lastEventParams().contains("UL"));
        server->release();
        QTRY_COMPARE_WITH_TIMEOUT(data.analytic()->country(), QStringLiteral("Germany"), 20000);
        data.receiveCommand(BigData::Program_UserProcessEvent, "gopreset", "SN1", 2, -1, -1, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kEventPath).size(), 2, 20000);
        QCOMPARE(lastEventParams().value("UL").toString(), QStringLiteral("Germany"));
    }

    void country_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("country");
        // The first two rows swap the order of "country" and "countryCode", so the name must be
        // found by its key and not by its position.
        QTest::newRow("usual order") << QByteArray(R"({"status":"success","country":"Japan","countryCode":"JP"})")
                                     << "Japan";
        QTest::newRow("reversed") << QByteArray(R"({"countryCode":"FR","country":"France","city":"Paris"})")
                                  << "France";
        QTest::newRow("missing") << QByteArray(R"({"status":"fail","message":"reserved range"})") << QString();
        // Contains both key names as plain words, so a simple text search would wrongly find
        // something.
        QTest::newRow("not JSON") << QByteArray("country countryCode <html>") << QString();
    }

    void country()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, country);
        // Replaces the answer from init() before the constructor starts the lookup.
        server->setFile(QString::fromLatin1(kLookupPath), answer);
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        BigData data(endpoints());
        // Waits for the log line and not for a country, since two rows correctly end with none.
        QTRY_VERIFY_WITH_TIMEOUT(linesWith(QStringLiteral("country   :   ")) == 1, 20000);
        QCOMPARE(data.analytic()->country(), country);
    }

    // Each post has its own limit: two silent posts are both aborted.
    void silentCollector()
    {
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        BigData data(endpoints());
        // The lookup must be finished first, or it would use up one of the two faults meant for
        // the posts.
        QTRY_COMPARE_WITH_TIMEOUT(data.analytic()->country(), QStringLiteral("Germany"), 20000);
        // Shortens the limit to 300 ms to keep the test quick. The log text below is matched as a
        // fixed string, whatever the limit is.
        data.analytic()->setPostTimeout(300);
        server->queueFault(LoopbackHttpServer::Fault::Hold);
        server->queueFault(LoopbackHttpServer::Fault::Hold);
        data.receiveCommand(BigData::Page_System, "a");
        data.receiveCommand(BigData::Page_Audio, "b");
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Post time > 15s, QNetworkReply::abort()")), 2, 20000);
        // Each abort also ends in the general failure line, hence two of both and no success.
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Post networkRequest fail.")), 2, 20000);
        QCOMPARE(linesWith(QStringLiteral("sendPage Success.")), 0);
    }

    void unreachableCollector()
    {
        QTcpServer closed;
        // Port 0 lets the system pick a free port. Closing the listener leaves an address where
        // connections are refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        AnalyticsEndpoints e = endpoints();
        // Only page views go to the closed port; the lookup still reaches the live server and
        // succeeds.
        e.pageViewAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        BigData data(e);
        QTRY_COMPARE_WITH_TIMEOUT(data.analytic()->country(), QStringLiteral("Germany"), 20000);
        data.receiveCommand(BigData::Program_start, -1, -1, -1, -1, -1, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Post networkRequest fail.")), 1, 20000);
        QCOMPARE(linesWith(QStringLiteral("sendPage Success.")), 0);
    }

    // Switching off aborts what is pending; an empty address is never asked.
    void offAbortsAndEmptyAddress()
    {
        server->queueFault(LoopbackHttpServer::Fault::Hold);
        AnalyticsEndpoints e = endpoints();
        e.pageViewAddress.clear();
        writeEnable(QStringLiteral("bigdataApp"), QStringLiteral("1"));
        BigData data(e);
        // The lookup must have arrived and be held before collection is switched off, otherwise
        // nothing would be pending to abort.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(kLookupPath).size(), 1, 20000);
        data.receiveCommand(BigData::Program_start, -1, -1, -1, -1, -1, -1, -1);
        data.setCollectEnable(0);
        // The single failure line belongs to the aborted lookup.
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(QStringLiteral("Post networkRequest fail.")), 1, 20000);
        QVERIFY(data.analytic()->country().isEmpty());
        // Switching on again starts a new lookup. The one queued fault is used up, so this time
        // the answer comes.
        data.setCollectEnable(1);
        QTRY_COMPARE_WITH_TIMEOUT(data.analytic()->country(), QStringLiteral("Germany"), 20000);
        QCOMPARE(server->requestsTo("/collect").size(), 0);
    }

    void userIdKept()
    {
        // init() does not clear the stored id, so it may come from an earlier test; the test
        // relies only on its form and on its staying the same.
        const QString first = BigData::loadUserId();
        QVERIFY(!QUuid::fromString(first).isNull());
        QCOMPARE(BigData::loadUserId(), first);
        // Reads the id back without BigData, which pins down where it is stored and under which
        // key.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("UserInfo"));
        QCOMPARE(settings.value("userID").toString(), first);
    }

    void instanceIsTheLiveOne()
    {
        // QCOMPARE needs both sides to have the same type, hence the cast. The inner scope then
        // shows that construction registers the object and destruction clears the pointer.
        QCOMPARE(BigData::existing(), static_cast<BigData *>(nullptr));
        {
            BigData data(endpoints());
            QCOMPARE(BigData::existing(), &data);
            QCOMPARE(BigData::instance(), &data);
        }
        QCOMPARE(BigData::existing(), static_cast<BigData *>(nullptr));
    }
};

ORBICON_TEST_MAIN_GUI(TestBigData)
#include "tst_bigdata.moc"
