#include "TestMain.h"

#include "LogCapture.h"
#include "RtspTestServer.h"

#include "GLWidget.h"
#include "IfRemoteStream.h"
#include "SmartDirectorSource.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "VirtualZirSettings.h"
#include "zoltQUIC.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>

// The hub's stream back end (smart director, virtual stream channels) and
// keystone back end on the simulated world of ORBICON_SIM_DEVICES.
namespace {

const QString kRl46Serial = QStringLiteral("46000001");
const QString kRl46Unique = QStringLiteral("0x1410000034a10101");
const QString kQuad = QStringLiteral("660,390;1260,390;1260,690;660,690;");

// What the default camera object did, in order, from its log lines and the
// settings-file changes it logs.
QStringList cameraSteps()
{
    static const QRegularExpression enable(R"(smart_director_enable, QVariant\(bool, (true|false)\))");
    static const QRegularExpression layout(R"(smart_director_layout, QVariant\((?:int|qlonglong), (-?\d+)\))");
    QStringList steps;
    for (const QString &line : LogCapture::lines()) {
        if (line.contains("set keyValues:")) {
            const auto e = enable.match(line);
            if (e.hasMatch())
                steps << "enable " + e.captured(1);
            const auto l = layout.match(line);
            if (l.hasMatch())
                steps << "layout " + l.captured(1);
            if (line.contains("smart_director_type_sequence"))
                steps << "sources";
        } else if (line.startsWith("[startVirtualStream] (")) {
            steps << "startVirtualStream";
        } else if (line.startsWith("stopVirtualStream(")) {
            steps << "stopVirtualStream";
        } else if (line.startsWith("startMultiUVCStream w:")) {
            steps << "startMultiUVCStream";
        } else if (line.startsWith("stopMultiUVCStream: Will unload")) {
            steps << "stopMultiUVCStream";
        }
    }
    return steps;
}

QVariantMap directorSettings()
{
    return VirtualZirSettings::read().value("smart_director_setting").toMap();
}

QList<SmartGalleryChannel> channelsOf(const QStringList &keys)
{
    QList<SmartGalleryChannel> out;
    for (const QString &k : keys)
        out << SmartGalleryChannel{"NONE", k, QString()};
    return out;
}

int channelsOfType(const UiCamera &hub, int type)
{
    int n = 0;
    for (const StreamChannel &c : hub.streamChannels())
        n += c.type == type ? 1 : 0;
    return n;
}

} // namespace

class TestHubStreams : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::shared_ptr<SimVendorHid> vendor;

