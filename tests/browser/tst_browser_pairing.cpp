// The management-server panel as a user drives it: in headless Chromium
// against the real Orbicon, in a network namespace of the test's own with a
// second host on a link, where a management server invites Orbicon. Its
// refused invitation shows on the panel; the user pairs it there with the
// code the page shows, and its invitation then connects; removing the
// pairing ends its link. Skipped with the reason where namespaces are
// refused or Chromium is missing.
#include "TestMain.h"

#include "BrowserTestSupport.h"
#include "NetNamespace.h"
#include "PeerHost.h"
#include "TestVantorServer.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUdpSocket>

#include <memory>

using namespace AppProcess;

namespace {

constexpr quint16 kDiscoveryPort = 6009;
constexpr quint16 kAnswerPort = 9006;

// The refused invitations' rows, one "address|sender|button" text each.
QStringList rowsOf(PageElements &page)
{
    const QJsonValue rows = page.js(
        "Array.from(document.querySelectorAll('#pair-invitation-rows tr')).map((r) => [r.cells[0], r.cells[1], r.cells[3]]"
        ".map((c) => c.textContent).join('|'))");
    QStringList out;
    for (const QJsonValue &row : rows.toArray())
        out << row.toString();
    return out;
}

} // namespace

class TestBrowserPairing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        if (ChromiumDriver::program().isEmpty())
            QSKIP("Debian's chromium is not installed (apt-get install chromium)");
        const QString why = PeerHost::setUp();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void aServerIsPairedWithTheCodeThePageShows()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        const QString pcId = QSettings(fixture.home.documents() + "/Zolt/Zolt_Tevo/Orbicon.plist", QSettings::NativeFormat)
                                 .value("uuid")
                                 .toString();
        QCOMPARE(pcId.size(), 36);

        std::unique_ptr<TestVantorServer> server;
        std::unique_ptr<QUdpSocket> remote;
        QVERIFY(PeerHost::runThere([&] {
            server = std::make_unique<TestVantorServer>(PeerHost::peerAddress());
            remote = std::make_unique<QUdpSocket>();
            remote->bind(PeerHost::peerAddress(), kAnswerPort);
        }));
        QVERIFY(server->server.isListening());
        const QByteArray invite = "Vantor2ToOrbicon2;Invite.2;3;" + QByteArray("page-code").toBase64() + ";"
                                  + QByteArray::number(server->port()) + ";" + pcId.toLatin1() + ";x";
        const auto sendInvite = [&] { remote->writeDatagram(invite, PeerHost::localAddress(), kDiscoveryPort); };

        QVERIFY(eventually([&] { return page.enabled("pair-start"); }));
        QVERIFY(!page.hidden("pair-none"));
        QCOMPARE(page.text("pair-none"), QString("No server is paired."));
        QVERIFY(!page.enabled("pair-remove"));
        QVERIFY(!page.hidden("pair-no-invitations"));

        // The unpaired server's invitation is refused, and listed.
        QVERIFY(eventually([&] {
            sendInvite();
            QTest::qWait(500);
            return rowsOf(page).size() == 1;
        }));
        QCOMPARE(rowsOf(page), QStringList{"10.77.0.2|Vantor2|Pair with this server"});
        QVERIFY(page.hidden("pair-no-invitations"));
        QVERIFY(!server->hasPeer());

        QVERIFY(page.js("document.querySelector('#pair-invitation-rows .pair-invitation').click(), true").toBool());
        QVERIFY(eventually([&] { return !page.hidden("pair-confirm-box"); }));
        const QString code = page.value("pair-code-shown");
        QVERIFY2(QRegularExpression("^[0-9]{6}$").match(code).hasMatch(), qPrintable(code));
        QCOMPARE(page.value("pair-address"), QString("10.77.0.2"));
        QCOMPARE(page.text("pair-status"), QString("Type the pairing code shown here to confirm the pairing"));
        QVERIFY(fixture.screenshots("pairing", "code"));

        // A wrong code is refused and the pairing still waits.
        QVERIFY(page.set("pair-code", code == "000000" ? "000001" : "000000"));
        QVERIFY(page.click("pair-confirm"));
        QVERIFY(eventually([&] { return page.text("pair-status") == "The pairing code is not the one shown (WrongCode)"; }));
        QCOMPARE(page.state("pair-status"), QString("error"));
        QVERIFY(!page.hidden("pair-confirm-box"));
        QVERIFY(page.hidden("pair-server-row"));

        QVERIFY(page.set("pair-code", code));
        QVERIFY(page.click("pair-confirm"));
        QVERIFY(eventually([&] { return page.text("pair-status") == "The server is paired"; }));
        QVERIFY(eventually([&] { return page.value("pair-server") == "10.77.0.2"; }));
        QVERIFY(page.hidden("pair-confirm-box"));
        QVERIFY(page.hidden("pair-none"));
        QVERIFY(page.enabled("pair-remove"));

        // Now its invitation connects the link.
        QVERIFY(eventually([&] {
            sendInvite();
            QTest::qWait(500);
            return server->hasPeer();
        }));
        QCOMPARE(server->urls.last().path(), QString("/App2Socket"));
        QVERIFY(fixture.screenshots("pairing", "paired"));

        // The panel speaks the page's languages.
        QVERIFY(page.set("language", "JP"));
        QVERIFY(eventually([&] { return page.text("pairing-title") == QString::fromUtf8("管理サーバー"); }));
        QCOMPARE(page.text("pair-remove"), QString::fromUtf8("ペアリングを解除"));
        QVERIFY(page.set("language", "EN"));
        QVERIFY(eventually([&] { return page.text("pairing-title") == "Management server"; }));

        // Removed, the pairing ends the server's link.
        QVERIFY(page.click("pair-remove"));
        QVERIFY(eventually([&] { return page.text("pair-status") == "The pairing is removed"; }));
        QVERIFY(eventually([&] { return !page.hidden("pair-none"); }));
        QVERIFY(eventually([&] { return !server->hasPeer(); }));
        QCOMPARE(fixture.stop(), 0);
    }
};

ORBICON_NETNS_TEST_MAIN(TestBrowserPairing)
#include "tst_browser_pairing.moc"
