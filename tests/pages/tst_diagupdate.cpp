// The diagnostics page's firmware update button: its own update dialog,
// made once and wired to the page and the executor, and the check it starts
// against a loopback download host on a simulated camera.

#include "TestMain.h"

#include "FirmwarePackages.h"
#include "FirmwareWorld.h"
#include "LoopbackHttpServer.h"

#include "IfFirmwareDownloader.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "KespaZirFWUpdater.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiDeviceStatusForm.h"
#include "UiDiagnosticForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "Ui_UiDiagnosticForm.h"
#include "ZirAgent.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace FirmwareWorld;

namespace {

const QString kConfigPath = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
// The simulated camera reports kOld. kNew is higher in the third field, 1042 against 1040, so a
// configuration naming kNew offers an update and one naming kOld does not.
const QString kOld = QStringLiteral("1.0.1040.1");
const QString kNew = QStringLiteral("1.0.1042.1");

// networkAnswer reads this flag on each call, so a test switches the network off by setting it,
// without installing the check again.
bool g_network = true;
bool networkAnswer() { return g_network; }

// Finds the label by its object name and reads it at once, so the dialog must not be null and must
// hold a label called promptLabel.
QString promptOf(const UiFirmwareUpdateDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
}

} // namespace

// Each test builds a fresh simulated world and page with makePage, clicks the page's update
// button, and then looks at the dialog that the click made. The loopback host lives through the
// whole run, while the page, the network answer and the large-screen flag are put back after each
// test.
class TestDiagUpdate : public QObject
{
    Q_OBJECT

    NoWaits m_noWaits;
    LoopbackHttpServer host;
    std::unique_ptr<UiDiagnosticForm> page;

    // The old page goes before the world is reset, so no page is left holding on to devices of the
    // former world. The new page is then told its device by name, even when the world is empty.
    void makePage(const QByteArray &world)
    {
        page.reset();
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson(world));
        page = std::make_unique<UiDiagnosticForm>(nullptr);
        page->onChangeDevice(QStringLiteral("OPT47"), QString());
    }

    // The host keeps every request since it began to listen. Passing the count taken before an
    // action as from gives only the paths that action asked for.
    QStringList hostPaths(int from = 0) const
    {
        QStringList out;
        const QList<LoopbackHttpServer::Request> all = host.requests();
        for (int i = from; i < all.size(); ++i)
            out << QString::fromLatin1(all.at(i).path);
        return out;
    }

