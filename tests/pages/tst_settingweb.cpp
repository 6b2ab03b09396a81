// The web page's settings road end to end on loopback: a real HTTP client,
// the server with its controllers, the bridge, the executor, the hub and its
// settings page on this (GUI) thread, and the simulated RL46 and OPT47. Run
// once with the window and once in background mode (ORBICON_TEST_BACKGROUND).

#include "TestMain.h"

#include "SimRoadSupport.h"
#include "WebApiFixture.h"

#include "ExtensionUnitMap.h"
#include "HttpServer.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "ZirAgent.h"

#include "hid/sim/SimHidFacet.h"
#include "hotkeys/HotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {

const QByteArray kRl46 = "46000001";

// The option selected in the fragment's drop-down of one control.
QString selectedOption(const QByteArray &html, const QString &control)
{
    const QString text = QString::fromLatin1(html);
    const int start = text.indexOf(QStringLiteral("<select id='%1'>").arg(control));
    if (start < 0)
        return QStringLiteral("<no row>");
    const int end = text.indexOf(QStringLiteral("</select>"), start);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<option value='(\\d+)' selected>")).match(text.mid(start, end - start));
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none selected>");
}

} // namespace

class TestSettingWeb : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    QMap<QString, std::shared_ptr<SimVendorHid>> vendors;

    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

    int flipUnit() const { return ExtensionUnitMap::unitForWrite(1, QStringLiteral("RL46")); }

private slots:
    void initTestCase()
    {
        const bool background = qgetenv("ORBICON_TEST_BACKGROUND") == "1";
        UVCZirRegistry::instance()->backgroundMode = background;
        HotKeyBackend::install([]() -> HotKeyBackend * { return new SimHotKeyBackend; });
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(worldJson()));
        QVERIFY(uvcOf(kRl46)->setControlBytes(flipUnit(), 15, QByteArray(1, '\1')));
        for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
            auto vendor = d->facet<SimHidFacet>()->answerWithNewVendor();
            vendors.insert(d->serialNumber(), vendor);
        }
        hub = std::make_unique<UiCamera>(nullptr, background);
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        ZirAgent::instance()->loadInitialInfo();
        QTRY_COMPARE(ZirAgent::instance()->cameraList().size(), 2);
        get("/list?action=set&uvcid=" + kRl46);
    }

    void cleanupTestCase()
    {
        server.reset();
        hub.reset();
    }

    void theFragmentShowsAndSetsTheCamerasFlip()
    {
        // The camera was flipped before the page first read it.
        SimUvcFacet *camera = uvcOf(kRl46);
        RawResponse page = get("/setting?action=getallsetting");
        QCOMPARE(selectedOption(page.body, "flipCombo"), QStringLiteral("1"));

        camera->clearRequests();
        get("/setting?action=setsetting&parameter=flipCombo,0");
        QTRY_COMPARE(camera->controlBytes(flipUnit(), 15), QByteArray(1, '\0'));
        page = get("/setting?action=getallsetting");
        QCOMPARE(selectedOption(page.body, "flipCombo"), QStringLiteral("0"));
        get("/setting?action=setsetting&parameter=flipCombo,1");
        QTRY_COMPARE(camera->controlBytes(flipUnit(), 15), QByteArray(1, '\1'));
        page = get("/setting?action=getallsetting");
        QCOMPARE(selectedOption(page.body, "flipCombo"), QStringLiteral("1"));
    }

    void aBadValueIsRefusedAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("parameter");
        QTest::newRow("not a number") << QByteArray("flipCombo,on");
        QTest::newRow("past the items") << QByteArray("flipCombo,2");
        QTest::newRow("negative") << QByteArray("flipCombo,-1");
        QTest::newRow("no such control") << QByteArray("noSuchCombo,1");
    }

    void aBadValueIsRefusedAndWritesNothing()
    {
        QFETCH(QByteArray, parameter);
        SimUvcFacet *camera = uvcOf(kRl46);
        camera->clearRequests();
        get("/setting?action=setsetting&parameter=" + parameter);
        // The page answered the command; a later fragment still shows the camera's value.
        const RawResponse page = get("/setting?action=getallsetting");
        QCOMPARE(selectedOption(page.body, "flipCombo"),
                 QString::number(quint8(camera->controlBytes(flipUnit(), 15).at(0))));
        for (const SimUvcFacet::LoggedRequest &r : camera->requests())
            QVERIFY(!(r.bRequest == SimUvcFacet::SetCur && r.selector() == 15));
    }

    void resetDefaultKeepsTheAddressAndResets()
    {
        SimVendorHid *vendor = vendors.value(QString::fromLatin1(kRl46)).get();
        vendor->clearOptionRequests();
        uvcOf(kRl46)->clearRequests();
        get("/setting?action=resetdefault&reserveip=1&reservepw=0&UVCID=" + kRl46);
        QTRY_VERIFY(!uvcOf(kRl46)->requests().isEmpty());
        QStringList options;
        for (const SimVendorHid::OptionRequest &r : vendor->optionRequests())
            options << QString::fromLatin1(r.text);
        QVERIFY2(options.join(' ').contains("sys_keep_ip_en"), qPrintable(options.join(' ')));
        QVERIFY(!options.join(' ').contains("sys_keep_pwd_en"));
        QList<QByteArray> resets;
        for (const SimUvcFacet::LoggedRequest &r : uvcOf(kRl46)->requests()) {
            if (r.bRequest == SimUvcFacet::SetCur && r.unit() == ExtensionUnitMap::unitForWrite(1, "RL46")
                && r.selector() == 26)
                resets << r.data;
        }
        QCOMPARE(resets, QList<QByteArray>{QByteArray(1, char(0x5A))});
    }
};

ORBICON_TEST_MAIN_GUI(TestSettingWeb)
#include "tst_settingweb.moc"