private slots:
    void init()
    {
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        vendor = SimWorld::instance()->deviceByUniqueId(kRl46Unique)->facet<SimHidFacet>()->answerWithNewVendor();
        hub = std::make_unique<UiCamera>(nullptr, true);
        QVERIFY(hub->devices().size() >= 1);
    }
    void cleanup() { hub.reset(); }

    // ------------------------------------------------------ source entries

    void sourceEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("usb camera") << "46000001::" << "uvc://46000001" << "46000001";
        QTest::newRow("usb camera, password ignored") << "46000001::x" << "uvc://46000001" << "46000001";
        QTest::newRow("rtsp without password") << "10.0.0.5:admin:" << "rtsp://10.0.0.5/live_st1"
                                               << "rtsp://10.0.0.5/live_st1";
        QTest::newRow("rtsp with credentials") << "10.0.0.5:admin:pw" << "rtsp://admin:pw@10.0.0.5/live_st1"
                                               << "rtsp://admin:pw@10.0.0.5/live_st1";
        QTest::newRow("placeholders stay text") << "10.0.0.5:%2:%1" << "rtsp://%252:%251@10.0.0.5/live_st1"
                                                << "rtsp://%252:%251@10.0.0.5/live_st1";
        QTest::newRow("password with @ and /") << "10.0.0.5:admin:p@ss/rd"
                                               << "rtsp://admin:p%40ss%2Frd@10.0.0.5/live_st1"
                                               << "rtsp://admin:p%40ss%2Frd@10.0.0.5/live_st1";
        QTest::newRow("one field") << "10.0.0.5" << "NONE" << "";
        QTest::newRow("two fields") << "10.0.0.5:admin" << "NONE" << "";
        QTest::newRow("four fields") << "10.0.0.5:admin:p:w" << "NONE" << "";
        QTest::newRow("address with a path") << "10.0.0.5/x:admin:pw" << "NONE" << "";
        QTest::newRow("address with credentials") << "u@10.0.0.5:admin:pw" << "NONE" << "";
        QTest::newRow("empty address") << ":admin:pw" << "NONE" << "";
    }
    void sourceEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, address);
        QFETCH(QString, key);
        const SmartDirectorSource s = SmartDirectorSource::fromEntry(entry);
        QCOMPARE(s.address, address);
        QCOMPARE(s.key, key);
        // Through the hub: the camera's source list and the preview's channels.
        QCOMPARE(hub->startSmartDirector("1", {entry}, true), 0);
        QCOMPARE(directorSettings().value("smart_director_type_sequence").toStringList(), QStringList{address});
        QCOMPARE(hub->previewWidget()->smartGalleryChannels(), channelsOf({key}));
    }

    // ------------------------------------------------------ smart director

    void smartDirectorStartRestartStop()
    {
        LogCapture log;
        QCOMPARE(hub->startSmartDirector("2", {"46000001::", "10.0.0.5:admin:s3cret"}, true), 0);
        QCOMPARE(cameraSteps(), (QStringList{"enable true", "layout 2", "sources", "startVirtualStream",
                                             "startMultiUVCStream"}));
        QVERIFY(hub->isSmartDirectorRunning());
        QVERIFY(hub->isWebVideoConnected());
        QCOMPARE(hub->getSGMode(), 0);
        QCOMPARE(directorSettings().value("smart_director_enable").toBool(), true);
        QCOMPARE(directorSettings().value("smart_director_layout").toInt(), 2);
        QCOMPARE(directorSettings().value("smart_director_type_sequence").toStringList(),
                 (QStringList{"uvc://46000001", "rtsp://admin:s3cret@10.0.0.5/live_st1"}));
        QCOMPARE(hub->previewWidget()->smartGalleryChannelMode(), 2);
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains("s3cret"), qPrintable(line));

        // Again while running: stopped first, then started with the new choice.
        LogCapture::clear();
        QCOMPARE(hub->startSmartDirector("1", {"46000001::"}, true), 0);
        QCOMPARE(cameraSteps(), (QStringList{"stopVirtualStream", "stopMultiUVCStream", "layout 1", "enable false",
                                             "enable true", "layout 1", "sources", "startVirtualStream",
                                             "startMultiUVCStream"}));
        QVERIFY(hub->isSmartDirectorRunning());
        QCOMPARE(directorSettings().value("smart_director_enable").toBool(), true);
        QCOMPARE(directorSettings().value("smart_director_type_sequence").toStringList(),
                 QStringList{"uvc://46000001"});

        // Stop, and stop again when stopped: the camera hears both.
        for (int round = 0; round < 2; ++round) {
            LogCapture::clear();
            QCOMPARE(hub->startSmartDirector("3", {}, false), 0);
            const QStringList expected = round == 0
                                             ? QStringList{"stopVirtualStream", "stopMultiUVCStream", "layout 3",
                                                           "enable false"}
                                             : QStringList{"stopVirtualStream", "layout 3", "enable false"};
            QCOMPARE(cameraSteps(), expected);
            QVERIFY(!hub->isSmartDirectorRunning());
            QVERIFY(!hub->isWebVideoConnected());
            QCOMPARE(directorSettings().value("smart_director_enable").toBool(), false);
            QCOMPARE(hub->previewWidget()->smartGalleryChannels(), QList<SmartGalleryChannel>());
        }
    }

    void smartDirectorWithoutSourcesChangesNothing()
    {
        LogCapture log;
        QCOMPARE(hub->startSmartDirector("2", {}, true), -1);
        QCOMPARE(cameraSteps(), QStringList{});
        QVERIFY(!hub->isSmartDirectorRunning());
        QVERIFY(!hub->isWebVideoConnected());
    }

    // ------------------------------------------------------ stream layout

    void ninthRemoteChannelIsRefused()
    {
        const int before = channelsOfType(*hub, 0);
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(hub->setupStreamLayout(1, 0), n);
            QVERIFY(hub->remoteStream(n));
        }
        QCOMPARE(hub->setupStreamLayout(1, 0), -1);
        QCOMPARE(channelsOfType(*hub, 1), 8);
        hub->removeStreamChannels(1);
        QCOMPARE(channelsOfType(*hub, 1), 0);
        QCOMPARE(channelsOfType(*hub, 0), before);
        for (int n = 0; n < 8; ++n)
            QVERIFY(!hub->remoteStream(n));
        QCOMPARE(hub->setupStreamLayout(1, 0), 0);
    }

    // A new camera channel opens the camera at its position by itself.
    void cameraChannelSetsItselfUp()
    {
        hub->removeStreamChannels(0);
        QCOMPARE(channelsOfType(*hub, 0), 0);
        QVERIFY(!hub->previewStream(0));
        QCOMPARE(hub->setupStreamLayout(0, 0), 0);
        QVERIFY(hub->previewStream(0));
        const StreamChannel entry = hub->streamChannels().last();
        QCOMPARE(entry.type, 0);
        QCOMPARE(entry.serial, hub->devices().at(0).serialNumber);
        QCOMPARE(entry.cameraIndex, 0);
    }

    void virtualStreamOnAClosedPort()
    {
        // A port nobody listens on: the check fails at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString address = QString("rtsp://127.0.0.1:%1/live_st1").arg(probe.serverPort());
        probe.close();
        const int r = hub->startVirtaulStream(address, true);
        QVERIFY(r != 0);
        QVERIFY(!hub->isOwnVideoInUse());
        QVERIFY(hub->isNoVideo());
        QCOMPARE(hub->streamAddress(0), address);
        // The channel stays after a failed start.
        QCOMPARE(channelsOfType(*hub, 1), 1);
        QVERIFY(!hub->isWebVideoConnected());

        // "HALO80" stops only the virtual speaker: the channel stays.
        QCOMPARE(hub->startVirtaulStream("HALO80", false), 0);
        QCOMPARE(channelsOfType(*hub, 1), 1);
        // Any other stop text removes the remote channels.
        QCOMPARE(hub->startVirtaulStream("ZV20", false), 0);
        QCOMPARE(channelsOfType(*hub, 1), 0);
        QVERIFY(!hub->isVirtualStreamOn());
        QCOMPARE(hub->restartVirtualStream(true, true), 0);
    }

    // Failed starts keep using the channel that failed; they do not pile up
    // channels until the layout refuses one.
    void failedStartsReuseTheirChannel()
    {
        for (int i = 0; i < 9; ++i) {
            const QString address = QString("rtsp://127.0.0.1:%1/live_st1").arg(RtspTestServer::closedPort());
            QVERIFY(hub->startVirtaulStream(address, true) != 0);
            QCOMPARE(channelsOfType(*hub, 1), 1);
            QCOMPARE(hub->streamAddress(0), address);
        }
    }

    // A second source gets a channel and an address of its own: the first
    // keeps address 0, and starting either again adds no channel.
    void secondSourceKeepsTheFirstAddress()
    {
        RtspTestServer first;
        QVERIFY2(first.start({"--size", "320x240", "--frames", "100000"}), qPrintable(first.errors()));
        const QString second = QString("rtsp://127.0.0.1:%1/live_st1").arg(RtspTestServer::closedPort());
        QCOMPARE(hub->startVirtaulStream(first.url(), true), 0);
        // The second source's failure is its own answer, not the first's.
        QVERIFY(hub->startVirtaulStream(second, true) != 0);
        QCOMPARE(hub->streamAddress(0), first.url());
        QCOMPARE(hub->streamAddress(1), second);
        QCOMPARE(channelsOfType(*hub, 1), 2);
        QCOMPARE(hub->startVirtaulStream(first.url(), true), 0);
        QCOMPARE(channelsOfType(*hub, 1), 2);
        QCOMPARE(hub->streamAddress(0), first.url());
        QCOMPARE(hub->startVirtaulStream(QString("ZV20"), false), 0);
        QCOMPARE(channelsOfType(*hub, 1), 0);
    }

    // The speakerphone road starts the virtual speaker's capture and answers
    // 0; the QUIC client's own start and stop are tst_hubquic's (this host
    // name gives it no address to connect to).
    void speakerphoneRoadStartsAndStops()
    {
        QSignalSpy wasapi(hub.get(), &UiCamera::startWASAPI);
        QCOMPARE(hub->startVirtaulStream_K27("rtsp://speaker.local/live_st1", true), 0);
        QCOMPARE(hub->virtualSpeakerAddress(), QString("rtsp://speaker.local/live_st1"));
        QCOMPARE(hub->startVirtaulStream_K27(QString(), true), 0);
        QCOMPARE(wasapi.size(), 2);
        QCOMPARE(wasapi.at(0).at(0).toBool(), true);
        QCOMPARE(wasapi.at(1).at(0).toBool(), false);
        QVERIFY(!hub->quicBridge()->isRunning());
    }

    // ------------------------------------------------------------ keystone

    void defaultQuadRoundTrip()
    {
        const QString json = hub->readKSCVertices(kQuad, true);
        QJsonArray vertices;
        for (const QPoint &p : {QPoint(660, 390), QPoint(1260, 390), QPoint(1260, 690), QPoint(660, 690)})
            vertices.append(QJsonObject{{"x", p.x()}, {"y", p.y()}});
        const QJsonObject expected{{"Vertices", vertices}};
        QCOMPARE(json, QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Indented)));
        QVERIFY(json.contains("\n    \"Vertices\""));
        QCOMPARE(hub->previewWidget()->keystoneVertices(),
                 (QList<QPoint>{{660, 390}, {1260, 390}, {1260, 690}, {660, 690}}));
        QCOMPARE(hub->readKSCVertices(json, false), kQuad);
        QCOMPARE(hub->keystoneVertexText(), kQuad);
    }

    void keystoneVideo_data()
    {
        QTest::addColumn<QString>("vertices");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("kscMode");
        QTest::addColumn<bool>("result");
        QTest::newRow("auto") << kQuad << "auto" << 2 << true;
        QTest::newRow("Auto is manual") << kQuad << "Auto" << 1 << true;
        QTest::newRow("three pairs") << "1,2;3,4;5,6;" << "auto" << 2 << false;
        QTest::newRow("five pairs") << kQuad + "7,8;" << "manual" << 1 << false;
    }
    void keystoneVideo()
    {
        QFETCH(QString, vertices);
        QFETCH(QString, mode);
        QFETCH(int, kscMode);
        QFETCH(bool, result);
        QCOMPARE(hub->readKSCVertices(vertices, true).isEmpty(), !result);
        hub->setStreamModes(0, 0);
        QCOMPARE(hub->startKSCVideo(mode, true), result);
        QCOMPARE(hub->getKSCMode(), kscMode);
        QVERIFY(hub->isKeystoneVideoRunning());
        QCOMPARE(getUVCZirInstance(255)->getVirtualStreamMode(), 2);
        QVERIFY(hub->startKSCVideo(QString(), false));
        QCOMPARE(hub->getKSCMode(), 0);
        QVERIFY(!hub->isKeystoneVideoRunning());
        QCOMPARE(getUVCZirInstance(255)->getVirtualStreamMode(), 0);
    }

    void keystoneOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("kscMode");
        const QString json = R"({"Vertices":[{"x":1,"y":2},{"x":3,"y":4},{"x":5,"y":6},{"x":7,"y":8}]})";
        QTest::newRow("position shown, not saved") << "sys_keystone_position" << "preview" << json << true
                                                   << QStringList{} << 0;
        QTest::newRow("position saved") << "sys_keystone_position" << "save" << json << true
                                        << QStringList{R"({"optName":"sys_keystone_position","optData":"1,2;3,4;5,6;7,8;"})"}
                                        << 0;
        QTest::newRow("on") << "sys_keystone_en" << "" << "1" << true
                            << QStringList{R"({"optName":"sys_keystone_en","optData":1})"} << 2;
        QTest::newRow("off") << "sys_keystone_en" << "" << "0" << true
                             << QStringList{R"({"optName":"sys_keystone_en","optData":0})"} << 1;
        QTest::newRow("other option") << "sys_sg_mode" << "save" << "1" << false << QStringList{} << 0;
    }
    void keystoneOptions()
    {
        QFETCH(QString, option);
        QFETCH(QString, action);
        QFETCH(QString, value);
        QFETCH(bool, result);
        QFETCH(QStringList, writes);
        QFETCH(int, kscMode);
        hub->setStreamModes(0, 0);
        vendor->clearOptionRequests();
        QCOMPARE(hub->setKSCOption(kRl46Serial, option, action, value), result);
        QStringList written;
        for (const SimVendorHid::OptionRequest &r : vendor->optionRequests()) {
            if (r.tag == 240)
                written << QString::fromLatin1(r.text);
        }
        QCOMPARE(written, writes);
        QCOMPARE(hub->getKSCMode(), kscMode);
        if (option == "sys_keystone_position")
            QCOMPARE(hub->keystoneVertexText(), QString("1,2;3,4;5,6;7,8;"));
        if (option == "sys_keystone_en") // an empty camera position gives the default quad
            QCOMPARE(hub->keystoneVertexText(), kQuad);
    }

    void keystoneOptionOfAnUnknownCamera()
    {
        QVERIFY(!hub->setKSCOption("99999999", "sys_keystone_en", QString(), "1"));
        QCOMPARE(hub->getKSCVertices("99999999"), QString());
    }

    void verticesOfTheCamera()
    {
        vendor->setOption("sys_keystone_position", QJsonValue("10,20;30,40;50,60;70,80;"));
        const QString json = hub->getKSCVertices(kRl46Serial);
        QCOMPARE(hub->readKSCVertices(json, false), QString("10,20;30,40;50,60;70,80;"));
        vendor->setOption("sys_keystone_position", QJsonValue(""));
        QCOMPARE(hub->readKSCVertices(hub->getKSCVertices(kRl46Serial), false), kQuad);
    }

    // ----------------------------------------------------- gallery layout

    void smartGalleryLayout_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("sgMode");
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("1") << "1" << 2;
        QTest::newRow("2") << "2" << 2;
    }
    void smartGalleryLayout()
    {
        QFETCH(QString, mode);
        QFETCH(int, sgMode);
        vendor->clearOptionRequests();
        QVERIFY(hub->setSGLayout(kRl46Serial, mode));
        QCOMPARE(hub->getSGMode(), sgMode);
        QCOMPARE(vendor->optionRequests().size(), 1);
        QCOMPARE(QString::fromLatin1(vendor->optionRequests().at(0).text),
                 QString(R"({"optName":"sys_sg_mode","optData":%1})").arg(mode));
        QVERIFY(!hub->setSGLayout("99999999", mode));
    }

    // The layout steps the device selector until it shows the camera, which
    // becomes the current one; an unknown id leaves the selector where it was.
    void smartGalleryLayoutSelectsTheCamera()
    {
        QComboBox *combo = hub->deviceCombo();
        QVERIFY(combo->count() >= 3);
        combo->setCurrentIndex(0);
        const QString third = hub->devices().at(2).serialNumber;
        hub->setSGLayout(third, "1");
        QCOMPARE(hub->currentIndex(), 2);
        const int shown = combo->currentIndex();
        QVERIFY(!hub->setSGLayout("99999999", "1"));
        QCOMPARE(combo->currentIndex(), shown);
        QCOMPARE(hub->currentIndex(), 2);
    }
};

ORBICON_TEST_MAIN_GUI(TestHubStreams)
#include "tst_hubstreams.moc"