private slots:
    void initTestCase()
    {
        KespaZirFWUpdater::getInstance();
        IfFirmwareDownloader::setNetworkCheck(networkAnswer);
        // The host must be listening and its address stored before the first makePage.
        QVERIFY(host.listen());
        // The page writes its update link from this host when it is made.
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, host.url("/").toString());
    }

    // Runs after each test and each data row, also after a failed one, so a test that leaves early
    // does not pass its offline or large-screen state on to the next.
    void cleanup()
    {
        page.reset();
        g_network = true;
        UVCZirRegistry::instance()->largeScreen = false;
    }

    void cleanupTestCase() { IfFirmwareDownloader::setNetworkCheck(nullptr); }

    void theCheckItStarts_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("configured"); // the configuration's version
        QTest::addColumn<QString>("prompt");     // how the dialog's text starts
        QTest::addColumn<bool>("downloaded");    // the configuration was fetched
        QTest::newRow("newer firmware") << true << true << kNew << "New firmware is available." << true;
        QTest::newRow("same firmware") << true << true << kOld << "No new firmware is available." << true;
        QTest::newRow("no network") << true << false << kNew
                                    << "No Internet connection or not able to locate server," << false;
        // The network is up and a newer version is configured here, so only the empty world can
        // lead to this prompt.
        QTest::newRow("no device") << false << true << kNew << "Can not find the device, please make sure" << false;
    }
    void theCheckItStarts()
    {
        QFETCH(bool, device);
        QFETCH(bool, network);
        QFETCH(QString, configured);
        QFETCH(QString, prompt);
        QFETCH(bool, downloaded);
        g_network = network;
        makePage(device ? camera("OPT47", 0x0102, "47000011", QStringLiteral("\"version\":\"%1\"").arg(kOld))
                        : QByteArray("[]"));
        // Removes the configuration an earlier row may have left on disk, so a row cannot pass on
        // a stale copy.
        QFile::remove(IfFirmwareDownloader::dataFolder() + "TevoUpdate.cfg");
        // The package link is only named in the configuration. The check must not follow it, which
        // the comparison of request paths below proves.
        host.setFile(kConfigPath, FirmwarePackages::configSection(QStringLiteral("Q7N0E"), configured,
                                                                  host.url("/pkg/OPT47.zip").toString(), QString()));
        const int before = host.requests().size();
        QSignalSpy cameraState(page.get(), &UiDiagnosticForm::changeCameraState);
        // The dialog does not exist until the first click.
        QVERIFY(!page->firmwareUpdateDialog());

        page->form()->updateButton->click();
        UiFirmwareUpdateDialog *dialog = page->firmwareUpdateDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parent(), page.get());
        QVERIFY(dialog->isVisible());
        QCOMPARE(cameraState.count(), 1);
        QCOMPARE(cameraState.first().first().toBool(), false);
        if (downloaded) {
            // The answer comes over a socket, so the prompt is waited for. In the rows without a
            // download it must already stand there when the click returns.
            QTRY_VERIFY_WITH_TIMEOUT(promptOf(dialog).startsWith(prompt), 30000);
            QVERIFY2(promptOf(dialog).contains(kOld) && promptOf(dialog).contains(configured),
                     qPrintable(promptOf(dialog)));
            const bool offered = configured != kOld;
            QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("downloadUpdateButton"))->isEnabled(), offered);
            QCOMPARE(dialog->size(), offered ? QSize(500, 210) : QSize(500, 245));
            QCOMPARE(dialog->deviceName, QStringLiteral("OPT47"));
            QCOMPARE(hostPaths(before), QStringList{kConfigPath});
            return;
        }
        // Nothing was asked of the host.
        QVERIFY2(promptOf(dialog).startsWith(prompt), qPrintable(promptOf(dialog)));
        // Lets the event loop run a little, so that a request sent late would still reach the host
        // and be seen.
        QTest::qWait(100);
        QCOMPARE(hostPaths(before), QStringList());
    }

    void theDialogIsMadeOnceAndRestyledAfterAStyleReset()
    {
        g_network = false; // no download: only the dialog is looked at
        makePage(camera("OPT47", 0x0102, "47000011", QStringLiteral("\"version\":\"%1\"").arg(kOld)));
        // Set after the page is made. The flag alone does not widen the dialog: the first click
        // still gives the normal layout, and only a style reset followed by a click gives the wide
        // one.
        UVCZirRegistry::instance()->largeScreen = true;
        page->form()->updateButton->click();
        UiFirmwareUpdateDialog *dialog = page->firmwareUpdateDialog();
        QVERIFY(dialog);
        const QSize normal = dialog->size();
        QVERIFY(!dialog->isWideLayout());
        dialog->hide();

        page->onResetStyleSheet();
        page->form()->updateButton->click();
        QCOMPARE(page->firmwareUpdateDialog(), dialog);
        QVERIFY(dialog->isWideLayout());
        // The product is cut to a whole number, not rounded: a dialog of 500 by 210 would become
        // 675 by 283, from 283.5.
        const QSize wide(int(normal.width() * 1.35), int(normal.height() * 1.35));
        QCOMPARE(dialog->size(), wide);
        // Fixed at that size.
        QCOMPARE(dialog->minimumSize(), wide);
        QCOMPARE(dialog->maximumSize(), wide);
        dialog->hide();

        // Once restyled, a later click scales nothing again.
        page->form()->updateButton->click();
        QCOMPARE(page->firmwareUpdateDialog(), dialog);
        // Scaling a second time would show here: a width of 500 would go from 675 to 911.
        QCOMPARE(dialog->size(), wide);
        QCOMPARE(page->findChildren<UiFirmwareUpdateDialog *>().size(), 1);
    }

    // While the firmware dialog is open the page's poll leaves the device alone.
    void pollWaitsForAnOpenFirmwareDialog()
    {
        g_network = false;
        makePage(camera("OPT47", 0x0102, "47000011", QStringLiteral("\"version\":\"%1\"").arg(kOld)));
        page->show();
        page->onUpdateAudioUi();
        QCOMPARE(page->statusRecord().model, QStringLiteral("OPT47"));
        page->form()->updateButton->click();
        UiFirmwareUpdateDialog *dialog = page->firmwareUpdateDialog();
        QVERIFY(dialog && dialog->isVisible());
        // The page is told of another device, but its status record keeps the old model, since the
        // poll that would refresh it is held back.
        page->onChangeDevice(QStringLiteral("RL46 Pro"), QString());
        page->onUpdateAudioUi();
        QCOMPARE(page->statusRecord().model, QStringLiteral("OPT47"));
        dialog->hide();
        // Hiding is enough to let the poll through again; the dialog itself still exists.
        page->onUpdateAudioUi();
        QCOMPARE(page->statusRecord().model, QStringLiteral("RL46 Pro"));
    }

    // Emits the dialog's signals by hand and checks what comes out at the page and at the
    // executor, so the wiring is tested without a real update.
    void theDialogReachesThePageAndTheExecutor()
    {
        g_network = false;
        makePage(camera("OPT47", 0x0102, "47000011", QStringLiteral("\"version\":\"%1\"").arg(kOld)));
        // A local of this function, while the page is a member that would otherwise live until
        // cleanup. That is why the page is reset by hand at the end.
        UiCMSManager executor(nullptr);
        page->setCmsManager(&executor);
        page->form()->updateButton->click();
        UiFirmwareUpdateDialog *dialog = page->firmwareUpdateDialog();
        QVERIFY(dialog);

        QSignalSpy reboots(page.get(), &UiDiagnosticForm::ispReboot);
        QSignalSpy completed(page.get(), &UiDiagnosticForm::ispCompleted);
        QSignalSpy toAgent(&executor, QOverload<int, QString>::of(&UiCMSManager::sendCmdToAgent));
        emit dialog->ispReboot(true);
        emit dialog->ispCompleted();
        QCOMPARE(reboots.count(), 1);
        QCOMPARE(reboots.first().first().toBool(), true);
        QCOMPARE(completed.count(), 1);

        emit dialog->updateFWing(true);
        QVERIFY(executor.isFwUpdating());
        emit dialog->updateMsg(QStringLiteral("UPLOADING,40"));
        bool reported = false;
        // Looks for one matching call among all those recorded, because the executor may send
        // other commands as well.
        for (const QList<QVariant> &call : toAgent)
            reported = reported
                       || (call.at(0).toInt() == ZirAgent::CMD_REPT_ZIR_UPDATE
                           && call.at(1).toString() == QLatin1String("UPLOADING,40"));
        QVERIFY(reported);

        // The check download that stops answering turns the page to the no-Internet text.
        dialog->prepareCheck();
        // The timer's slot is called directly, so the text changes without waiting for a tick.
        // After the network signal it takes another such call before the new text is checked.
        dialog->onDotTimerTimeout();
        QVERIFY(promptOf(dialog).startsWith(QLatin1String("Current firmware version:")));
        emit page->updateDownloader().networkNoResponding();
        dialog->onDotTimerTimeout();
        QVERIFY(promptOf(dialog).startsWith(QLatin1String("No Internet connection")));

        // The device back with new firmware: the page reads its version again.
        QVERIFY(page->form()->fwVersionLabel->text().contains(kOld));
        // Changes only the simulated device. The label is expected to follow once the dialog's
        // signal makes the page read the version again.
        firmware()->setVersion(kNew);
        emit dialog->updateFirmwareVersion();
        QVERIFY2(page->form()->fwVersionLabel->text().contains(kNew), qPrintable(page->form()->fwVersionLabel->text()));
        page.reset(); // the dialog goes with the page, before the executor
    }
};

ORBICON_TEST_MAIN_GUI(TestDiagUpdate)
#include "tst_diagupdate.moc"
